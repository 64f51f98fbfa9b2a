#include "app/menu_resources.h"

#include <array>

namespace {

// clang-format off
// A menu item's text shows its key after a tab, as the accelerator table below binds it.
constexpr std::array<CommandResource, 44> Commands{{
    {Cmd::FileNew,       "&New\tCtrl+N",        ":/mutara/toolbar/24331.png"},
    {Cmd::FileOpen,      "&Open...\tCtrl+O",    ":/mutara/toolbar/24332.png"},
    {Cmd::FileSave,      "&Save\tCtrl+S",       ":/mutara/toolbar/24334.png"}, // no bitmap 24333
    {Cmd::FileSaveAs,    "Save &as...\tCtrl+Shift+S", nullptr},
    {Cmd::FileClose,     "&Close\tCtrl+W",      nullptr},
    {Cmd::Exit,          "E&xit\tCtrl+Q",       nullptr},
    {Cmd::Receive,       "&Receive\tIns",       ":/mutara/toolbar/201.png"},
    {Cmd::Kill,          "&Delete\tDel",        ":/mutara/toolbar/202.png"},
    {Cmd::Rename,        "Re&name\tN",          nullptr},
    {Cmd::Locks,         "&Locks...\tL",        nullptr},
    {Cmd::Evolve,        "&Evolve\tE",          ":/mutara/toolbar/204.png"},
    {Cmd::MidiSetup,     "&MIDI setup...",      nullptr},
    {Cmd::GeneticsSetup, "&Genetics setup...\tG", nullptr},
    {Cmd::Cascade,       "&Cascade",            nullptr},
    {Cmd::Tile,          "&Tile",               nullptr},
    {Cmd::ZoomIn,        "Zoom &in\tCtrl++",    nullptr},
    {Cmd::ZoomOut,       "Zoom &out\tCtrl+-",   nullptr},
    {Cmd::ActualSize,    "&Actual size\tCtrl+0", nullptr},
    {Cmd::VoicePanel,    "&Voice panel\tF9",    nullptr}, // checked while the panel is shown
    {Cmd::HistoryWindow, "&History...\tCtrl+H", nullptr},
    {Cmd::HelpContents,  "&Contents\tF1",       nullptr},
    {Cmd::HelpKeyboard,  "&Keyboard",           nullptr},
    {Cmd::About,         "&About...",           nullptr},
    // Commands without a menu item: keys and the instrument's remote control.
    {Cmd::Home,          "First individual",    nullptr},
    {Cmd::Up,            "Individual above",    nullptr},
    {Cmd::Down,          "Individual below",    nullptr},
    {Cmd::Left,          "Individual to the left",  nullptr},
    {Cmd::Right,         "Individual to the right", nullptr},
    {Cmd::Next,          "Next individual",     nullptr},
    {Cmd::Previous,      "Previous individual", nullptr},
    {Cmd::Send,          "Send individual",     nullptr},
    // The active population window names the step in the text ("&Undo Evolve\tCtrl+Z").
    {Cmd::Undo,          "&Undo\tCtrl+Z",       nullptr},
    {Cmd::Redo,          "Red&o\tCtrl+Shift+Z", nullptr},
    // System-exclusive files and banks.
    {Cmd::FileImport,    "&Import...",          nullptr},
    {Cmd::ExportVoice,   "Export &voice...",    nullptr},
    {Cmd::ExportBank,    "Export &bank...",     nullptr},
    {Cmd::SendBank,      "Send &bank",          nullptr},
    {Cmd::ReceiveBank,   "Receive ban&k",       nullptr},
    // The built-in synthesizer.
    {Cmd::Play,          "&Play\tSpace",        nullptr},
    {Cmd::HoldA,         "Hold as &A\tH",       nullptr},
    {Cmd::Favourite,     "Mark as &favourite\tF", nullptr},
    {Cmd::SynthSetup,    "&Synthesizer setup...", nullptr},
    // Breeding toward a recorded sound.
    // t, not s: s is Save's in the same menu.
    {Cmd::BreedTowardSound, "Breed &toward a sound...", nullptr},
    {Cmd::PlayTarget,    "Play &target\tT",     nullptr},
}};

const std::array<PopupResource, 5> Popups{{
    {"&File",   24330, {Cmd::FileNew, Cmd::FileOpen, Cmd::FileSave, Cmd::FileSaveAs,
                        Cmd::FileClose, Cmd::FileImport, Cmd::BreedTowardSound, Cmd::ExportVoice,
                        Cmd::ExportBank,
                        MenuSeparator, RecentFilesPopup, MenuSeparator, Cmd::Exit}},
    {"&Edit",   200,   {Cmd::Undo, Cmd::Redo, MenuSeparator, Cmd::Receive, Cmd::Kill, Cmd::Rename,
                        Cmd::Locks, MenuSeparator, Cmd::Evolve, Cmd::Play, Cmd::HoldA, Cmd::Favourite,
                        Cmd::PlayTarget, Cmd::SendBank, Cmd::ReceiveBank}},
    {"&Config", 300,   {Cmd::MidiSetup, Cmd::GeneticsSetup, Cmd::SynthSetup}},
    {"&Window", WindowPopupHint, {Cmd::Cascade, Cmd::Tile, Cmd::VoicePanel, Cmd::HistoryWindow,
                                  MenuSeparator,
                                  Cmd::ZoomIn, Cmd::ZoomOut, Cmd::ActualSize}},
    {"&Help",   24340, {Cmd::HelpContents, Cmd::HelpKeyboard, MenuSeparator, Cmd::About}},
}};

constexpr std::array<ToolBarGadget, 7> ToolBar{{
    {Cmd::FileNew, 0}, {Cmd::FileOpen, 0}, {Cmd::FileSave, 0},
    {MenuSeparator, 6},
    {Cmd::Receive, 0}, {Cmd::Kill, 0}, {Cmd::Evolve, 0},
}};

struct Accelerator {
    QKeyCombination key; // Qt key with modifiers; a character key is case-exact: E alone, or Shift+E
    CommandId command;
};

constexpr std::array<Accelerator, 41> Accelerators{{
    {Qt::Key_Delete,             Cmd::Kill},
    {Qt::Key_Space,              Cmd::Play},
    {Qt::Key_E,                  Cmd::Evolve},   // character e
    {Qt::SHIFT | Qt::Key_E,      Cmd::Evolve},   // character E
    {Qt::SHIFT | Qt::Key_N,      Cmd::Rename},   // character N
    {Qt::Key_N,                  Cmd::Rename},   // character n
    {Qt::Key_L,                  Cmd::Locks},    // character l
    {Qt::SHIFT | Qt::Key_L,      Cmd::Locks},    // character L
    {Qt::Key_G,                  Cmd::GeneticsSetup}, // character g
    {Qt::SHIFT | Qt::Key_G,      Cmd::GeneticsSetup}, // character G
    {Qt::Key_H,                  Cmd::HoldA},    // character h
    {Qt::SHIFT | Qt::Key_H,      Cmd::HoldA},    // character H
    {Qt::Key_F,                  Cmd::Favourite}, // character f
    {Qt::SHIFT | Qt::Key_F,      Cmd::Favourite}, // character F
    {Qt::CTRL | Qt::Key_H,       Cmd::HistoryWindow},
    {Qt::Key_T,                  Cmd::PlayTarget}, // character t
    {Qt::SHIFT | Qt::Key_T,      Cmd::PlayTarget}, // character T
    {Qt::Key_Insert,             Cmd::Receive},
    {Qt::Key_Home,               Cmd::Home},
    {Qt::Key_Up,                 Cmd::Up},
    {Qt::Key_Down,               Cmd::Down},
    {Qt::Key_Left,               Cmd::Left},
    {Qt::Key_Right,              Cmd::Right},
    {Qt::Key_Tab,                Cmd::Next},
    {Qt::SHIFT | Qt::Key_Backtab, Cmd::Previous}, // Shift+Tab arrives as Backtab
    // Under X11, Shift+Tab is ISO_Left_Tab with Shift held: Qt makes it Backtab with Shift, but
    // its shortcut matching on X11 looks the key up without the Shift that ISO_Left_Tab needs.
    {Qt::Key_Backtab,            Cmd::Previous},
    {Qt::Key_F1,                 Cmd::HelpContents},
    {Qt::Key_F9,                 Cmd::VoicePanel},
    {Qt::CTRL | Qt::Key_Z,       Cmd::Undo},
    {Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Cmd::Redo},
    {Qt::CTRL | Qt::Key_Y,       Cmd::Redo},
    // The keys of every desktop program.
    {Qt::CTRL | Qt::Key_N,       Cmd::FileNew},
    {Qt::CTRL | Qt::Key_O,       Cmd::FileOpen},
    {Qt::CTRL | Qt::Key_S,       Cmd::FileSave},
    {Qt::CTRL | Qt::SHIFT | Qt::Key_S, Cmd::FileSaveAs},
    {Qt::CTRL | Qt::Key_W,       Cmd::FileClose},
    {Qt::CTRL | Qt::Key_Q,       Cmd::Exit},
    // Ctrl++ needs Shift on many layouts; Ctrl+= is the same key without it.
    {Qt::CTRL | Qt::Key_Plus,    Cmd::ZoomIn},
    {Qt::CTRL | Qt::Key_Equal,   Cmd::ZoomIn},
    {Qt::CTRL | Qt::Key_Minus,   Cmd::ZoomOut},
    {Qt::CTRL | Qt::Key_0,       Cmd::ActualSize},
}};

struct Hint {
    int number;
    const char* text;
};

// The string table: the texts the program has always shown, with three spelling slips put
// right ("Receive", "Configure", "Arrange").
constexpr std::array<Hint, 42> Hints{{
    {200,   "Perform editing commands"},
    {201,   "Receive an individual from Midi device"},
    {202,   "Kill this individual"},
    {203,   "Rename this individual"},
    {204,   "Evolve this population into next generation"},
    {206,   "Keep parts of the current voice in every voice that Evolve makes"},
    {300,   "Configure Mutara"},
    {301,   "Change MIDI setup"},
    {302,   "Change genetics setup"},
    {1007,  "Send this individual to the Midi device"},
    {24310, "Exit Mutara"},
    {24330, "Manage files (open/save)"},
    {24331, "Start a new population"},
    {24332, "Open an existing population"},
    {24333, "Save this population"},
    {24334, "Save this population with a new name"},
    {24335, "Close this population"},
    {24340, "View online help"},
    {24341, "Help on Mutara"},
    {24342, "Display information about keystroke mapping"},
    {24346, "Information about Mutara"},
    {24360, "Arrange windows"},
    {24361, "Cascade windows on the desktop"},
    {24362, "Tile windows side by side on the desktop"},
    {24363, "Show the population windows larger"},
    {24364, "Show the population windows smaller"},
    {24365, "Show the population windows at their actual size"},
    {24366, "Show or hide the voice panel: the current voice's parameters and audition"},
    {24367, "Every voice heard: search, play, and breed on from it"},
    {208,   "Mark the current voice a favourite in the history"},
    {24320, "Redo the change undone last"},
    {24321, "Undo the last change of this population"},
    // System-exclusive files and banks.
    {210,   "Replace the instrument's 32 internal voices with this population"},
    {211,   "Receive the instrument's 32 internal voices as a new population"},
    {24390, "Import voices or a bank from a system-exclusive (.syx) file"},
    {24391, "Export this individual as a system-exclusive (.syx) voice"},
    {24392, "Export this population as a system-exclusive (.syx) bank"},
    // The built-in synthesizer.
    {205,   "Play the current individual's audition again"},
    {207,   "Keep the current voice as A: holding the A key plays it, releasing it the current voice"},
    {303,   "Change the built-in synthesizer's audio output and audition"},
    // Breeding toward a recorded sound.
    {24393, "Search voices that sound like a recording (WAV, FLAC, Ogg) and open them as a new population"},
    {209,   "Play the recording this population was bred toward, to compare the current voice with it"},
}};
// clang-format on

}  // namespace

std::span<const CommandResource> CommandResources() {
    return Commands;
}
std::span<const PopupResource> PopupResources() {
    return Popups;
}
std::span<const ToolBarGadget> ToolBarResources() {
    return ToolBar;
}

QList<QKeySequence> AcceleratorsOf(CommandId id) {
    QList<QKeySequence> keys;
    for (const Accelerator& accelerator : Accelerators)
        if (accelerator.command == id)
            keys.append(QKeySequence(accelerator.key));
    return keys;
}

const char* MenuHint(int number) {
    for (const Hint& hint : Hints)
        if (hint.number == number)
            return hint.text;
    return nullptr;
}

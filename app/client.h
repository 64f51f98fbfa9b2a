#pragma once
// The MDI client: the area in the middle of the main window that holds the population windows,
// and the program's hub. It owns the one MIDI input port and the one MIDI output port for the
// whole run, opens them at start-up from the settings file, loads the genetics settings,
// carries the setup, help and About commands, routes New and Open to the population window's
// hooks, and forwards the instrument's remote-control keys to the active population window.

#include <memory>
#include <optional>
#include <string>

#include <QMdiArea>
#include <QPointer>
#include <QTimer>

#include "app/child_window.h"
#include "app/command_target.h"
#include "app/population_window_hooks.h"
#include "genetics/breeding_options.h"
#include "genetics/chromosome.h"

#include "midi/midi_in.h"                 // OMidiIn
#include "midi/midi_out.h"                // OMidiOut
#include "platform/os/window_messages.h"  // HWND

class OHelpWindow;
class OStatusBar;
namespace archive {
class Archive;
}

class OClient : public QMdiArea, public OCommandTarget {
    Q_OBJECT
public:
    // Both ports are constructed with NoDevice; nothing is opened until Create().
    explicit OClient(QWidget* parent = nullptr);
    // Destroys the population windows first (they hold pointers to the ports), then the ports,
    // which close their devices.
    ~OClient() override;

    // The start-up sequence, run once the main window exists and before it is shown: reads the
    // section Midi, makes this window the target of the remote-control messages, opens both
    // ports or says why it does not, and loads the section Genetics into GeneticsSettings.
    void Create();

    // Routing (OCommandTarget): the client's own command table.
    bool HandlesCommand(CommandId id) const override;
    void DispatchCommand(CommandId id) override;

    // The voice archive, one for the whole run: every voice heard, received, imported or edited
    // is recorded in it. Create opens it from the settings' [Archive] File= (else the archive
    // library's default path; an --archive FILE of the command line, SetArchiveFile, before
    // both) and Record= (0: not recording). A file that cannot be opened, and writing that
    // fails later, is said once in the status bar (ArchiveErrorText) and on standard error;
    // the program goes on without recording. nullptr when no archive is open.
    archive::Archive* VoiceArchive() const { return voiceArchive.get(); }
    void SetArchiveFile(const QString& path) { archiveFile = path; }
    // Opens the archive at `path` in place of any open one (tests give a file of their own).
    void OpenArchive(const std::string& path, bool recording = true);
    static constexpr const char* ArchiveErrorText = "History not recorded: %1";
    // The History window (command 24367), through the hooks.
    void CmHistory();

    // The population window's New / Open / command-line FILE; installed by the executable.
    void SetPopulationWindowHooks(OPopulationWindowHooks hooks) {
        populationWindowHooks = std::move(hooks);
    }
    // A file named on the command line (the desktop entry's too), dropped on the window or
    // chosen from the recent files: a .syx file (by its name, in any case) is imported as
    // Import does (ImportPath), any other opened as Open does. Nothing without hooks.
    void OpenPath(const QString& path);
    // A .syx file imported through the hooks.
    void ImportPath(const QString& path);

    // The breeding options every new population starts with (New, Import, Receive bank, a file
    // without its own): the settings' [Genetics] AudibleVoices, InTune and MutationAmount,
    // loaded by Create and changed by Genetics setup's OK; no locks.
    const BreedingOptions& BreedingDefaults() const { return breedingDefaults; }

    // The zoom of every population window's grid, in percent (app/zoom.h): 100 until Create
    // reads [Window] Zoom. SetZoom applies a step to every window and stores it in the settings.
    int Zoom() const { return zoom; }
    void SetZoom(int percent);

    // The voice held as A for comparing against, from any population window; none at first.
    const std::optional<OChromosome>& HeldA() const { return heldA; }
    void HoldA(const OChromosome& voice) { heldA = voice; }

    // The main window's status bar, for the population windows' ShowAge / ShowGeneration.
    // nullptr when the client is not inside a main window (some tests).
    OStatusBar* StatusBar() const { return statusBar; }
    void SetStatusBar(OStatusBar* bar) { statusBar = bar; }

    // The population window implemented by a subwindow (the subwindow itself or its widget),
    // or nullptr for any other subwindow.
    static OChildWindow* ChildWindowOf(QMdiSubWindow* subWindow);
    // The active population window: that of the current subwindow, also while a dialog or
    // another program has the focus. nullptr when there is none.
    OChildWindow* ActiveChild() const;
    // The close query of every population window in turn; false at the first refusal.
    bool CanCloseChildren();
    // A population window's commands changed (Undo and Redo, after a step): the enabling and
    // the menu texts are recomputed.
    void UpdateCommands() { emit ActiveChildChanged(); }
    // A population window's shown voice changed (a selection, an evolve, a receive, a rename,
    // an undo): said on when it is the active window.
    void NotifyShownVoice(const OChildWindow* window) {
        if (window != nullptr && window == ActiveChild())
            emit ShownVoiceChanged();
    }

    // An edit in the voice panel, for the active population window (OChildWindow::EditVoiceByte);
    // nothing without one.
    void EditShownVoice(std::uint16_t position, std::uint8_t value) {
        if (OChildWindow* child = ActiveChild())
            child->EditVoiceByte(position, value);
    }
    void EditShownVoiceBytes(const std::vector<OByteEdit>& edits) {
        if (OChildWindow* child = ActiveChild())
            child->EditVoiceBytes(edits);
    }
    // A lock mark clicked in the voice panel, for the active population window
    // (OChildWindow::SetPartLocked); nothing without one or for a part of no such name.
    void LockShownVoicePart(const QString& part, bool locked) {
        const std::optional<std::size_t> index = voice_parts::FindPart(part.toStdString());
        if (OChildWindow* child = ActiveChild(); child != nullptr && index)
            child->SetPartLocked(*index, locked);
    }

    // The remote-control message: posts `command` to the active population window, where it
    // runs after the current event as if it came from the menu. Nothing without a window.
    void EvRemoteControl(CommandId command);
    // This window's number in the platform's window registry (target of WM_REMOTECONTROL).
    HWND WindowHandle() const { return windowHandle; }

    // WM_MIDIPORTSCHANGED: a chosen port whose instrument went away is said in the status bar,
    // and a chosen port that is listed again is opened by its name.
    void EvMidiPortsChanged();
    // A chosen port: its full name on the MIDI back end (the settings' MidiInName, MidiOutName;
    // empty when only a number was chosen), the number stored with it, and whether it is away
    // now (not listed, or its device gone).
    struct ChosenPort {
        std::string name;
        std::int16_t number = NoDevice;
        bool away = false;
    };
    const ChosenPort& ChosenInput() const { return chosenIn; }
    // A chosen port is away: sends and receives fail at once instead of going nowhere.
    bool InstrumentAway() const { return chosenIn.away || chosenOut.away; }
    const ChosenPort& ChosenOutput() const { return chosenOut; }
    static constexpr const char* DisconnectedText = "Instrument disconnected: %1";
    static constexpr const char* ReconnectedText = "Instrument reconnected: %1";

    // Command handlers.
    void CmFileNew();           // 24331, through the hooks
    void CmFileOpen();          // 24332, through the hooks
    void CmGeneticsSetup();     // 302
    void CmAbout();             // 24346
    void CmHelpContents();      // 24341, also F1
    void CmHelpKeyboard();      // 24342
    void CmMidiSetup();         // 301
    void CmCascade();           // 24361; handled while a population window is open
    void CmTile();              // 24362; likewise
    void CmFileClose();         // 24335; handled while a population window is open
    void CmFileImport();        // 24390, through the hooks
    void CmReceiveBank();       // 211, through the hooks
    void CmBreedTowardSound();  // 24393, through the hooks
    void CmSynthSetup();        // 303; handled while the program has a built-in synthesizer
    void CmZoomIn();            // 24363; handled below the largest step
    void CmZoomOut();           // 24364; handled above the smallest step
    void CmActualSize();        // 24365; handled at any other zoom than 100 %

    // The built-in synthesizer's audio plays while it is the open output device; the status
    // bar says "No audio output" with the reason when it should and cannot.
    void UpdateBuiltinAudio();
    // WM_AUDIOCHANGED: the built-in synthesizer's audio output was lost (`back` false: the
    // status bar says "No audio output" with the reason) or plays again after it was lost
    // ("Audio output back: DESCRIPTION").
    void EvAudioChanged(bool back);
    static constexpr const char* AudioBackText = "Audio output back: %1";
    // What the audio output does now, for Synthesizer setup (empty without a synthesizer).
    QString SynthStatusText() const;

    OMidiIn midiIn;    // the program's only MIDI input port
    OMidiOut midiOut;  // the program's only MIDI output port

signals:
    // The active population window changed (or the last one closed): command enabling must
    // be recomputed.
    void ActiveChildChanged();
    // The active population window's shown voice changed (OChildWindow::ShownVoice).
    void ShownVoiceChanged();
    // The client is being destroyed, its ports not yet: whatever uses them lets go now.
    void PortsClosing();

protected:
    bool event(QEvent* event) override;

private:
    void TrackActivation();
    void ApplyZoom(int step);  // every window at the step `step`, which is not stored
    // Opens the port of a chosen name when it is listed; true when the port is open then.
    template <class Port> bool Reconnect(Port& port, ChosenPort& chosen, bool input);
    void ShowHelp(const QString& page);

    OPopulationWindowHooks populationWindowHooks;
    OStatusBar* statusBar = nullptr;          // the main window's; not owned
    QPointer<QMdiSubWindow> activeSubWindow;  // whose EvMDIActivate(true) was called last
    QPointer<OHelpWindow> helpWindow;         // created on first use, then kept
    HWND windowHandle = 0;                    // registered with the platform's PostMessage
    QTimer midiOutTimer;                      // the output port's next time-out
    ChosenPort chosenIn;                      // the input port chosen
    ChosenPort chosenOut;                     // the output port chosen
    bool inMidiSetup = false;                 // the MIDI setup has closed the ports on purpose
    bool audioLost = false;                   // the built-in synthesizer's output is away
    BreedingOptions breedingDefaults;         // a new population's options
    int zoom = 100;                           // the grids' zoom, percent
    std::optional<OChromosome> heldA;         // the voice to compare against
    QString archiveFile;                      // --archive FILE; empty: the settings decide
    std::unique_ptr<archive::Archive> voiceArchive;  // the program's one voice archive
};

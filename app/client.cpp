#include "app/client.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMessageBox>

#include "app/about_dialog.h"
#include "app/genetics_setup_dialog.h"
#include "app/help_window.h"
#include "app/midi_setup_dialog.h"
#include "app/profile.h"
#include "app/status_bar.h"
#include "app/subwindow_keys.h"
#include "app/synth_settings_file.h"
#include "app/zoom.h"
#include "archive/archive.h"
#include "genetics/population.h"
#include "instrument/builtin_synth.h"
#include "midi/voice_exchange.h"
#include "platform/midi_devices.h"

namespace {

// The client's command table.
constexpr std::array<OCommandEntry<OClient>, 18> ClientCommands{{
    {Cmd::FileNew, &OClient::CmFileNew},
    {Cmd::FileOpen, &OClient::CmFileOpen},
    {Cmd::GeneticsSetup, &OClient::CmGeneticsSetup},
    {Cmd::About, &OClient::CmAbout},
    {Cmd::HelpContents, &OClient::CmHelpContents},
    {Cmd::HelpKeyboard, &OClient::CmHelpKeyboard},
    {Cmd::MidiSetup, &OClient::CmMidiSetup},
    {Cmd::Cascade, &OClient::CmCascade},
    {Cmd::Tile, &OClient::CmTile},
    {Cmd::FileImport, &OClient::CmFileImport},
    {Cmd::BreedTowardSound, &OClient::CmBreedTowardSound},
    {Cmd::ReceiveBank, &OClient::CmReceiveBank},
    {Cmd::HistoryWindow, &OClient::CmHistory},
    {Cmd::SynthSetup, &OClient::CmSynthSetup},
    {Cmd::FileClose, &OClient::CmFileClose},
    {Cmd::ZoomIn, &OClient::CmZoomIn},
    {Cmd::ZoomOut, &OClient::CmZoomOut},
    {Cmd::ActualSize, &OClient::CmActualSize},
}};

const QEvent::Type RemoteControlEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// WM_REMOTECONTROL as it arrives on the user-interface thread.
class RemoteControlEvent : public QEvent {
public:
    explicit RemoteControlEvent(CommandId command)
        : QEvent(RemoteControlEventType), command(command) {}
    const CommandId command;
};

const QEvent::Type MidiOutDoneEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type PortsChangedEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type AudioChangedEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// WM_AUDIOCHANGED as it arrives on the user-interface thread.
class AudioChangedEvent : public QEvent {
public:
    explicit AudioChangedEvent(bool back) : QEvent(AudioChangedEventType), back(back) {}
    const bool back;  // plays again; false: lost
};

const char* const DeviceChoiceMessage = "Before you can work with Mutara the Midi device\n"
                                        "must be selected.\n"
                                        "Go to the Config menu and select 'MIDI setup...'.";

// The device as the user knows it: its name when the platform lists it, and its number.
QString DeviceLabel(bool input, std::int16_t device) {
    const unsigned number = static_cast<unsigned>(static_cast<std::uint16_t>(device));
    char name[MAXPNAMELEN] = "";
    if (input) {
        MIDIINCAPS caps{};
        if (midiInGetDevCaps(number, &caps, sizeof caps) == MMSYSERR_NOERROR)
            std::memcpy(name, caps.szPname, sizeof name);
    } else {
        MIDIOUTCAPS caps{};
        if (midiOutGetDevCaps(number, &caps, sizeof caps) == MMSYSERR_NOERROR)
            std::memcpy(name, caps.szPname, sizeof name);
    }
    const QString kind = input ? "input" : "output";
    if (name[0] == '\0')
        return QString("MIDI %1 device %2, which is not in the list").arg(kind).arg(device);
    return QString("\"%1\" (MIDI %2 device %3)").arg(QString::fromUtf8(name), kind).arg(device);
}

// A port that did not open: the message as it always read, with the device and the reason
// beneath it.
void ShowOpenError(QWidget* owner, const QString& text, bool input, std::int16_t device,
                   const std::string& reason) {
    QMessageBox box(QMessageBox::Warning, "Error", text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);  // a device name may look like markup
    box.setInformativeText(QString("Device: %1\nReason: %2")
                               .arg(DeviceLabel(input, device), QString::fromStdString(reason)));
    box.exec();
}

// A port chosen by name that is not there: the message as it always read, with the name.
void ShowMissingError(QWidget* owner, const QString& text, const std::string& name) {
    QMessageBox box(QMessageBox::Warning, "Error", text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(
        QString("Device: \"%1\"\nReason: no port of that name is there now; Mutara opens it "
                "when it appears")
            .arg(QString::fromStdString(name)));
    box.exec();
}

}  // namespace

OClient::OClient(QWidget* parent) : QMdiArea(parent), midiIn(NoDevice), midiOut(NoDevice) {
    setObjectName("client");
    // A window larger than the area (a zoomed grid, a small main window) can be scrolled to.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The poster may run on a MIDI thread; postEvent is safe there and queues the message to
    // this window's thread, in order. UnregisterWindow in the destructor waits for a poster
    // still running, so `this` outlives every call.
    windowHandle = RegisterWindow([this](HWND, unsigned message, WPARAM wparam, LPARAM) {
        if (message == WM_MIDIOUTDONE || message == WM_MIDIPORTSCHANGED) {
            QCoreApplication::postEvent(this, new QEvent(message == WM_MIDIOUTDONE
                                                             ? MidiOutDoneEventType
                                                             : PortsChangedEventType));
            return true;
        }
        if (message == WM_AUDIOCHANGED) {
            QCoreApplication::postEvent(this, new AudioChangedEvent(wparam != 0));
            return true;
        }
        if (message != WM_REMOTECONTROL)
            return false;
        QCoreApplication::postEvent(this, new RemoteControlEvent(static_cast<CommandId>(wparam)));
        return true;
    });
    connect(this, &QMdiArea::subWindowActivated, this, &OClient::TrackActivation);
    // Queued sends (auditions, the dump request) go on from this window's event loop: at each
    // done notice, and when the timer says a message's time is up.
    midiOut.SetNotifyWindow(windowHandle);
    midiOutTimer.setSingleShot(true);
    midiOutTimer.setTimerType(Qt::PreciseTimer);
    connect(&midiOutTimer, &QTimer::timeout, this, [this] { midiOut.Pump(); });
    midiOut.SetWakeHook([this](std::uint32_t ms) { midiOutTimer.start(static_cast<int>(ms)); });
    // The audio output's going and coming back are told from a thread of its own, posted.
    if (OBuiltinSynth* synth = OBuiltinSynth::Instance())
        synth->SetAudioWatcher(windowHandle);
}

OClient::~OClient() {
    emit PortsClosing();
    disconnect(this, &QMdiArea::subWindowActivated, this, &OClient::TrackActivation);
    SetMidiPortWatcher(0);
    if (OBuiltinSynth* synth = OBuiltinSynth::Instance())
        synth->SetAudioWatcher(0);
    UnregisterWindow(windowHandle);
    midiIn.SetNotifyWindow(0);
    midiOut.SetWakeHook(nullptr);
    // The population windows hold pointers to the ports: they go first.
    activeSubWindow = nullptr;
    const QList<QMdiSubWindow*> windows = subWindowList();
    for (QMdiSubWindow* window : windows)
        delete window;
    delete helpWindow.data();
    voiceArchive.reset();  // commits what is queued, after the windows' last records
}

void OClient::OpenArchive(const std::string& path, bool recording) {
    voiceArchive.reset();
    voiceArchive = std::make_unique<archive::Archive>(path);
    auto say = [this](const std::string& error) {
        const QString text = tr(ArchiveErrorText).arg(QString::fromStdString(error));
        std::fprintf(stderr, "mutara: %s\n", qPrintable(text));
        if (statusBar != nullptr)
            statusBar->showMessage(text);
    };
    if (!voiceArchive->Ok()) {
        say(voiceArchive->Error());
        return;
    }
    voiceArchive->SetRecording(recording);
    // From the writer thread: said on the window's thread, once.
    voiceArchive->OnError([this, say](const std::string& error) {
        QMetaObject::invokeMethod(
            this, [say, error] { say(error); }, Qt::QueuedConnection);
    });
}

void OClient::CmHistory() {
    if (populationWindowHooks.history)
        populationWindowHooks.history(*this);
}

void OClient::Create() {
    ApplyZoom(Zoom::ReadSetting());  // not written: without a setting it follows the desktop
    {
        OProfile profile("Archive");
        std::string path = archiveFile.toStdString();
        if (path.empty())
            path = profile.ReadString("File");
        if (path.empty())
            path = archive::DefaultArchivePath();
        OpenArchive(path, profile.ReadNumber("Record", 1, 0, 1) != 0);
    }
    if (OBuiltinSynth* synth = OBuiltinSynth::Instance())
        synth->Configure(ReadSynthSettings());
    {
        OProfile profile("Midi");
        chosenIn = {profile.ReadString("MidiInName"), profile.ReadInt("MidiIn", NoDevice)};
        chosenOut = {profile.ReadString("MidiOutName"), profile.ReadInt("MidiOut", NoDevice)};
        // The name decides when there is one: the port is found wherever it stands in the list.
        const std::int16_t in =
            chosenIn.name.empty() ? chosenIn.number : FindMidiInDevice(chosenIn.name);
        const std::int16_t out =
            chosenOut.name.empty() ? chosenOut.number : FindMidiOutDevice(chosenOut.name);
        midiIn.SetNotifyWindow(windowHandle);
        midiIn.ChangeDevice(in);
        midiOut.ChangeDevice(out);
        SetDeviceNumber(profile.ReadInt("DeviceNumber", DefaultDeviceNumber));
        SetMidiPortWatcher(windowHandle);
        const bool inChosen = !chosenIn.name.empty() || chosenIn.number != NoDevice;
        const bool outChosen = !chosenOut.name.empty() || chosenOut.number != NoDevice;
        if (!inChosen || !outChosen) {
            QMessageBox box(QMessageBox::Information, QString(), DeviceChoiceMessage,
                            QMessageBox::Ok, this);
            box.exec();
        } else {
            if (in == NoDevice) {
                ShowMissingError(this, "Error opening Midi-In device", chosenIn.name);
            } else if (!midiIn.Open()) {
                ShowOpenError(this, "Error opening Midi-In device", true, in, midiIn.LastFailure());
            }
            if (out == NoDevice) {
                ShowMissingError(this, "Error opening Midi-Out device", chosenOut.name);
            } else if (!midiOut.Open()) {
                ShowOpenError(this, "Error opening Midi-Out device", false, out,
                              midiOut.LastFailure());
            }
            // A port chosen by number only (an older settings file) is followed by the name
            // of the port it opened, so that it too comes back after going away.
            if (chosenIn.name.empty() && midiIn.PortState() == OMidiIn::State::Open)
                chosenIn.name = MidiInDeviceName(static_cast<unsigned>(in));
            if (chosenOut.name.empty() && midiOut.PortState() == OMidiOut::State::Open)
                chosenOut.name = MidiOutDeviceName(static_cast<unsigned>(out));
            chosenIn.away = midiIn.PortState() != OMidiIn::State::Open;
            chosenOut.away = midiOut.PortState() != OMidiOut::State::Open;
        }
    }
    UpdateBuiltinAudio();
    OProfile profile("Genetics");
    GeneticsSettings.CrossoverRatio = profile.ReadInt("CrossoverRatio", 5000);
    GeneticsSettings.MutationRate = profile.ReadInt("MutationRate", 100);
    GeneticsSettings.TranspositionRate = profile.ReadInt("TranspositionRate", 100);
    GeneticsSettings.AutoEvolve = profile.ReadInt("AutoEvolve", 0);
    GeneticsSettings.AEWhen = profile.ReadInt("AEWhen", 8);
    const BreedingOptions standard;
    breedingDefaults = standard;
    breedingDefaults.audibleVoices =
        profile.ReadNumber("AudibleVoices", standard.audibleVoices ? 1 : 0, 0, 1) != 0;
    breedingDefaults.inTune = profile.ReadNumber("InTune", standard.inTune ? 1 : 0, 0, 1) != 0;
    breedingDefaults.mutationAmount =
        static_cast<int>(profile.ReadNumber("MutationAmount", standard.mutationAmount, 1, 100));
}

bool OClient::HandlesCommand(CommandId id) const {
    if ((id == Cmd::Cascade || id == Cmd::Tile) && subWindowList().isEmpty())
        return false;  // nothing to arrange
    if (id == Cmd::FileClose && !ActiveChild())
        return false;  // nothing to close
    if (id == Cmd::SynthSetup && !OBuiltinSynth::Instance())
        return false;  // no built-in synthesizer in this program
    if ((id == Cmd::ZoomIn && zoom == Zoom::Steps.back()) ||
        (id == Cmd::ZoomOut && zoom == Zoom::Steps.front()) ||
        (id == Cmd::ActualSize && zoom == Zoom::Actual))
        return false;  // the zoom is there already
    return TableHandles<OClient>(ClientCommands, id);
}

void OClient::DispatchCommand(CommandId id) {
    if (HandlesCommand(id))
        DispatchFromTable<OClient>(ClientCommands, *this, id);
}

void OClient::OpenPath(const QString& path) {
    if (QFileInfo(path).suffix().compare(QStringLiteral("syx"), Qt::CaseInsensitive) == 0) {
        ImportPath(path);
        return;
    }
    if (populationWindowHooks.openPath)
        populationWindowHooks.openPath(*this, path);
}

OChildWindow* OClient::ChildWindowOf(QMdiSubWindow* subWindow) {
    if (!subWindow)
        return nullptr;
    if (auto* child = dynamic_cast<OChildWindow*>(subWindow))
        return child;
    return dynamic_cast<OChildWindow*>(subWindow->widget());
}

OChildWindow* OClient::ActiveChild() const {
    QMdiSubWindow* current = currentSubWindow();
    if (!current || current->isHidden())
        return nullptr;
    return ChildWindowOf(current);
}

bool OClient::CanCloseChildren() {
    const QList<QMdiSubWindow*> windows = subWindowList();
    for (QMdiSubWindow* window : windows)
        if (OChildWindow* child = ChildWindowOf(window); child && !child->CanClose())
            return false;
    return true;
}

void OClient::TrackActivation() {
    // Every window that has come meanwhile leaves the table's keys to the table.
    for (QMdiSubWindow* window : subWindowList())
        GiveUpAcceleratorKeys(window);
    // The current subwindow, not the signal's argument: a dialog or another program taking
    // the focus deactivates the area, but the population window stays the active one.
    QMdiSubWindow* now = currentSubWindow();
    if (now && now->isHidden())
        now = nullptr;  // closing
    if (now == activeSubWindow) {
        emit ActiveChildChanged();
        return;
    }
    QPointer<QMdiSubWindow> previous = activeSubWindow;
    activeSubWindow = now;
    if (previous)
        if (OChildWindow* child = ChildWindowOf(previous))
            child->EvMDIActivate(false);
    if (now)
        if (OChildWindow* child = ChildWindowOf(now))
            child->EvMDIActivate(true);
    emit ActiveChildChanged();
}

bool OClient::event(QEvent* event) {
    if (event->type() == MidiOutDoneEventType) {
        midiOut.Pump();
        return true;
    }
    if (event->type() == PortsChangedEventType) {
        EvMidiPortsChanged();
        return true;
    }
    if (event->type() == AudioChangedEventType) {
        EvAudioChanged(static_cast<AudioChangedEvent*>(event)->back);
        return true;
    }
    if (event->type() == RemoteControlEventType) {
        EvRemoteControl(static_cast<RemoteControlEvent*>(event)->command);
        return true;
    }
    return QMdiArea::event(event);
}

void OClient::EvRemoteControl(CommandId command) {
    QMdiSubWindow* current = currentSubWindow();
    if (!ActiveChild())
        return;
    // Posted, not called: the command runs after the event being handled, in arrival order,
    // never inside another command. A window closed meanwhile drops it.
    QPointer<QMdiSubWindow> target = current;
    QMetaObject::invokeMethod(
        current,
        [target, command] {
            if (OChildWindow* child = ChildWindowOf(target); child && !target->isHidden())
                child->DispatchCommand(command);
        },
        Qt::QueuedConnection);
}

void OClient::ImportPath(const QString& path) {
    if (populationWindowHooks.importPath)
        populationWindowHooks.importPath(*this, path);
}

void OClient::CmBreedTowardSound() {
    if (populationWindowHooks.breedTowardSound)
        populationWindowHooks.breedTowardSound(*this);
}

void OClient::CmFileImport() {
    if (populationWindowHooks.fileImport)
        populationWindowHooks.fileImport(*this);
}

void OClient::CmReceiveBank() {
    if (populationWindowHooks.receiveBank)
        populationWindowHooks.receiveBank(*this);
}

void OClient::CmFileNew() {
    if (populationWindowHooks.fileNew)
        populationWindowHooks.fileNew(*this);
}

void OClient::CmFileOpen() {
    if (populationWindowHooks.fileOpen)
        populationWindowHooks.fileOpen(*this);
}

void OClient::CmGeneticsSetup() {
    OProfile profile("Genetics");
    OGeneticsSetupDialog dialog(this, GeneticsSettings.CrossoverRatio,
                                GeneticsSettings.MutationRate, GeneticsSettings.TranspositionRate,
                                GeneticsSettings.AutoEvolve, GeneticsSettings.AEWhen,
                                breedingDefaults);
    // OK or Cancel: the dialog's rates are taken either way; the breeding options on OK only,
    // as the new defaults and as the active population's own.
    const bool accepted = dialog.exec() == QDialog::Accepted;
    GeneticsSettings = dialog.settings;
    profile.WriteInt("CrossoverRatio", GeneticsSettings.CrossoverRatio);
    profile.WriteInt("MutationRate", GeneticsSettings.MutationRate);
    profile.WriteInt("TranspositionRate", GeneticsSettings.TranspositionRate);
    profile.WriteInt("AutoEvolve", GeneticsSettings.AutoEvolve);
    profile.WriteInt("AEWhen", GeneticsSettings.AEWhen);
    if (!accepted)
        return;
    breedingDefaults.audibleVoices = dialog.options.audibleVoices;
    breedingDefaults.inTune = dialog.options.inTune;
    breedingDefaults.mutationAmount = dialog.options.mutationAmount;
    profile.WriteInt("AudibleVoices", breedingDefaults.audibleVoices ? 1 : 0);
    profile.WriteInt("InTune", breedingDefaults.inTune ? 1 : 0);
    profile.WriteInt("MutationAmount", static_cast<std::int16_t>(breedingDefaults.mutationAmount));
    if (OChildWindow* child = ActiveChild())
        child->ApplyGeneticsSetup(breedingDefaults);
}

void OClient::CmAbout() {
    OAboutDialog dialog(this);
    dialog.exec();
}

void OClient::CmHelpContents() {
    ShowHelp(OHelpWindow::ContentsTopic);
}

void OClient::CmHelpKeyboard() {
    ShowHelp(OHelpWindow::KeyboardTopic);
}

void OClient::ShowHelp(const QString& topic) {
    if (!helpWindow)
        helpWindow = new OHelpWindow(this);
    helpWindow->ShowTopic(topic);
}

void OClient::CmMidiSetup() {
    OProfile profile("Midi");
    inMidiSetup = true;
    midiIn.Close();
    midiOut.Close();
    // The dialog shows the chosen ports where they stand now.
    const std::int16_t inNow =
        chosenIn.name.empty() ? midiIn.DeviceId() : FindMidiInDevice(chosenIn.name);
    const std::int16_t outNow =
        chosenOut.name.empty() ? midiOut.DeviceId() : FindMidiOutDevice(chosenOut.name);
    // A chosen port that is away is listed by its name and selected, so that OK keeps it.
    auto away = [](const ChosenPort& chosen, std::int16_t now) {
        return now == NoDevice ? chosen.name : std::string();
    };
    OMidiSetupDialog dialog(this, inNow, outNow, DeviceNumber(), away(chosenIn, inNow),
                            away(chosenOut, outNow));
    const bool ok = dialog.exec() == QDialog::Accepted;  // else the dialog's numbers all the same
    // A chosen port that is not listed now (its instrument, or the MIDI system, is away) keeps
    // its place unless the user picked another one with OK: a "None" forced by an empty list
    // never overwrites it.
    auto take = [ok](ChosenPort& chosen, std::int16_t now, std::int16_t picked, bool input) {
        const bool missing = !chosen.name.empty() && now == NoDevice;
        if (missing && (picked == NoDevice || !ok)) {
            return NoDevice;  // kept as it is; opened by name when it appears
        }
        chosen.number = picked;
        chosen.name = picked == NoDevice ? std::string()
                      : input            ? MidiInDeviceName(static_cast<unsigned>(picked))
                                         : MidiOutDeviceName(static_cast<unsigned>(picked));
        chosen.away = false;
        return picked;
    };
    midiIn.ChangeDevice(take(chosenIn, inNow, dialog.inputDevice, true));
    midiOut.ChangeDevice(take(chosenOut, outNow, dialog.outputDevice, false));
    SetDeviceNumber(dialog.deviceNumber);
    profile.WriteInt("MidiIn", chosenIn.number);
    profile.WriteInt("MidiOut", chosenOut.number);
    profile.WriteInt("DeviceNumber", DeviceNumber());
    profile.WriteString("MidiInName", chosenIn.name);
    profile.WriteString("MidiOutName", chosenOut.name);
    midiIn.Open();
    midiOut.Open();
    inMidiSetup = false;
    EvMidiPortsChanged();  // whatever came or went while the dialog was open
    UpdateBuiltinAudio();
}

void OClient::EvMidiPortsChanged() {
    if (inMidiSetup) {
        return;
    }
    Reconnect(midiIn, chosenIn, true);
    Reconnect(midiOut, chosenOut, false);
}

template <class Port> bool OClient::Reconnect(Port& port, ChosenPort& chosen, bool input) {
    if (chosen.name.empty()) {
        return false;  // nothing chosen by name: nothing to follow
    }
    const QString name = QString::fromStdString(chosen.name);
    const bool usable = port.PortState() == Port::State::Open && !port.Gone();
    if (usable) {
        return true;
    }
    if (!chosen.away) {
        chosen.away = true;
        if (statusBar != nullptr) {
            statusBar->showMessage(tr(DisconnectedText).arg(name));
        }
    }
    const std::int16_t found =
        input ? FindMidiInDevice(chosen.name) : FindMidiOutDevice(chosen.name);
    if (found == NoDevice) {
        return false;
    }
    // Listed again: the device that went with the old port is closed, the port opened anew.
    port.Close();
    port.ChangeDevice(found);
    if (!port.Open()) {
        return false;
    }
    if (chosen.away) {
        chosen.away = false;
        if (statusBar != nullptr) {
            statusBar->showMessage(tr(ReconnectedText).arg(name), 5000);
        }
    }
    return true;
}

void OClient::CmFileClose() {
    // The active population window, also while the area itself has no focus; as with the
    // window's close box, a changed population asks to be saved first.
    if (QMdiSubWindow* window = currentSubWindow())
        window->close();
}

void OClient::SetZoom(int percent) {
    const int step = Zoom::Nearest(percent);
    if (step == zoom)
        return;
    ApplyZoom(step);
    Zoom::WriteSetting(zoom);
}

void OClient::ApplyZoom(int step) {
    zoom = step;
    for (QMdiSubWindow* window : subWindowList())
        if (OChildWindow* child = ChildWindowOf(window))
            child->SetZoom(zoom);
    UpdateCommands();
}

void OClient::CmZoomIn() {
    SetZoom(Zoom::Larger(zoom));
}

void OClient::CmZoomOut() {
    SetZoom(Zoom::Smaller(zoom));
}

void OClient::CmActualSize() {
    SetZoom(Zoom::Actual);
}

void OClient::CmCascade() {
    cascadeSubWindows();
}

void OClient::CmTile() {
    // Side by side in rows, each window at its own size (a population window keeps the size of
    // its grid), a row wrapping where the next window would pass the area's right edge.
    const int width = viewport()->width();
    int x = 0, y = 0, rowHeight = 0;
    const QList<QMdiSubWindow*> windows = subWindowList();
    for (QMdiSubWindow* window : windows) {
        if (window->isMinimized() || window->isHidden())
            continue;
        const QSize size = window->size();
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        window->move(x, y);
        x += size.width();
        rowHeight = std::max(rowHeight, size.height());
    }
}

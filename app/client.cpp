#include "client.h"

#include <array>
#include <cstring>

#include <QCoreApplication>
#include <QEvent>
#include <QMdiSubWindow>
#include <QMessageBox>

#include "about_dialog.h"
#include "genetics_setup_dialog.h"
#include "help_window.h"
#include "midi/voice_exchange.h"
#include "midi_setup_dialog.h"
#include "platform/midi_devices.h"
#include "population.h"
#include "profile.h"

namespace {

// The client's command table.
constexpr std::array<OCommandEntry<OClient>, 10> ClientCommands{{
    {Cmd::FileNew, &OClient::CmFileNew},
    {Cmd::FileOpen, &OClient::CmFileOpen},
    {Cmd::GeneticsSetup, &OClient::CmGeneticsSetup},
    {Cmd::About, &OClient::CmAbout},
    {Cmd::HelpContents, &OClient::CmHelpContents},
    {Cmd::HelpKeyboard, &OClient::CmHelpKeyboard},
    {Cmd::MidiSetup, &OClient::CmMidiSetup},
    {Cmd::Cascade, &OClient::CmCascade},
    {Cmd::FileImport, &OClient::CmFileImport},
    {Cmd::ReceiveBank, &OClient::CmReceiveBank},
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

const char* const DeviceChoiceMessage = "Before you can work with Mutara the Midi device\n"
                                        "must be selected.\n"
                                        "Go to the Config menu and select 'Midi Setup...'.";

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

}  // namespace

OClient::OClient(QWidget* parent) : QMdiArea(parent), midiIn(NoDevice), midiOut(NoDevice) {
    setObjectName("client");
    // The poster may run on a MIDI thread; postEvent is safe there and queues the message to
    // this window's thread, in order. UnregisterWindow in the destructor waits for a poster
    // still running, so `this` outlives every call.
    windowHandle = RegisterWindow([this](HWND, unsigned message, WPARAM wparam, LPARAM) {
        if (message == WM_MIDIOUTDONE) {
            QCoreApplication::postEvent(this, new QEvent(MidiOutDoneEventType));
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
}

OClient::~OClient() {
    disconnect(this, &QMdiArea::subWindowActivated, this, &OClient::TrackActivation);
    UnregisterWindow(windowHandle);
    midiIn.SetNotifyWindow(0);
    midiOut.SetWakeHook(nullptr);
    // The population windows hold pointers to the ports: they go first.
    activeSubWindow = nullptr;
    const QList<QMdiSubWindow*> windows = subWindowList();
    for (QMdiSubWindow* window : windows)
        delete window;
    delete helpWindow.data();
}

void OClient::Create() {
    {
        OProfile profile("Midi");
        const std::int16_t in = profile.ReadInt("MidiIn", NoDevice);
        const std::int16_t out = profile.ReadInt("MidiOut", NoDevice);
        midiIn.SetNotifyWindow(windowHandle);
        midiIn.ChangeDevice(in);
        midiOut.ChangeDevice(out);
        SetDeviceNumber(profile.ReadInt("DeviceNumber", DefaultDeviceNumber));
        if (in == NoDevice || out == NoDevice) {
            QMessageBox box(QMessageBox::Information, QString(), DeviceChoiceMessage,
                            QMessageBox::Ok, this);
            box.exec();
        } else {
            if (!midiIn.Open())
                ShowOpenError(this, "Error opening Midi-In device", true, in, midiIn.LastFailure());
            if (!midiOut.Open())
                ShowOpenError(this, "Error opening Midi-Out device", false, out,
                              midiOut.LastFailure());
        }
    }
    OProfile profile("Genetics");
    GeneticsSettings.CrossoverRatio = profile.ReadInt("CrossoverRatio", 5000);
    GeneticsSettings.MutationRate = profile.ReadInt("MutationRate", 100);
    GeneticsSettings.TranspositionRate = profile.ReadInt("TranspositionRate", 100);
    GeneticsSettings.AutoEvolve = profile.ReadInt("AutoEvolve", 0);
    GeneticsSettings.AEWhen = profile.ReadInt("AEWhen", 8);
}

bool OClient::HandlesCommand(CommandId id) const {
    if (id == Cmd::Cascade && subWindowList().isEmpty())
        return false;  // nothing to arrange
    return TableHandles<OClient>(ClientCommands, id);
}

void OClient::DispatchCommand(CommandId id) {
    if (HandlesCommand(id))
        DispatchFromTable<OClient>(ClientCommands, *this, id);
}

void OClient::OpenPath(const QString& path) {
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
                                GeneticsSettings.AutoEvolve, GeneticsSettings.AEWhen);
    dialog.exec();  // OK or Cancel: the dialog's values are taken either way
    GeneticsSettings = dialog.settings;
    profile.WriteInt("CrossoverRatio", GeneticsSettings.CrossoverRatio);
    profile.WriteInt("MutationRate", GeneticsSettings.MutationRate);
    profile.WriteInt("TranspositionRate", GeneticsSettings.TranspositionRate);
    profile.WriteInt("AutoEvolve", GeneticsSettings.AutoEvolve);
    profile.WriteInt("AEWhen", GeneticsSettings.AEWhen);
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
    midiIn.Close();
    midiOut.Close();
    OMidiSetupDialog dialog(this, midiIn.DeviceId(), midiOut.DeviceId(), DeviceNumber());
    dialog.exec();  // OK or Cancel: the dialog's numbers are taken either way
    midiIn.ChangeDevice(dialog.inputDevice);
    midiOut.ChangeDevice(dialog.outputDevice);
    SetDeviceNumber(dialog.deviceNumber);
    profile.WriteInt("MidiIn", midiIn.DeviceId());
    profile.WriteInt("MidiOut", midiOut.DeviceId());
    profile.WriteInt("DeviceNumber", DeviceNumber());
    midiIn.Open();
    midiOut.Open();
}

void OClient::CmCascade() {
    cascadeSubWindows();
}

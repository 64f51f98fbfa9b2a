// The MDI client: its start-up sequence for each state of the settings file, with the test
// MIDI device; the MIDI and genetics setup commands; and the forwarding of the instrument's
// remote-control keys to the active population window.

#include <QtTest>

#include "app/client.h"
#include "app/genetics_setup_dialog.h"
#include "app/midi_setup_dialog.h"
#include "app/status_bar.h"
#include "app/tests/shell_fixture.h"
#include "genetics/population.h"
#include "platform/builtin/builtin_midi_device.h"
#include "platform/os/ticks.h"
#include "testing/test_midi_device.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "midi/voice_exchange.h"

// QTest's data columns pass their values through QVariant, so a vector type used as a column has
// to be declared as a metatype. The macro specializes a Qt template and therefore stands outside
// the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<SeenMessage>)
Q_DECLARE_METATYPE(std::vector<unsigned>)

namespace {

// Compared as a whole with the text that the client shows, so a changed word or line break there
// fails the start-up tests.
const QString DeviceChoice = "Before you can work with Mutara the Midi device\n"
                             "must be selected.\n"
                             "Go to the Config menu and select 'MIDI setup...'.";
const SeenMessage DeviceChoiceMessage{QString(), DeviceChoice, QMessageBox::Information};
const SeenMessage InputError{"Error", "Error opening Midi-In device", QMessageBox::Warning};
const SeenMessage OutputError{"Error", "Error opening Midi-Out device", QMessageBox::Warning};

using Bytes = std::vector<std::uint8_t>;

// A keyboard and a synthesizer, each with an input and an output port, named as JACK names them.
void TwoInstruments() {
    // In both lists Keyboard is device 0 and Synth is device 1. The device number 1 expected by
    // the tests that look ports up by name rests on this order.
    TestMidiDevice::Instance().SetInputDevices({"Keyboard:out", "Synth:out"});
    TestMidiDevice::Instance().SetOutputDevices({{"Keyboard:in"}, {"Synth:in"}});
}

}  // namespace

// Each test writes a settings file of its own, starts a client on the test device and checks
// messages, open ports and the file. A slot whose name ends in _data fills the table for the slot
// of the same name without that ending, which then runs once for each row. A column's name and
// type have to agree with the QFETCH that reads it.
class ClientTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UseTestMidiDevice(); }
    // Qt Test calls this before each test and each row. The test device is a single shared
    // instance and GeneticsSettings is a global, so without the reset one row's ports and rates
    // would carry over to the next.
    void init() {
        TestMidiDevice::Instance().Reset();  // inputs 0, 1 and outputs 0, 1
        GeneticsSettings = GeneticsSettingsRecord{};
    }

    // Each row gives a settings file, the messages in their order and the device numbers left
    // open. A missing number or -1 is no choice, and one of them is enough to keep both ports
    // closed: MidiIn=0 with MidiOut=-1 opens nothing. A chosen number without a device fails for
    // its own port alone: MidiIn=7 with MidiOut=1 gives the input error and still opens output 1.
    void startUpOpensThePortsOrSaysWhy_data() {
        QTest::addColumn<QString>("settings");  // "-": no file
        QTest::addColumn<std::vector<SeenMessage>>("messages");
        QTest::addColumn<std::vector<unsigned>>("openInputs");
        QTest::addColumn<std::vector<unsigned>>("openOutputs");
        using M = std::vector<SeenMessage>;
        using D = std::vector<unsigned>;
        QTest::newRow("no file") << "-" << M{DeviceChoiceMessage} << D{} << D{};
        QTest::newRow("no Midi section") << "[Window]\nX=5\n"
                                         << M{DeviceChoiceMessage} << D{} << D{};
        QTest::newRow("input chosen, output -1") << "[Midi]\nMidiIn=0\nMidiOut=-1\n"
                                                 << M{DeviceChoiceMessage} << D{} << D{};
        QTest::newRow("input 2, output missing") << "[Midi]\nMidiIn=2\n"
                                                 << M{DeviceChoiceMessage} << D{} << D{};
        QTest::newRow("both valid") << "[Midi]\nMidiIn=1\nMidiOut=0\n" << M{} << D{1} << D{0};
        QTest::newRow("input device missing") << "[Midi]\nMidiIn=7\nMidiOut=1\n"
                                              << M{InputError} << D{} << D{1};
        QTest::newRow("output device missing") << "[Midi]\nMidiIn=0\nMidiOut=9\n"
                                               << M{OutputError} << D{0} << D{};
        // Both errors are expected, the input's first: a failed input does not end the start-up
        // before the output is tried.
        QTest::newRow("both missing") << "[Midi]\nMidiIn=5\nMidiOut=5\n"
                                      << M{InputError, OutputError} << D{} << D{};
    }
    void startUpOpensThePortsOrSaysWhy() {
        QFETCH(QString, settings);
        QFETCH(std::vector<SeenMessage>, messages);
        QFETCH(std::vector<unsigned>, openInputs);
        QFETCH(std::vector<unsigned>, openOutputs);
        SettingsSandbox sandbox;
        // A null pointer stands for no file at all. The byte array made by toUtf8 lives until the
        // end of this statement, so its pointer is good for the call and no longer.
        sandbox.Write(settings == "-" ? nullptr : settings.toUtf8().constData());
        ScopedTickSource fastClock(0, 50);  // a device that never opens times out at once
        ModalDriver driver;
        // The message boxes come up within Create, so the driver has to be watching before the
        // client starts.
        driver.Watch();
        {
            // The client has a block of its own so that its destructor has run before the counts
            // below are read: a port it left open would show there.
            OClient client;
            client.Create();
            QCOMPARE(driver.Messages(), messages);
            QCOMPARE(TestMidiDevice::Instance().OpenInputDevices(), openInputs);
            QCOMPARE(TestMidiDevice::Instance().OpenOutputDevices(), openOutputs);
        }
        QCOMPARE(TestMidiDevice::Instance().OpenInputCount(), 0u);
        QCOMPARE(TestMidiDevice::Instance().OpenOutputCount(), 0u);
        // Start-up writes nothing: the file reads back as it was given, and as empty where there
        // was none.
        QCOMPARE(sandbox.Read(), settings == "-" ? QByteArray() : settings.toUtf8());
    }

    // Beneath the message that the port did not open: the device, and why.
    void startUpErrorsNameTheDeviceAndTheReason() {
        SettingsSandbox sandbox;
        sandbox.Write("[Midi]\nMidiIn=7\nMidiOut=1\n");
        // Output 1 exists but the notice that it opened is held back, so the client waits until
        // its limit of 5000 ms is over. Input 7 fails because the device has just two inputs, 0
        // and 1. One start-up thus shows both kinds of reason.
        TestMidiDevice::Instance().SetFaults({.withholdOutputOpen = true});
        ScopedTickSource fastClock(0, 50);
        ModalDriver driver;
        driver.Watch();
        {
            OClient client;
            client.Create();
            QCOMPARE(driver.Messages(), (std::vector<SeenMessage>{InputError, OutputError}));
            QCOMPARE(driver.InformativeTexts(),
                     (std::vector<QString>{
                         "Device: MIDI input device 7, which is not in the list\n"
                         "Reason: MIDI input device 7 does not exist (2 input devices)",
                         "Device: \"Test Out 2\" (MIDI output device 1)\n"
                         "Reason: no answer from the device within 5000 ms"}));
            // The late notice opens the device after all; the client's port closes it.
            TestMidiDevice::Instance().SetFaults({});
            TestMidiDevice::Instance().ReleaseWithheldNotices();
        }
        QCOMPARE(TestMidiDevice::Instance().OpenOutputCount(), 0u);
    }

    // The numbers are CrossoverRatio, MutationRate, TranspositionRate, AutoEvolve and AEWhen. A
    // whole number is taken without a range check, so 20000 and -5 stay and AutoEvolve=3 remains
    // 3. A missing key, or text that is no whole number such as abc or 150x, gives the default:
    // the digits at the start of 150x do not count.
    void startUpLoadsTheGeneticsSettingsAsTheyStand_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("defaults") << "" << QList<int>{5000, 100, 100, 0, 8};
        QTest::newRow("all given, out of range kept")
            << "[Genetics]\nCrossoverRatio=20000\nMutationRate=-5\nTranspositionRate=7\n"
               "AutoEvolve=3\nAEWhen=0\n"
            << QList<int>{20000, -5, 7, 3, 0};
        QTest::newRow("abc, 150x, AEWhen missing")
            << "[Genetics]\nMutationRate=abc\nTranspositionRate=150x\n"
            << QList<int>{5000, 100, 100, 0, 8};
    }
    void startUpLoadsTheGeneticsSettingsAsTheyStand() {
        QFETCH(QString, settings);
        QFETCH(QList<int>, expected);
        SettingsSandbox sandbox;
        // The Midi section names two devices that exist, so Create has no message box to show;
        // this test has no driver that would close one. The row's text comes first and ends with a
        // line break, so the section header starts a line.
        sandbox.Write((settings + "[Midi]\nMidiIn=0\nMidiOut=0\n").toUtf8().constData());
        OClient client;
        client.Create();
        const GeneticsSettingsRecord& g = GeneticsSettings;
        QCOMPARE((QList<int>{g.CrossoverRatio, g.MutationRate, g.TranspositionRate, g.AutoEvolve,
                             g.AEWhen}),
                 expected);
    }

    // The breeding defaults: whole numbers within their ranges, else the default.
    void startUpLoadsTheBreedingDefaults_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QList<int>>("expected");  // AudibleVoices, InTune, MutationAmount
        QTest::newRow("none: the defaults") << "" << QList<int>{1, 0, 100};
        QTest::newRow("all given") << "[Genetics]\nAudibleVoices=0\nInTune=1\nMutationAmount=25\n"
                                   << QList<int>{0, 1, 25};
        QTest::newRow("out of range or not numbers")
            << "[Genetics]\nAudibleVoices=2\nInTune=yes\nMutationAmount=0\n"
            << QList<int>{1, 0, 100};
        QTest::newRow("amount beyond 100") << "[Genetics]\nMutationAmount=101\n"
                                           << QList<int>{1, 0, 100};
        QTest::newRow("the range's ends") << "[Genetics]\nMutationAmount=1\nInTune=0\n"
                                          << QList<int>{1, 0, 1};
    }
    void startUpLoadsTheBreedingDefaults() {
        QFETCH(QString, settings);
        QFETCH(QList<int>, expected);
        SettingsSandbox sandbox;
        sandbox.Write((settings + "[Midi]\nMidiIn=0\nMidiOut=0\n").toUtf8().constData());
        OClient client;
        client.Create();
        const BreedingOptions& d = client.BreedingDefaults();
        QCOMPARE((QList<int>{d.audibleVoices, d.inTune, d.mutationAmount}), expected);
        QVERIFY(d.locks.none());
    }

    // The MIDI setup command: both ports closed while the dialog runs, the dialog's numbers
    // written whether OK or Cancel, both ports opened again.
    void midiSetupWritesTheChoiceAndReopens_data() {
        // The column outputEntry is a position in the dialog's list, midiOut a device number, and
        // the two differ where the list leaves a device out. In the last row the technologies are
        // 4, 1 and 1: device 0 is not listed, so entry 0 is device 1, and 1 is what has to be
        // stored and opened.
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QList<int>>("outputTechnologies");  // names "Out 0", "Out 1", ...
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("outputEntry");  // the entry chosen before OK, -1: as preselected
        QTest::addColumn<int>("midiIn");
        QTest::addColumn<int>("midiOut");
        QTest::addColumn<std::vector<unsigned>>("openInputs");
        QTest::addColumn<std::vector<unsigned>>("openOutputs");
        using D = std::vector<unsigned>;
        QTest::newRow("no input device: None, -1, input stays closed")
            << "[Midi]\nMidiIn=-1\nMidiOut=0\n"
            << QStringList{} << QList<int>{1} << true << -1 << -1 << 0 << D{} << D{0};
        // Without a stored choice the lists stand on their first entry, and since Cancel writes
        // what they show, device 0 is chosen and opened on both sides.
        QTest::newRow("none chosen, Cancel still takes entry 0")
            << "" << QStringList{"A", "B"} << QList<int>{1, 1} << false << -1 << 0 << 0 << D{0}
            << D{0};
        QTest::newRow("Cancel writes the same numbers back and reopens")
            << "[Midi]\nMidiIn=1\nMidiOut=1\n"
            << QStringList{"A", "B"} << QList<int>{1, 1} << false << -1 << 1 << 1 << D{1} << D{1};
        QTest::newRow("first entry after a left-out synthesizer is device 1")
            << "[Midi]\nMidiIn=0\nMidiOut=-1\n"
            << QStringList{"A"} << QList<int>{4, 1, 1} << true << 0 << 0 << 1 << D{0} << D{1};
    }
    void midiSetupWritesTheChoiceAndReopens() {
        QFETCH(QString, settings);
        QFETCH(QStringList, inputs);
        QFETCH(QList<int>, outputTechnologies);
        QFETCH(bool, ok);
        QFETCH(int, outputEntry);
        QFETCH(int, midiIn);
        QFETCH(int, midiOut);
        QFETCH(std::vector<unsigned>, openInputs);
        QFETCH(std::vector<unsigned>, openOutputs);
        SettingsSandbox sandbox;
        sandbox.Write(settings.toUtf8().constData());
        TestMidiDevice& device = TestMidiDevice::Instance();
        std::vector<std::string> inputNames;
        for (const QString& name : inputs)
            inputNames.push_back(name.toStdString());
        device.SetInputDevices(inputNames);
        std::vector<TestMidiDevice::OutputDevice> outputs;
        // The size before the push is the new device's number, so the technologies 4, 1 and 1 give
        // the names Out 0, Out 1 and Out 2.
        for (int technology : outputTechnologies)
            outputs.push_back(
                {"Out " + std::to_string(outputs.size()), static_cast<std::uint16_t>(technology)});
        device.SetOutputDevices(outputs);
        ScopedTickSource fastClock(0, 50);
        ModalDriver driver;
        driver.Watch();  // the start-up's message, if any
        OClient client;
        client.Create();

        // Starts at a count that the device does not reach here, so a dialog that did not run
        // cannot pass for one that ran with both ports closed.
        std::size_t openWhileRunning = 99;
        // Set up before the command, because CmMidiSetup returns after the dialog has been closed;
        // the function acts while the dialog is up.
        driver.Expect<OMidiSetupDialog>([&](OMidiSetupDialog* dialog) {
            openWhileRunning = device.OpenInputCount() + device.OpenOutputCount();
            if (outputEntry >= 0)
                dialog->outputList->setCurrentIndex(outputEntry);
            // The buttons are found by their object names: "1" is OK and "2" is Cancel.
            if (ok)
                dialog->findChild<QPushButton*>("1")->click();
            else
                dialog->findChild<QPushButton*>("2")->click();
        });
        client.CmMidiSetup();
        QVERIFY(driver.Done());
        QCOMPARE(openWhileRunning, 0u);
        // The fallback 99 is not expected in any row, so a key that was not written fails the
        // comparison, also in the row that expects -1.
        QCOMPARE(sandbox.ReadInt("Midi", "MidiIn", 99), midiIn);
        QCOMPARE(sandbox.ReadInt("Midi", "MidiOut", 99), midiOut);
        QCOMPARE(int{client.midiIn.DeviceId()}, midiIn);
        QCOMPARE(int{client.midiOut.DeviceId()}, midiOut);
        QCOMPARE(device.OpenInputDevices(), openInputs);
        QCOMPARE(device.OpenOutputDevices(), openOutputs);
    }

    // The device number: read at start (default 1, a value outside 1-16 taken as 1), shown in
    // MIDI setup, and written back as DeviceNumber after OK (the new one) or Cancel (the old).
    void deviceNumberIsReadShownAndWritten_data() {
        // The column atStart is both the number in use after Create and the one that the dialog
        // has to show. 40 lies outside the range and reads as 1, not as 16, and Cancel then writes
        // that 1 over the 40 in the file.
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("atStart");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("written");
        QTest::newRow("missing, OK with 16") << "[Midi]\nMidiIn=0\nMidiOut=0\n" << 1 << true << 16;
        QTest::newRow("5, Cancel keeps it") << "[Midi]\nMidiIn=0\nMidiOut=0\nDeviceNumber=5\n"
                                            << 5 << false << 5;
        QTest::newRow("out of range reads as 1") << "[Midi]\nMidiIn=0\nMidiOut=0\nDeviceNumber=40\n"
                                                 << 1 << false << 1;
    }
    void deviceNumberIsReadShownAndWritten() {
        QFETCH(QString, settings);
        QFETCH(int, atStart);
        QFETCH(bool, ok);
        QFETCH(int, written);
        SettingsSandbox sandbox;
        sandbox.Write(settings.toUtf8().constData());
        OClient client;
        client.Create();
        QCOMPARE(int{DeviceNumber()}, atStart);
        int shown = 0;
        ModalDriver driver;
        driver.Expect<OMidiSetupDialog>([&](OMidiSetupDialog* dialog) {
            auto* box = dialog->findChild<QSpinBox*>("deviceNumber");
            shown = box->value();
            QCOMPARE(box->minimum(), 1);
            QCOMPARE(box->maximum(), 16);
            // Each row enters 16, also before Cancel. With 5 at the start, a written 5 therefore
            // shows that Cancel dropped the edit.
            box->setValue(16);
            dialog->findChild<QPushButton*>(ok ? "1" : "2")->click();
        });
        client.CmMidiSetup();
        QVERIFY(driver.Done());
        QCOMPARE(shown, atStart);
        QCOMPARE(int{DeviceNumber()}, written);
        QCOMPARE(sandbox.ReadInt("Midi", "DeviceNumber", 99), written);
        // The device number is held outside the client and init does not reset it, so the test
        // puts the default back itself.
        SetDeviceNumber(DefaultDeviceNumber);
    }

    void geneticsSetupWritesTheRatesAlwaysAndTheOptionsOnOk_data() {
        // On OK the dialog's percentages are stored in hundredths and held to their range: 12.5
        // becomes 1250, 500 would be 50000 and ends at 10000, and -3 becomes 0. The click turns
        // AutoEvolve from 0 to 1, and 99 ends at 32. On Cancel the values from before the dialog
        // are expected, for the edits are dropped.
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("OK with edits") << true << QList<int>{1250, 10000, 0, 1, 32};
        QTest::newRow("Cancel after edits") << false << QList<int>{4000, 200, 300, 0, 9};
    }
    void geneticsSetupWritesTheRatesAlwaysAndTheOptionsOnOk() {
        QFETCH(bool, ok);
        QFETCH(QList<int>, expected);
        SettingsSandbox sandbox;
        // The comment line is there to be kept: writing the new section must leave the text
        // already in the file as it is.
        sandbox.Write("[Midi]\nMidiIn=0\nMidiOut=0\n; keep me\n");
        OClient client;
        client.Create();
        // Set after Create, which loads these settings from the file and would replace them. None
        // of the three rates is a default, so the Cancel row can tell current values from
        // defaults.
        GeneticsSettings = {4000, 200, 300, 0, 9};
        ModalDriver driver;
        driver.Expect<OGeneticsSetupDialog>([&](OGeneticsSetupDialog* dialog) {
            dialog->crossoverEdit->setText("12.5");
            dialog->mutationEdit->setText("500");
            dialog->transpositionEdit->setText("-3");
            dialog->autoEvolveCheck->click();
            dialog->aeWhenEdit->setText("99");
            dialog->audibleVoicesCheck->click();
            dialog->mutationAmountSpin->setValue(40);
            dialog->findChild<QPushButton*>(ok ? "1" : "2")->click();
        });
        client.CmGeneticsSetup();
        QVERIFY(driver.Done());
        const GeneticsSettingsRecord& g = GeneticsSettings;
        QCOMPARE((QList<int>{g.CrossoverRatio, g.MutationRate, g.TranspositionRate, g.AutoEvolve,
                             g.AEWhen}),
                 expected);
        // The file is compared byte for byte, so the blank line before the new section and the
        // order of the keys count too.
        QByteArray written = "[Midi]\nMidiIn=0\nMidiOut=0\n; keep me\n\n[Genetics]\n";
        const char* keys[] = {"CrossoverRatio", "MutationRate", "TranspositionRate", "AutoEvolve",
                              "AEWhen"};
        for (int i = 0; i < 5; ++i)
            written += QByteArray(keys[i]) + "=" + QByteArray::number(expected[i]) + "\n";
        // The breeding options on OK only: audible voices unchecked, the amount 40.
        if (ok)
            written += "AudibleVoices=0\nInTune=0\nMutationAmount=40\n";
        QCOMPARE(sandbox.Read(), written);
        // The option starts switched on, so the click clears it if OK follows, and on Cancel it
        // stays on; the amount likewise changes from 100 to 40 on OK alone.
        QCOMPARE(client.BreedingDefaults().audibleVoices, !ok);
        QCOMPARE(client.BreedingDefaults().mutationAmount, ok ? 40 : 100);
    }

    // Remote control: posted through the platform's message registry, forwarded by posting
    // again, carried out by the active population window only.
    void remoteControlReachesOnlyTheActiveWindowAfterTheCurrentEvent() {
        SettingsSandbox sandbox;
        sandbox.Write("[Midi]\nMidiIn=0\nMidiOut=0\n");
        QWidget frame;
        // The frame owns the client through Qt's parent link and deletes it at the end of the
        // test.
        OClient* client = new OClient(&frame);
        frame.resize(700, 500);
        frame.show();
        client->resize(700, 500);
        client->Create();
        auto* first = new FakeChild("first");
        auto* second = new FakeChild("second");
        client->addSubWindow(first)->show();
        client->addSubWindow(second)->show();
        // Showing a subwindow can make it the active one, so the first is activated again. The
        // second stays open to show that a command does not reach it.
        client->setActiveSubWindow(first);
        QCOMPARE(client->ActiveChild(), static_cast<OChildWindow*>(first));

        QVERIFY(PostMessage(client->WindowHandle(), WM_REMOTECONTROL, Cmd::Kill, 0));
        QVERIFY(first->received.empty());  // queued, not called
        // QTRY_COMPARE handles events while it waits, and that is what carries the posted command
        // to the client and on to the window.
        QTRY_COMPARE(first->received, std::vector<CommandId>{Cmd::Kill});

        // Key 96 released on the instrument: the MIDI-in callback posts 1005.
        const std::uint8_t noteOff96[] = {0x9F, 96, 0};
        // In MIDI a note-on with velocity 0 counts as a release: 0x9F is a note-on on channel 16,
        // 96 the key and 0 the velocity.
        TestMidiDevice::Instance().DeliverInput(noteOff96);
        QTRY_COMPARE(first->received, (std::vector<CommandId>{Cmd::Kill, Cmd::Next}));
        QVERIFY(second->received.empty());

        // A window closed after the post and before its delivery drops the command.
        QPointer<FakeChild> closing = first;
        PostMessage(client->WindowHandle(), WM_REMOTECONTROL, Cmd::Previous, 0);
        // Delivers the client's events and no other object's, so the command that it posts on is
        // still waiting when the window closes.
        QCoreApplication::sendPostedEvents(client);  // the client forwards it ...
        first->close();                              // ... and the window goes
        // A QPointer becomes null when its object is deleted, so it can be asked after the window
        // is gone, which the plain pointer `first` cannot.
        QTRY_VERIFY(closing.isNull());
        QCoreApplication::processEvents();
        // With the first window gone, its command must not fall to the one that is left.
        QVERIFY(second->received.empty());
    }

    // Ports by name: the name decides at start wherever the port stands in the list, and a
    // named port that is not there gives the open error with the name beneath it.
    void startUpFindsThePortsByName_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<std::vector<SeenMessage>>("messages");
        QTest::addColumn<std::vector<unsigned>>("openInputs");
        QTest::addColumn<std::vector<unsigned>>("openOutputs");
        using M = std::vector<SeenMessage>;
        using D = std::vector<unsigned>;
        // A decoy instrument started first stands at 0: the numbers say 0, the names say 1.
        QTest::newRow("names decide over numbers")
            << "[Midi]\nMidiIn=0\nMidiOut=0\nMidiInName=Synth:out\nMidiOutName=Synth:in\n"
            << M{} << D{1} << D{1};
        // Input 1 exists, yet the name Gone:out does not, and the input stays closed: a stored
        // name that is not found does not fall back to the number beside it. The output is opened
        // regardless.
        QTest::newRow("a name that is not there")
            << "[Midi]\nMidiIn=1\nMidiOut=1\nMidiInName=Gone:out\nMidiOutName=Synth:in\n"
            << M{InputError} << D{} << D{1};
        QTest::newRow("numbers only, as before") << "[Midi]\nMidiIn=0\nMidiOut=1\n"
                                                 << M{} << D{0} << D{1};
        QTest::newRow("a name without a number is a choice")
            << "[Midi]\nMidiInName=Synth:out\nMidiOutName=Synth:in\n"
            << M{} << D{1} << D{1};
    }
    void startUpFindsThePortsByName() {
        QFETCH(QString, settings);
        QFETCH(std::vector<SeenMessage>, messages);
        QFETCH(std::vector<unsigned>, openInputs);
        QFETCH(std::vector<unsigned>, openOutputs);
        // The ports have to be listed before Create, which looks the stored names up among them.
        TwoInstruments();
        SettingsSandbox sandbox;
        sandbox.Write(settings.toUtf8().constData());
        ModalDriver driver;
        driver.Watch();
        OClient client;
        client.Create();
        QCOMPARE(driver.Messages(), messages);
        // The row with the missing port is the one that expects a message, and the text beneath it
        // has to give the port's name.
        if (!messages.empty())
            QVERIFY(driver.InformativeTexts().front().contains("\"Gone:out\""));
        QCOMPARE(TestMidiDevice::Instance().OpenInputDevices(), openInputs);
        QCOMPARE(TestMidiDevice::Instance().OpenOutputDevices(), openOutputs);
        QCOMPARE(sandbox.Read(), settings.toUtf8());  // start-up writes nothing
    }

    // A chosen instrument that goes away is said in the status bar, and sends fail at once;
    // when its port is listed again it is opened by name, and the next audition reaches it.
    void aPortThatGoesAndComesBack() {
        TwoInstruments();
        SettingsSandbox sandbox;
        sandbox.Write("[Midi]\nMidiIn=1\nMidiOut=1\nMidiInName=Synth:out\nMidiOutName=Synth:in\n");
        // Locals are destroyed in reverse order, so the bar, declared first, outlives the client
        // that was given its address.
        OStatusBar bar(nullptr);
        OClient client;
        client.SetStatusBar(&bar);
        client.Create();
        TestMidiDevice& device = TestMidiDevice::Instance();
        QCOMPARE(device.OpenOutputDevices(), std::vector<unsigned>{1});

        device.RemovePort("Synth:in");
        // The notice arrives through the event queue, so the message is waited for; the checks
        // after it rely on the client knowing that the port is gone.
        QTRY_COMPARE(bar.currentMessage(), QString("Instrument disconnected: Synth:in"));
        QVERIFY(client.midiOut.Gone());
        QVERIFY(client.ChosenOutput().away);
        device.ClearSentMessages();
        // Starts as true, so it turns false when the callback reports a failure. No events are
        // handled between the call and the check, so the callback has to run within Queue.
        bool result = true;
        client.midiOut.Queue(Bytes{0xF0, 0x01, 0xF7}, 1, true, [&](bool sent) { result = sent; });
        QVERIFY(!client.midiOut.Busy());  // refused at once, not left waiting
        QVERIFY(!result);
        QVERIFY(device.SentMessages().empty());

        // A decoy that appears meanwhile is not taken for it.
        device.SetOutputDevices({{"Keyboard:in"}, {"Synth:in"}, {"Decoy:in"}});
        // Lets the client handle the changed list first; checked without this, the port could
        // still count as gone merely because the client had not looked yet.
        QCoreApplication::processEvents();
        QVERIFY(client.midiOut.Gone());

        device.RestorePort("Synth:in");
        QTRY_COMPARE(bar.currentMessage(), QString("Instrument reconnected: Synth:in"));
        QVERIFY(!client.midiOut.Gone());
        QVERIFY(!client.ChosenOutput().away);
        QCOMPARE(device.OpenOutputDevices(), std::vector<unsigned>{1});
        // The middle byte is 0x02 here and 0x01 in the refused message. As the list of sent
        // messages has to hold this one alone, it also shows that the refused message was not kept
        // and sent late.
        client.midiOut.Queue(Bytes{0xF0, 0x02, 0xF7}, 1, true);
        QTRY_VERIFY(!client.midiOut.Busy());
        QCOMPARE(device.SentMessages(), std::vector<Bytes>{(Bytes{0xF0, 0x02, 0xF7})});
        QVERIFY(!client.ChosenInput().away);  // the other port stayed where it was
    }

    // While the MIDI system is away, MIDI setup lists "None" and keeps the choice; when the
    // system comes back, the chosen ports are opened again without MIDI setup.
    void theMidiSystemAwayAndBack() {
        TwoInstruments();
        SettingsSandbox sandbox;
        sandbox.Write("[Midi]\nMidiIn=1\nMidiOut=1\nMidiInName=Synth:out\nMidiOutName=Synth:in\n");
        OStatusBar bar(nullptr);
        OClient client;
        client.SetStatusBar(&bar);
        client.Create();
        TestMidiDevice& device = TestMidiDevice::Instance();
        device.SetBackendAvailable(false);
        QTRY_VERIFY(client.ChosenInput().away && client.ChosenOutput().away);
        // Both ports go away and the bar shows one message, which may name Synth:out or Synth:in,
        // so the part that the two have in common is compared.
        QVERIFY(bar.currentMessage().startsWith("Instrument disconnected: Synth:"));

        // OK and Cancel run one after the other while the system is away, so the second pass also
        // starts from what the first has written.
        for (const bool ok : {true, false}) {
            ModalDriver driver;
            QString listed;
            driver.Expect<OMidiSetupDialog>([&](OMidiSetupDialog* dialog) {
                listed = dialog->inputList->itemText(0) + "," + dialog->outputList->itemText(0);
                dialog->findChild<QPushButton*>(ok ? "1" : "2")->click();
            });
            client.CmMidiSetup();
            QVERIFY(driver.Done());
            QCOMPARE(listed, QString("None,None"));
            // The lists show None, but the stored numbers and names have to stay: without the
            // names, the client could not find the chosen ports again when the system is back.
            QCOMPARE(sandbox.ReadInt("Midi", "MidiIn", 99), 1);
            QCOMPARE(sandbox.ReadInt("Midi", "MidiOut", 99), 1);
            QCOMPARE(OProfile("Midi", sandbox.Path().toStdString()).ReadString("MidiInName"),
                     std::string("Synth:out"));
            QCOMPARE(OProfile("Midi", sandbox.Path().toStdString()).ReadString("MidiOutName"),
                     std::string("Synth:in"));
        }

        device.SetBackendAvailable(true);
        QTRY_VERIFY(!client.ChosenInput().away && !client.ChosenOutput().away);
        QCOMPARE(device.OpenInputDevices(), std::vector<unsigned>{1});
        QCOMPARE(device.OpenOutputDevices(), std::vector<unsigned>{1});
        // Both ports are opened again and the bar holds one message, so the output's notice is
        // expected to be the later one.
        QCOMPARE(bar.currentMessage(), QString("Instrument reconnected: Synth:in"));
    }

    // MIDI setup while the chosen ports are away lists each of them, selected, as "NAME (not
    // connected)", also where the built-in synthesizer stands in the lists; OK and Cancel keep
    // the choice, and the ports are opened by themselves when they are back.
    void midiSetupKeepsAChosenPortThatIsAway_data() {
        // The two ways of being away differ for the lists: with the instrument away its two ports
        // are missing while Keyboard stays listed, with the system away the test device offers no
        // port at all.
        QTest::addColumn<bool>("systemAway");  // the MIDI system, else the instrument's ports
        QTest::addColumn<bool>("ok");
        QTest::newRow("instrument away, OK") << false << true;
        QTest::newRow("instrument away, Cancel") << false << false;
        QTest::newRow("MIDI system away, OK") << true << true;
    }
    void midiSetupKeepsAChosenPortThatIsAway() {
        QFETCH(bool, systemAway);
        QFETCH(bool, ok);
        // Takes its messages and does nothing with them. It is there so that the lists have a
        // built-in entry, which must not be selected in place of the chosen port.
        struct Silent final : BuiltinMidiDevice {
            void Take(const std::uint8_t*, std::size_t, std::vector<Message>&) override {}
        } builtin;
        RegisterBuiltinMidiDevice(&builtin);
        TwoInstruments();
        SettingsSandbox sandbox;
        sandbox.Write("[Midi]\nMidiIn=1\nMidiOut=1\nMidiInName=Synth:out\nMidiOutName=Synth:in\n");
        {
            OClient client;
            client.Create();
            TestMidiDevice& device = TestMidiDevice::Instance();
            if (systemAway) {
                device.SetBackendAvailable(false);
            } else {
                device.RemovePort("Synth:out");
                device.RemovePort("Synth:in");
            }
            // Both ports have to be known as away before the dialog is opened, or it could still
            // find them as connected.
            QTRY_VERIFY(client.ChosenInput().away && client.ChosenOutput().away);

            ModalDriver driver;
            QString input;
            QString output;
            driver.Expect<OMidiSetupDialog>([&](OMidiSetupDialog* dialog) {
                input = dialog->inputList->currentText();
                output = dialog->outputList->currentText();
                dialog->findChild<QPushButton*>(ok ? "1" : "2")->click();
            });
            client.CmMidiSetup();
            QVERIFY(driver.Done());
            QCOMPARE(input, QString("Synth:out (not connected)"));
            QCOMPARE(output, QString("Synth:in (not connected)"));
            // The words "(not connected)" belong to the entry shown. The stored name has to stay
            // without them, or the lookup by name would not match the port when it returns.
            const OProfile stored("Midi", sandbox.Path().toStdString());
            QCOMPARE(stored.ReadString("MidiInName"), std::string("Synth:out"));
            QCOMPARE(stored.ReadString("MidiOutName"), std::string("Synth:in"));

            if (systemAway) {
                device.SetBackendAvailable(true);
            } else {
                device.RestorePort("Synth:out");
                device.RestorePort("Synth:in");
            }
            // MIDI setup is not called again here: the client has to notice the ports and open
            // them by itself.
            QTRY_VERIFY(!client.ChosenInput().away && !client.ChosenOutput().away);
            QCOMPARE(device.OpenInputDevices(), std::vector<unsigned>{1});
            QCOMPARE(device.OpenOutputDevices(), std::vector<unsigned>{1});
        }
        // The registered device is a local of this function, so the registration is taken back
        // before it goes out of scope. The client's block has ended by then, so no client still
        // has the device open.
        RegisterBuiltinMidiDevice(nullptr);
    }

    // OK in MIDI setup stores the chosen ports' names beside their numbers.
    void midiSetupStoresTheNames() {
        TwoInstruments();
        SettingsSandbox sandbox;
        // The file starts with numbers and no names, so the names found in it afterwards come from
        // the dialog's OK.
        sandbox.Write("[Midi]\nMidiIn=0\nMidiOut=0\n");
        OClient client;
        client.Create();
        ModalDriver driver;
        driver.Expect<OMidiSetupDialog>([&](OMidiSetupDialog* dialog) {
            // The input is left as preselected, and its name has to be written all the same: both
            // ports are stored, not just the one that was changed.
            dialog->outputList->setCurrentIndex(1);
            dialog->findChild<QPushButton*>("1")->click();
        });
        client.CmMidiSetup();
        QVERIFY(driver.Done());
        QCOMPARE(sandbox.Read(), QByteArray("[Midi]\nMidiIn=0\nMidiOut=1\nDeviceNumber=1\n"
                                            "MidiInName=Keyboard:out\nMidiOutName=Synth:in\n"));
        QCOMPARE(client.ChosenOutput().name, std::string("Synth:in"));
    }

    void remoteControlWithoutAPopulationWindowDoesNothing() {
        SettingsSandbox sandbox;
        sandbox.Write("[Midi]\nMidiIn=0\nMidiOut=0\n");
        QWidget frame;
        OClient* client = new OClient(&frame);
        frame.show();
        client->Create();
        // A subwindow that is no population window does not count as one either.
        auto* other = new QMdiSubWindow;
        other->setWidget(new QWidget);
        client->addSubWindow(other)->show();
        QVERIFY(client->ActiveChild() == nullptr);
        // Without a population window the commands must not bring up a message or a dialog; the
        // driver is there to record one if they do.
        ModalDriver driver;
        driver.Watch();
        for (CommandId command : {Cmd::Kill, Cmd::Previous, Cmd::Next})
            QVERIFY(PostMessage(client->WindowHandle(), WM_REMOTECONTROL,
                                static_cast<WPARAM>(command), 0));
        // Called without a receiver, this delivers the posted events of all objects in the thread,
        // the three commands among them; processEvents then handles what these may have posted in
        // turn.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // The one plain subwindow is still there: Kill has not closed it, and no command has
        // opened another.
        QCOMPARE(client->subWindowList().size(), 1);
        QVERIFY(driver.Messages().empty());
        QCOMPARE(driver.UnexpectedDialogs(), 0);
    }
};

// Supplies main with a QApplication, which the widgets need. The class has Q_OBJECT and is defined
// in this source file, so the code that moc makes from it is included after the class.
QTEST_MAIN(ClientTest)
#include "client_tests.moc"

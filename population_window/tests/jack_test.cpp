// The breeding cycle end to end, over the test JACK server with mutara-instrument as the
// instrument: receive a voice from it, evolve, walk the grid and hear every current voice,
// play its remote-control keys, then save, close and open the population again.

#include <QElapsedTimer>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "app/profile.h"
#include "midi/voice_exchange.h"
#include "population_window/silence_check.h"
#include "population_window/tests/grid_pixels.h"
#include "population_window/tests/modal_driver.h"
#include "population_window/tests/window_fixture.h"
#include "sysex/syx_file.h"
#include "testing/instrument_process.h"

using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done` holds or ten seconds have passed.
bool ProcessUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::vector<std::uint8_t> FromHex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    unsigned byte = 0;
    while (in >> std::hex >> byte) {
        bytes.push_back(static_cast<std::uint8_t>(byte));
    }
    return bytes;
}

// The first voice the instrument took in from its log line `from` on: its four voice messages
// joined, or an empty block (and `why` says what went wrong).
std::vector<std::uint8_t> VoiceTakenIn(InstrumentProcess& instrument, std::size_t from,
                                       QString* why) {
    // The window sends from its event loop: it runs while the instrument is awaited.
    const bool whole =
        ProcessUntil([&] { return !instrument.WaitForLine("-> voice", 0ms, from).empty(); });
    if (!whole) {
        *why = QStringLiteral("the instrument did not take in a whole voice");
        return {};
    }
    std::vector<std::uint8_t> voice;
    int messages = 0;
    const std::vector<std::string> lines = instrument.Lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find("voice message") == std::string::npos) {
            continue;
        }
        if (line.find("checksum ok: ") == std::string::npos) {
            *why = QString::fromStdString("refused: " + line);
            return {};
        }
        std::string hex = line.substr(line.find("checksum ok: ") + 13);
        hex = hex.substr(0, hex.find(" ->"));
        const std::vector<std::uint8_t> message = FromHex(hex);
        voice.insert(voice.end(), message.begin(), message.end());
        ++messages;
        if (line.find("-> voice") != std::string::npos) {
            break;
        }
    }
    if (messages != 4) {
        *why = QStringLiteral("%1 voice messages arrived").arg(messages);
        return {};
    }
    return voice;
}

// A voice block of its own for the instrument to start with, named "FROM JACK".
std::string InstrumentVoiceFile(const QTemporaryDir& dir, std::vector<std::uint8_t>* voice) {
    OPopulation source;
    SeedRandom(4242);
    source.Evolve();
    *voice = source.individuals[9].data;
    PutVoiceName(voice->data(), "FROM JACK");
    FixVoiceChecksums(voice->data());
    const QString path = dir.filePath(QStringLiteral("voice.syx"));
    fixture::WriteAll(
        path, QByteArray(reinterpret_cast<const char*>(voice->data()), qsizetype(voice->size())));
    return path.toStdString();
}

// Every whole voice the instrument took in from its log line `from` on, up to the line `to`
// (not included; all lines when it is past them), in order.
std::vector<std::vector<std::uint8_t>> VoicesTakenIn(InstrumentProcess& instrument,
                                                     std::size_t from, std::size_t to = SIZE_MAX) {
    std::vector<std::vector<std::uint8_t>> voices;
    std::vector<std::uint8_t> voice;
    const std::vector<std::string> lines = instrument.Lines();
    for (std::size_t i = from; i < std::min(to, lines.size()); ++i) {
        const std::string& line = lines[i];
        const std::size_t at = line.find("checksum ok: ");
        if (line.find("voice message") == std::string::npos || at == std::string::npos) {
            continue;
        }
        std::string hex = line.substr(at + 13);
        hex = hex.substr(0, hex.find(" ->"));
        const std::vector<std::uint8_t> message = FromHex(hex);
        voice.insert(voice.end(), message.begin(), message.end());
        if (line.find("-> voice") != std::string::npos) {
            voices.push_back(voice);
            voice.clear();
        }
    }
    return voices;
}

// A settings file of the test's own that chooses the instrument called `name` by its ports'
// names (and by numbers that point elsewhere, which the names override).
void ChooseByName(const QTemporaryDir& dir, const std::string& name) {
    const QString path = dir.filePath(QStringLiteral("mutara.ini"));
    fixture::WriteAll(path, QByteArray("[Midi]\nMidiIn=0\nMidiOut=0\nMidiInName=") +
                                QByteArray::fromStdString(name) +
                                ":out\nMidiOutName=" + QByteArray::fromStdString(name) + ":in\n");
    SetSettingsFile(path.toStdString());
}

}  // namespace

class JackTest : public QObject {
    Q_OBJECT

private slots:
    void breedingCycle();
    void bankToTheInstrumentAndBack();
    void coalescedAuditions();
    void receiveCancelledWithEscape();
    void namedInstrumentGoesAndComesBack();
};

// Tab held faster than the cable can take voices: the instrument hears the voice that was on
// its way and then the newest one, each whole, in that order, and none of those between.
void JackTest::coalescedAuditions() {
    InstrumentProcess instrument;
    QVERIFY2(instrument.WaitReady(), "mutara-instrument did not start");
    OStatusBar bar(nullptr);
    OClient client;
    client.SetStatusBar(&bar);
    QVERIFY(client.midiIn.ChangeDevice(instrument.MidiInDevice()));
    QVERIFY(client.midiOut.ChangeDevice(instrument.MidiOutDevice()));
    QVERIFY(client.midiIn.Open() && client.midiOut.Open());
    client.show();
    OChild* child = InitChild(client, QString());
    QVERIFY(child != nullptr);
    SeedRandom(77);
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    // The window's analyses made ahead are in: a step only moves the selection and sends.
    QVERIFY(ProcessUntil(
        [&] { return AnalysesReady(child->Document().population, WindowAuditionPlan()); }));
    QVERIFY(ProcessUntil([&] { return !client.midiOut.Busy(); }));

    const std::size_t from = instrument.LineCount();
    std::vector<std::vector<std::uint8_t>> expected;
    for (int step = 0; step < 12; ++step) {
        child->DispatchCommand(Cmd::Next);
        if (step == 0) {
            expected.push_back(child->Current().data);  // on its way at once
        }
        QTest::qWait(5);  // faster than the 67 ms a voice takes on the cable
    }
    expected.push_back(child->Current().data);
    QVERIFY(ProcessUntil([&] { return !client.midiOut.Busy(); }));
    QVERIFY(ProcessUntil([&] { return VoicesTakenIn(instrument, from).size() >= 2; }));
    // A dump request after them on the same output: every voice sent before it is in by the
    // time the instrument logs the request.
    child->DispatchCommand(Cmd::Receive);
    QVERIFY(
        ProcessUntil([&] { return !instrument.WaitForLine("dump request", 0ms, from).empty(); }));
    const std::vector<std::string> lines = instrument.Lines();
    std::size_t request = from;
    while (lines[request].find("dump request") == std::string::npos)
        ++request;
    child->CancelReceive();
    const auto heard = VoicesTakenIn(instrument, from, request);
    QCOMPARE(heard.size(), std::size_t(2));
    QCOMPARE(heard.front(), expected.front());
    QCOMPARE(heard.back(), expected.back());
}

// Escape gives up a receive: the answer that comes after it does not reach the cell, and no
// step is recorded.
void JackTest::receiveCancelledWithEscape() {
    QTemporaryDir dir;
    std::vector<std::uint8_t> instrumentVoice;
    InstrumentProcess instrument({"--voice", InstrumentVoiceFile(dir, &instrumentVoice)});
    QVERIFY2(instrument.WaitReady(), "mutara-instrument did not start");
    OStatusBar bar(nullptr);
    OClient client;
    client.SetStatusBar(&bar);
    QVERIFY(client.midiIn.ChangeDevice(instrument.MidiInDevice()));
    QVERIFY(client.midiOut.ChangeDevice(instrument.MidiOutDevice()));
    QVERIFY(client.midiIn.Open() && client.midiOut.Open());
    client.show();
    OChild* child = InitChild(client, QString());
    QVERIFY(child != nullptr);
    const std::vector<std::uint8_t> before = child->Current().data;

    const std::size_t from = instrument.LineCount();
    child->DispatchCommand(Cmd::Receive);
    QVERIFY(child->Receiving());
    QTest::keyClick(child->GridView(), Qt::Key_Escape);
    QVERIFY(!child->Receiving());
    QVERIFY(!instrument.WaitForLine("dump request", 5000ms, from).empty());
    QTest::qWait(300);  // the answer arrives, and goes nowhere
    QCOMPARE(child->Current().data, before);
    QCOMPARE(child->UndoStack().count(), 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);

    // The next receive takes the voice, and nothing of the answer that came before.
    child->DispatchCommand(Cmd::Receive);
    QVERIFY(ProcessUntil([&] { return !child->Receiving(); }));
    QCOMPARE(child->Current().data, instrumentVoice);
}

// Ports chosen by name: a decoy instrument started first does not get the voices; the named
// instrument killed is said in the status bar, a receive then fails at once and a send ends
// at once; the instrument started again under its name is found, and hears the next audition.
void JackTest::namedInstrumentGoesAndComesBack() {
    QTemporaryDir dir;
    InstrumentProcess decoy;
    QVERIFY2(decoy.WaitReady(), "the decoy did not start");
    const std::string name = "named-synth-" + std::to_string(getpid());
    auto instrument = std::make_unique<InstrumentProcess>(std::vector<std::string>{"--name", name});
    QVERIFY2(instrument->WaitReady(), "mutara-instrument did not start");
    ChooseByName(dir, name);

    OStatusBar bar(nullptr);
    OClient client;
    client.SetStatusBar(&bar);
    {
        ModalDriver driver;
        driver.RejectUnexpected();  // no start-up message: both named ports are there
        client.Create();
        QCOMPARE(driver.Unexpected(), 0);
    }
    client.show();
    OChild* child = InitChild(client, QString());
    QVERIFY(child != nullptr);
    SeedRandom(78);
    child->Document().population.Evolve();

    std::size_t from = instrument->LineCount();
    const std::size_t decoyFrom = decoy.LineCount();
    child->DispatchCommand(Cmd::Next);
    QVERIFY(ProcessUntil([&] { return VoicesTakenIn(*instrument, from).size() == 1; }));
    QCOMPARE(VoicesTakenIn(*instrument, from).front(), child->Current().data);
    QVERIFY(VoicesTakenIn(decoy, decoyFrom).empty());

    // Killed: the status bar says so, and nothing waits for it.
    instrument->Kill();
    const QString gone = QString::fromStdString("Instrument disconnected: " + name);
    QVERIFY(ProcessUntil([&] { return bar.currentMessage().startsWith(gone); }));
    QElapsedTimer clock;
    clock.start();
    child->DispatchCommand(Cmd::Next);
    QVERIFY(ProcessUntil([&] { return !client.midiOut.Busy(); }));
    fixture::Shown shown;
    ModalDriver failure;
    failure.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    child->DispatchCommand(Cmd::Receive);
    QVERIFY(ProcessUntil([&] { return failure.Done(); }));
    QCOMPARE(shown.text, QStringLiteral("Failed to receive data\nCheck cabling and Midi setup"));
    QVERIFY2(clock.elapsed() < 3000, "the send and the receive ended at once");

    // Started again under its name: reconnected, and the next audition reaches it.
    instrument = std::make_unique<InstrumentProcess>(std::vector<std::string>{"--name", name});
    QVERIFY2(instrument->WaitReady(), "mutara-instrument did not start again");
    const QString back = QString::fromStdString("Instrument reconnected: " + name);
    QVERIFY(
        ProcessUntil([&] { return !client.ChosenInput().away && !client.ChosenOutput().away; }));
    QVERIFY(bar.currentMessage().startsWith(back));
    from = instrument->LineCount();
    child->DispatchCommand(Cmd::Next);
    QVERIFY(ProcessUntil([&] { return VoicesTakenIn(*instrument, from).size() == 1; }));
    QCOMPARE(VoicesTakenIn(*instrument, from).front(), child->Current().data);
    QVERIFY(VoicesTakenIn(decoy, decoyFrom).empty());
}

void JackTest::breedingCycle() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<std::uint8_t> instrumentVoice;
    InstrumentProcess instrument({"--voice", InstrumentVoiceFile(dir, &instrumentVoice)});
    QVERIFY2(instrument.WaitReady(), "mutara-instrument did not start");

    OStatusBar bar(nullptr);
    OClient client;
    client.SetStatusBar(&bar);
    const std::int16_t out = instrument.MidiOutDevice();
    const std::int16_t in = instrument.MidiInDevice();
    QVERIFY2(out >= 0 && in >= 0, "the instrument's ports are not among the devices");
    client.midiIn.SetNotifyWindow(client.WindowHandle());  // the remote-control keys come here
    QVERIFY(client.midiIn.ChangeDevice(in));
    QVERIFY(client.midiOut.ChangeDevice(out));
    QVERIFY(client.midiIn.Open() && client.midiOut.Open());
    client.resize(900, 500);
    client.show();

    // New: nothing to hear yet.
    std::size_t from = instrument.LineCount();
    OChild* child = InitChild(client, QString());
    QVERIFY(child != nullptr);

    // Receive: the instrument's voice lands in the current cell, which is repainted.
    child->DispatchCommand(Cmd::Receive);
    QVERIFY(ProcessUntil([&] { return !child->Receiving(); }));
    QVERIFY(!instrument.WaitForLine("dump request", 5000ms, from).empty());
    QCOMPARE(child->Current().data, instrumentVoice);
    QCOMPARE(QByteArray(child->Current().name), QByteArray("FROM JACK "));
    QVERIFY(child->Document().Modified());
    QString error =
        pixels::CellLooks(child->GridView()->grab().toImage(), 0, 0, pixels::Look::CurrentNew);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Evolve: 31 new voices bred from the received one; the current voice is heard.
    from = instrument.LineCount();
    child->DispatchCommand(Cmd::Evolve);
    QVERIFY(fixture::Settled(child));
    QCOMPARE(child->Document().population.generation, std::uint16_t(1));
    std::vector<std::uint8_t> heard = VoiceTakenIn(instrument, from, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(heard, child->Current().data);

    // Walking the grid: every step is heard, the right voice each time. Next runs through all
    // 32 cells and wraps to (0, 0), then on to (1, 0); the arrows and Home follow.
    std::vector<CommandId> walk(33, Cmd::Next);
    walk.insert(walk.end(), {Cmd::Right, Cmd::Down, Cmd::Left, Cmd::Up, Cmd::Previous, Cmd::Home});
    for (std::size_t step = 0; step < walk.size(); ++step) {
        from = instrument.LineCount();
        child->DispatchCommand(walk[step]);
        heard = VoiceTakenIn(instrument, from, &error);
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("step %1: ").arg(step) + error));
        QCOMPARE(heard, child->Current().data);
        if (step == 31) {
            QCOMPARE(int(child->Document().column), 0);  // wrapped
            QCOMPARE(int(child->Document().row), 0);
        }
    }
    QCOMPARE(int(child->Document().column), 0);
    QCOMPARE(int(child->Document().row), 0);

    // The remote-control keys: kill (the killed voice is heard once more), previous, next.
    child->SelectCell(2, 3);
    const std::vector<std::uint8_t> killed = child->Current().data;
    from = instrument.LineCount();
    QVERIFY(instrument.Command("kill"));
    QVERIFY(ProcessUntil([&] { return child->Current().IsDead(); }));
    heard = VoiceTakenIn(instrument, from, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(heard, killed);
    QCOMPARE(child->Current().flags, std::uint16_t(3));

    from = instrument.LineCount();
    QVERIFY(instrument.Command("previous"));
    QVERIFY(
        ProcessUntil([&] { return child->Document().column == 1 && child->Document().row == 3; }));
    heard = VoiceTakenIn(instrument, from, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(heard, child->Current().data);

    // Next onto the killed individual: its voice can still be heard. Then on to (3, 3).
    for (const int column : {2, 3}) {
        from = instrument.LineCount();
        QVERIFY(instrument.Command("next"));
        QVERIFY(ProcessUntil(
            [&] { return child->Document().column == column && child->Document().row == 3; }));
        heard = VoiceTakenIn(instrument, from, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(heard, column == 2 ? killed : child->Current().data);
    }

    // Evolve again (its current voice is heard once the new voices are in), then save, close
    // and open: the same population, byte for byte.
    from = instrument.LineCount();
    child->DispatchCommand(Cmd::Evolve);
    QVERIFY(fixture::Settled(child));
    QCOMPARE(child->Document().population.generation, std::uint16_t(2));
    heard = VoiceTakenIn(instrument, from, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(heard, child->Current().data);
    const QString path = dir.filePath(QStringLiteral("Bred Over JACK.mtr"));
    ModalDriver driver;
    driver.Expect<QFileDialog>([&](QFileDialog* dialog) {
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    child->DispatchCommand(Cmd::FileSave);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY(!child->Document().Modified());
    const QByteArray saved = fixture::FileBytes(child->Document().population);
    QCOMPARE(fixture::ReadAll(path), saved);
    QVERIFY(child->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(client.subWindowList().isEmpty());

    from = instrument.LineCount();
    OChild* reopened = InitChild(client, path);
    QVERIFY(reopened != nullptr);
    QCOMPARE(reopened->windowTitle(), path);
    QCOMPARE(fixture::FileBytes(reopened->Document().population), saved);
    heard = VoiceTakenIn(instrument, from, &error);  // individual 0 is heard on opening
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(heard, reopened->Document().population.individuals[0].data);
}

// Send bank puts the population into the instrument's 32 voices, Receive bank brings them back
// as a new population, both with the device number set to 7.
void JackTest::bankToTheInstrumentAndBack() {
    InstrumentProcess instrument;
    QVERIFY2(instrument.WaitReady(), "mutara-instrument did not start");
    OStatusBar bar(nullptr);
    OClient client;
    client.SetStatusBar(&bar);
    client.SetPopulationWindowHooks(PopulationWindowHooks());
    QVERIFY(client.midiIn.ChangeDevice(instrument.MidiInDevice()));
    QVERIFY(client.midiOut.ChangeDevice(instrument.MidiOutDevice()));
    QVERIFY(client.midiIn.Open() && client.midiOut.Open());
    client.resize(900, 500);
    client.show();
    SetDeviceNumber(7);

    OChild* child = InitChild(client, QString());
    QVERIFY(child != nullptr);
    SeedRandom(606);
    for (int generation = 0; generation < 3; ++generation) {
        child->Document().population.individuals[std::size_t(generation * 5)].Kill();
        child->CmEvolve();
        QVERIFY(fixture::Settled(child));
    }
    child->Document().population.individuals[30].Kill();  // a killed one goes in as it is

    std::size_t from = instrument.LineCount();
    ModalDriver driver;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Yes, nullptr));
    child->DispatchCommand(Cmd::SendBank);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY(child->SendingBank());  // the window goes on meanwhile
    QTRY_VERIFY_WITH_TIMEOUT(!child->SendingBank(), 5000);
    QCOMPARE(bar.currentMessage(),
             QStringLiteral("Bank sent: the instrument holds this population"));
    const std::string taken = instrument.WaitForLine("bank dump", 5000ms, from);
    QVERIFY2(taken.find("checksum ok -> 32 voices") != std::string::npos, taken.c_str());

    // The instrument's 32 voices are the population's.
    from = instrument.LineCount();
    QVERIFY(instrument.Command("bank"));
    const std::string line = instrument.WaitForLine("bank: ", 5000ms, from);
    QVERIFY(!line.empty());
    std::vector<std::uint8_t> held = FromHex(line.substr(line.find("bank: ") + 6));
    std::vector<std::uint8_t> expected = child->BankDump();
    QCOMPARE(held, expected);

    // And back, as a new population of the same voices.
    from = instrument.LineCount();
    client.DispatchCommand(Cmd::ReceiveBank);
    QVERIFY(ReceivingBank(client));
    QTRY_VERIFY_WITH_TIMEOUT(!ReceivingBank(client), 10000);
    const std::string request = instrument.WaitForLine("bank request", 5000ms, from);
    QVERIFY2(request.find("F0 43 26 04 F7") != std::string::npos, request.c_str());
    QCOMPARE(client.subWindowList().size(), 2);
    auto* back = static_cast<OChild*>(client.subWindowList().constLast());
    QCOMPARE(back->BankDump(), expected);
    for (std::size_t i = 0; i < 32; ++i) {
        std::vector<std::uint8_t> voice = child->Document().population.individuals[i].data;
        SyxContents one;
        std::string why;
        const std::vector<std::uint8_t> dump = VoiceDumpOf(voice.data());
        QVERIFY(ReadSyx(dump.data(), dump.size(), {}, one, why));
        QCOMPARE(back->Document().population.individuals[i].data, one.voices[0]);
    }
    child->Document().SetModified(false);
    back->Document().SetModified(false);
    SetDeviceNumber(DefaultDeviceNumber);
}

QTEST_MAIN(JackTest)
#include "jack_test.moc"

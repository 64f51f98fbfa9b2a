// The population window's system-exclusive files and banks: Import of a bank, of several voices
// and of one voice, refused files, Export voice and Export bank and their re-import, files
// dropped on the main window, and Send bank and Receive bank on the test device.

#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <sys/stat.h>

#include "app/main_window.h"
#include "app/profile.h"
#include "midi/bank_exchange.h"
#include "midi/voice_exchange.h"
#include "platform/os/ticks.h"
#include "population_window/tests/fifo_rescue.h"
#include "population_window/tests/modal_driver.h"
#include "population_window/tests/window_fixture.h"
#include "sysex/packed_voice.h"
#include "sysex/syx_file.h"
#include "testing/test_midi_device.h"

using fixture::Rig;
using fixture::Shown;

namespace {

using Bytes = std::vector<std::uint8_t>;

QByteArray AsBytes(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

Bytes FromBytes(const QByteArray& bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

// 32 bred voices, each as a .syx block of ours would come back: clamped, checksums correct.
std::vector<Bytes> BredVoices(std::uint16_t seed) {
    OPopulation population;
    SeedRandom(seed);
    population.Evolve();
    std::vector<Bytes> voices;
    for (const OChromosome& individual : population.individuals) {
        Bytes voice = individual.data;
        ClampForInstrument(voice.data());
        FixVoiceChecksums(voice.data());
        voices.push_back(voice);
    }
    return voices;
}

Bytes BankOf(const std::vector<Bytes>& voices) {
    std::vector<const std::uint8_t*> blocks;
    for (const Bytes& voice : voices)
        blocks.push_back(voice.data());
    return BankDumpOf(blocks);
}

std::function<void(QFileDialog*)> Choose(const QString& path, QString* title = nullptr,
                                         QStringList* filters = nullptr) {
    return [path, title, filters](QFileDialog* dialog) {
        if (title)
            *title = dialog->windowTitle();
        if (filters)
            *filters = dialog->nameFilters();
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    };
}

bool IsBankRequest(const Bytes& message) {
    return message.size() == 5 && message[0] == 0xF0 && message[3] == 0x04;
}

// The wait cursor is shown.
bool WaitCursorShown() {
    return QApplication::overrideCursor() != nullptr &&
           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

// A widget that counts its paints: the window thread is free to draw.
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

OChild* OnlyWindow(Rig& rig) {
    const QList<QMdiSubWindow*> windows = rig.client.subWindowList();
    return windows.size() == 1 ? static_cast<OChild*>(windows.constFirst()) : nullptr;
}

}  // namespace

class SysExTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void importBank();
    void importSeveralVoices();
    void importOneVoice();
    void importedNameIsPrintable();
    void importRefused_data();
    void importRefused();
    void importOfANamedPipeDoesNotBlock();
    void importOfAHugeFileIsRefusedUnread();
    void badChecksumsAcceptedBySetting();
    void exportAndReimport();
    void exportFailureNamesTheFile();
    void dropOnTheMainWindow();
    void commandLineFilesAreImportedOrOpened();
    void sendBank();
    void sendBankHoldsBackWhatComesAfter();
    void sendBankWithEscape();
    void windowClosedWhileSendingBank();
    void receiveBank();
    void receiveBankLetsTheWindowGoOn();
    void clientClosedWhileReceivingBank();

private:
    QTemporaryDir dir;
};

void SysExTest::initTestCase() {
    UseTestMidiDevice();
    TestMidiDevice::Instance().Reset();
    QVERIFY(dir.isValid());
    SetSettingsFile(dir.filePath(QStringLiteral("mutara.ini")).toStdString());
}

void SysExTest::init() {
    QFile::remove(dir.filePath(QStringLiteral("mutara.ini")));
    SetDeviceNumber(DefaultDeviceNumber);
}

void SysExTest::importBank() {
    Rig rig;
    rig.client.SetPopulationWindowHooks(PopulationWindowHooks());
    const std::vector<Bytes> voices = BredVoices(3);
    const QString path = dir.filePath(QStringLiteral("bank.syx"));
    QVERIFY(fixture::WriteAll(path, AsBytes(BankOf(voices))));

    // Through the client's command and its file dialog.
    ModalDriver driver;
    QStringList filters;
    driver.Expect<QFileDialog>(Choose(path, nullptr, &filters));
    rig.client.DispatchCommand(Cmd::FileImport);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(filters, QStringList{QStringLiteral("System exclusive (*.syx)")});
    OChild* child = OnlyWindow(rig);
    QVERIFY(child != nullptr);
    QCOMPARE(child->windowTitle(), QStringLiteral("Untitled"));
    QVERIFY(!child->Document().HasFileName());
    QVERIFY(child->Document().Modified());
    QCOMPARE(child->Document().population.generation, std::uint16_t(0));
    for (std::size_t i = 0; i < 32; ++i) {
        const OChromosome& individual = child->Document().population.individuals[i];
        QCOMPARE(individual.flags, std::uint16_t(0));
        QCOMPARE(individual.age, std::uint16_t(0));
        QCOMPARE(individual.data, voices[i]);
        QCOMPARE(QByteArray(individual.name).left(10),
                 AsBytes(Bytes(voices[i].begin() + 190, voices[i].begin() + 200)));
    }
}

void SysExTest::importSeveralVoices() {
    Rig rig;
    const std::vector<Bytes> voices = BredVoices(4);
    Bytes file;
    for (std::size_t i = 0; i < 3; ++i) {
        const Bytes dump = VoiceDumpOf(voices[i].data(), 5);
        file.insert(file.end(), dump.begin(), dump.end());
    }
    const QString path = dir.filePath(QStringLiteral("three.syx"));
    QVERIFY(fixture::WriteAll(path, AsBytes(file)));
    ImportFile(rig.client, path);
    OChild* child = OnlyWindow(rig);
    QVERIFY(child != nullptr);
    for (std::size_t i = 0; i < 32; ++i) {
        QCOMPARE(child->Document().population.individuals[i].IsDead(), i >= 3);
    }
    QCOMPARE(child->Document().population.individuals[2].data, voices[2]);
    QVERIFY(rig.bar.currentMessage().contains(QStringLiteral("3 voices imported")));
    // Evolve fills the empty places.
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    for (const OChromosome& individual : child->Document().population.individuals) {
        QVERIFY(!individual.IsDead());
    }
    QCOMPARE(child->Document().population.individuals[1].data, voices[1]);
}

void SysExTest::importOneVoice() {
    Rig rig;
    const std::vector<Bytes> voices = BredVoices(5);
    const QString path = dir.filePath(QStringLiteral("one.syx"));
    QVERIFY(fixture::WriteAll(path, AsBytes(VoiceDumpOf(voices[7].data()))));

    // No window: a new population with the voice in its first place.
    ImportFile(rig.client, path);
    OChild* first = OnlyWindow(rig);
    QVERIFY(first != nullptr);
    QCOMPARE(first->Document().population.individuals[0].data, voices[7]);
    QVERIFY(first->Document().population.individuals[1].IsDead());

    // With a window: into its current cell, which is heard, and nothing else changes.
    first->CmEvolve();
    QVERIFY(fixture::Settled(first));
    first->SelectCell(2, 1);
    first->Document().SetModified(false);
    const OPopulation before = first->Document().population;
    rig.TakeSent();
    ImportFile(rig.client, path);
    QCOMPARE(rig.client.subWindowList().size(), 1);
    QCOMPARE(first->Current().data, voices[7]);
    QCOMPARE(first->Current().age, std::uint16_t(0));
    QVERIFY(first->Document().Modified());
    for (std::size_t i = 0; i < 32; ++i) {
        if (i != first->CurrentIndex()) {
            QCOMPARE(first->Document().population.individuals[i].data, before.individuals[i].data);
        }
    }
    const QString heard = fixture::VoiceMessages(rig.TakeSent(), voices[7]);
    QVERIFY2(heard.isEmpty(), qPrintable(heard));
}

// A voice whose name field holds control characters (which the instrument may show as signs of
// its own): the individual's name and its voice hold spaces in their place.
void SysExTest::importedNameIsPrintable() {
    Rig rig;
    Bytes voice = BredVoices(5)[3];
    std::memcpy(voice.data() + 190,
                "AB\x7F"
                "CD\x01"
                "EF  ",
                10);
    FixVoiceChecksums(voice.data());
    const QString path = dir.filePath(QStringLiteral("controls.syx"));
    QVERIFY(fixture::WriteAll(path, AsBytes(voice)));  // a voice dump as it stands

    ImportFile(rig.client, path);
    OChild* child = OnlyWindow(rig);
    QVERIFY(child != nullptr);
    const fixture::Messages sent = rig.TakeSent();  // it is heard, so its checksums are made
    const OChromosome& imported = child->Document().population.individuals[0];
    QCOMPARE(QByteArray(imported.name), QByteArray("AB CD EF  "));
    Bytes expected = voice;
    std::memcpy(expected.data() + 190, "AB CD EF  ", 10);
    FixVoiceChecksums(expected.data());
    QCOMPARE(imported.data, expected);
    const QString heard = fixture::VoiceMessages(sent, expected);
    QVERIFY2(heard.isEmpty(), qPrintable(heard));
}

void SysExTest::importRefused_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("reason");
    Bytes badChecksum = VoiceDumpOf(BredVoices(6)[0].data());
    badChecksum[206] ^= 1;
    Bytes cut = BankOf(BredVoices(6));
    cut.resize(2000);
    QTest::newRow("bad checksum") << AsBytes(badChecksum)
                                  << QStringLiteral("voice message 4 at offset 107 has a bad");
    QTest::newRow("truncated bank") << AsBytes(cut) << QStringLiteral("cut short by the end");
    QTest::newRow("no voice") << QByteArray("MTRA\x00\x03", 6)
                              << QStringLiteral("holds no voice and no bank");
}

void SysExTest::importRefused() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    child->Document().SetModified(false);
    const OPopulation before = child->Document().population;
    const QString path = dir.filePath(QStringLiteral("refused <b>file<i>.syx"));
    QVERIFY(fixture::WriteAll(path, contents));
    ModalDriver driver;
    Shown shown;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    ImportFile(rig.client, path);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(shown.caption, QStringLiteral("Error"));
    QVERIFY2(shown.text.contains(path) && shown.text.contains(reason), qPrintable(shown.text));
    QVERIFY(shown.AsTyped());
    QCOMPARE(rig.client.subWindowList().size(), 1);
    QVERIFY(!child->Document().Modified());
    QCOMPARE(fixture::FileBytes(child->Document().population), fixture::FileBytes(before));
}

// A file far larger than any voice file (here 20 GB, sparse) is refused before it is read.
void SysExTest::importOfAHugeFileIsRefusedUnread() {
    Rig rig;
    const QString path = dir.filePath(QStringLiteral("huge.syx"));
    QFile huge(path);
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(20) * 1000 * 1000 * 1000));
    huge.close();
    ModalDriver driver;
    Shown shown;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    ImportFile(rig.client, path);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY2(shown.text.contains(path) && shown.text.contains(QStringLiteral("larger than 16 MiB")),
             qPrintable(shown.text));
    QVERIFY(rig.client.subWindowList().isEmpty());
    QVERIFY(QFile::remove(path));
}

void SysExTest::importOfANamedPipeDoesNotBlock() {
    Rig rig;
    const QString path = dir.filePath(QStringLiteral("pipe.syx"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    FifoRescue rescue(path);
    ModalDriver driver;
    Shown shown;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    ImportFile(rig.client, path);
    QVERIFY2(!rescue.Stop(), "the import waited for a writer on the pipe");
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY2(shown.text.contains(path) && shown.text.contains(QStringLiteral("named pipe")),
             qPrintable(shown.text));
    QVERIFY(rig.client.subWindowList().isEmpty());
    QFile::remove(path);
}

void SysExTest::badChecksumsAcceptedBySetting() {
    Rig rig;
    const std::vector<Bytes> voices = BredVoices(7);
    Bytes bank = BankOf(voices);
    bank[4102] ^= 1;
    const QString path = dir.filePath(QStringLiteral("loose.syx"));
    QVERIFY(fixture::WriteAll(path, AsBytes(bank)));
    OProfile("Midi").WriteInt("AcceptBadChecksums", 1);
    ImportFile(rig.client, path);
    OChild* child = OnlyWindow(rig);
    QVERIFY(child != nullptr);
    QCOMPARE(child->Document().population.individuals[31].data, voices[31]);
}

void SysExTest::exportAndReimport() {
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    SeedRandom(31);
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    child->Document().population.individuals[4].Kill();
    child->Document().population.individuals[9].Kill();
    child->Document().population.individuals[9].Kill();  // dead, no longer sendable
    child->SelectCell(3, 2);
    child->Document().SetModified(false);

    // Export voice: the current individual as its four messages.
    const QString voicePath = dir.filePath(QStringLiteral("current.syx"));
    ModalDriver driver;
    driver.Expect<QFileDialog>(Choose(voicePath));
    child->DispatchCommand(Cmd::ExportVoice);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    const Bytes voiceFile = FromBytes(fixture::ReadAll(voicePath));
    QCOMPARE(voiceFile, VoiceDumpOf(child->Current().data.data()));
    QVERIFY(!child->Document().Modified());

    // Export bank: the dialog counts the dead, who go in as they are.
    const QString bankPath = dir.filePath(QStringLiteral("population.syx"));
    QString title;
    driver.Expect<QFileDialog>(Choose(bankPath, &title));
    child->DispatchCommand(Cmd::ExportBank);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY2(title.contains(QStringLiteral("2 dead")), qPrintable(title));
    const Bytes bankFile = FromBytes(fixture::ReadAll(bankPath));
    QCOMPARE(bankFile.size(), std::size_t(4104));
    QCOMPARE(bankFile, child->BankDump());

    // Re-imported: the bank as a new population that exports byte for byte the same bank,
    // and the voice into that window's current cell.
    ImportFile(rig.client, bankPath);
    QCOMPARE(rig.client.subWindowList().size(), 2);
    auto* reimported = static_cast<OChild*>(rig.client.subWindowList().constLast());
    QCOMPARE(reimported->BankDump(), bankFile);
    QVERIFY(
        !reimported->Document().population.individuals[9].IsDead());  // every voice of a bank lives
    rig.client.setActiveSubWindow(reimported);
    ImportFile(rig.client, voicePath);
    QCOMPARE(VoiceDumpOf(reimported->Current().data.data()), voiceFile);
}

void SysExTest::exportFailureNamesTheFile() {
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    const QString path = dir.filePath(QStringLiteral("no such folder/bank.syx"));
    ModalDriver driver;
    Shown shown;
    driver.Expect<QFileDialog>(Choose(path));
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    child->DispatchCommand(Cmd::ExportBank);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY2(shown.text.startsWith(QStringLiteral("Cannot export \"%1\"").arg(path)),
             qPrintable(shown.text));
    QVERIFY(!QFile::exists(path));
}

void SysExTest::dropOnTheMainWindow() {
    const std::vector<Bytes> voices = BredVoices(8);
    const QString syx = dir.filePath(QStringLiteral("Dropped.SYX"));
    QVERIFY(fixture::WriteAll(syx, AsBytes(BankOf(voices))));
    OPopulation bred;
    SeedRandom(9);
    bred.Evolve();
    for (OChromosome& individual : bred.individuals) {
        FixVoiceChecksums(individual.data.data());
    }
    const QString mtr = dir.filePath(QStringLiteral("dropped.mtr"));
    QVERIFY(fixture::WriteAll(mtr, fixture::FileBytes(bred)));

    OMainWindow window;
    window.client->SetPopulationWindowHooks(PopulationWindowHooks());
    window.show();
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(syx), QUrl::fromLocalFile(mtr)});
    const QPoint at = window.client->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QVERIFY(drop.isAccepted());
    QTRY_COMPARE(window.client->subWindowList().size(), 2);
    auto* imported = static_cast<OChild*>(window.client->subWindowList()[0]);
    auto* opened = static_cast<OChild*>(window.client->subWindowList()[1]);
    QCOMPARE(imported->windowTitle(), QStringLiteral("Untitled"));
    QCOMPARE(imported->Document().population.individuals[20].data, voices[20]);
    QCOMPARE(opened->windowTitle(), mtr);
    QCOMPARE(fixture::FileBytes(opened->Document().population), fixture::FileBytes(bred));
    delete data;
    for (QMdiSubWindow* sub : window.client->subWindowList()) {
        static_cast<OChild*>(sub)->Document().SetModified(false);
    }
}

// FILE arguments of the command line (the desktop entry's %F): a .syx file is imported as
// Import does, never refused as a population file it is not.
void SysExTest::commandLineFilesAreImportedOrOpened() {
    Rig rig;
    rig.client.SetPopulationWindowHooks(PopulationWindowHooks());
    const std::vector<Bytes> voices = BredVoices(10);
    const QString bank = dir.filePath(QStringLiteral("argument bank.syx"));
    const QString one = dir.filePath(QStringLiteral("argument voice.SYX"));
    QVERIFY(fixture::WriteAll(bank, AsBytes(BankOf(voices))));
    QVERIFY(fixture::WriteAll(one, AsBytes(VoiceDumpOf(voices[3].data()))));
    ModalDriver refusals;  // a refusal's message box fails the test instead of waiting
    refusals.RejectUnexpected();

    // A single voice with no window open: a new population with it in its first place.
    rig.client.OpenPath(one);
    OChild* first = OnlyWindow(rig);
    QVERIFY(first != nullptr);
    QCOMPARE(first->windowTitle(), QStringLiteral("Untitled"));
    QCOMPARE(first->Document().population.individuals[0].data, voices[3]);

    // A bank: a new population of its 32 voices.
    rig.client.OpenPath(bank);
    QCOMPARE(rig.client.subWindowList().size(), 2);
    auto* fromBank = static_cast<OChild*>(rig.client.subWindowList().constLast());
    for (std::size_t i = 0; i < 32; ++i) {
        QCOMPARE(fromBank->Document().population.individuals[i].data, voices[i]);
    }

    // A single voice with a window open: into the active window's current cell.
    fromBank->SelectCell(1, 4);
    rig.client.OpenPath(one);
    QCOMPARE(rig.client.subWindowList().size(), 2);
    QCOMPARE(fromBank->Current().data, voices[3]);
    QCOMPARE(refusals.Unexpected(), 0);
    for (QMdiSubWindow* sub : rig.client.subWindowList()) {
        static_cast<OChild*>(sub)->Document().SetModified(false);
    }
}

void SysExTest::sendBank() {
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    rig.TakeSent();
    SetDeviceNumber(3);

    // No: nothing goes out.
    ModalDriver driver;
    Shown shown;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::No, &shown));
    child->DispatchCommand(Cmd::SendBank);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(shown.text,
             QStringLiteral("Replace the instrument's 32 internal voices with this population?"));
    QVERIFY(!child->SendingBank());
    QVERIFY(rig.TakeSent().empty());

    // Yes: the bank as one message, with the device number; the window waits for the settle
    // time under a wait cursor, then says it is done.
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Yes, nullptr));
    child->DispatchCommand(Cmd::SendBank);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY(child->SendingBank());
    QVERIFY(WaitCursorShown());
    QCOMPARE(rig.bar.currentMessage(), QStringLiteral("Sending the bank..."));
    QTRY_VERIFY(!child->SendingBank());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(rig.bar.currentMessage(),
             QStringLiteral("Bank sent: the instrument holds this population"));
    const fixture::Messages sent = rig.TakeSent();
    QCOMPARE(sent.size(), std::size_t(1));
    QCOMPARE(sent[0], child->BankDump(2));

    // The output closed: an error, no status.
    QVERIFY(rig.client.midiOut.Close());
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Yes, nullptr));
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    child->DispatchCommand(Cmd::SendBank);
    QTRY_VERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(shown.text, QStringLiteral("Failed to send the bank\nThe MIDI output is not "
                                        "open.\nCheck cabling and Midi setup"));
    QVERIFY(!child->SendingBank());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(rig.bar.currentMessage(), QString());
}

// What is sent after the bank reaches the instrument only once the settle time has passed:
// the window's own move, which waits for the send to end, and another window's audition, which
// the output port holds back; both in the order they were asked for.
void SysExTest::sendBankHoldsBackWhatComesAfter() {
    Rig rig;
    OChild* other = InitChild(rig.client, QString());
    other->CmEvolve();
    QVERIFY(fixture::Settled(other));
    OChild* child = InitChild(rig.client, QString());
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    rig.TakeSent();
    struct Arrival {
        std::size_t size;
        std::uint32_t at;
    };
    std::vector<Arrival> arrivals;
    TestMidiDevice::Instance().SetResponder([&arrivals](const Bytes& message) {
        arrivals.push_back({message.size(), GetTickCount()});
    });
    ModalDriver driver;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Yes, nullptr));
    child->DispatchCommand(Cmd::SendBank);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    child->DispatchCommand(Cmd::Next);
    QCOMPARE(int(child->CurrentIndex()), 0);  // the move waits for the send to end
    other->SelectCell(1, 0);                  // audition of individual 1 of the other window
    QTRY_VERIFY(!child->SendingBank());
    QTRY_COMPARE(int(child->CurrentIndex()), 1);
    const fixture::Messages sent = rig.TakeSent();
    TestMidiDevice::Instance().SetResponder(nullptr);

    QCOMPARE(sent.size(), std::size_t(9));
    QCOMPARE(sent[0], child->BankDump());
    QString error = fixture::VoiceMessages({sent.begin() + 1, sent.begin() + 5},
                                           other->Document().population.individuals[1].data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = fixture::VoiceMessages({sent.begin() + 5, sent.end()}, child->Current().data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(arrivals.size(), std::size_t(9));
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        QVERIFY2(arrivals[i].at - arrivals[0].at > BankSettleTime,
                 qPrintable(QStringLiteral("message %1 came %2 ms after the bank")
                                .arg(i)
                                .arg(arrivals[i].at - arrivals[0].at)));
    }
}

// Escape takes back a bank that waits behind an audition still on the cable; a bank on the
// cable goes on, and the status bar says so.
void SysExTest::sendBankWithEscape() {
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    rig.TakeSent();
    ModalDriver driver;

    TestMidiDevice::Instance().SetFaults({.withholdDone = true});
    child->CmSend();  // its first message awaits its done notice
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Yes, nullptr));
    child->DispatchCommand(Cmd::SendBank);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY(child->SendingBank());
    QTest::keyClick(child->GridView(), Qt::Key_Escape);
    QVERIFY(!child->SendingBank());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(rig.bar.currentMessage(), QString::fromLatin1(OBankSendController::BankCancelledText));
    TestMidiDevice::Instance().SetFaults({});
    TestMidiDevice::Instance().ReleaseWithheldNotices();
    fixture::Messages sent = rig.TakeSent();
    QCOMPARE(sent.size(), std::size_t(4));  // the audition only
    QVERIFY(!rig.client.midiOut.Settling());

    TestMidiDevice::Instance().SetFaults({.withholdDone = true});
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Yes, nullptr));
    child->DispatchCommand(Cmd::SendBank);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(TestMidiDevice::Instance().SentMessages().size(), std::size_t(1));
    QTest::keyClick(child->GridView(), Qt::Key_Escape);
    QVERIFY(child->SendingBank());
    QVERIFY(WaitCursorShown());
    QCOMPARE(rig.bar.currentMessage(),
             QString::fromLatin1(OBankSendController::BankUnstoppableText));
    TestMidiDevice::Instance().SetFaults({});
    TestMidiDevice::Instance().ReleaseWithheldNotices();
    QTRY_VERIFY(!child->SendingBank());
    QCOMPARE(rig.bar.currentMessage(), QString::fromLatin1(OBankSendController::BankSentText));
    sent = rig.TakeSent();
    QCOMPARE(sent.size(), std::size_t(1));
    QCOMPARE(sent[0], child->BankDump());
}

// A window closed while its bank goes out: the bank goes on, nothing is reported, and the
// port still keeps the settle time before the next window's audition.
void SysExTest::windowClosedWhileSendingBank() {
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    child->Document().SetModified(false);
    rig.TakeSent();
    ModalDriver driver;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Yes, nullptr));
    child->DispatchCommand(Cmd::SendBank);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    driver.RejectUnexpected();
    const Bytes bank = child->BankDump();
    QVERIFY(child->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(rig.client.midiOut.Busy());  // the bank, then its settle time
    OChild* next = InitChild(rig.client, QString());
    next->CmEvolve();
    QVERIFY(fixture::Settled(next));
    QTRY_VERIFY(!rig.client.midiOut.Busy());
    QCOMPARE(driver.Unexpected(), 0);
    QVERIFY(!rig.bar.currentMessage().startsWith(QStringLiteral("Bank sent")));
    const fixture::Messages sent = rig.TakeSent();
    QVERIFY(sent.size() >= 5);
    QCOMPARE(sent[0], bank);
    const QString error =
        fixture::VoiceMessages({sent.end() - 4, sent.end()}, next->Current().data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void SysExTest::receiveBank() {
    Rig rig;
    rig.client.SetPopulationWindowHooks(PopulationWindowHooks());
    const std::vector<Bytes> voices = BredVoices(10);
    Bytes bank = BankOf(voices);
    bank[2] = 0x09;  // answered as another device number: taken all the same
    TestMidiDevice::Instance().SetResponder([bank](const Bytes& message) {
        if (message == Bytes{0xF0, 0x43, 0x20, 0x04, 0xF7}) {
            TestMidiDevice::Instance().DeliverInput(bank, 500);
        }
    });
    rig.client.DispatchCommand(Cmd::ReceiveBank);
    QTRY_VERIFY(!ReceivingBank(rig.client));
    OChild* child = OnlyWindow(rig);
    QVERIFY(child != nullptr);
    for (std::size_t i = 0; i < 32; ++i) {
        QCOMPARE(child->Document().population.individuals[i].data, voices[i]);
    }
    QCOMPARE(rig.bar.currentMessage(), QStringLiteral("Bank received: the instrument's 32 voices"));

    // No answer: an error that says so, and no window.
    TestMidiDevice::Instance().SetResponder(nullptr);
    ModalDriver driver;
    Shown shown;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    {
        ScopedTickSource fastClock(0, 100);  // the 2000 ms wait passes without waiting
        rig.client.DispatchCommand(Cmd::ReceiveBank);
        QTRY_VERIFY2(driver.Done(), qPrintable(driver.Failures()));
    }
    QCOMPARE(shown.text, QStringLiteral("Failed to receive the bank\nNo bank came from the "
                                        "instrument within 2 seconds.\nCheck cabling and Midi "
                                        "setup"));
    QCOMPARE(rig.client.subWindowList().size(), 1);
    QVERIFY(!ReceivingBank(rig.client));
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

// While the bank is awaited the window goes on: events are handled and widgets painted, a
// voice receive meanwhile only beeps; Escape gives it up and nothing opens, not even when the
// answer comes afterwards.
void SysExTest::receiveBankLetsTheWindowGoOn() {
    Rig rig;
    rig.client.SetPopulationWindowHooks(PopulationWindowHooks());
    OChild* child = InitChild(rig.client, QString());
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    child->Document().SetModified(false);
    rig.TakeSent();
    PaintCounter canvas;
    canvas.resize(50, 50);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));

    rig.client.DispatchCommand(Cmd::ReceiveBank);
    QVERIFY(ReceivingBank(rig.client));
    QVERIFY(WaitCursorShown());
    QCOMPARE(rig.bar.currentMessage(), QStringLiteral("Receiving the bank..."));
    bool handled = false;
    QTimer::singleShot(0, [&handled] { handled = true; });
    const int paints = canvas.paints;
    canvas.update();
    QTRY_VERIFY(handled);
    QTRY_VERIFY(canvas.paints > paints);
    QVERIFY(ReceivingBank(rig.client));
    child->DispatchCommand(Cmd::Receive);  // the input is taken: nothing happens
    QVERIFY(!child->Receiving());

    QTest::keyClick(child->GridView(), Qt::Key_Escape);
    QVERIFY(!ReceivingBank(rig.client));
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(rig.bar.currentMessage(), QString());
    TestMidiDevice::Instance().DeliverInput(BankOf(BredVoices(11)));
    QTest::qWait(50);
    QCOMPARE(rig.client.subWindowList().size(), 1);
    const fixture::Messages sent = rig.TakeSent();
    QCOMPARE(sent.size(), std::size_t(1));
    QVERIFY(IsBankRequest(sent[0]));

    // The input is free again.
    child->DispatchCommand(Cmd::Receive);
    QVERIFY(child->Receiving());
    child->CancelReceive();
}

// The main window closed while the bank is awaited: given up quietly, the cursor back.
void SysExTest::clientClosedWhileReceivingBank() {
    auto* client = new OClient;
    client->SetPopulationWindowHooks(PopulationWindowHooks());
    client->midiIn.ChangeDevice(0);
    client->midiOut.ChangeDevice(0);
    QVERIFY(client->midiIn.Open() && client->midiOut.Open());
    client->show();
    ModalDriver driver;
    driver.RejectUnexpected();
    client->DispatchCommand(Cmd::ReceiveBank);
    QVERIFY(ReceivingBank(*client));
    delete client;
    QVERIFY(QApplication::overrideCursor() == nullptr);
    TestMidiDevice::Instance().DeliverInput(BankOf(BredVoices(12)));
    QTest::qWait(50);
    QCOMPARE(driver.Unexpected(), 0);
}

QTEST_MAIN(SysExTest)
#include "sysex_test.moc"

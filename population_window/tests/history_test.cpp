// The voice archive as the population windows fill it (walks, receive, import, edits, the
// favourite key) and the History window over it (search, favourites, playing a row, putting a
// voice in the current cell, a new population, a bank, emptying), on a real database file.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <algorithm>
#include <set>

#include "app/commands.h"
#include "app/profile.h"
#include "archive/archive.h"
#include "genetics/voice.h"
#include "platform/os/ticks.h"
#include "population_window/history_window.h"
#include "population_window/new_open.h"
#include "population_window/tests/modal_driver.h"
#include "population_window/tests/window_fixture.h"
#include "population_window/voice_edit.h"
#include "sysex/syx_file.h"
#include "testing/test_midi_device.h"

using fixture::Rig;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The rig with an archive of its own in a fresh folder.
struct ArchiveRig : Rig {
    // The archive file lives here, so two tests never meet in one database, and the folder goes
    // away with the rig.
    QTemporaryDir folder;
    // The archive is opened in the constructor body, when both the base rig's client and the
    // folder exist. Passing false opens the same archive with recording turned off.
    explicit ArchiveRig(bool recording = true) {
        client.OpenArchive(folder.filePath(QStringLiteral("archive.sqlite")).toStdString(),
                           recording);
    }
    archive::Archive& Voices() { return *client.VoiceArchive(); }
    // Flush comes before the query, so voices recorded just before the call are among the rows.
    // Hidden voices are asked for explicitly, because a query leaves them out by default and the
    // counts in the tests would then be too low.
    std::vector<archive::Voice> All() {
        Voices().Flush();
        archive::Query everything;
        everything.includeHidden = true;
        return Voices().Find(everything);
    }
    // The row is found by an id computed from the voice's bytes, not by its name or grid position.
    // The result is empty when that exact voice was never recorded. The name bytes count too: a
    // renamed copy has an id and a row of its own.
    std::optional<archive::Voice> Row(const OChromosome& individual) {
        Voices().Flush();
        return Voices().GetByVoiceId(VoiceId(individual.data.data(), individual.data.size()));
    }
};

// A window whose 32 voices the first evolve made.
OChild* EvolvedChild(Rig& rig, std::uint16_t seed = 5) {
    // The random source is seeded right before the evolve, so the same seed breeds the same 32
    // voices in each run. A failure comes back as nullptr for the caller to check, since QVERIFY
    // returns without a value and can't be used in a function that returns a pointer.
    OChild* child = InitChild(rig.client, QString());
    SeedRandom(seed);
    child->CmEvolve();
    return fixture::Settled(child) ? child : nullptr;
}

// A voice as an instrument would send it: bred elsewhere, named `name`, checksums right.
Bytes InstrumentVoice(const char* name, std::uint16_t seed = 99) {
    // The same seed gives the same voice, and different seeds are how the tests get different
    // sounds. The name is written before the checksums are computed, as they must match the final
    // bytes.
    OPopulation source;
    SeedRandom(seed);
    source.Evolve();
    Bytes voice = source.individuals[0].data;
    PutVoiceName(voice.data(), name);
    FixVoiceChecksums(voice.data());
    return voice;
}

// The size is passed along explicitly, so a zero byte in the voice does not cut the array short.
// The bytes are copied, and the result may outlive the vector.
QByteArray AsBytes(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// Gives the topmost row with exactly this name, or -1 when none is listed. The number holds only
// for the list as it is now: a filter, a hidden voice or a new recording can shift it, so look it
// up again after such a step.
int RowNamed(const OHistoryModel* model, const QString& name) {
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->data(model->index(r, OHistoryModel::Name)).toString() == name)
            return r;
    return -1;
}

// The names come in the list's present order, so comparing the result checks the sorting as well
// as the filtering.
QStringList Names(const OHistoryModel* model) {
    QStringList names;
    for (int r = 0; r < model->rowCount(); ++r)
        names << model->data(model->index(r, OHistoryModel::Name)).toString();
    return names;
}

// Each row is selected across its full width, from column 0 to the last one, as a user's click on
// a row would do. The rows need not be adjacent, and whatever was selected before is dropped; an
// empty vector clears the selection.
void SelectRows(OHistoryWindow* window, const std::vector<int>& rows) {
    QItemSelection selection;
    for (int r : rows)
        selection.select(window->Model()->index(r, 0),
                         window->Model()->index(r, OHistoryModel::ColumnCount - 1));
    window->Table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per table row. initTestCase runs once before them all, and
// init before each test and each table row.
class HistoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir settings;

private slots:
    // The test device must be in place before a rig opens a window, because windows send MIDI as
    // soon as a voice becomes current. The settings go to a temporary file, so a run neither reads
    // nor changes the user's own.
    void initTestCase() {
        UseTestMidiDevice();
        TestMidiDevice::Instance().Reset();
        SetSettingsFile(settings.filePath(QStringLiteral("mutara.ini")).toStdString());
    }
    void cleanupTestCase() { SetSettingsFile(""); }
    // A failed check returns from its test at once and can leave a responder installed. Clearing
    // it here, together with the messages sent so far, keeps one test's leftovers out of the next.
    void init() {
        TestMidiDevice::Instance().SetResponder(nullptr);
        TestMidiDevice::Instance().ClearSentMessages();
    }

    // Every voice the walk makes current is one row, once; a second walk adds none and counts
    // each voice heard again. Each row names the window's file and its generation.
    void AWalkRecordsEachVoiceOnce() {
        ArchiveRig rig;
        OChild* child = EvolvedChild(rig);
        QVERIFY(child != nullptr);
        // The window gets its file before the walk, since each row stores the file name the window
        // has when the voice is heard.
        child->Document().SetFileName(rig.folder.filePath(QStringLiteral("walk.mtr")));
        QVERIFY(child->Save());
        // The grid has 32 cells, so 32 steps of Next make each of them current once and end where
        // they began. The row count must be 32 after both rounds: the second one finds the voices
        // already there.
        for (int walk = 1; walk <= 2; ++walk) {
            for (int i = 0; i < 32; ++i)
                child->DispatchCommand(Cmd::Next);
            const std::vector<archive::Voice> rows = rig.All();
            QCOMPARE(int(rows.size()), 32);
            for (const OChromosome& individual : child->Document().population.individuals) {
                const std::optional<archive::Voice> row = rig.Row(individual);
                QVERIFY2(row.has_value(), individual.name);
                // This is a lower bound, not an exact count, as the cell the walk starts from can
                // be heard outside the walk too.
                QVERIFY(row->timesHeard >= walk);
                QCOMPARE(row->generation, std::uint16_t(1));
                // The row holds the absolute path, so the document's own file name is made
                // absolute before the two are compared.
                QCOMPARE(QString::fromStdString(row->populationFile),
                         QFileInfo(child->Document().FileName()).absoluteFilePath());
                QCOMPARE(row->lineage, individual.lineage);
                QCOMPARE(row->lineage.origin, VoiceOrigin::Random);
            }
        }
    }

    // A crossover child's row and the status bar name both parents; the parents are rows too.
    void ACrossoverChildNamesBothParents() {
        ArchiveRig rig;
        OChild* child = EvolvedChild(rig);
        QVERIFY(child != nullptr);
        // A voice gets its row by becoming current. Without this walk, the lookups of the parents
        // further down would find nothing.
        for (int i = 0; i < 32; ++i)
            child->DispatchCommand(Cmd::Next);  // every parent heard
        // Kills individuals 0, 2, 4 and so on up to 30. The 16 survivors are the parents, and the
        // next evolve fills the 16 gaps with their children.
        for (int i = 0; i < 32; i += 2)
            child->Document().population.individuals[static_cast<std::size_t>(i)].Kill();
        child->CmEvolve();
        QVERIFY(fixture::Settled(child));
        // Cell (0, 0) is individual 0, one of those killed above, so it now holds a bred voice.
        // Selecting it also makes it heard, which records it and shows its lineage in the status
        // bar.
        child->SelectCell(0, 0);
        const OChromosome& bred = child->Current();
        QCOMPARE(bred.lineage.origin, VoiceOrigin::Crossover);
        // The first evolve made generation 1, so its children are generation 2.
        QCOMPARE(bred.lineage.generation, std::uint16_t(2));
        QCOMPARE(rig.bar.LineageText(), QStringLiteral("Child of %1 \u00D7 %2 (gen 2)")
                                            .arg(QString::fromStdString(bred.lineage.a.name),
                                                 QString::fromStdString(bred.lineage.b.name)));
        const std::optional<archive::Voice> row = rig.Row(bred);
        QVERIFY(row.has_value());
        QCOMPARE(row->lineage, bred.lineage);
        // The row names its parents by id, and each id must lead to a row of its own. Both parents
        // survived from the first evolve, so their origin is still Random.
        for (const VoiceParent* parent : {&row->lineage.a, &row->lineage.b}) {
            const std::optional<archive::Voice> found = rig.Voices().GetByVoiceId(parent->id);
            QVERIFY2(found.has_value(), parent->name.c_str());
            QCOMPARE(found->lineage.origin, VoiceOrigin::Random);
        }

        // Saved, closed and opened again: the lineage is the file's, the status bar says it.
        const Lineage saved = bred.lineage;
        // The lineage was copied just above because bred refers into the window's population,
        // which is gone once the window is deleted below.
        const QString path = rig.folder.filePath(QStringLiteral("bred.mtr"));
        child->Document().SetFileName(path);
        QVERIFY(child->Save());
        delete child;
        OChild* opened = InitChild(rig.client, path);
        QVERIFY(opened != nullptr);
        // The status bar follows the active window, so the reopened one is made active before its
        // lineage text is checked.
        rig.client.setActiveSubWindow(opened);
        opened->SelectCell(0, 0);
        QCOMPARE(opened->Current().lineage, saved);
        QVERIFY(rig.bar.LineageText().startsWith(QStringLiteral("Child of ")));
    }

    // The expected texts belong to the one lineage the test builds: generation 3, first parent
    // "Bell", second parent without a name. That is why the crossover row says "unnamed". An
    // unknown origin gives no text at all, not even the generation.
    void TheStatusBarSaysHowEachVoiceWasMade_data() {
        QTest::addColumn<int>("origin");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << int(VoiceOrigin::Unknown) << QString();
        QTest::newRow("random") << int(VoiceOrigin::Random) << QStringLiteral("Random (gen 3)");
        QTest::newRow("clone") << int(VoiceOrigin::Clone)
                               << QStringLiteral("Clone of Bell (gen 3)");
        QTest::newRow("crossover") << int(VoiceOrigin::Crossover)
                                   << QStringLiteral("Child of Bell \u00D7 unnamed (gen 3)");
        QTest::newRow("receive") << int(VoiceOrigin::Receive) << QStringLiteral("Received (gen 3)");
        QTest::newRow("import") << int(VoiceOrigin::Import) << QStringLiteral("Imported (gen 3)");
        QTest::newRow("edit") << int(VoiceOrigin::Edit)
                              << QStringLiteral("Edited from Bell (gen 3)");
        QTest::newRow("match") << int(VoiceOrigin::Match)
                               << QStringLiteral("Bred toward Bell (gen 3)");
    }
    void TheStatusBarSaysHowEachVoiceWasMade() {
        QFETCH(int, origin);
        QFETCH(QString, text);
        // The origin travels through the test table as an int and is cast back here. Both parents
        // are set for each origin, so the test also shows that an origin such as Random leaves
        // them out of its text.
        const Lineage lineage{static_cast<VoiceOrigin>(origin), 3, {1, "Bell"}, {2, ""}};
        QCOMPARE(OStatusBar::LineageText(lineage), text);
        OStatusBar bar(nullptr);
        // The text is checked twice, from the static function and from a bar that shows the
        // lineage. A null lineage afterwards must clear the bar, so that no old text stays behind.
        bar.ShowLineage(&lineage);
        QCOMPARE(bar.LineageText(), text);
        bar.ShowLineage(nullptr);
        QCOMPARE(bar.LineageText(), QString());
    }

    // Received, imported (one voice into the cell, a bank as a new population) and edited
    // voices are rows with their origin; a drag of edits is one row, its last value, whose
    // parent is the voice before the first edit.
    void ReceivedImportedAndEditedVoicesAreRecordedWithTheirOrigin() {
        ArchiveRig rig;
        OChild* child = EvolvedChild(rig);
        QVERIFY(child != nullptr);
        // Leaves cell 0 for cell 1. The received voice and then the imported one land in this
        // cell, as both go to the current one.
        child->SelectCell(1, 0);

        const Bytes received = InstrumentVoice("RECEIVED", 99);
        // Only a message of 15 bytes is answered. The window's auditions pass through the same
        // device and must not set off another delivery.
        TestMidiDevice::Instance().SetResponder([&](const Bytes& message) {
            if (message.size() == 15)  // the dump request
                TestMidiDevice::Instance().DeliverInput({received.data(), received.size()}, 16);
        });
        {
            // The substitute clock lasts just for this block. The edit run later in the test waits
            // for a real pause and needs the normal clock back.
            ScopedTickSource fastClock(0, 1000);
            child->DispatchCommand(Cmd::Receive);
            QTRY_VERIFY(!child->Receiving());
        }
        TestMidiDevice::Instance().SetResponder(nullptr);
        // The whole block must match, name and checksums included, so nothing was altered on the
        // way in.
        QCOMPARE(child->Current().data, received);
        std::optional<archive::Voice> row = rig.Row(child->Current());
        QVERIFY(row.has_value());
        QCOMPARE(row->lineage.origin, VoiceOrigin::Receive);
        QCOMPARE(rig.bar.LineageText(), QStringLiteral("Received (gen 1)"));

        const Bytes imported = InstrumentVoice("IMPORTED", 77);
        const QString one = rig.folder.filePath(QStringLiteral("one.syx"));
        QVERIFY(fixture::WriteAll(one, AsBytes(VoiceDumpOf(imported.data()))));
        // A file with a single voice goes into the current cell of the active window, so the same
        // child is examined again below.
        ImportFile(rig.client, one);
        row = rig.Row(child->Current());
        QVERIFY(row.has_value());
        QCOMPARE(row->name, std::string("IMPORTED"));
        QCOMPARE(row->lineage.origin, VoiceOrigin::Import);

        std::vector<const std::uint8_t*> blocks;
        const Bytes second = InstrumentVoice("SECOND", 55), third = InstrumentVoice("THIRD", 44);
        // These are bare pointers into second and third, which must stay alive and unchanged until
        // the bank dump has been built from them.
        blocks = {second.data(), third.data()};
        const QString bank = rig.folder.filePath(QStringLiteral("bank.syx"));
        QVERIFY(fixture::WriteAll(bank, AsBytes(BankDumpOf(blocks))));
        // A bank opens a window of its own and makes it active, which is why the result is looked
        // up through the client and must differ from child.
        ImportFile(rig.client, bank);
        auto* banked = dynamic_cast<OChild*>(rig.client.ActiveChild());
        QVERIFY(banked != nullptr && banked != child);
        // An import records all 32 slots, not just the current voice. The slots beyond the two
        // voices of the file must have a row too.
        for (std::size_t i = 0; i < 32; ++i) {
            row = rig.Row(banked->Document().population.individuals[i]);
            QVERIFY(row.has_value());
            QCOMPARE(row->lineage.origin, VoiceOrigin::Import);
        }

        // The edit run: the same byte dragged over three values, then a pause.
        rig.client.setActiveSubWindow(child);
        // The first editable byte comes with its position and allowed range. The window must be
        // made active again before this, as the bank import had moved the focus to its own window.
        const OEditableByte byte = EditableVoiceBytes().front();
        const Bytes before = child->Current().data;
        // The id is taken before the first edit. The row of the run must name this voice as its
        // parent, not one of the values passed through during the drag.
        const std::uint64_t parent = VoiceId(before.data(), before.size());
        const std::int64_t rowsBefore = static_cast<std::int64_t>(rig.All().size());
        std::uint8_t value = before[byte.position];
        // Each step adds one and wraps from the maximum to the minimum, so the byte changes each
        // time and stays in its range. Starting one below the maximum, the values are the maximum,
        // the minimum, then the minimum plus one.
        for (int step = 0; step < 3; ++step) {
            value = static_cast<std::uint8_t>(value < byte.maxValue ? value + 1 : byte.minValue);
            child->EditVoiceByte(byte.position, value);
        }
        // First wait until the run's row turns up, then let one more full delay pass. A count that
        // still stands at one more than before shows that the values in between left no rows of
        // their own.
        QTRY_COMPARE(static_cast<std::int64_t>(rig.All().size()), rowsBefore + 1);
        QTest::qWait(OChild::EditRecordDelayMs);
        QCOMPARE(static_cast<std::int64_t>(rig.All().size()), rowsBefore + 1);
        row = rig.Row(child->Current());
        QVERIFY(row.has_value());
        QCOMPARE(row->block[byte.position], value);
        QCOMPARE(row->lineage.origin, VoiceOrigin::Edit);
        QCOMPARE(row->lineage.a.id, parent);
        QVERIFY(rig.Voices().GetByVoiceId(parent).has_value());  // the parent was heard
    }

    // A bank received from the instrument: each of its voices a row, received.
    void AReceivedBankIsRecordedAsReceived() {
        ArchiveRig rig;
        // The receive command below goes to the client, not to a population window, so the client
        // needs these hooks to carry it out.
        rig.client.SetPopulationWindowHooks(PopulationWindowHooks());
        std::vector<Bytes> voices;
        std::vector<const std::uint8_t*> blocks;
        // Seeds 30, 31 and 32 give three different sounds under one name. They must still become
        // three rows, since rows are told apart by content.
        for (std::uint16_t seed = 30; seed < 33; ++seed)
            voices.push_back(InstrumentVoice("BANKED", seed));
        for (const Bytes& voice : voices)
            blocks.push_back(voice.data());
        const Bytes bank = BankDumpOf(blocks);
        // The reply goes out only for exactly this five-byte message, so an audition sent through
        // the same device gets no answer. The lambda holds its own copy of the bank.
        TestMidiDevice::Instance().SetResponder([bank](const Bytes& message) {
            if (message == Bytes{0xF0, 0x43, 0x20, 0x04, 0xF7})
                TestMidiDevice::Instance().DeliverInput(bank, 500);
        });
        rig.client.DispatchCommand(Cmd::ReceiveBank);
        QTRY_VERIFY(!ReceivingBank(rig.client));
        TestMidiDevice::Instance().SetResponder(nullptr);
        auto* child = dynamic_cast<OChild*>(rig.client.ActiveChild());
        QVERIFY(child != nullptr);
        // Identical voices share an id and so a row, which is how 32 slots come down to a handful.
        const std::vector<archive::Voice> rows = rig.All();
        // Three voices and 29 empty slots, the one minimum voice: four rows.
        QCOMPARE(int(rows.size()), 4);
        for (const OChromosome& individual : child->Document().population.individuals) {
            const std::optional<archive::Voice> row = rig.Row(individual);
            QVERIFY(row.has_value());
            QCOMPARE(row->lineage.origin, VoiceOrigin::Receive);
        }
    }

    // An edit run that ends before its pause (the window closes, the edit is undone, the cell
    // is left, the population evolves) is recorded all the same, as its last value.
    void AnEditRunCutShortIsRecordedAllTheSame_data() {
        // Each text names one way to end the run early and selects a branch in the test. Any text
        // other than the first three takes the last branch.
        QTest::addColumn<QString>("ending");
        for (const char* ending : {"close", "undo", "move on", "kill and evolve"})
            QTest::newRow(ending) << QString::fromLatin1(ending);
    }
    void AnEditRunCutShortIsRecordedAllTheSame() {
        QFETCH(QString, ending);
        ArchiveRig rig;
        OChild* child = EvolvedChild(rig);
        QVERIFY(child != nullptr);
        const OEditableByte byte = EditableVoiceBytes().back();
        // This copy follows each edit made in the window. It is needed at the end, when the window
        // may be deleted or its cell may hold another voice.
        Bytes edited = child->Current().data;
        for (int step = 0; step < 2; ++step) {
            edited[byte.position] = static_cast<std::uint8_t>(
                edited[byte.position] < byte.maxValue ? edited[byte.position] + 1 : byte.minValue);
            child->EditVoiceByte(byte.position, edited[byte.position]);
        }
        if (ending == QStringLiteral("close")) {
            child->Document().SetModified(false);
            // Deleting the window must write out the pending edit, since no timer of the window is
            // left to do it later.
            delete child;
        } else if (ending == QStringLiteral("undo")) {
            child->DispatchCommand(Cmd::Undo);
        } else if (ending == QStringLiteral("move on")) {
            child->DispatchCommand(Cmd::Next);
        } else {
            // Kill followed by an evolve puts a new voice in the cell, so the edited one has to be
            // recorded before it is overwritten.
            child->DispatchCommand(Cmd::Kill);
            child->CmEvolve();
            QVERIFY(fixture::Settled(child));
        }
        rig.Voices().Flush();
        // The lookup uses the id of the local copy, because in none of the four endings can the
        // window be relied on to still show the edited voice.
        const std::optional<archive::Voice> row =
            rig.Voices().GetByVoiceId(VoiceId(edited.data(), edited.size()));
        QVERIFY(row.has_value());
        QCOMPARE(row->lineage.origin, VoiceOrigin::Edit);
        // A count of one shows that the early ending recorded the run once and that nothing
        // recorded it a second time.
        QCOMPARE(row->timesHeard, std::int64_t(1));
    }

    // Record=0: nothing is recorded, but F still marks the current voice.
    void RecordingOffRecordsNothingButTheFavourite() {
        ArchiveRig rig(false);
        OChild* child = EvolvedChild(rig);
        QVERIFY(child != nullptr);
        for (int i = 0; i < 5; ++i)
            child->DispatchCommand(Cmd::Next);
        // One evolve and five steps of Next would have left rows with recording on. Zero here
        // makes the single row after the favourite command the work of that command alone.
        QCOMPARE(int(rig.All().size()), 0);
        child->DispatchCommand(Cmd::Favourite);
        const std::vector<archive::Voice> rows = rig.All();
        QCOMPARE(int(rows.size()), 1);
        QCOMPARE(rows.front().mark, archive::Mark::Favourite);
        QCOMPARE(rows.front().voiceId,
                 VoiceId(child->Current().data.data(), child->Current().data.size()));
        QCOMPARE(rig.bar.currentMessage(),
                 QStringLiteral("Marked as favourite: %1").arg(child->Current().name));
    }

    // A file that is no database, a folder that cannot be made: said once in the status bar,
    // and the walk goes on without recording.
    void AnArchiveThatCannotOpenIsSaidOnceAndTheProgramGoesOn_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("not a database") << QStringLiteral("garbage");
        QTest::newRow("no such folder") << QStringLiteral("missing");
    }
    void AnArchiveThatCannotOpenIsSaidOnceAndTheProgramGoesOn() {
        QFETCH(QString, what);
        // The plain rig is used, because ArchiveRig would already have opened a working archive in
        // its constructor.
        Rig rig;
        QTemporaryDir folder;
        QString path = folder.filePath(QStringLiteral("archive.sqlite"));
        // 8192 letters x lack the header an SQLite file starts with, so the file exists but can't
        // be opened as a database. The other path lies under /proc, where Linux lets no one create
        // folders.
        if (what == QStringLiteral("garbage"))
            QVERIFY(fixture::WriteAll(path, QByteArray(8192, 'x')));
        else
            path = QStringLiteral("/proc/no/such/folder/archive.sqlite");
        rig.client.OpenArchive(path.toStdString());
        QVERIFY(rig.bar.currentMessage().startsWith(QStringLiteral("History not recorded: ")));
        OChild* child = EvolvedChild(rig);
        QVERIFY(child != nullptr);
        for (int i = 0; i < 3; ++i)
            child->DispatchCommand(Cmd::Next);
        QCOMPARE(int(child->CurrentIndex()), 3);
        const fixture::Messages sent = rig.TakeSent();  // the newest audition went out
        // The next check takes the last four messages, so there must be at least four; otherwise
        // end() - 4 would point before the start.
        QVERIFY(sent.size() >= 4);
        const QString error =
            fixture::VoiceMessages({sent.end() - 4, sent.end()}, child->Current().data);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The window opens even without an archive. It shows an empty list and gives the reason in
        // its state label.
        OHistoryWindow* window = ShowHistoryWindow(rig.client);
        QCOMPARE(window->Model()->rowCount(), 0);
        QVERIFY(window->StateLabel()->text().startsWith(QStringLiteral("No history: ")));
        if (what == QStringLiteral("garbage"))
            QCOMPARE(fixture::ReadAll(path), QByteArray(8192, 'x'));  // left as it was
    }

    // The list: newest first, search by name and by tag, favourites only, hidden ones only
    // when asked for, and the other names of one sound.
    void TheWindowSearchesAndFilters() {
        ArchiveRig rig;
        Bytes bell = InstrumentVoice("BELL", 11), organ = InstrumentVoice("ORGAN", 12),
              brass = InstrumentVoice("BRASS", 13);
        Bytes bellAgain = bell;  // the same sound under another name
        PutVoiceName(bellAgain.data(), "CHIME");
        // The times are given by hand, 1000 apart, so the order does not depend on how fast the
        // test runs: BELL at 1,001,000, ORGAN at 1,002,000, BRASS at 1,003,000 and CHIME at
        // 1,004,000.
        std::int64_t at = 1'000'000;
        for (const Bytes* voice : {&bell, &organ, &brass, &bellAgain})
            rig.Voices().Record(voice->data(), voice->size(), {VoiceOrigin::Import, 0, {}, {}}, "",
                                0, at += 1000);
        rig.Voices().Flush();
        const std::vector<archive::Voice> rows = rig.All();
        // Gives the archive's own row key, not a line of the table. It searches the snapshot taken
        // above and needs the name to be there, as the result of the search is used without a
        // check.
        auto rowOf = [&](const char* name) {
            return std::find_if(rows.begin(), rows.end(),
                                [&](const archive::Voice& v) { return v.name == name; })
                ->row;
        };
        QVERIFY(rig.Voices().SetTags(rowOf("ORGAN"), {"warm", "pad"}));
        QVERIFY(rig.Voices().SetMark(rowOf("BRASS"), archive::Mark::Favourite));

        OHistoryWindow* window = ShowHistoryWindow(rig.client);
        QCOMPARE(Names(window->Model()),
                 (QStringList{"CHIME", "BRASS", "ORGAN", "BELL"}));  // newest first
        QCOMPARE(window->Model()
                     ->data(window->Model()->index(RowNamed(window->Model(), "BELL"),
                                                   OHistoryModel::AlsoKnownAs))
                     .toString(),
                 QStringLiteral("also known as CHIME"));
        // The tags were set as warm, pad and come back in alphabetical order.
        QCOMPARE(window->Model()
                     ->data(window->Model()->index(RowNamed(window->Model(), "ORGAN"),
                                                   OHistoryModel::Tags))
                     .toString(),
                 QStringLiteral("pad, warm"));

        // One setting of the two filters and the names that must remain, in list order. Both
        // filters apply together: "org" with favourites only leaves nothing, as ORGAN is not
        // marked and BRASS does not match.
        struct Case {
            const char* search;
            bool favourites;
            QStringList names;
        };
        const Case cases[] = {
            {"org", false, {"ORGAN"}},
            {"WARM", false, {"ORGAN"}},  // a tag, any case
            {"b", false, {"BRASS", "BELL"}},
            {"", true, {"BRASS"}},
            {"org", true, {}},
            {"zzz", false, {}},
        };
        // The names are read straight after the controls are set, without waiting, so the list
        // must be up to date as soon as a filter changes.
        for (const Case& c : cases) {
            window->SearchField()->setText(QString::fromLatin1(c.search));
            window->FavouritesOnly()->setChecked(c.favourites);
            QCOMPARE(Names(window->Model()), c.names);
        }
        // The last case left a search that matches nothing. Both filters are reset, or ORGAN would
        // not be found below.
        window->SearchField()->clear();
        window->FavouritesOnly()->setChecked(false);

        // Tags typed into the list are kept; a hidden voice is listed only when asked for.
        const int organRow = RowNamed(window->Model(), "ORGAN");
        // Text typed in the tags column replaces the whole set: warm is gone afterwards. Spaces
        // around a tag are trimmed and the empty piece after the last comma is dropped, so "
        // bright ,pad," becomes bright and pad.
        QVERIFY(window->Model()->setData(window->Model()->index(organRow, OHistoryModel::Tags),
                                         QStringLiteral(" bright ,pad,")));
        QCOMPARE(rig.Voices().Get(rowOf("ORGAN"))->tags,
                 (std::vector<std::string>{"bright", "pad"}));
        SelectRows(window, {organRow});
        window->MarkSelected(archive::Mark::Hidden);
        QCOMPARE(Names(window->Model()), (QStringList{"CHIME", "BRASS", "BELL"}));
        window->ShowHidden()->setChecked(true);
        QCOMPARE(Names(window->Model()), (QStringList{"CHIME", "BRASS", "ORGAN", "BELL"}));

        // A voice recorded while the window is open appears without a word.
        const Bytes flute = InstrumentVoice("FLUTE", 14);
        // The time goes on from the four above to 1,005,000, so FLUTE belongs at the top of the
        // list.
        rig.Voices().Record(flute.data(), flute.size(), {}, "", 0, at += 1000);
        rig.Voices().Flush();
        // The list takes up the new voice through the event loop, hence the wait. value(0) gives
        // an empty string while the list is empty, where an index would be out of range.
        QTRY_COMPARE(Names(window->Model()).value(0), QStringLiteral("FLUTE"));
    }

    // "Sounds like the current voice": the current voice first, its near-duplicate next, a
    // voice of another sound last; unchecked, newest first again.
    void SoundsLikeTheCurrentVoiceGroupsNearDuplicates() {
        ArchiveRig rig;
        const Bytes current = InstrumentVoice("CURRENT", 21);
        Bytes near = current;
        PutVoiceName(near.data(), "NEAR");
        // Moves the byte by exactly one, down or, from 0, up to 1, so it never wraps round to 255.
        // The two sounds stay close but are not equal.
        near[16] = static_cast<std::uint8_t>(near[16] == 0 ? 1 : near[16] - 1);  // a fine detune
        FixVoiceChecksums(near.data());
        const Bytes other = InstrumentVoice("OTHER", 22);
        // NEAR is given the older time on purpose. Newest first puts OTHER ahead of it, so NEAR
        // can only move up to second place through its likeness to the current voice.
        rig.Voices().Record(near.data(), near.size(), {}, "", 0, 1000);
        rig.Voices().Record(other.data(), other.size(), {}, "", 0, 2000);
        // CURRENT is not recorded by hand. It gets its row, with the present time, when the window
        // makes it current, and so is the newest of the three.
        OChild* child = InitChildWithVoices(rig.client, {current});
        rig.client.setActiveSubWindow(child);
        child->SelectCell(0, 0);
        rig.Voices().Flush();
        // Sorting by likeness compares features of the voices, which are worked out apart from the
        // writing of the rows. Without this wait the order could depend on timing.
        rig.Voices().WaitForFeatures();
        OHistoryWindow* window = ShowHistoryWindow(rig.client);
        QCOMPARE(Names(window->Model()), (QStringList{"CURRENT", "OTHER", "NEAR"}));
        window->SoundsLikeCurrent()->setChecked(true);
        QCOMPARE(Names(window->Model()), (QStringList{"CURRENT", "NEAR", "OTHER"}));
        window->SoundsLikeCurrent()->setChecked(false);
        QCOMPARE(Names(window->Model()), (QStringList{"CURRENT", "OTHER", "NEAR"}));
    }

    // Selecting a row auditions it on the grid's output, without recording it again.
    void SelectingARowPlaysIt() {
        ArchiveRig rig;
        const Bytes organ = InstrumentVoice("ORGAN", 12), bell = InstrumentVoice("BELL", 11);
        for (const Bytes* voice : {&organ, &bell})
            rig.Voices().Record(voice->data(), voice->size(), {}, "", 0);
        rig.Voices().Flush();
        OHistoryWindow* window = ShowHistoryWindow(rig.client);
        // Throws away what was sent so far, so the messages taken after the selection belong to
        // the selected row alone.
        rig.TakeSent();
        const int organRow = RowNamed(window->Model(), "ORGAN");
        window->Table()->selectRow(organRow);
        const QString error = fixture::VoiceMessages(rig.TakeSent(), organ);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The one count comes from the Record call above. The audition from the list must not add
        // to it.
        QCOMPARE(rig.Voices().Get(window->Model()->VoiceAt(organRow).row)->timesHeard,
                 std::int64_t(1));
    }

    // "Put in current cell" is one step of the active window, undone as one; "New population
    // from selected" opens a window of the selected voices with their lineage.
    void PutInCurrentCellAndNewPopulationFromSelected() {
        ArchiveRig rig;
        OChild* child = EvolvedChild(rig);
        QVERIFY(child != nullptr);
        // The column comes first and the grid is four cells wide, so (2, 3) is index 3 * 4 + 2 =
        // 14, the number checked after the put.
        child->SelectCell(2, 3);
        const Bytes organ = InstrumentVoice("ORGAN", 12), bell = InstrumentVoice("BELL", 11);
        // The parents 42 and 43 have no rows in this archive. The lineage must reach the cell
        // unchanged all the same, and is not replaced by a new origin.
        const Lineage organLineage{VoiceOrigin::Crossover, 7, {42, "Pipe"}, {43, "Reed"}};
        rig.Voices().Record(organ.data(), organ.size(), organLineage, "", 7, 2000);
        rig.Voices().Record(bell.data(), bell.size(), {VoiceOrigin::Random, 3, {}, {}}, "", 3,
                            1000);
        rig.Voices().Flush();
        OHistoryWindow* window = ShowHistoryWindow(rig.client);
        // The put goes to the active population window, so child is made active once the History
        // window has been shown.
        rig.client.setActiveSubWindow(child);
        const Bytes before = child->Current().data;
        const Lineage lineageBefore = child->Current().lineage;
        const int steps = child->UndoStack().count();

        SelectRows(window, {RowNamed(window->Model(), "ORGAN")});
        window->PutInCurrentCell();
        QCOMPARE(child->Current().data, organ);
        QCOMPARE(child->Current().lineage, organLineage);
        QCOMPARE(int(child->CurrentIndex()), 14);
        QCOMPARE(child->UndoStack().count(), steps + 1);
        QCOMPARE(child->UndoStack().undoText(), QStringLiteral("Put in current cell"));
        // Undo must bring back the lineage as well as the bytes, and redo must set both again. The
        // second undo below leaves the cell as it was before the put.
        child->DispatchCommand(Cmd::Undo);
        QCOMPARE(child->Current().data, before);
        QCOMPARE(child->Current().lineage, lineageBefore);
        child->DispatchCommand(Cmd::Redo);
        QCOMPARE(child->Current().lineage, organLineage);
        child->DispatchCommand(Cmd::Undo);

        // The walk's voices are newer than these two: they are picked by name.
        SelectRows(window, {RowNamed(window->Model(), "BELL"), RowNamed(window->Model(), "ORGAN")});
        // BELL was named first in the selection, yet ORGAN must come out first: the newer time,
        // 2000 against 1000, puts it higher in the list, and the list's order decides.
        window->NewPopulationFromSelected();
        auto* made = dynamic_cast<OChild*>(rig.client.ActiveChild());
        QVERIFY(made != nullptr && made != child);
        const OPopulation& population = made->Document().population;
        QCOMPARE(population.individuals[0].data, organ);  // in the list's order
        QCOMPARE(population.individuals[0].lineage, organLineage);
        QCOMPARE(population.individuals[1].data, bell);
        // Two voices were selected, so the cells from the third on stay empty. The new population
        // is in no file yet and counts as modified.
        QVERIFY(population.individuals[2].IsDead());
        QVERIFY(made->Document().Modified());
    }

    // More than 32 selected: the first 32 make the population and the bank.
    void AtMost32VoicesGoIntoAPopulationOrABank() {
        ArchiveRig rig;
        OPopulation source;
        SeedRandom(3);
        source.Evolve();
        // With all 32 killed, the second evolve has to fill the whole population again.
        for (std::size_t i = 0; i < 32; ++i)
            source.individuals[i].Kill();
        source.Evolve();
        std::vector<Bytes> voices;
        for (const OPopulation* p : {&source}) {
            for (const OChromosome& c : p->individuals)
                voices.push_back(c.data);
        }
        OPopulation more;
        SeedRandom(4);
        more.Evolve();
        // Three voices from another seed bring the total to 35, just past what a population or a
        // bank can hold.
        for (std::size_t i = 0; i < 3; ++i)
            voices.push_back(more.individuals[i].data);
        std::int64_t at = 1000;
        for (const Bytes& voice : voices)
            rig.Voices().Record(voice.data(), voice.size(), {}, "", 0, at += 10);
        rig.Voices().Flush();
        OHistoryWindow* window = ShowHistoryWindow(rig.client);
        const int listed = window->Model()->rowCount();
        // The test asks for more than 32 rows, not for exactly 35, because voices that happen to
        // be equal would share a row.
        QVERIFY(listed > 32);
        window->Table()->selectAll();

        const QString path = rig.folder.filePath(QStringLiteral("history.syx"));
        // An empty string means the export worked; otherwise the text would show up in the failure
        // message.
        QCOMPARE(window->ExportSelectedTo(path), QString());
        SyxContents contents;
        std::string why;
        const QByteArray bank = fixture::ReadAll(path);
        QVERIFY(ReadSyx(reinterpret_cast<const std::uint8_t*>(bank.constData()),
                        static_cast<std::size_t>(bank.size()), {}, contents, why));
        QCOMPARE(contents.banks, std::size_t(1));
        QCOMPARE(contents.voices.size(), std::size_t(32));
        for (int i = 0; i < 32; ++i) {
            // The bank's voices come back as the bank's packing keeps them: the name tells.
            QCOMPARE(QString::fromLatin1(GetVoiceName(contents.voices[std::size_t(i)].data())),
                     QString::fromLatin1(GetVoiceName(window->Model()->VoiceAt(i).block.data())));
        }

        window->NewPopulationFromSelected();
        auto* made = dynamic_cast<OChild*>(rig.client.ActiveChild());
        QVERIFY(made != nullptr);
        // No bank packing lies between the list and the new window, so here the voices are
        // compared byte for byte, in list order.
        for (int i = 0; i < 32; ++i)
            QVERIFY(std::equal(made->Document().population.individuals[std::size_t(i)].data.begin(),
                               made->Document().population.individuals[std::size_t(i)].data.end(),
                               window->Model()->VoiceAt(i).block.begin()));
    }

    // Emptying asks first: No keeps every voice, Yes removes them all.
    void EmptyingTheHistoryAsksFirst() {
        ArchiveRig rig;
        const Bytes organ = InstrumentVoice("ORGAN", 12);
        rig.Voices().Record(organ.data(), organ.size(), {}, "", 0);
        rig.Voices().Flush();
        OHistoryWindow* window = ShowHistoryWindow(rig.client);
        // No has to come first: it leaves the voice in place, so that Yes still has something to
        // remove in the second round.
        for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
            ModalDriver driver;
            fixture::Shown shown;
            // The answer is set up before the call, because the question is modal and EmptyHistory
            // does not return until it has been answered.
            driver.Expect<QMessageBox>(fixture::Answer(answer, &shown));
            window->EmptyHistory();
            // Fails when the expected question never appeared, so the history can't be emptied
            // unasked without the test noticing.
            QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
            QCOMPARE(shown.text, QString::fromLatin1(OHistoryWindow::EmptyQuestion));
            QCOMPARE(rig.Voices().Count(), answer == QMessageBox::No ? 1 : 0);
            QCOMPARE(window->Model()->rowCount(), answer == QMessageBox::No ? 1 : 0);
        }
    }

    // Ctrl+H's command shows the one History window; F marks the grid's current voice.
    void TheCommandsReachTheWindowAndTheArchive() {
        ArchiveRig rig;
        OChild* child = EvolvedChild(rig);
        QVERIFY(child != nullptr);
        // The client handles the History command through these hooks, so they are set before it is
        // asked whether it does.
        rig.client.SetPopulationWindowHooks(PopulationWindowHooks());
        QVERIFY(rig.client.HandlesCommand(Cmd::HistoryWindow));
        rig.client.DispatchCommand(Cmd::HistoryWindow);
        OHistoryWindow* window = HistoryWindowOf(rig.client);
        QVERIFY(window != nullptr && window->isVisible());
        // The same command again must bring back the window that exists. A second one would show
        // up in the count of the client's children.
        rig.client.DispatchCommand(Cmd::HistoryWindow);
        QCOMPARE(rig.client.findChildren<OHistoryWindow*>().size(), qsizetype(1));

        QVERIFY(child->HandlesCommand(Cmd::Favourite));
        child->DispatchCommand(Cmd::Favourite);
        const std::optional<archive::Voice> row = rig.Row(child->Current());
        QVERIFY(row.has_value());
        QCOMPARE(row->mark, archive::Mark::Favourite);
        // The window was open before the voice was marked, so this also shows that the list picks
        // up a mark made from the grid.
        window->FavouritesOnly()->setChecked(true);
        QCOMPARE(Names(window->Model()), QStringList{QString::fromLatin1(child->Current().name)});
    }
};

// Supplies main with an application object, which the widgets need. The include after it brings in
// the code moc generates for HistoryTest, as the class is declared in this source file and not in
// a header.
QTEST_MAIN(HistoryTest)
#include "history_test.moc"

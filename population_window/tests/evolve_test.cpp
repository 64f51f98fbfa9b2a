// Evolve off the window's thread and the breeding options of a population window: an evolve
// with audible voices runs while the window answers, fills every place as the checked evolve
// does and is one step; commands that come meanwhile run after it, in order; closing the
// window or its client meanwhile is safe. The Locks command and its refusals, and the options
// a new or opened population starts with.

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include "app/profile.h"
#include "breeding/checked_evolve.h"
#include "population_window/locks_dialog.h"
#include "population_window/new_open.h"
#include "population_window/tests/modal_driver.h"
#include "population_window/tests/window_fixture.h"
#include "testing/test_midi_device.h"

using fixture::Rig;

class EvolveTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

private slots:
    void initTestCase() {
        UseTestMidiDevice();
        TestMidiDevice::Instance().Reset();
        SetSettingsFile(folder.filePath(QStringLiteral("mutara.ini")).toStdString());
    }
    void cleanupTestCase() { SetSettingsFile(""); }
    void init() { GeneticsSettings = GeneticsSettingsRecord{}; }

    void evolveWithAudibleVoicesRunsWhileTheWindowAnswers();
    void commandsDuringAnEvolveRunAfterItInOrder();
    void closingDuringAnEvolveIsSafe_data();
    void closingDuringAnEvolveIsSafe();
    void locksKeepTheCurrentVoice_data();
    void locksKeepTheCurrentVoice();
    void locksAreRefusedWithoutAUsableVoice_data();
    void locksAreRefusedWithoutAUsableVoice();
    void populationsStartWithTheDefaults();
};

// A new window: every place empty, so that the evolve fills all 32.
void EvolveTest::evolveWithAudibleVoicesRunsWhileTheWindowAnswers() {
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    QVERIFY(child->Document().population.options.audibleVoices);
    // What the checked evolve makes of the same population with the same seed.
    OPopulation expected = child->Document().population;
    SeedRandom(11);
    breeding::Evolve(expected, fm::NoteSpec{});

    SeedRandom(11);
    child->DispatchCommand(Cmd::Evolve);
    // Returned before the population changed; the event loop turns meanwhile.
    QVERIFY(child->Evolving());
    QCOMPARE(child->Document().population.generation, std::uint16_t(0));
    QCOMPARE(child->UndoStack().count(), 0);
    bool turned = false;
    QTimer::singleShot(0, child, [&] { turned = true; });
    QTRY_VERIFY(turned);

    QVERIFY(fixture::Settled(child));
    const OPopulation& bred = child->Document().population;

    QCOMPARE(bred.generation, std::uint16_t(1));
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        QVERIFY2(!bred.individuals[i].IsDead(), qPrintable(QString::number(i)));
        // The current voice went out, which fixed its checksums: compared with them fixed.
        std::vector<std::uint8_t> made = bred.individuals[i].data;
        std::vector<std::uint8_t> checked = expected.individuals[i].data;
        FixVoiceChecksums(made.data());
        FixVoiceChecksums(checked.data());
        QVERIFY2(made == checked,
                 qPrintable(QStringLiteral("individual %1 is not the checked evolve's").arg(i)));
    }
    QCOMPARE(rig.bar.GenerationText(), QStringLiteral("Gen: 1"));
    QCOMPARE(child->UndoStack().count(), 1);
    QCOMPARE(child->UndoStack().undoText(), QStringLiteral("Evolve"));
    QVERIFY(child->Document().Modified());

    child->DispatchCommand(Cmd::Undo);
    QCOMPARE(child->Document().population.generation, std::uint16_t(0));
    for (const OChromosome& individual : child->Document().population.individuals) {
        QVERIFY(individual.IsDead());
    }
}

// Right, Delete and Right typed while the voices are heard: they wait, then run in order on
// the bred population, each its own step after the evolve's.
void EvolveTest::commandsDuringAnEvolveRunAfterItInOrder() {
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    SeedRandom(5);
    child->DispatchCommand(Cmd::Evolve);
    QVERIFY(child->Evolving());
    child->DispatchCommand(Cmd::Right);
    child->DispatchCommand(Cmd::Kill);
    child->DispatchCommand(Cmd::Right);
    QCOMPARE(child->CurrentIndex(), std::size_t(0));  // nothing ran yet

    QVERIFY(fixture::Settled(child));
    QTRY_COMPARE(child->CurrentIndex(), std::size_t(2));
    const OPopulation& population = child->Document().population;
    QCOMPARE(population.generation, std::uint16_t(1));
    QCOMPARE(child->Document().DeadCount(), 1);
    QVERIFY(population.individuals[1].IsDead());  // the kill came after the evolve
    QCOMPARE(child->UndoStack().count(), 2);
    QCOMPARE(child->UndoStack().text(0), QStringLiteral("Evolve"));
    QCOMPARE(child->UndoStack().text(1), QStringLiteral("Delete"));
}

void EvolveTest::closingDuringAnEvolveIsSafe_data() {
    QTest::addColumn<bool>("wholeClient");  // the client destroyed (quit), else the window closed
    QTest::newRow("window closed") << false;
    QTest::newRow("client destroyed") << true;
}

void EvolveTest::closingDuringAnEvolveIsSafe() {
    QFETCH(bool, wholeClient);
    auto rig = std::make_unique<Rig>();
    QPointer<OChild> child = InitChild(rig->client, QString());
    SeedRandom(3);
    child->DispatchCommand(Cmd::Evolve);
    QVERIFY(child->Evolving());
    if (wholeClient) {
        rig.reset();
    } else {
        QVERIFY(child->close());  // nothing changed yet: no question
        QTRY_VERIFY(child.isNull());
        QVERIFY(rig->client.subWindowList().isEmpty());
    }
    QTRY_VERIFY(child.isNull());
    // The rounds that were heard come to nothing: no window, nothing left to call.
    QTest::qWait(300);
    if (rig) {
        QVERIFY(rig->client.subWindowList().isEmpty());
        QCOMPARE(rig->bar.GenerationText(), QString());
    }
}

void EvolveTest::locksKeepTheCurrentVoice_data() {
    QTest::addColumn<QStringList>("parts");  // the boxes clicked, by part name
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("pane");
    QTest::newRow("one") << QStringList{"op2.envelope"} << true << "1 lock";
    QTest::newRow("three") << QStringList{"op1.frequency", "op4.waveform", "name"} << true
                           << "3 locks";
    QTest::newRow("cancelled") << QStringList{"lfo"} << false << "";
}

void EvolveTest::locksKeepTheCurrentVoice() {
    QFETCH(QStringList, parts);
    QFETCH(bool, ok);
    QFETCH(QString, pane);
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    child->Document().population.options = BreedingOptions::Off();
    SeedRandom(8);
    child->CmEvolve();
    child->SelectCell(1, 2);
    child->Document().SetModified(false);
    const int steps = child->UndoStack().count();

    ModalDriver driver;
    QStringList opened;  // the boxes checked as the dialog opened
    driver.Expect<OLocksDialog>([&](OLocksDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Locks"));
        for (std::size_t part = 0; part < voice_parts::Count; ++part) {
            if (dialog->Box(part)->isChecked()) {
                opened << dialog->Box(part)->objectName();
            }
        }
        for (const QString& part : parts) {
            dialog->findChild<QCheckBox*>(part)->click();
        }
        dialog->findChild<QPushButton*>(ok ? QStringLiteral("1") : QStringLiteral("2"))->click();
    });
    child->DispatchCommand(Cmd::Locks);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY(opened.isEmpty());

    const BreedingOptions& options = child->Document().population.options;
    QCOMPARE(rig.bar.LocksText(), pane);
    if (!ok) {
        QVERIFY(options.locks.none());
        QCOMPARE(child->UndoStack().count(), steps);
        QVERIFY(!child->Document().Modified());
        return;
    }
    QCOMPARE(options.locks.count(), std::size_t(parts.size()));
    for (const QString& part : parts) {
        QVERIFY(options.locks.test(*voice_parts::FindPart(part.toStdString())));
    }
    QVERIFY(options.lockSource == child->Current().data);
    QCOMPARE(options.lockName, std::string(child->Current().name));
    QCOMPARE(child->UndoStack().undoText(), QStringLiteral("Locks"));
    QVERIFY(child->Document().Modified());
    // The grid stays as it was: nothing is bred by locking.
    QCOMPARE(child->Document().DeadCount(), 0);

    // Opened again, the dialog shows them; Unlock all and OK clears them, and Undo brings
    // them back.
    driver.Expect<OLocksDialog>([&](OLocksDialog* dialog) {
        QCOMPARE(dialog->Locks(), options.locks);
        dialog->findChild<QPushButton*>(QStringLiteral("unlockAll"))->click();
        QVERIFY(dialog->Locks().none());
        dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    const VoiceLocks locked = options.locks;
    child->DispatchCommand(Cmd::Locks);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY(options.locks.none());
    QCOMPARE(rig.bar.LocksText(), QString());
    child->DispatchCommand(Cmd::Undo);
    QCOMPARE(child->Document().population.options.locks, locked);
    QCOMPARE(rig.bar.LocksText(), pane);
}

void EvolveTest::locksAreRefusedWithoutAUsableVoice_data() {
    QTest::addColumn<bool>("damaged");  // a damaged voice, else a dead one
    QTest::newRow("dead") << false;
    QTest::newRow("damaged") << true;
}

void EvolveTest::locksAreRefusedWithoutAUsableVoice() {
    QFETCH(bool, damaged);
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    child->Document().population.options = BreedingOptions::Off();
    SeedRandom(4);
    child->CmEvolve();
    if (damaged) {
        child->Current().data[0] = 0x00;  // not a system-exclusive message
    } else {
        child->CmKill();
    }
    const int steps = child->UndoStack().count();
    fixture::Shown shown;
    ModalDriver driver;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    child->DispatchCommand(Cmd::Locks);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY(shown.text.startsWith(QStringLiteral("Cannot lock parts of")));
    QVERIFY(!shown.informative.isEmpty());
    QCOMPARE(child->UndoStack().count(), steps);
    QVERIFY(child->Document().population.options.locks.none());
}

// New takes the client's defaults; a file keeps the options it holds.
void EvolveTest::populationsStartWithTheDefaults() {
    Rig rig;
    OChild* fresh = InitChild(rig.client, QString());
    QCOMPARE(fresh->Document().population.options, rig.client.BreedingDefaults());

    OPopulation own;
    own.options.audibleVoices = false;
    own.options.inTune = true;
    own.options.mutationAmount = 30;
    const QString path = folder.filePath(QStringLiteral("own.mtr"));
    QVERIFY(fixture::WriteAll(path, fixture::FileBytes(own)));
    OChild* opened = InitChild(rig.client, path);
    QVERIFY(opened != nullptr);
    QCOMPARE(opened->Document().population.options, own.options);
}

QTEST_MAIN(EvolveTest)
#include "evolve_test.moc"

// Undo and redo of a population window: each kind of step restores the population file byte
// for byte, the current cell and the changed state, and redo gives back the state the step
// made; the stack's bound; Edit → Undo / Redo and their keys in the main window.

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include "app/genetics_setup_dialog.h"
#include "app/main_window.h"
#include "app/profile.h"
#include "platform/os/ticks.h"
#include "population_window/locks_dialog.h"
#include "population_window/new_open.h"
#include "population_window/rename_dialog.h"
#include "population_window/tests/modal_driver.h"
#include "population_window/tests/window_fixture.h"
#include "population_window/undo_step.h"
#include "sysex/syx_file.h"
#include "testing/test_midi_device.h"

using fixture::Rig;

namespace {

// The voice block as the instrument sends it, named "RECEIVED".
std::vector<std::uint8_t> InstrumentVoice() {
    OPopulation source;
    SeedRandom(99);
    source.Evolve();
    std::vector<std::uint8_t> voice = source.individuals[0].data;
    PutVoiceName(voice.data(), "RECEIVED");
    FixVoiceChecksums(voice.data());
    return voice;
}

// What the window holds, as far as undo has to bring it back.
struct Seen {
    QByteArray file;  // the population file
    int column, row;
    bool changed;
    QString title;

    bool operator==(const Seen&) const = default;
};

Seen See(const OChild* child) {
    return {fixture::FileBytes(child->Document().population), child->Document().column,
            child->Document().row, child->Document().Modified(), child->windowTitle()};
}

QString Describe(const Seen& seen) {
    return QStringLiteral("cell (%1, %2), %3, title %4, file of %5 bytes")
        .arg(seen.column)
        .arg(seen.row)
        .arg(seen.changed ? "changed" : "unchanged", seen.title)
        .arg(seen.file.size());
}

}  // namespace

class UndoTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

private slots:
    void initTestCase() {
        UseTestMidiDevice();
        TestMidiDevice::Instance().Reset();
        SetSettingsFile(folder.filePath(QStringLiteral("mutara.ini")).toStdString());
    }
    void cleanupTestCase() { SetSettingsFile(""); }
    void init() {
        GeneticsSettings = GeneticsSettingsRecord{};
        TestMidiDevice::Instance().ClearSentMessages();
        TestMidiDevice::Instance().SetResponder(nullptr);
    }

    void eachStepUndoesAndRedoesExactly_data();
    void eachStepUndoesAndRedoesExactly();
    void undoToTheSaveLeavesThePopulationUnchanged();
    void populationWithoutAFileStaysChanged();
    void newStepDropsTheStepsUndone();
    void stackIsBounded();
    void stepsKeepOnlyWhatTheyChange();
    void stacksBelongToTheirWindows();
    void editMenuAndKeys();
};

void UndoTest::eachStepUndoesAndRedoesExactly_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("name");  // the step's name in the menu
    QTest::newRow("kill an alive individual") << "kill"
                                              << "Delete";
    QTest::newRow("kill a killed individual") << "kill twice"
                                              << "Delete";
    QTest::newRow("evolve") << "evolve"
                            << "Evolve";
    QTest::newRow("kill that reaches the auto-evolve threshold") << "auto-evolve"
                                                                 << "Delete and Evolve";
    QTest::newRow("rename") << "rename"
                            << "Rename";
    QTest::newRow("receive") << "receive"
                             << "Receive";
    QTest::newRow("import of one voice into the cell") << "import"
                                                       << "Import";
    QTest::newRow("locks") << "locks"
                           << "Locks";
    QTest::newRow("genetics setup") << "genetics setup"
                                    << "Genetics setup";
}

void UndoTest::eachStepUndoesAndRedoesExactly() {
    QFETCH(QString, step);
    QFETCH(QString, name);
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    SeedRandom(7);
    child->CmEvolve();
    // Some history to keep: ages, children counts and a dead individual.
    QVERIFY(fixture::Settled(child));
    child->SelectCell(1, 0);
    child->CmKill();
    child->CmKill();
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    child->SelectCell(3, 0);
    child->CmKill();
    if (step == "kill twice") {
        child->SelectCell(2, 1);
        child->CmKill();
    }
    if (step == "evolve") {
        child->SelectCell(3, 0);  // the killed one gets a child
    } else {
        child->SelectCell(2, 1);
    }
    if (step == "auto-evolve") {
        GeneticsSettings.AutoEvolve = 1;
        GeneticsSettings.AEWhen = 2;  // one killed at (3, 0), this kill makes two
    }
    const QString path = folder.filePath(QStringLiteral("%1.mtr").arg(step).replace(' ', '-'));
    child->Document().SetFileName(path);
    QVERIFY(child->Save());
    const Seen before = See(child);
    QVERIFY(!before.changed);
    rig.TakeSent();

    ModalDriver driver;
    if (step == "locks") {
        driver.Expect<OLocksDialog>([](OLocksDialog* dialog) {
            dialog->Box(voice_parts::OperatorPartIndex(1, voice_parts::Frequency))->click();
            dialog->Box(voice_parts::Algorithm)->click();
            dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
        });
    }
    if (step == "genetics setup") {
        QCOMPARE(rig.client.ActiveChild(), static_cast<OChildWindow*>(child));
        driver.Expect<OGeneticsSetupDialog>([](OGeneticsSetupDialog* dialog) {
            dialog->audibleVoicesCheck->click();
            dialog->mutationAmountSpin->setValue(40);
            dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
        });
    }
    if (step == "rename") {
        driver.Expect<ORenameDialog>([](ORenameDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("101"));
            edit->setText(QStringLiteral("Bright bell"));
            dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
        });
    }
    const std::vector<std::uint8_t> voice = InstrumentVoice();
    TestMidiDevice::Instance().SetResponder([&](const std::vector<std::uint8_t>& message) {
        if (message.size() == 15) {  // the dump request
            TestMidiDevice::Instance().DeliverInput({voice.data(), voice.size()}, 16);
        }
    });
    {
        ScopedTickSource fastClock(0, 1000);
        SeedRandom(21);
        if (step == "kill" || step == "kill twice" || step == "auto-evolve") {
            child->DispatchCommand(Cmd::Kill);
            QVERIFY(fixture::Settled(child));
        } else if (step == "evolve") {
            child->DispatchCommand(Cmd::Evolve);
            QVERIFY(fixture::Settled(child));
        } else if (step == "rename") {
            child->DispatchCommand(Cmd::Rename);
        } else if (step == "locks") {
            child->DispatchCommand(Cmd::Locks);
        } else if (step == "genetics setup") {
            rig.client.DispatchCommand(Cmd::GeneticsSetup);
        } else if (step == "import") {
            const std::vector<std::uint8_t> dump = VoiceDumpOf(voice.data());
            const QString syx = folder.filePath(QStringLiteral("one.syx"));
            QVERIFY(fixture::WriteAll(syx, QByteArray(reinterpret_cast<const char*>(dump.data()),
                                                      qsizetype(dump.size()))));
            ImportFile(rig.client, syx);
        } else {
            child->DispatchCommand(Cmd::Receive);
            QTRY_VERIFY(!child->Receiving());
        }
    }
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    const Seen after = See(child);
    QVERIFY(after.changed);
    QVERIFY(after.file != before.file);
    if (step == "auto-evolve") {
        QCOMPARE(child->Document().population.generation, std::uint16_t(3));
    }
    const BreedingOptions& options = child->Document().population.options;
    if (step == "locks") {
        QCOMPARE(options.locks.count(), std::size_t(2));
        QVERIFY(options.locks.test(voice_parts::Algorithm));
        QVERIFY(options.lockSource == child->Current().data);
        QCOMPARE(QString::fromStdString(options.lockName),
                 QString::fromLatin1(child->Current().name));
        QCOMPARE(rig.bar.LocksText(), QStringLiteral("2 locks"));
    }
    if (step == "genetics setup") {
        QVERIFY(!options.audibleVoices);
        QCOMPARE(options.mutationAmount, 40);
    }
    QCOMPARE(child->UndoStack().undoText(), name);
    QCOMPARE(child->CommandText(Cmd::Undo), QStringLiteral("&Undo %1\tCtrl+Z").arg(name));
    QVERIFY(child->HandlesCommand(Cmd::Undo));
    QVERIFY(!child->HandlesCommand(Cmd::Redo));
    rig.TakeSent();

    // Undo: the file as it was saved, the cell, unchanged again; the cell's voice goes out as
    // a selection sends it (nothing for a dead individual).
    child->DispatchCommand(Cmd::Undo);
    QVERIFY2(See(child) == before, qPrintable(Describe(See(child)) + " / " + Describe(before)));
    QCOMPARE(rig.bar.LocksText(), QString());  // no locks before
    fixture::Messages sent = rig.TakeSent();
    if (child->Current().IsSendable()) {
        const QString error = fixture::VoiceMessages(sent, child->Current().data);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    } else {
        QVERIFY(sent.empty());
    }
    QCOMPARE(child->CommandText(Cmd::Redo), QStringLiteral("Red&o %1\tCtrl+Shift+Z").arg(name));
    QVERIFY(child->CanClose());  // nothing to save: no question

    // Redo: the state the step made, not bred or received anew.
    SeedRandom(999);
    child->DispatchCommand(Cmd::Redo);
    QVERIFY2(See(child) == after, qPrintable(Describe(See(child)) + " / " + Describe(after)));
    sent = rig.TakeSent();
    QCOMPARE(sent.size(), child->Current().IsSendable() ? std::size_t(4) : std::size_t(0));
    for (const auto& message : sent) {
        QVERIFY(message.size() != 15);  // no dump request: nothing is received again
    }

    // And back again: the two states stay as they were.
    child->DispatchCommand(Cmd::Undo);
    QVERIFY(See(child) == before);
    child->DispatchCommand(Cmd::Redo);
    QVERIFY(See(child) == after);
    child->Document().SetModified(false);
}

// Saving in the middle of the stack makes that point the unchanged one.
void UndoTest::undoToTheSaveLeavesThePopulationUnchanged() {
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    QVERIFY(!child->Document().Modified());
    SeedRandom(3);
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    QVERIFY(child->Document().Modified());
    child->CmUndo();
    QVERIFY(!child->Document().Modified());  // back at the new, empty population
    QCOMPARE(child->Document().population.generation, std::uint16_t(0));
    child->CmRedo();
    child->CmKill();
    const QString path = folder.filePath(QStringLiteral("middle.mtr"));
    child->Document().SetFileName(path);
    QVERIFY(child->Save());
    child->CmNext();  // sending fixes the voice's checksums in place, after the save
    const QByteArray beforeKill = fixture::FileBytes(child->Document().population);
    child->CmKill();
    QVERIFY(child->Document().Modified());
    child->CmUndo();
    QVERIFY(!child->Document().Modified());
    QCOMPARE(fixture::FileBytes(child->Document().population), beforeKill);
    child->CmUndo();  // before the save
    QVERIFY(child->Document().Modified());
    child->CmRedo();
    QVERIFY(!child->Document().Modified());
    QCOMPARE(child->windowTitle(), path);
}

// Voices imported as a new population are in no file: undoing every step since leaves them
// changed, and closing still asks; only a save gives the stack an unchanged state.
void UndoTest::populationWithoutAFileStaysChanged() {
    Rig rig;
    OChild* child = InitChildWithVoices(rig.client, {InstrumentVoice(), InstrumentVoice()});
    QVERIFY(child->Document().Modified());
    child->CmKill();
    child->CmUndo();
    QVERIFY(!child->HandlesCommand(Cmd::Undo));
    QVERIFY(child->Document().Modified());
    ModalDriver driver;
    fixture::Shown shown;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Cancel, &shown));
    QVERIFY(!child->CanClose());
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(shown.caption, QStringLiteral("Population has changed."));

    child->Document().SetFileName(folder.filePath(QStringLiteral("imported.mtr")));
    QVERIFY(child->Save());
    QVERIFY(!child->Document().Modified());
    child->CmRedo();
    QVERIFY(child->Document().Modified());
    child->CmUndo();
    QVERIFY(!child->Document().Modified());
}

void UndoTest::newStepDropsTheStepsUndone() {
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    SeedRandom(5);
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    child->CmKill();
    child->CmUndo();
    QVERIFY(child->HandlesCommand(Cmd::Redo));
    child->CmNext();
    child->CmKill();  // another step: the undone kill of (0, 0) cannot come back
    QVERIFY(!child->HandlesCommand(Cmd::Redo));
    QVERIFY(!child->Document().population.individuals[0].IsDead());
    QVERIFY(child->Document().population.individuals[1].IsDead());
    QCOMPARE(child->UndoStack().count(), 2);
    child->Document().SetModified(false);
}

void UndoTest::stackIsBounded() {
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    SeedRandom(9);
    std::vector<QByteArray> befores;  // the population right before each step
    const int steps = OPopulationDocument::UndoLimit + 5;
    for (int i = 0; i < steps; ++i) {
        if (i % 3 == 2) {
            befores.push_back(fixture::FileBytes(child->Document().population));
            child->CmEvolve();
            QVERIFY(fixture::Settled(child));
        } else {
            child->CmNext();
            befores.push_back(fixture::FileBytes(child->Document().population));
            child->CmKill();
        }
    }
    QCOMPARE(child->UndoStack().count(), OPopulationDocument::UndoLimit);
    for (int i = 0; i < OPopulationDocument::UndoLimit; ++i) {
        QVERIFY(child->HandlesCommand(Cmd::Undo));
        child->CmUndo();
        QCOMPARE(fixture::FileBytes(child->Document().population), befores[steps - 1 - i]);
    }
    QVERIFY(!child->HandlesCommand(Cmd::Undo));
    // The new population it started from is out of reach: still changed.
    QVERIFY(child->Document().Modified());
    QCOMPARE(fixture::FileBytes(child->Document().population), befores[5]);
    child->Document().SetModified(false);
}

// A step's states share the individuals it did not change with the step below, also when the
// current cell moved and a voice was sent (which rewrites its checksums) in between.
void UndoTest::stepsKeepOnlyWhatTheyChange() {
    Rig rig;
    OChild* child = InitChild(rig.client, QString());
    SeedRandom(5);
    child->CmEvolve();
    QVERIFY(fixture::Settled(child));
    child->CmNext();
    child->CmKill();
    child->CmNext();
    child->CmNext();
    child->CmKill();
    const QUndoStack& stack = child->UndoStack();
    QCOMPARE(stack.count(), 3);
    const auto* evolve = dynamic_cast<const OPopulationStep*>(stack.command(0));
    const auto* first = dynamic_cast<const OPopulationStep*>(stack.command(1));
    const auto* second = dynamic_cast<const OPopulationStep*>(stack.command(2));
    QVERIFY(evolve && first && second);
    const auto shared = [](const OPopulationState& a, const OPopulationState& b) {
        int count = 0;
        for (std::size_t i = 0; i < OPopulation::Size; ++i) {
            count += a.individuals[i] == b.individuals[i] ? 1 : 0;
        }
        return count;
    };
    // Each kill changes its own individual; the voices sent on the way may change their
    // checksums, the rest is the same object as in the step below.
    QVERIFY2(shared(*evolve->After(), *first->Before()) >= 30,
             qPrintable(QString::number(shared(*evolve->After(), *first->Before()))));
    QCOMPARE(shared(*first->Before(), *first->After()), 31);
    QVERIFY2(shared(*first->After(), *second->Before()) >= 29,
             qPrintable(QString::number(shared(*first->After(), *second->Before()))));
    QCOMPARE(shared(*second->Before(), *second->After()), 31);
    // And undo still brings the whole population back, shared parts and all.
    const QByteArray beforeFirst = [&] {
        OPopulation population;
        first->Before()->PutInto(population);
        return fixture::FileBytes(population);
    }();
    child->CmUndo();
    child->CmUndo();
    QCOMPARE(fixture::FileBytes(child->Document().population), beforeFirst);
    child->Document().SetModified(false);
}

void UndoTest::stacksBelongToTheirWindows() {
    Rig rig;
    OChild* first = InitChild(rig.client, QString());
    SeedRandom(1);
    first->CmEvolve();
    QVERIFY(fixture::Settled(first));
    OChild* second = InitChild(rig.client, QString());
    QVERIFY(!second->HandlesCommand(Cmd::Undo));
    second->CmEvolve();
    QVERIFY(fixture::Settled(second));
    second->CmUndo();
    QCOMPARE(first->Document().population.generation, std::uint16_t(1));
    QCOMPARE(second->Document().population.generation, std::uint16_t(0));
    first->Document().SetModified(false);
}

// Edit → Undo and Redo at the top of Edit, named after the step, enabled while there is a
// step, and reached with Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y.
void UndoTest::editMenuAndKeys() {
    OMainWindow window;
    window.client->SetPopulationWindowHooks(PopulationWindowHooks());
    window.show();
    QApplication::setActiveWindow(&window);
    QMenu* edit = nullptr;
    for (QAction* popup : window.menuBar()->actions()) {
        if (popup->text() == QStringLiteral("&Edit")) {
            edit = popup->menu();
        }
    }
    QVERIFY(edit != nullptr);
    QCOMPARE(edit->actions().value(0), window.Action(Cmd::Undo));
    QCOMPARE(edit->actions().value(1), window.Action(Cmd::Redo));
    QVERIFY(edit->actions().value(2)->isSeparator());
    QVERIFY(!window.Action(Cmd::Undo)->isEnabled());

    window.Action(Cmd::FileNew)->trigger();
    auto* child = dynamic_cast<OChild*>(window.client->ActiveChild());
    QVERIFY(child != nullptr);
    QVERIFY(!window.Action(Cmd::Undo)->isEnabled());
    QCOMPARE(window.Action(Cmd::Undo)->text(), QStringLiteral("&Undo\tCtrl+Z"));

    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                                 : static_cast<QWidget*>(child);
        QTest::keyClick(target, key, modifiers);
    };
    SeedRandom(4);
    press(Qt::Key_E, Qt::NoModifier);
    QVERIFY(fixture::Settled(child));
    QCOMPARE(child->Document().population.generation, std::uint16_t(1));
    QVERIFY(window.Action(Cmd::Undo)->isEnabled());
    QCOMPARE(window.Action(Cmd::Undo)->text(), QStringLiteral("&Undo Evolve\tCtrl+Z"));
    press(Qt::Key_Delete, Qt::NoModifier);
    QCOMPARE(window.Action(Cmd::Undo)->text(), QStringLiteral("&Undo Delete\tCtrl+Z"));

    press(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!child->Current().IsDead());
    QCOMPARE(window.Action(Cmd::Redo)->text(), QStringLiteral("Red&o Delete\tCtrl+Shift+Z"));
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(child->Document().population.generation, std::uint16_t(0));
    QVERIFY(!window.Action(Cmd::Undo)->isEnabled());
    QCOMPARE(window.Action(Cmd::Undo)->text(), QStringLiteral("&Undo\tCtrl+Z"));
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(child->Document().population.generation, std::uint16_t(1));
    press(Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(child->Current().IsDead());
    QVERIFY(!window.Action(Cmd::Redo)->isEnabled());
    child->Document().SetModified(false);
}

QTEST_MAIN(UndoTest)
#include "undo_test.moc"

// The voice panel beside population windows: it shows the active window's current voice and
// follows the selection, an evolve, a kill and its undo, and the change of the active window;
// "No voice" for a dead individual or no window at all.

#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include "app/main_window.h"
#include "app/profile.h"
#include "genetics/population.h"
#include "population_window/new_open.h"
#include "population_window/tests/modal_driver.h"
#include "population_window/tests/window_fixture.h"
#include "testing/test_midi_device.h"
#include "voice_panel/voice_panel.h"
#include "voice_panel/voice_pictures.h"

namespace {

// The main window with the voice panel shown (whatever the settings say) and a new population
// window in it, evolved from `seed`; nullptr when the evolve does not end.
OChild* EvolvedWindow(OMainWindow& window, int seed) {
    window.client->SetPopulationWindowHooks(PopulationWindowHooks());
    window.show();
    QApplication::setActiveWindow(&window);
    if (window.VoicePanelDock()->isHidden())
        window.CmVoicePanel();
    window.Action(Cmd::FileNew)->trigger();
    auto* child = dynamic_cast<OChild*>(window.client->ActiveChild());
    if (child == nullptr)
        return nullptr;
    SeedRandom(seed);
    child->CmEvolve();
    return fixture::Settled(child) ? child : nullptr;
}

}  // namespace

class VoicePanelWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

private slots:
    void initTestCase() {
        UseTestMidiDevice();
        TestMidiDevice::Instance().Reset();
        SetSettingsFile(folder.filePath(QStringLiteral("mutara.ini")).toStdString());
    }
    void cleanupTestCase() { SetSettingsFile(""); }

    void followsTheCurrentVoice() {
        OMainWindow window;
        window.client->SetPopulationWindowHooks(PopulationWindowHooks());
        window.show();
        QApplication::setActiveWindow(&window);
        window.CmVoicePanel();
        OVoicePanel* panel = window.VoicePanel();
        QVERIFY(panel->Empty());

        window.Action(Cmd::FileNew)->trigger();
        auto* child = dynamic_cast<OChild*>(window.client->ActiveChild());
        QVERIFY(child != nullptr);
        QVERIFY(panel->Empty());  // a new population has no voices yet
        SeedRandom(11);
        child->CmEvolve();
        QVERIFY(fixture::Settled(child));

        // Each cell selected: the panel names its individual.
        QSet<QString> names;
        for (auto [column, row] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 3}, {0, 7}, {2, 5}}) {
            child->SelectCell(column, row);
            QVERIFY(!child->Current().IsDead());
            QCOMPARE(panel->ShownName(), QString::fromUtf8(child->Current().name));
            names.insert(panel->ShownName());
        }
        QVERIFY(names.size() > 1);  // the names differ, so the panel really moved

        // The keys move the selection too (Tab: the next cell).
        child->CmNext();
        QCOMPARE(panel->ShownName(), QString::fromUtf8(child->Current().name));

        // The audition picture follows, for the voice now shown.
        QTRY_VERIFY_WITH_TIMEOUT(panel->Audition()->Picture() != nullptr &&
                                     panel->Audition()->Picture()->block == child->Current().data,
                                 30000);

        // Locks show as marks beside their parts.
        child->Document().population.options.locks.set(voice_parts::Algorithm);
        child->UpdateLocksDisplay();
        QVERIFY(panel->LockMark("algorithm")->Locked());
        QVERIFY(!panel->LockMark("lfo")->Locked());
        child->Document().population.options.locks.reset();
        child->UpdateLocksDisplay();
        QVERIFY(!panel->LockMark("algorithm")->Locked());

        // Killed: no voice; the undo brings it back.
        const QString killed = panel->ShownName();
        child->CmKill();
        QVERIFY(panel->Empty());
        child->CmUndo();
        QCOMPARE(panel->ShownName(), killed);

        // A second window takes the panel over; closing it gives it back to the first.
        window.Action(Cmd::FileNew)->trigger();
        auto* second = dynamic_cast<OChild*>(window.client->ActiveChild());
        QVERIFY(second != nullptr && second != child);
        QVERIFY(panel->Empty());
        window.client->setActiveSubWindow(child);
        QCOMPARE(panel->ShownName(), killed);
        second->close();
        QCOMPARE(panel->ShownName(), killed);
        ModalDriver driver;  // the close asks whether to save the evolved population: no
        driver.Expect<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
        child->close();
        QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
        QTRY_VERIFY(window.client->subWindowList().isEmpty());
        QVERIFY(panel->Empty());
    }

    // A click on a part's lock mark locks or unlocks that part as the Locks dialog's OK does:
    // one step "Locks", the population changed, the current voice the locks' source, the locks
    // pane and the mark following; the undo takes it back.
    void lockMarksSetTheLocks_data() {
        QTest::addColumn<QStringList>("clicks");  // the marks clicked in turn, by part
        QTest::addColumn<QStringList>("locked");  // the parts locked afterwards
        QTest::addColumn<QString>("pane");
        QTest::newRow("an operator's envelope")
            << QStringList{"op3.envelope"} << QStringList{"op3.envelope"} << "1 lock";
        QTest::newRow("voice-wide parts")
            << QStringList{"algorithm", "name", "transpose"}
            << QStringList{"algorithm", "name", "transpose"} << "3 locks";
        QTest::newRow("locked, then unlocked")
            << QStringList{"op1.frequency", "lfo", "op1.frequency"} << QStringList{"lfo"}
            << "1 lock";
        QTest::newRow("all of one operator")
            << QStringList{"op2.frequency", "op2.waveform", "op2.level", "op2.envelope"}
            << QStringList{"op2.frequency", "op2.waveform", "op2.level", "op2.envelope"}
            << "4 locks";
    }
    void lockMarksSetTheLocks() {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, locked);
        QFETCH(QString, pane);
        OMainWindow window;
        OChild* child = EvolvedWindow(window, 12);
        QVERIFY(child != nullptr);
        OVoicePanel* panel = window.VoicePanel();
        QCOMPARE(window.statusBar->LocksText(), QString());

        // The first click on one voice, the others on another: the source is the voice
        // current at the last click, as the dialog takes it.
        child->SelectCell(0, 1);
        const int steps = child->UndoStack().count();
        for (int i = 0; i < clicks.size(); ++i) {
            if (i == 1)
                child->SelectCell(3, 6);
            child->Document().SetModified(false);
            OLockMark* mark = panel->LockMark(clicks[i].toStdString());
            QVERIFY2(mark != nullptr && mark->isVisible(), qPrintable(clicks[i]));
            const bool was = mark->Locked();
            QTest::mouseClick(mark, Qt::LeftButton, {}, mark->rect().center());
            QCOMPARE(mark->Locked(), !was);
            QCOMPARE(child->UndoStack().count(), steps + i + 1);
            QCOMPARE(child->UndoStack().undoText(), QStringLiteral("Locks"));
            QVERIFY(child->Document().Modified());
        }
        const BreedingOptions& options = child->Document().population.options;
        QCOMPARE(options.locks.count(), std::size_t(locked.size()));
        for (const QString& part : locked) {
            QVERIFY2(options.locks.test(*voice_parts::FindPart(part.toStdString())),
                     qPrintable(part));
            QVERIFY(panel->LockMark(part.toStdString())->Locked());
        }
        QVERIFY(options.lockSource == child->Current().data);
        QCOMPARE(options.lockName, std::string(child->Current().name));
        QCOMPARE(window.statusBar->LocksText(), pane);

        // Undone click by click, back to no locks.
        for (int i = 0; i < clicks.size(); ++i)
            child->CmUndo();
        QVERIFY(child->Document().population.options.locks.none());
        QCOMPARE(window.statusBar->LocksText(), QString());
        QVERIFY(!panel->LockMark(clicks[0].toStdString())->Locked());
        child->Document().SetModified(false);
    }

    // A damaged current voice cannot give the locks their values: the click is refused with
    // the Locks command's message, nothing changes.
    void lockMarkRefusesADamagedVoice() {
        OMainWindow window;
        OChild* child = EvolvedWindow(window, 13);
        QVERIFY(child != nullptr);
        OVoicePanel* panel = window.VoicePanel();
        child->Current().data[0] = 0x00;  // no F0 at the start of message 1
        child->SelectCell(child->Document().column, child->Document().row);
        QVERIFY(!panel->Empty());
        const int steps = child->UndoStack().count();

        fixture::Shown shown;
        ModalDriver driver;
        driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
        QTest::mouseClick(panel->LockMark("lfo"), Qt::LeftButton, {}, QPoint(4, 6));
        QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
        QVERIFY(shown.text.startsWith(QStringLiteral("Cannot lock parts of")));
        QCOMPARE(child->UndoStack().count(), steps);
        QVERIFY(child->Document().population.options.locks.none());
        QVERIFY(!panel->LockMark("lfo")->Locked());
        child->Document().SetModified(false);
    }
};

QTEST_MAIN(VoicePanelWindowTest)
#include "voice_panel_test.moc"

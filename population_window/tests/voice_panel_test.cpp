// The voice panel beside population windows: it shows the active window's current voice and
// follows the selection, an evolve, a kill and its undo, and the change of the active window;
// "No voice" for a dead individual or no window at all.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include "app/main_window.h"
#include "app/profile.h"
#include "genetics/population.h"
#include "population_window/new_open.h"
#include "population_window/tests/modal_driver.h"
#include "population_window/tests/window_fixture.h"
#include "testing/test_midi_device.h"
#include "voice_panel/voice_panel.h"
#include "voice_panel/voice_pictures.h"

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
        QVERIFY(panel->LockMark("algorithm")->isVisible());
        QVERIFY(!panel->LockMark("lfo")->isVisible());
        child->Document().population.options.locks.reset();
        child->UpdateLocksDisplay();
        QVERIFY(!panel->LockMark("algorithm")->isVisible());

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
};

QTEST_MAIN(VoicePanelWindowTest)
#include "voice_panel_test.moc"

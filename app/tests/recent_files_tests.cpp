// File → Recent: the list in the section Recent of the settings file (order, one entry per
// file, the limit of eight), the submenu, and a file that is gone.

#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "app/client.h"
#include "app/main_window.h"
#include "app/recent_files.h"
#include "app/tests/shell_fixture.h"
#include "testing/test_midi_device.h"

class RecentFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsSandbox> sandbox;
    QTemporaryDir files;

    // A population file that exists (its content does not matter here).
    QString File(const QString& name) {
        const QString path = files.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

private slots:
    void initTestCase() { UseTestMidiDevice(); }
    void init() {
        sandbox = std::make_unique<SettingsSandbox>();
        sandbox->Write("[Midi]\nMidiIn=0\nMidiOut=0\n");
    }
    void cleanup() { sandbox.reset(); }

    void newestFirstOncePerFileAtMostEight() {
        QVERIFY(RecentFiles::Read().isEmpty());
        RecentFiles::Add(files.filePath("a.mtr"));
        RecentFiles::Add(files.filePath("b.mtr"));
        QCOMPARE(RecentFiles::Read(),
                 QStringList({files.filePath("b.mtr"), files.filePath("a.mtr")}));

        // Opened again: to the front, and not listed twice (also when named another way).
        RecentFiles::Add(files.path() + "/./a.mtr");
        QCOMPARE(RecentFiles::Read(),
                 QStringList({files.filePath("a.mtr"), files.filePath("b.mtr")}));

        // A relative name is kept as the absolute path it stands for.
        QDir::setCurrent(files.path());
        RecentFiles::Add("c.mtr");
        QCOMPARE(RecentFiles::Read().value(0), files.filePath("c.mtr"));

        for (int i = 0; i < 10; ++i)
            RecentFiles::Add(files.filePath(QString("n%1.mtr").arg(i)));
        const QStringList paths = RecentFiles::Read();
        QCOMPARE(paths.size(), RecentFiles::Limit);
        QCOMPARE(paths.value(0), files.filePath("n9.mtr"));
        QCOMPARE(paths.value(7), files.filePath("n2.mtr"));

        // The section of the settings file, beside the others, which are kept.
        const QByteArray content = sandbox->Read();
        QVERIFY(content.startsWith("[Midi]\nMidiIn=0\nMidiOut=0\n"));
        QVERIFY(content.contains("[Recent]\nFile1=" + QFile::encodeName(files.filePath("n9.mtr"))));
        QVERIFY(!content.contains("n1.mtr"));

        RecentFiles::Remove(files.filePath("n5.mtr"));
        QCOMPARE(RecentFiles::Read().size(), 7);
        QVERIFY(!RecentFiles::Read().contains(files.filePath("n5.mtr")));
    }

    // Entries written by hand: empty ones and repeats are passed over, a path stays as it is.
    void readsWhatTheFileHolds() {
        sandbox->Write(
            "[Recent]\nFile1=/tmp/x y.mtr\nFile2=\nFile3=/tmp/x y.mtr\nFile4=/a=b.mtr\n");
        QCOMPARE(RecentFiles::Read(), QStringList({"/tmp/x y.mtr", "/a=b.mtr"}));
        RecentFiles::Add("/tmp/bad\nname.mtr");  // cannot stand on one line: not kept
        QCOMPARE(RecentFiles::Read().size(), 2);
    }

    // The submenu lists the files, newest first, numbered; it is disabled while the list is
    // empty; choosing an entry opens the file; a file that is gone is taken off the list with
    // a message that names it.
    void submenuOpensAndForgetsMissingFiles() {
        const QString kept = File("kept & safe.mtr");
        const QString gone = files.filePath("gone.mtr");
        QStringList opened;
        OMainWindow window;
        OPopulationWindowHooks hooks;
        hooks.openPath = [&](OClient&, const QString& path) { opened.append(path); };
        window.client->SetPopulationWindowHooks(hooks);
        window.show();

        QMenu* file = window.menuBar()->actions().value(0)->menu();
        QMenu* recent = window.RecentMenu();
        QVERIFY(recent != nullptr);
        emit file->aboutToShow();
        QVERIFY(!recent->isEnabled());

        RecentFiles::Add(gone);
        RecentFiles::Add(kept);
        emit file->aboutToShow();
        QVERIFY(recent->isEnabled());
        emit recent->aboutToShow();
        const QList<QAction*> entries = recent->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0]->text(), "&1 " + QString(kept).replace("&", "&&"));
        QCOMPARE(entries[1]->text(), "&2 " + gone);

        entries[0]->trigger();
        QCOMPARE(opened, QStringList({kept}));

        ModalDriver driver;
        driver.Watch();
        entries[1]->trigger();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(driver.Messages().size(), std::size_t(1));
        QCOMPARE(driver.Messages()[0].title, QString("Error"));
        QVERIFY(driver.Messages()[0].text.contains(gone));
        QCOMPARE(RecentFiles::Read(), QStringList({kept}));
    }
};

QTEST_MAIN(RecentFilesTest)
#include "recent_files_tests.moc"

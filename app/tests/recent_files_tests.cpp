// File → Recent: the list in the section Recent of the settings file (order, one entry per
// file, the limit of eight), the submenu, and a file that is gone.

#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

#include "app/client.h"
#include "app/main_window.h"
#include "app/path_bytes.h"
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

    // Entries longer than a path can be are left out: nothing could be opened from them, and
    // a menu entry or a message of a megabyte freezes the window.
    void entriesLongerThanAPathAreLeftOut() {
        const std::string megabyte = "/" + std::string(1 << 20, 'a') + ".mtr";
        const std::string justTooLong = "/" + std::string(RecentFiles::PathBytesLimit - 1, 'b');
        const std::string longest = "/" + std::string(RecentFiles::PathBytesLimit - 2, 'c');
        sandbox->Write(("[Recent]\nFile1=" + megabyte +
                        "\nFile2=/tmp/kept.mtr\nFile3=" + justTooLong + "\nFile4=" + longest + "\n")
                           .c_str());
        QCOMPARE(RecentFiles::Read(),
                 QStringList({"/tmp/kept.mtr", QString::fromStdString(longest)}));
    }

    // A long path is shortened in its middle in the menu and in the message that it is gone,
    // so that neither grows past the screen.
    void longPathsAreShortenedInTheMenuAndTheMessage() {
        const QString gone = files.path() + "/" + QString(3000, 'd') + "/gone.mtr";
        RecentFiles::Add(gone);
        OMainWindow window;
        window.show();
        QMenu* recent = window.RecentMenu();
        emit recent->aboutToShow();
        const QList<QAction*> entries = recent->actions();
        QCOMPARE(entries.size(), 1);
        const QString text = entries[0]->text();
        QVERIFY2(text.size() <= 3 + 80, qPrintable(text));
        QVERIFY2(text.startsWith("&1 " + gone.left(20)), qPrintable(text));
        QVERIFY2(text.endsWith("dddd/gone.mtr"), qPrintable(text));
        QVERIFY(text.contains(QChar(0x2026)));

        ModalDriver driver;
        QString said;
        QSize size;
        driver.Expect<QMessageBox>([&](QMessageBox* box) {
            said = box->text();
            size = box->sizeHint();
            box->accept();
        });
        entries[0]->trigger();
        QVERIFY(driver.Done());
        QVERIFY2(said.startsWith("\"" + gone.left(20)), qPrintable(said));
        QVERIFY2(said.contains("dddd/gone.mtr\" no longer exists."), qPrintable(said));
        QVERIFY2(said.size() < 200, qPrintable(said));
        const QRect screen = window.screen()->availableGeometry();
        QVERIFY2(size.width() <= screen.width() && size.height() <= screen.height(),
                 qPrintable(QString("%1 x %2").arg(size.width()).arg(size.height())));
    }

    // Names come back byte for byte from their text; valid UTF-8 is that text.
    void namesComeBackByteForByte_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("ASCII") << QByteArray("/tmp/pads.mtr") << true;
        QTest::newRow("UTF-8 of two, three, four bytes")
            << QByteArray("/tmp/caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9.mtr") << true;
        QTest::newRow("Latin-1") << QByteArray("/tmp/caf\xe9.mtr") << false;
        QTest::newRow("a sequence cut short") << QByteArray("/tmp/\xe2\x82.mtr") << false;
        QTest::newRow("an overlong slash") << QByteArray("/tmp/\xc0\xaf.mtr") << false;
        QTest::newRow("a surrogate's bytes") << QByteArray("/tmp/\xed\xa0\x80.mtr") << false;
        QTest::newRow("beyond U+10FFFF") << QByteArray("/tmp/\xf4\x90\x80\x80") << false;
        QTest::newRow("a last lone byte") << QByteArray("/tmp/x\xff") << false;
    }
    void namesComeBackByteForByte() {
        QFETCH(QByteArray, name);
        QFETCH(bool, utf8);
        const QString path = PathFromBytes(name);
        QCOMPARE(PathBytes(path), name);
        QCOMPARE(path == QString::fromUtf8(name), utf8);
        QVERIFY(path.startsWith("/tmp/"));
    }

    // A file whose name is not valid UTF-8 (here Latin-1) is found by its bytes: it opens from
    // the menu, stays on the list, and the list keeps its name byte for byte.
    void namesThatAreNotUtf8AreKeptAsBytes() {
        const QByteArray name = QFile::encodeName(files.path()) + "/caf\xe9 \xff.mtr";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        sandbox->Write(("[Recent]\nFile1=" + name + "\n").constData());
        QStringList opened;
        OMainWindow window;
        OPopulationWindowHooks hooks;
        hooks.openPath = [&](OClient&, const QString& path) { opened.append(path); };
        window.client->SetPopulationWindowHooks(hooks);
        window.show();
        emit window.RecentMenu()->aboutToShow();
        const QList<QAction*> entries = window.RecentMenu()->actions();
        QCOMPARE(entries.size(), 1);
        ModalDriver driver;
        driver.Watch();
        entries[0]->trigger();
        QCOMPARE(driver.Messages().size(), std::size_t(0));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(PathBytes(opened[0]), name);
        RecentFiles::Add(opened[0]);  // as the window that opened it does
        QCOMPARE(RecentFiles::Read().size(), 1);
        QVERIFY(sandbox->Read().contains("File1=" + name + "\n"));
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

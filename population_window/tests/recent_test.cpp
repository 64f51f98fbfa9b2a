// File → Recent from the population window's side: a population opened or saved goes to the
// front of the list; one that could not be opened or saved does not.

#include <QTest>
#include <sys/stat.h>

#include "app/path_bytes.h"
#include "app/profile.h"
#include "app/recent_files.h"
#include "population_window/tests/modal_driver.h"
#include "population_window/tests/window_fixture.h"
#include "testing/test_midi_device.h"

using fixture::Rig;

class RecentTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

private slots:
    void initTestCase() {
        UseTestMidiDevice();
        TestMidiDevice::Instance().Reset();
    }
    void init() {
        QFile::remove(folder.filePath("mutara.ini"));
        SetSettingsFile(folder.filePath("mutara.ini").toStdString());
    }
    void cleanup() { SetSettingsFile(""); }

    void openedAndSavedPopulationsAreListed() {
        Rig rig;
        OChild* child = InitChild(rig.client, QString());
        SeedRandom(2);
        child->CmEvolve();
        QVERIFY(fixture::Settled(child));
        const QString first = folder.filePath("first.mtr");
        child->Document().SetFileName(first);
        QVERIFY(child->Save());
        QCOMPARE(RecentFiles::Read(), QStringList({first}));

        // A save that fails leaves the list alone.
        const QString unwritable = folder.filePath("no-such-folder/second.mtr");
        child->Document().SetFileName(unwritable);
        fixture::Shown shown;
        {
            ModalDriver driver;
            driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
            QVERIFY(!child->Save());
            QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
        }
        QVERIFY(shown.text.contains(unwritable));
        QCOMPARE(RecentFiles::Read(), QStringList({first}));
        child->Document().SetFileName(first);
        child->Document().SetModified(false);

        // Opening: to the front; a file that cannot be opened is not listed.
        QVERIFY(fixture::WriteAll(folder.filePath("other.mtr"), fixture::ReadAll(first)));
        QVERIFY(InitChild(rig.client, folder.filePath("other.mtr")) != nullptr);
        QCOMPARE(RecentFiles::Read(), QStringList({folder.filePath("other.mtr"), first}));
        {
            ModalDriver driver;
            driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, nullptr));
            QVERIFY(InitChild(rig.client, folder.filePath("missing.mtr")) == nullptr);
            QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
        }
        QCOMPARE(RecentFiles::Read().size(), 2);
    }

    // A population under a name that is not valid UTF-8, as the Recent menu hands it over:
    // saved and opened again under that very name, and listed by it.
    void namesThatAreNotUtf8AreSavedAndOpenedByTheirBytes() {
        Rig rig;
        OChild* child = InitChild(rig.client, QString());
        SeedRandom(4);
        child->CmEvolve();
        QVERIFY(fixture::Settled(child));
        const QByteArray name = QFile::encodeName(folder.path()) + "/caf\xe9.mtr";
        const QString path = PathFromBytes(name);
        child->Document().SetFileName(path);
        QVERIFY(child->Save());
        struct stat info {};
        QCOMPARE(::stat(name.constData(), &info), 0);  // the file has the bytes as its name
        QVERIFY(InitChild(rig.client, path) != nullptr);
        QCOMPARE(
            OProfile("Recent", folder.filePath("mutara.ini").toStdString()).ReadString("File1"),
            name.toStdString());
    }
};

QTEST_MAIN(RecentTest)
#include "recent_test.moc"

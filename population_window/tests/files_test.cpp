// The population window's files and dialogs: Save As and Save, saves that fail, the close
// query, New and Open (from the dialog and the command line), and the rename dialog.

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "app/recent_files.h"
#include "population_window/rename_dialog.h"
#include "population_window/tests/fifo_rescue.h"
#include "population_window/tests/modal_driver.h"
#include "population_window/tests/window_fixture.h"
#include "sysex/syx_file.h"
#include "testing/test_midi_device.h"

using fixture::Rig;
using fixture::Shown;

namespace {

// A new window, evolved once and with its current individual moved off (0, 0).
OChild* BredWindow(Rig& rig, std::uint16_t seed = 21) {
    OChild* child = InitChild(rig.client, QString());
    SeedRandom(seed);
    child->CmEvolve();
    QTest::qVerify(fixture::Settled(child), "fixture::Settled(child)", "", __FILE__, __LINE__);
    child->Document().population.individuals[5].Kill();
    child->CmEvolve();
    QTest::qVerify(fixture::Settled(child), "fixture::Settled(child)", "", __FILE__, __LINE__);
    child->SelectCell(1, 1);
    rig.TakeSent();
    return child;
}

// The bytes of a population file of `population` with the given header fields; `version`
// below 3 leaves out the generation and the ages, as old files do.
QByteArray HandMadeFile(const OPopulation& population, const char* magic, int major, int minor,
                        int voiceLength) {
    QByteArray bytes(magic, 4);
    bytes.append(char(major)).append(char(minor));
    auto put16 = [&bytes](unsigned value) {
        bytes.append(char(value & 0xFF)).append(char(value >> 8));
    };
    put16(unsigned(voiceLength));
    const bool withAges = major * 100 + minor >= 3;
    if (withAges) {
        put16(population.generation);
    }
    for (const OChromosome& individual : population.individuals) {
        bytes.append(individual.name, qsizetype(std::strlen(individual.name) + 1));
        put16(individual.children);
        put16(individual.flags);
        if (withAges) {
            put16(individual.age);
        }
        bytes.append(reinterpret_cast<const char*>(individual.data.data()),
                     qsizetype(individual.data.size()));
    }
    return bytes;
}

// Fixes the checksums of every voice, as sending it to the instrument does, so that a window
// that sends a voice of this population leaves its bytes as they are.
void SendAll(OPopulation& population) {
    for (OChromosome& individual : population.individuals) {
        FixVoiceChecksums(individual.data.data());
    }
}

ino_t Inode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// What the file dialog was set up with, and the answer given to it.
struct FileDialogSeen {
    QStringList filters;
    QString defaultSuffix;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
};

std::function<void(QFileDialog*)> ChooseFile(const QString& path, FileDialogSeen* seen = nullptr) {
    return [path, seen](QFileDialog* dialog) {
        if (seen != nullptr) {
            *seen = {dialog->nameFilters(), dialog->defaultSuffix(), dialog->acceptMode()};
        }
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
    };
}

// Types `text` into the field key by key: QTest's key clicks know ASCII only, so a character
// beyond it comes as a key event with its text alone, as a compose key or an input method
// sends it.
void Type(QLineEdit* edit, const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x80) {
            QTest::keyClick(edit, char(c));
        } else {
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString::fromUcs4(&c, 1),
                                Qt::NoModifier);
        }
    }
}

QStringList FilesIn(const QString& directory) {
    return QDir(directory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot |
                                     QDir::Hidden);
}

// A limit on the size of the files this process writes, for as long as it lives: a write that
// would go past it writes what fits and fails with EFBIG next, as a full disk does with ENOSPC.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    bool ok = false;

private:
    rlimit saved{};
    void (*previous)(int) = nullptr;
};

// The names of the files created in and renamed out of a folder while it is watched.
class FolderWatch {
public:
    explicit FolderWatch(const QString& folder) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd >= 0) {
            ::inotify_add_watch(fd, QFile::encodeName(folder).constData(),
                                IN_CREATE | IN_MOVED_FROM);
        }
    }
    ~FolderWatch() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    void Take(QStringList* created, QStringList* movedAway) {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const QString name = QFile::decodeName(event->len > 0 ? event->name : "");
                (event->mask & IN_CREATE ? created : movedAway)->append(name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }
    int fd;
};

// What a path stands for, as far as a save could change it: the entry itself (a link stays a
// link), what it leads to, and the bytes or entries it holds.
struct Standing {
    bool exists = false;
    ino_t inode = 0, targetInode = 0;
    mode_t mode = 0, targetMode = 0;
    uid_t owner = 0;
    QByteArray contents;
    QStringList entries;
    bool operator==(const Standing&) const = default;
};

Standing StandingOf(const QString& path) {
    Standing standing;
    struct stat entry {
    }, target{};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &entry) != 0 || ::stat(name.constData(), &target) != 0) {
        return standing;
    }
    standing = {true, entry.st_ino, target.st_ino, entry.st_mode, target.st_mode, target.st_uid, {},
                {}};
    if (S_ISREG(target.st_mode)) {
        standing.contents = fixture::ReadAll(path);
    } else if (S_ISDIR(target.st_mode)) {
        standing.entries = FilesIn(path);
    }
    return standing;
}

// Puts at `path` what a save must leave alone; false when it could not be made.
bool MakeTarget(const QString& path, const QString& kind) {
    const QByteArray name = QFile::encodeName(path);
    if (kind == QStringLiteral("read-only")) {
        // Read-only by its mode, and someone else's where the test may give it away.
        return fixture::WriteAll(path, "someone else's population") &&
               ::chmod(name.constData(), 0444) == 0 &&
               (::geteuid() != 0 || ::chown(name.constData(), 65534, 65534) == 0);
    }
    if (kind == QStringLiteral("fifo")) {
        return ::mkfifo(name.constData(), 0644) == 0;
    }
    if (kind == QStringLiteral("device")) {
        // A node of the null device of our own where we may make one, else the real one
        // through a link in the folder.
        return ::geteuid() == 0 ? ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0
                                : ::symlink("/dev/null", name.constData()) == 0;
    }
    return QDir().mkpath(path + QStringLiteral("/inside"));
}

}  // namespace

class FilesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void saveAsThenSave_data();
    void saveAsThenSave();
    void saveAsCancelled();
    void saveAsOverAnotherFileAsks_data();
    void saveAsOverAnotherFileAsks();
    void failedSaveChangesNothing_data();
    void failedSaveChangesNothing();
    void saveWithTooLittleRoomSaysWhy_data();
    void saveWithTooLittleRoomSaysWhy();
    void saveRemovesOnlyItsOwnUnfinishedSaves();
    void saveKeepsPermissionsAndLinks();
    void targetsThatAreNotReplaced_data();
    void targetsThatAreNotReplaced();
    void closeQuery_data();
    void closeQuery();
    void exitStopsAtWindowThatStays();
    void newTwice();
    void open_data();
    void open();
    void openFromDialog();
    void openFromCommandLine();
    void sameFileTwice_data();
    void sameFileTwice();
    void saveAsOntoAFileAnotherWindowHolds();
    void openWithDamagedVoices_data();
    void openWithDamagedVoices();
    void saveRefusesAVoiceThatWouldNotOpen_data();
    void saveRefusesAVoiceThatWouldNotOpen();
    void rename_data();
    void rename();
    void renameRefusesWhatHasNoForm();
    void renamedWithAnUmlautSavesAndOpens();
    void remoteControlWaitsForRenameDialog();
    void fileNameLikeMarkupShowsAsTyped();
    void longPathIsShortenedInTheBox();

private:
    QTemporaryDir dir;
};

void FilesTest::initTestCase() {
    UseTestMidiDevice();
    TestMidiDevice::Instance().Reset();
    QVERIFY(dir.isValid());
}

void FilesTest::init() {
    GeneticsSettings = GeneticsSettingsRecord{};
    for (const QString& name : FilesIn(dir.path())) {
        const QString path = dir.filePath(name);
        QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
    }
}

void FilesTest::saveAsThenSave_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");  // the file name the population goes to
    QTest::newRow("mixed case is kept") << "Brass Pads.MTR"
                                        << "Brass Pads.MTR";
    QTest::newRow("the extension is added") << "Bells"
                                            << "Bells.mtr";
}

void FilesTest::saveAsThenSave() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    Rig rig;
    OChild* child = BredWindow(rig);
    const QString path = dir.filePath(stored);
    QVERIFY(child->Document().Modified());

    ModalDriver driver;
    FileDialogSeen seen;
    driver.Expect<QFileDialog>(ChooseFile(dir.filePath(typed), &seen));
    child->DispatchCommand(Cmd::FileSaveAs);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(seen.mode, QFileDialog::AcceptSave);
    QCOMPARE(seen.filters, QStringList{QStringLiteral("Mutara Files (*.mtr)")});
    QCOMPARE(seen.defaultSuffix, QStringLiteral("mtr"));

    QCOMPARE(child->windowTitle(), path);
    QVERIFY(child->Document().HasFileName());
    QVERIFY(!child->Document().Modified());
    QCOMPARE(fixture::ReadAll(path), fixture::FileBytes(child->Document().population));
    QCOMPARE(FilesIn(dir.path()), QStringList{stored});

    // Save writes the same file without asking, through a new file renamed over the old one.
    const ino_t before = Inode(path);
    child->DispatchCommand(Cmd::Kill);
    child->DispatchCommand(Cmd::Evolve);
    QVERIFY(fixture::Settled(child));
    QVERIFY(child->Document().Modified());
    ModalDriver watcher;
    watcher.RejectUnexpected();
    child->DispatchCommand(Cmd::FileSave);
    QCOMPARE(watcher.Unexpected(), 0);
    QVERIFY(!child->Document().Modified());
    QCOMPARE(child->windowTitle(), path);
    QCOMPARE(fixture::ReadAll(path), fixture::FileBytes(child->Document().population));
    QCOMPARE(child->Document().population.generation, std::uint16_t(3));
    QVERIFY(Inode(path) != before);
    QCOMPARE(FilesIn(dir.path()), QStringList{stored});  // no temporary file stays behind
}

void FilesTest::saveAsCancelled() {
    Rig rig;
    OChild* child = BredWindow(rig);
    ModalDriver driver;
    driver.Expect<QFileDialog>(ChooseFile(QString()));
    child->DispatchCommand(Cmd::FileSave);  // Save of an untitled window is Save As
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(child->windowTitle(), QStringLiteral("Untitled"));
    QVERIFY(!child->Document().HasFileName());
    QVERIFY(child->Document().Modified());
    QVERIFY(FilesIn(dir.path()).isEmpty());
}

void FilesTest::saveAsOverAnotherFileAsks_data() {
    QTest::addColumn<bool>("replace");  // the answer to the dialog's question
    QTest::newRow("No keeps the other file") << false;
    QTest::newRow("Yes replaces it") << true;
}

void FilesTest::saveAsOverAnotherFileAsks() {
    QFETCH(bool, replace);
    Rig rig;
    const QString path = dir.filePath(QStringLiteral("Strings.mtr"));
    const QByteArray other("another population's file");
    QVERIFY(fixture::WriteAll(path, other));
    OChild* child = BredWindow(rig);

    ModalDriver driver;
    ModalDriver question;  // drives the question that opens inside the file dialog
    bool dialogStayedOpen = false;
    driver.Expect<QFileDialog>([&](QFileDialog* dialog) {
        question.Expect<QMessageBox>(
            fixture::Answer(replace ? QMessageBox::Yes : QMessageBox::No, nullptr));
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
        dialogStayedOpen = dialog->isVisible();
        if (dialogStayedOpen) {
            dialog->reject();  // the user gives up after answering No
        }
    });
    child->DispatchCommand(Cmd::FileSaveAs);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY2(question.Done(), qPrintable(question.Failures()));

    QCOMPARE(dialogStayedOpen, !replace);
    if (replace) {
        QCOMPARE(child->windowTitle(), path);
        QVERIFY(!child->Document().Modified());
        QCOMPARE(fixture::ReadAll(path), fixture::FileBytes(child->Document().population));
    } else {
        QCOMPARE(child->windowTitle(), QStringLiteral("Untitled"));
        QVERIFY(child->Document().Modified());
        QCOMPARE(fixture::ReadAll(path), other);
    }
}

void FilesTest::failedSaveChangesNothing_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("its folder is gone") << "folder gone";
    QTest::newRow("a folder stands in its place") << "folder in place";
    QTest::newRow("Save As into a folder that is gone") << "save as, folder gone";
}

void FilesTest::failedSaveChangesNothing() {
    QFETCH(QString, fault);
    Rig rig;
    const QString folder = dir.filePath(QStringLiteral("Sub"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Pads.mtr");
    OChild* child = nullptr;
    ModalDriver driver;
    Shown shown;
    QByteArray old;
    if (fault.startsWith(QStringLiteral("save as"))) {
        child = BredWindow(rig);
        driver.Expect<QFileDialog>([&](QFileDialog* dialog) {
            dialog->selectFile(path);
            QVERIFY(QDir(folder).removeRecursively());
            static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
        });
    } else {
        OChild* source = BredWindow(rig);
        old = fixture::FileBytes(source->Document().population);
        QVERIFY(fixture::WriteAll(path, old));
        child = InitChild(rig.client, path);
        QVERIFY(child != nullptr);
        child->DispatchCommand(Cmd::Kill);
        if (fault == QStringLiteral("folder gone")) {
            QVERIFY(QDir(folder).removeRecursively());
        } else {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        }
    }
    const QString title = child->windowTitle();
    const bool hadFileName = child->Document().HasFileName();
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));

    QVERIFY(!(child->Document().HasFileName() ? child->Save() : child->SaveAs()));

    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(shown.caption, QStringLiteral("Error"));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    QVERIFY2(shown.text.contains(QStringLiteral("\"%1\"").arg(path)), qPrintable(shown.text));
    QCOMPARE(child->windowTitle(), title);
    QCOMPARE(child->Document().HasFileName(), hadFileName);
    QVERIFY(child->Document().Modified());
    if (fault == QStringLiteral("folder in place")) {
        QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
    }
}

void FilesTest::saveWithTooLittleRoomSaysWhy_data() {
    QTest::addColumn<int>("room");  // bytes a file may have
    QTest::newRow("room for a part") << 3000;
    QTest::newRow("no room at all") << 0;
}

void FilesTest::saveWithTooLittleRoomSaysWhy() {
    QFETCH(int, room);
    Rig rig;
    const QString path = dir.filePath(QStringLiteral("Strings.mtr"));
    OChild* source = BredWindow(rig);
    const QByteArray old = fixture::FileBytes(source->Document().population);
    QVERIFY(fixture::WriteAll(path, old));
    OChild* child = InitChild(rig.client, path);
    QVERIFY(child != nullptr);
    child->DispatchCommand(Cmd::Kill);
    ModalDriver driver;
    Shown shown;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    bool saved = true;
    {
        FileSizeLimit limit{rlim_t(room)};
        QVERIFY(limit.ok);
        saved = child->Save();
    }
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY(!saved);
    QCOMPARE(shown.text, QStringLiteral("Cannot save \"%1\".\n%2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(EFBIG))));
    QCOMPARE(fixture::ReadAll(path), old);
    QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("Strings.mtr")});
    QVERIFY(child->Document().Modified());
}

void FilesTest::saveRemovesOnlyItsOwnUnfinishedSaves() {
    Rig rig;
    const QString path = dir.filePath(QStringLiteral("Choir.mtr"));
    OChild* source = BredWindow(rig);
    QVERIFY(fixture::WriteAll(path, fixture::FileBytes(source->Document().population)));
    // What saves of Choir.mtr cut off at their close or rename leave, and look-alikes.
    const QStringList stale = {QStringLiteral("Choir.mtr.unfinished-save-Ab12Cd"),
                               QStringLiteral("Choir.mtr.unfinished-save-zzzzzz")};
    const QStringList others = {QStringLiteral("Other.mtr.unfinished-save-Ab12Cd"),
                                QStringLiteral("Choir.mtr.unfinished-save-Ab12C"),
                                QStringLiteral("Choir.mtr.unfinished-save-Ab12Cd.txt"),
                                QStringLiteral("Choir.mtr.unfinished-save-Ab_2Cd")};
    for (const QString& name : stale + others) {
        QVERIFY(fixture::WriteAll(dir.filePath(name), "left over"));
    }
    const QString folderLike = QStringLiteral("Choir.mtr.unfinished-save-Dir123");
    QVERIFY(QDir().mkpath(dir.filePath(folderLike)));
    const QStringList before = FilesIn(dir.path());

    OChild* child = InitChild(rig.client, path);
    QVERIFY(child != nullptr);
    child->DispatchCommand(Cmd::Kill);
    // A save that fails removes nothing.
    {
        ModalDriver driver;
        driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, nullptr));
        FileSizeLimit limit(0);
        QVERIFY(limit.ok);
        QVERIFY(!child->Save());
        QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    }
    QCOMPARE(FilesIn(dir.path()), before);

    FolderWatch watch(dir.path());
    QVERIFY(watch.fd >= 0);
    QVERIFY(child->Save());
    QCOMPARE(fixture::ReadAll(path), fixture::FileBytes(child->Document().population));
    QStringList created, movedAway;
    watch.Take(&created, &movedAway);
    // The new file was written under a name that says what it is, then renamed.
    QCOMPARE(created.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^Choir\\.mtr\\.unfinished-save-[A-Za-z0-9]{6}$"))
                 .match(created.front())
                 .hasMatch(),
             qPrintable(created.front()));
    QCOMPARE(movedAway, created);
    QStringList left = others;
    left << QStringLiteral("Choir.mtr") << folderLike;
    left.sort();
    QStringList now = FilesIn(dir.path());
    now.sort();
    QCOMPARE(now, left);
}

void FilesTest::saveKeepsPermissionsAndLinks() {
    Rig rig;
    OChild* source = BredWindow(rig);
    const QString real = dir.filePath(QStringLiteral("Real.mtr"));
    const QString link = dir.filePath(QStringLiteral("Link.mtr"));
    QVERIFY(fixture::WriteAll(real, fixture::FileBytes(source->Document().population)));
    QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    QCOMPARE(::symlink("Real.mtr", QFile::encodeName(link).constData()), 0);

    OChild* child = InitChild(rig.client, link);
    QVERIFY(child != nullptr);
    child->DispatchCommand(Cmd::Kill);
    QVERIFY(child->Save());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(fixture::ReadAll(real), fixture::FileBytes(child->Document().population));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(real).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));

    // A new file gets what the umask leaves of read and write for all.
    const mode_t mask = ::umask(027);
    const QString fresh = dir.filePath(QStringLiteral("Fresh.mtr"));
    ModalDriver driver;
    driver.Expect<QFileDialog>(ChooseFile(fresh));
    const bool saved = child->SaveAs();
    ::umask(mask);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY(saved);
    QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
}

void FilesTest::targetsThatAreNotReplaced_data() {
    QTest::addColumn<QString>("kind");     // what stands at the path
    QTest::addColumn<QString>("command");  // "save", "save as", "export voice", "export bank"
    QTest::addColumn<QString>("why");      // the reason the box gives
    const QList<std::pair<QString, QString>> kinds = {
        {QStringLiteral("read-only"), QStringLiteral("It is read-only.")},
        {QStringLiteral("fifo"), QStringLiteral("It is a named pipe, not a file.")},
        {QStringLiteral("device"), QStringLiteral("It is a device or a socket, not a file.")},
        {QStringLiteral("folder"), QStringLiteral("It is a folder, not a file.")},
    };
    for (const auto& [kind, why] : kinds) {
        for (const char* command : {"save", "save as", "export voice", "export bank"}) {
            QTest::addRow("%s, %s", qPrintable(kind), command) << kind << command << why;
        }
    }
}

void FilesTest::targetsThatAreNotReplaced() {
    QFETCH(QString, kind);
    QFETCH(QString, command);
    QFETCH(QString, why);
    Rig rig;
    const QString path = dir.filePath(QStringLiteral("Target.mtr"));
    OChild* child = nullptr;
    ModalDriver driver;
    Standing before;
    QStringList filesBefore;
    if (command == QStringLiteral("save")) {
        OChild* source = BredWindow(rig);
        QVERIFY(fixture::WriteAll(path, fixture::FileBytes(source->Document().population)));
        child = InitChild(rig.client, path);
        QVERIFY(child != nullptr);
        child->DispatchCommand(Cmd::Kill);
        QVERIFY(QFile::remove(path));
        QVERIFY(MakeTarget(path, kind));
        before = StandingOf(path);
        filesBefore = FilesIn(dir.path());
    } else {
        child = BredWindow(rig);
        // Made once the name is chosen: the file dialog itself walks into a folder.
        driver.Expect<QFileDialog>([&](QFileDialog* dialog) {
            connect(dialog, &QFileDialog::fileSelected, dialog, [&] {
                QVERIFY(MakeTarget(path, kind));
                before = StandingOf(path);
                filesBefore = FilesIn(dir.path());
            });
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
        });
    }
    Shown shown;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    if (command == QStringLiteral("save")) {
        QVERIFY(!child->Save());
    } else if (command == QStringLiteral("save as")) {
        QVERIFY(!child->SaveAs());
    } else {
        child->DispatchCommand(command == QStringLiteral("export voice") ? Cmd::ExportVoice
                                                                         : Cmd::ExportBank);
    }
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));

    QCOMPARE(shown.caption, QStringLiteral("Error"));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    const QString verb = command.startsWith(QStringLiteral("export")) ? QStringLiteral("export")
                                                                      : QStringLiteral("save");
    QCOMPARE(shown.text, QStringLiteral("Cannot %1 \"%2\".\n%3").arg(verb, path, why));
    QVERIFY(before.exists);
    QVERIFY(StandingOf(path) == before);         // contents, mode, owner and inode as they were
    QCOMPARE(FilesIn(dir.path()), filesBefore);  // and no new file beside it
    QVERIFY(child->Document().Modified());
    if (command == QStringLiteral("save as")) {
        QVERIFY(!child->Document().HasFileName());
    }
}

void FilesTest::closeQuery_data() {
    QTest::addColumn<bool>("withFile");  // opened from a file, else untitled
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("answer");      // to the question; 0: no question is expected
    QTest::addColumn<QString>("saveAs");  // the path chosen in the save dialog; "" cancels it
    QTest::addColumn<bool>("saveFails");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("saved");  // the file holds the population afterwards
    // clang-format off
    QTest::newRow("unchanged")               << true  << false << 0                       << "" << false << true  << false;
    QTest::newRow("No")                      << true  << true  << int(QMessageBox::No)     << "" << false << true  << false;
    QTest::newRow("Cancel")                  << true  << true  << int(QMessageBox::Cancel) << "" << false << false << false;
    QTest::newRow("Yes saves")               << true  << true  << int(QMessageBox::Yes)    << "" << false << true  << true;
    QTest::newRow("Yes, save fails")         << true  << true  << int(QMessageBox::Yes)    << "" << true  << false << false;
    QTest::newRow("Yes, untitled, saved as") << false << true  << int(QMessageBox::Yes)    << "Kept.mtr" << false << true << true;
    QTest::newRow("Yes, untitled, cancelled")<< false << true  << int(QMessageBox::Yes)    << "" << false << false << false;
    // clang-format on
}

void FilesTest::closeQuery() {
    QFETCH(bool, withFile);
    QFETCH(bool, changed);
    QFETCH(int, answer);
    QFETCH(QString, saveAs);
    QFETCH(bool, saveFails);
    QFETCH(bool, closes);
    QFETCH(bool, saved);
    Rig rig;
    const QString path = dir.filePath(saveAs.isEmpty() ? QStringLiteral("Choir.mtr") : saveAs);
    QByteArray old;
    OChild* child = nullptr;
    if (withFile) {
        OPopulation bred;
        SeedRandom(3);
        bred.Evolve();
        old = fixture::FileBytes(bred);
        QVERIFY(fixture::WriteAll(path, old));
        child = InitChild(rig.client, path);
    } else {
        child = InitChild(rig.client, QString());
    }
    QVERIFY(child != nullptr);
    if (changed) {
        child->DispatchCommand(Cmd::Kill);
    }
    if (saveFails) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));  // a folder where the file was: it cannot be replaced
    }
    const QString title = child->windowTitle();
    const QByteArray population = fixture::FileBytes(child->Document().population);

    ModalDriver driver;
    Shown question;
    if (answer != 0) {
        driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::StandardButton(answer), &question));
        if (answer == QMessageBox::Yes && !withFile) {
            driver.Expect<QFileDialog>(ChooseFile(saveAs.isEmpty() ? QString() : path));
        }
        if (saveFails) {
            driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, nullptr));
        }
    } else {
        driver.RejectUnexpected();
    }
    QPointer<OChild> watched = child;
    QCOMPARE(child->close(), closes);  // the window's close box
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(driver.Unexpected(), 0);

    if (answer != 0) {
        QCOMPARE(question.caption, QStringLiteral("Population has changed."));
        QCOMPARE(question.text, QStringLiteral("Do you want to save \"%1\"?").arg(title));
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    }
    QCOMPARE(watched.isNull(), closes);
    QCOMPARE(rig.client.subWindowList().size(), closes ? 0 : 1);
    if (!closes) {
        QVERIFY(watched->Document().Modified());
        QCOMPARE(watched->windowTitle(), title);
    }
    if (saved) {
        QCOMPARE(fixture::ReadAll(path), population);
    } else if (withFile && !saveFails) {
        QCOMPARE(fixture::ReadAll(path), old);
    } else if (!withFile) {
        QVERIFY(!QFile::exists(path));
    }
}

void FilesTest::exitStopsAtWindowThatStays() {
    Rig rig;
    OChild* unchanged = InitChild(rig.client, QString());
    OChild* changed = InitChild(rig.client, QString());
    changed->DispatchCommand(Cmd::Evolve);
    QVERIFY(fixture::Settled(changed));
    QVERIFY(!unchanged->Document().Modified());
    ModalDriver driver;
    Shown question;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Cancel, &question));
    QVERIFY(!rig.client.CanCloseChildren());
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    // The second window without a file: the question names it so.
    QCOMPARE(question.text, QStringLiteral("Do you want to save \"Untitled 2\"?"));
    QCOMPARE(rig.client.subWindowList().size(), 2);
    QVERIFY(changed->Document().Modified());

    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::No, nullptr));
    QVERIFY(rig.client.CanCloseChildren());
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
}

void FilesTest::newTwice() {
    Rig rig;
    OChild* first = InitChild(rig.client, QString());
    OChild* second = InitChild(rig.client, QString());
    QVERIFY(first != nullptr && second != nullptr && first != second);
    QCOMPARE(rig.client.subWindowList().size(), 2);
    QCOMPARE(first->windowTitle(), QStringLiteral("Untitled"));
    QCOMPARE(second->windowTitle(), QStringLiteral("Untitled 2"));  // told apart in the menu
    second->DispatchCommand(Cmd::Evolve);
    QVERIFY(fixture::Settled(second));
    QCOMPARE(second->Document().population.generation, std::uint16_t(1));
    QCOMPARE(first->Document().population.generation, std::uint16_t(0));
    QVERIFY(first->Document().population.individuals[0].IsDead());

    // The first closed, the next new window takes its free number.
    first->Document().SetModified(false);
    QVERIFY(first->close());
    QTRY_COMPARE(rig.client.subWindowList().size(), 1);
    OChild* third = InitChild(rig.client, QString());
    QVERIFY(third != nullptr);
    QCOMPARE(third->windowTitle(), QStringLiteral("Untitled"));
}

void FilesTest::open_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");  // part of the error message; "" when the file opens
    // clang-format off
    QTest::newRow("version 0.3")             << "v3"        << "";
    QTest::newRow("version 0.2, no ages")    << "v2"        << "";
    QTest::newRow("magic MTRB")              << "MTRB"      << "";
    QTest::newRow("wrong magic")             << "magic"     << "not a Mutara population file";
    QTest::newRow("voice length 207")        << "length"    << "207 bytes";
    QTest::newRow("truncated")               << "truncated" << "truncated";
    QTest::newRow("empty file")              << "empty"     << "not a Mutara population file";
    QTest::newRow("no such file")            << "missing"   << "No such file";
    QTest::newRow("a folder")                << "folder"    << "folder";
    QTest::newRow("a named pipe")            << "fifo"      << "named pipe, not a file";
    // clang-format on
}

void FilesTest::open() {
    QFETCH(QString, kind);
    QFETCH(QString, why);
    Rig rig;
    OPopulation bred;
    SeedRandom(5);
    bred.Evolve();
    bred.individuals[3].Kill();
    bred.individuals[9].Kill();
    bred.Evolve();
    bred.individuals[7].Kill();  // killed: comes back dead
    bred.individuals[0].SetName("Opening Voice 1234567890");
    SendAll(bred);
    const QString path = dir.filePath(QStringLiteral("Old Pads.MTR"));
    QByteArray bytes;
    if (kind == QStringLiteral("v3")) {
        bytes = fixture::FileBytes(bred);
    } else if (kind == QStringLiteral("v2")) {
        bytes = HandMadeFile(bred, "MTRA", 0, 2, 208);
    } else if (kind == QStringLiteral("MTRB")) {
        bytes = HandMadeFile(bred, "MTRB", 0, 3, 208);
    } else if (kind == QStringLiteral("magic")) {
        bytes = HandMadeFile(bred, "MTRX", 0, 3, 208);
    } else if (kind == QStringLiteral("length")) {
        bytes = HandMadeFile(bred, "MTRA", 0, 3, 207);
    } else if (kind == QStringLiteral("truncated")) {
        bytes = fixture::FileBytes(bred).left(3000);
    }
    if (kind == QStringLiteral("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QStringLiteral("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind != QStringLiteral("missing")) {
        QVERIFY(fixture::WriteAll(path, bytes));
    }

    ModalDriver driver;
    Shown shown;
    if (!why.isEmpty()) {
        driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    }
    FifoRescue rescue(path);
    OChild* child = InitChild(rig.client, path);
    QVERIFY2(!rescue.Stop(), "the open blocked");
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));

    if (!why.isEmpty()) {
        QVERIFY(child == nullptr);
        QVERIFY(rig.client.subWindowList().isEmpty());
        QCOMPARE(shown.caption, QStringLiteral("Error"));
        QCOMPARE(shown.icon, QMessageBox::Warning);
        QVERIFY2(shown.text.contains(QStringLiteral("\"%1\"").arg(path)), qPrintable(shown.text));
        QVERIFY2(shown.text.contains(why, Qt::CaseInsensitive), qPrintable(shown.text));
        QVERIFY(rig.TakeSent().empty());
        if (!bytes.isEmpty()) {
            QCOMPARE(fixture::ReadAll(path), bytes);  // the file is left as it was
        }
        return;
    }
    QVERIFY(child != nullptr);
    QCOMPARE(child->windowTitle(), path);
    QVERIFY(child->Document().HasFileName());
    QVERIFY(!child->Document().Modified());
    QCOMPARE(int(child->Document().column), 0);
    QCOMPARE(int(child->Document().row), 0);
    const bool withAges = kind != QStringLiteral("v2");
    QCOMPARE(child->Document().population.generation,
             withAges ? bred.generation : std::uint16_t(0));
    QCOMPARE(rig.bar.GenerationText(),
             QStringLiteral("Gen: %1").arg(child->Document().population.generation));
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        const OChromosome& got = child->Document().population.individuals[i];
        const OChromosome& want = bred.individuals[i];
        QCOMPARE(QByteArray(got.name), QByteArray(want.name));
        QCOMPARE(got.children, want.children);
        QCOMPARE(got.age, withAges ? want.age : std::uint16_t(0));
        QCOMPARE(got.flags, std::uint16_t(want.flags & OChromosome::FlagDead));
        QCOMPARE(got.data, want.data);
    }
    // A window made and activated at once sends individual 0 once, not twice.
    const fixture::Messages sent = rig.TakeSent();
    const QString error =
        fixture::VoiceMessages(sent, child->Document().population.individuals[0].data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void FilesTest::openFromDialog() {
    Rig rig;
    OPopulation bred;
    SeedRandom(8);
    bred.Evolve();
    SendAll(bred);
    const QString path = dir.filePath(QStringLiteral("CamelCase Voices.MTR"));
    QVERIFY(fixture::WriteAll(path, fixture::FileBytes(bred)));

    // Cancelled: no window.
    ModalDriver driver;
    FileDialogSeen seen;
    driver.Expect<QFileDialog>(ChooseFile(QString(), &seen));
    CmFileOpen(rig.client);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY(rig.client.subWindowList().isEmpty());
    QCOMPARE(seen.mode, QFileDialog::AcceptOpen);
    QCOMPARE(seen.filters, QStringList{QStringLiteral("Mutara Files (*.mtr)")});

    // Chosen, through the client's command: a window titled with the path exactly as chosen.
    rig.client.SetPopulationWindowHooks(PopulationWindowHooks());
    driver.Expect<QFileDialog>(ChooseFile(path));
    rig.client.DispatchCommand(Cmd::FileOpen);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(rig.client.subWindowList().size(), 1);
    auto* child = static_cast<OChild*>(rig.client.subWindowList().constFirst());
    QCOMPARE(child->windowTitle(), path);
    QCOMPARE(fixture::FileBytes(child->Document().population), fixture::FileBytes(bred));

    // New through the hooks.
    rig.client.DispatchCommand(Cmd::FileNew);
    QCOMPARE(rig.client.subWindowList().size(), 2);
    QCOMPARE(rig.client.subWindowList().constLast()->windowTitle(), QStringLiteral("Untitled"));
}

void FilesTest::openFromCommandLine() {
    Rig rig;
    rig.client.SetPopulationWindowHooks(PopulationWindowHooks());
    OPopulation bred;
    SeedRandom(9);
    bred.Evolve();
    SendAll(bred);
    const QString good = dir.filePath(QStringLiteral("First.mtr"));
    const QString bad = dir.filePath(QStringLiteral("Second.mtr"));
    QVERIFY(fixture::WriteAll(good, fixture::FileBytes(bred)));
    QVERIFY(fixture::WriteAll(bad, QByteArray("MTRA")));
    ModalDriver driver;
    Shown shown;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    for (const QString& path : {good, bad}) {
        rig.client.OpenPath(path);
    }
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY(shown.text.contains(bad));
    QCOMPARE(rig.client.subWindowList().size(), 1);
    QCOMPARE(rig.client.subWindowList().constFirst()->windowTitle(), good);
}

// Save As onto the file of another open window would give two windows of one file, each save
// overwriting the other's: it is refused, and the file and both windows stay as they were.
void FilesTest::saveAsOntoAFileAnotherWindowHolds() {
    Rig rig;
    rig.client.SetPopulationWindowHooks(PopulationWindowHooks());
    OPopulation bred;
    SeedRandom(12);
    bred.Evolve();
    SendAll(bred);
    const QString path = dir.filePath(QStringLiteral("Held.mtr"));
    QVERIFY(fixture::WriteAll(path, fixture::FileBytes(bred)));
    const QString link = dir.filePath(QStringLiteral("HeldLink.mtr"));
    QVERIFY(QFile::link(path, link));
    OChild* holder = InitChild(rig.client, path);
    QVERIFY(holder != nullptr);
    OChild* other = InitChild(rig.client, QString());
    QVERIFY(other != nullptr && other != holder);
    other->DispatchCommand(Cmd::Evolve);
    const QByteArray before = fixture::ReadAll(path);

    for (const QString& chosen : {path, link}) {
        ModalDriver driver;
        ModalDriver question;  // the file dialog's own "replace?", answered Yes
        fixture::Shown shown;
        driver.Expect<QFileDialog>([&](QFileDialog* dialog) {
            question.Expect<QMessageBox>(fixture::Answer(QMessageBox::Yes, nullptr));
            dialog->selectFile(chosen);
            static_cast<QDialog*>(dialog)->accept();
        });
        driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
        QVERIFY(!other->SaveAs());
        QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
        QVERIFY2(question.Done(), qPrintable(question.Failures()));
        QVERIFY2(shown.text.contains(QString::fromLatin1(OChild::OpenElsewhereText)),
                 qPrintable(shown.text));
        QCOMPARE(fixture::ReadAll(path), before);
        QVERIFY(!other->Document().HasFileName());
        QCOMPARE(rig.client.subWindowList().size(), 2);
    }
}

void FilesTest::sameFileTwice_data() {
    QTest::addColumn<QString>("asked");  // the path opened the second time, in the folder
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<bool>("sameFile");
    QTest::newRow("the same path") << "Twice.mtr" << false << true;
    QTest::newRow("relative") << "./Twice.mtr" << false << true;
    QTest::newRow("through a folder and back") << "sub/../Twice.mtr" << false << true;
    QTest::newRow("through a symbolic link") << "Link.mtr" << false << true;
    QTest::newRow("minimized") << "Twice.mtr" << true << true;
    QTest::newRow("the same name in another folder") << "sub/Twice.mtr" << false << false;
}

// A file that a window holds already is not opened a second time, whatever the path names it:
// its window, changes and all, comes forward. A file of the same name elsewhere opens.
void FilesTest::sameFileTwice() {
    QFETCH(QString, asked);
    QFETCH(bool, minimized);
    QFETCH(bool, sameFile);
    Rig rig;
    rig.client.SetPopulationWindowHooks(PopulationWindowHooks());
    OPopulation bred;
    SeedRandom(10);
    bred.Evolve();
    SendAll(bred);
    const QString path = dir.filePath(QStringLiteral("Twice.mtr"));
    QVERIFY(fixture::WriteAll(path, fixture::FileBytes(bred)));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(
        fixture::WriteAll(dir.filePath(QStringLiteral("sub/Twice.mtr")), fixture::FileBytes(bred)));
    QVERIFY(QFile::link(path, dir.filePath(QStringLiteral("Link.mtr"))));
    const QString current = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));

    OChild* first = InitChild(rig.client, path);
    QVERIFY(first != nullptr);
    first->DispatchCommand(Cmd::Kill);
    QVERIFY(first->Document().Modified());
    if (minimized) {
        first->showMinimized();
    }
    OChild* other = InitChild(rig.client, QString());
    QVERIFY(other != nullptr);
    QCOMPARE(first->isMinimized(), minimized);
    QCOMPARE(rig.client.ActiveChild(), static_cast<OChildWindow*>(other));

    // The command line, Recent and a dropped file come through the hook, the Open dialog's
    // choice straight to InitChild.
    rig.client.OpenPath(asked);
    OChild* again = InitChild(rig.client, asked);
    QVERIFY(QDir::setCurrent(current));
    if (!sameFile) {
        QCOMPARE(rig.client.subWindowList().size(), 3);
        QVERIFY(again != first && again != nullptr);
        return;
    }
    QCOMPARE(rig.client.subWindowList().size(), 2);
    QCOMPARE(again, first);
    QCOMPARE(rig.client.ActiveChild(), static_cast<OChildWindow*>(first));
    QVERIFY(!first->isMinimized());
    QVERIFY(first->Document().Modified());  // not read again: the change is still there
    QCOMPARE(RecentFiles::Read().value(0), path);
}

// A bred population with damaged voices in the given places (a comma-separated list of 0-31),
// as a file holds them: 8 is "Gläss" with the 0xE4 in its name field that the rename of old
// wrote, any other has four 0xFF inside message 4 and is named "Bad Bytes", but 7 (killed in
// the file) has no name. Every voice's checksums are correct, as after a send.
OPopulation WithDamagedVoices(const QString& places, std::vector<std::size_t>* damaged) {
    OPopulation population;
    SeedRandom(5);
    population.Evolve();
    population.individuals[3].Kill();
    population.individuals[9].Kill();
    population.Evolve();
    population.individuals[7].Kill();  // killed: comes back dead
    population.individuals[0].SetName("Opening Voice 1234567890");
    SendAll(population);
    for (const QString& place : places.split(QLatin1Char(','))) {
        const std::size_t i = place.toUInt();
        damaged->push_back(i);
        OChromosome& individual = population.individuals[i];
        if (i == 8) {
            std::strcpy(individual.name, "Gl\xE4ss");
            std::memcpy(individual.data.data() + 190, "Gl\xE4ss     ", 10);
        } else {
            individual.SetName(i == 7 ? "" : "Bad Bytes");
            FixVoiceChecksums(individual.data.data());
            for (std::size_t at = 150; at < 154; ++at) {
                individual.data[at] = 0xFF;
            }
        }
    }
    return population;
}

bool Contains(const std::vector<std::size_t>& list, std::size_t i) {
    return std::find(list.begin(), list.end(), i) != list.end();
}

void FilesTest::openWithDamagedVoices_data() {
    QTest::addColumn<QString>("places");   // the damaged individuals, 0-31
    QTest::addColumn<QString>("text");     // the message, %1 the file's path
    QTest::addColumn<QString>("details");  // each voice's fault
    QTest::newRow("one: a name with \xC3\xA4, as the old rename wrote it")
        << "8"
        << QString::fromUtf8("1 voice in \"%1\" is damaged and was not opened: 9 \"Gl\xC3\xA4ss\".")
        << QString::fromUtf8(
               "9 \"Gl\xC3\xA4ss\": message 4, byte 85: 0xE4 is not a data byte (below 0x80).");
    QTest::newRow("three, one of them killed in the file and without a name")
        << "5,7,8"
        << QString::fromUtf8("3 voices in \"%1\" are damaged and were not opened: 6 \"Bad Bytes\", "
                             "8, 9 \"Gl\xC3\xA4ss\".")
        << QString::fromUtf8(
               "6 \"Bad Bytes\": message 4, byte 43: 0xFF is not a data byte (below 0x80).\n"
               "8: message 4, byte 43: 0xFF is not a data byte (below 0x80).\n"
               "9 \"Gl\xC3\xA4ss\": message 4, byte 85: 0xE4 is not a data byte (below 0x80).");
}

// A file with damaged voices opens: the other voices as the file holds them, the damaged ones
// dead, never sent, kept byte for byte, and written back unchanged by a save; one message names
// them. Evolve replaces them, and an undo brings them back as they were.
void FilesTest::openWithDamagedVoices() {
    QFETCH(QString, places);
    QFETCH(QString, text);
    QFETCH(QString, details);
    Rig rig;
    std::vector<std::size_t> damaged;
    const OPopulation saved = WithDamagedVoices(places, &damaged);
    const QString path = dir.filePath(QStringLiteral("Old Pads.mtr"));
    const QByteArray original = fixture::FileBytes(saved);
    QVERIFY(fixture::WriteAll(path, original));

    ModalDriver driver;
    Shown shown;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    OChild* child = InitChild(rig.client, path);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY(child != nullptr);
    QCOMPARE(rig.client.subWindowList().size(), 1);
    QCOMPARE(child->windowTitle(), path);
    QVERIFY(!child->Document().Modified());
    QCOMPARE(shown.caption, QStringLiteral("Damaged voices"));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    QCOMPARE(shown.text, text.arg(path));
    QVERIFY(shown.AsTyped());
    QCOMPARE(shown.informative,
             damaged.size() == 1
                 ? QStringLiteral("Its cell stays empty and it is never sent. Save writes it back "
                                  "unchanged, until Evolve, Import or Receive replaces it.")
                 : QStringLiteral("Their cells stay empty and they are never sent. Save writes "
                                  "them back unchanged, until Evolve, Import or Receive replaces "
                                  "them."));
    QCOMPARE(shown.detailed, details);

    // The other voices byte for byte as saved; the damaged ones too, in dead individuals.
    const OPopulation& population = child->Document().population;
    QCOMPARE(population.generation, saved.generation);
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        const OChromosome& got = population.individuals[i];
        const OChromosome& want = saved.individuals[i];
        QCOMPARE(QByteArray(got.name), QByteArray(want.name));
        QCOMPARE(got.children, want.children);
        QCOMPARE(got.age, want.age);
        QCOMPARE(got.data, want.data);
        QCOMPARE(got.flags, Contains(damaged, i)
                                ? OChromosome::FlagDead
                                : std::uint16_t(want.flags & OChromosome::FlagDead));
    }

    // Walking the grid sends the others, never a damaged one, and changes nothing.
    child->CmHome();
    for (std::size_t i = 1; i < OPopulation::Size; ++i) {
        rig.TakeSent();
        child->CmNext();
        const fixture::Messages sent = rig.TakeSent();
        if (Contains(damaged, i) || population.individuals[i].IsDead()) {
            QVERIFY2(sent.empty(), qPrintable(QString::number(i)));
        } else {
            const QString error = fixture::VoiceMessages(sent, population.individuals[i].data);
            QVERIFY2(error.isEmpty(), qPrintable(QString::number(i) + ": " + error));
        }
    }
    QVERIFY(!child->Document().Modified());

    // Send bank and Export bank put an empty slot in a damaged voice's place.
    std::vector<const std::uint8_t*> blocks;
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        blocks.push_back(Contains(damaged, i) ? nullptr : population.individuals[i].data.data());
    }
    QVERIFY(child->BankDump() == BankDumpOf(blocks));

    // A damaged voice cannot be renamed, nor exported: its bytes stay.
    const std::size_t first = damaged.back();  // 8, "Gläss"
    child->SelectCell(int(first % 4), int(first / 4));
    Shown rename, exported;
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &rename));
    child->DispatchCommand(Cmd::Rename);
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &exported));
    child->DispatchCommand(Cmd::ExportVoice);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    const QString fault = QString::fromUtf8("Individual 9 of 32, \"Gl\xC3\xA4ss\", has a damaged "
                                            "voice: message 4, byte 85: 0xE4 is not a data "
                                            "byte (below 0x80).");
    QCOMPARE(rename.caption, QStringLiteral("Error"));
    QCOMPARE(rename.text, QString::fromUtf8("Cannot rename \"Gl\xC3\xA4ss\"."));
    QCOMPARE(rename.informative, fault);
    QCOMPARE(exported.text, QString::fromUtf8("Cannot export \"Gl\xC3\xA4ss\"."));
    QCOMPARE(exported.informative, fault);
    QCOMPARE(child->Current().data, saved.individuals[first].data);
    QVERIFY(!child->Document().Modified());
    QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("Old Pads.mtr")});

    // A save writes the damaged voices back unchanged: the file is the one saved, but that every
    // dead individual is written dead (1), a damaged one that was alive in it too.
    OPopulation expected = saved;
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        if (Contains(damaged, i) || expected.individuals[i].IsDead()) {
            expected.individuals[i].flags = OChromosome::FlagDead;
        }
    }
    child->Document().SetModified(true);
    QVERIFY(child->Save());
    const QByteArray written = fixture::ReadAll(path);
    QCOMPARE(written, fixture::FileBytes(expected));
    QCOMPARE(written.size(), original.size());
    for (const std::size_t i : damaged) {
        const QByteArray block(reinterpret_cast<const char*>(saved.individuals[i].data.data()),
                               208);
        QCOMPARE(written.count(block), original.count(block));
    }

    // Evolve replaces them; undone, they are back as they were, and a save writes them again.
    child->DispatchCommand(Cmd::Evolve);
    QVERIFY(fixture::Settled(child));
    for (const std::size_t i : damaged) {
        const OChromosome& replaced = population.individuals[i];
        QVERIFY(!replaced.IsDead());
        QVERIFY(CheckVoiceBlock(replaced.data.data(), replaced.data.size()).Ok());
    }
    child->DispatchCommand(Cmd::Undo);
    QVERIFY(!child->Document().Modified());
    child->Document().SetModified(true);
    QVERIFY(child->Save());
    QCOMPARE(fixture::ReadAll(path), written);

    // Saved after the evolve, the file opens without a word (a copy of it: the file itself is
    // open already, and would only bring its window forward).
    child->DispatchCommand(Cmd::Redo);
    QVERIFY(child->Save());
    const QString copy = path + "-again.mtr";
    QVERIFY(QFile::copy(path, copy));
    driver.RejectUnexpected();
    OChild* again = InitChild(rig.client, copy);
    QVERIFY(again != nullptr);
    QCOMPARE(driver.Unexpected(), 0);
    QVERIFY(again->Document().DamagedOnLoad().empty());
}

void FilesTest::saveRefusesAVoiceThatWouldNotOpen_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a living voice damaged, no file yet") << "living";
    QTest::newRow("a voice damaged that the file held whole") << "another";
    QTest::newRow("a damaged voice of the file, changed") << "changed";
}

// Save never writes a voice that an Open would not give back as it was: a damaged voice goes
// into the file only as the file it came from held it.
void FilesTest::saveRefusesAVoiceThatWouldNotOpen() {
    QFETCH(QString, kind);
    Rig rig;
    const QString path = dir.filePath(QStringLiteral("Refused.mtr"));
    OChild* child = nullptr;
    QByteArray before;
    std::size_t bad = 5;
    ModalDriver driver;
    if (kind == QStringLiteral("living")) {
        child = BredWindow(rig);  // current individual 5
        // What the rename of old stored for "Gläss".
        std::strcpy(child->Current().name, "Gl\xE4ss");
        std::memcpy(child->Current().data.data() + 190, "Gl\xE4ss     ", 10);
    } else {
        std::vector<std::size_t> damaged;
        before = fixture::FileBytes(WithDamagedVoices(QStringLiteral("8"), &damaged));
        QVERIFY(fixture::WriteAll(path, before));
        driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, nullptr));
        child = InitChild(rig.client, path);
        QVERIFY(child != nullptr);
        OPopulation& population = child->Document().population;
        if (kind == QStringLiteral("another")) {
            std::strcpy(population.individuals[5].name, "Gl\xE4ss");
            std::memcpy(population.individuals[5].data.data() + 190, "Gl\xE4ss     ", 10);
        } else {
            bad = 8;
            population.individuals[8].data[20] = 0x80;
        }
    }
    child->Document().SetModified(true);

    Shown shown;
    if (kind == QStringLiteral("living")) {
        driver.Expect<QFileDialog>(ChooseFile(path));  // Save is Save As without a file
    }
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &shown));
    child->DispatchCommand(Cmd::FileSave);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(shown.caption, QStringLiteral("Error"));
    const QString fault =
        bad == 5 ? QString::fromUtf8("Individual 6 of 32, \"Gl\xC3\xA4ss\", has a damaged voice: "
                                     "message 4, byte 85: 0xE4 is not a data byte (below 0x80).")
                 : QString::fromUtf8("Individual 9 of 32, \"Gl\xC3\xA4ss\", has a damaged voice: "
                                     "message 1, byte 20: 0x80 is not a data byte (below 0x80).");
    QCOMPARE(shown.text, QStringLiteral("Cannot save \"%1\".\n%2").arg(path, fault));
    QVERIFY(child->Document().Modified());
    if (kind == QStringLiteral("living")) {
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(child->windowTitle(), QStringLiteral("Untitled"));
    } else {
        QCOMPARE(fixture::ReadAll(path), before);
    }
    QCOMPARE(FilesIn(dir.path()),
             kind == QStringLiteral("living") ? QStringList() : QStringList{path.section('/', -1)});
}

void FilesTest::rename_data() {
    QTest::addColumn<QString>("typed");  // replaces the field's text
    QTest::addColumn<QString>("how");    // "ok", "cancel", "escape"
    QTest::addColumn<QString>("name");   // the individual's name afterwards
    QTest::addColumn<QString>("field");  // the voice's name field afterwards
    // clang-format off
    QTest::newRow("new name")         << "Warm Bell"        << "ok"     << "Warm Bell"  << "Warm Bell ";
    QTest::newRow("unchanged")        << "ORIGINAL"         << "ok"     << "ORIGINAL"   << "ORIGINAL  ";
    QTest::newRow("emptied")          << ""                 << "ok"     << ""           << "          ";
    QTest::newRow("25 characters")    << "Glassy Electric Piano 1-2" << "ok" << "Glassy Electric Piano 1-2" << "Glassy Ele";
    QTest::newRow("typing stops at 30") << "abcdefghijklmnopqrstuvwxyz0123456789" << "ok"
                                      << "abcdefghijklmnopqrstuvwxyz0123" << "abcdefghij";
    QTest::newRow("an umlaut")        << "Gl\u00E4ss"       << "ok"     << "Glass"      << "Glass     ";
    QTest::newRow("sharp s")          << "Stra\u00DFe"      << "ok"     << "Strasse"    << "Strasse   ";
    QTest::newRow("accents")          << "Cr\u00E8me Br\u00FBl\u00E9e" << "ok" << "Creme Brulee" << "Creme Brul";
    QTest::newRow("ligature, full-width letters") << "\uFB01ne \uFF30\uFF41\uFF44" << "ok" << "fine Pad" << "fine Pad  ";
    QTest::newRow("decomposed by Qt") << "Ph\u1EDF \u01C4"  << "ok"     << "Pho DZ"     << "Pho DZ    ";
    QTest::newRow("typographic quotes, dash") << "\u201CPad\u201D \u2013 2" << "ok" << "\"Pad\" - 2" << "\"Pad\" - 2 ";
    QTest::newRow("30 typed, 31 converted, cut at 30") << "aaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u00DF" << "ok"
                                      << "aaaaaaaaaaaaaaaaaaaaaaaaaaaaas" << "aaaaaaaaaa";
    QTest::newRow("Cancel")           << "Never"            << "cancel" << "ORIGINAL"   << "ORIGINAL  ";
    QTest::newRow("Escape")           << "Never"            << "escape" << "ORIGINAL"   << "ORIGINAL  ";
    // clang-format on
}

void FilesTest::rename() {
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(QString, name);
    QFETCH(QString, field);
    Rig rig;
    OChild* child = BredWindow(rig);
    child->Current().SetName("ORIGINAL");
    child->Document().SetModified(false);
    rig.TakeSent();

    ModalDriver driver;
    QString opened;
    driver.Expect<ORenameDialog>([&](ORenameDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("101"));
        QVERIFY(edit != nullptr);
        opened = edit->text();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Rename"));
        edit->clear();
        Type(edit, typed);  // as typed, so the field's limit applies
        if (how == QStringLiteral("ok")) {
            dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
        } else if (how == QStringLiteral("cancel")) {
            dialog->findChild<QPushButton*>(QStringLiteral("2"))->click();
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
    child->DispatchCommand(Cmd::Rename);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(opened, QStringLiteral("ORIGINAL"));

    QCOMPARE(QString::fromLatin1(child->Current().name), name);
    QCOMPARE(QString::fromLatin1(GetVoiceName(child->Current().data.data()), 10), field);
    const fixture::Messages sent = rig.TakeSent();
    if (how != QStringLiteral("ok")) {
        QVERIFY(!child->Document().Modified());
        QVERIFY(sent.empty());
        return;
    }
    QVERIFY(child->Document().Modified());
    // The voice goes out with its new name, and the cell shows it.
    const QString error = fixture::VoiceMessages(sent, child->Current().data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!child->GridView()->Stale());
}

// A character that has no printable form is refused in the dialog, which stays open and says
// which; nothing is stored until the name can be held.
void FilesTest::renameRefusesWhatHasNoForm() {
    Rig rig;
    OChild* child = BredWindow(rig);
    child->Current().SetName("ORIGINAL");
    child->Document().SetModified(false);
    rig.TakeSent();

    ModalDriver driver;
    bool stayedOpen = false, hiddenAtFirst = false;
    QString message, nameMeanwhile;
    int heightBefore = 0, heightAfter = 0;
    driver.Expect<ORenameDialog>([&](ORenameDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("101"));
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("102"));
        QVERIFY(edit != nullptr && label != nullptr);
        hiddenAtFirst = label->isHidden();
        heightBefore = dialog->height();
        edit->clear();
        Type(edit,
             QString::fromUtf8("B\xC3\xA4ll \xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC \xE6\x97\xA5"));
        dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
        stayedOpen = dialog->isVisible() && dialog->result() != QDialog::Accepted;
        message = label->isVisible() ? label->text() : QString();
        heightAfter = dialog->height();
        nameMeanwhile = QString::fromLatin1(child->Current().name);
        edit->setText(QString::fromUtf8("B\xC3\xA4ll 2"));  // mended: then OK takes it
        dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    child->DispatchCommand(Cmd::Rename);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY(hiddenAtFirst);
    QVERIFY(stayedOpen);
    QCOMPARE(message,
             QString::fromUtf8("A voice name cannot hold \"\xE6\x97\xA5\", \"\xE6\x9C\xAC\", "
                               "\"\xE2\x82\xAC\". It holds letters (\xC3\xA4 becomes a, \xC3\x9F "
                               "becomes ss), digits, spaces and ASCII signs."));
    QVERIFY2(heightAfter > heightBefore, "the dialog grows to show the message");
    QCOMPARE(nameMeanwhile, QStringLiteral("ORIGINAL"));
    QCOMPARE(QByteArray(child->Current().name), QByteArray("Ball 2"));
    QCOMPARE(QByteArray(GetVoiceName(child->Current().data.data())), QByteArray("Ball 2    "));
    QVERIFY(child->Document().Modified());
    const QString error = fixture::VoiceMessages(rig.TakeSent(), child->Current().data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(rig.bar.currentMessage().isEmpty());
}

// The user's case: a name with ä, saved and opened again, is the plain letter, and the file
// opens whole, without a word.
void FilesTest::renamedWithAnUmlautSavesAndOpens() {
    Rig rig;
    OChild* child = BredWindow(rig);
    ModalDriver driver;
    driver.Expect<ORenameDialog>([](ORenameDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("101"));
        edit->clear();
        Type(edit, QString::fromUtf8("Gl\xC3\xA4ss"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    child->DispatchCommand(Cmd::Rename);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(QByteArray(child->Current().name), QByteArray("Glass"));
    QVERIFY2(!rig.bar.currentMessage().contains(QStringLiteral("damaged")),
             qPrintable(rig.bar.currentMessage()));
    const fixture::Messages sent = rig.TakeSent();
    const QString error = fixture::VoiceMessages(sent, child->Current().data);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QString path = dir.filePath(QStringLiteral("Glass.mtr"));
    driver.Expect<QFileDialog>(ChooseFile(path));
    child->DispatchCommand(Cmd::FileSave);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(fixture::ReadAll(path), fixture::FileBytes(child->Document().population));

    driver.RejectUnexpected();
    OChild* opened = InitChild(rig.client, path);
    QVERIFY(opened != nullptr);
    QCOMPARE(driver.Unexpected(), 0);
    QVERIFY(opened->Document().DamagedOnLoad().empty());
    QCOMPARE(QByteArray(opened->Document().population.individuals[5].name), QByteArray("Glass"));
    QVERIFY(!opened->Document().population.individuals[5].IsDead());
    QCOMPARE(fixture::FileBytes(opened->Document().population),
             fixture::FileBytes(child->Document().population));
}

// A remote-control key pressed while the rename dialog is open is carried out after it has
// closed: the new name goes to the individual the dialog was opened for.
void FilesTest::remoteControlWaitsForRenameDialog() {
    Rig rig;
    OChild* child = BredWindow(rig);
    rig.TakeSent();

    ModalDriver driver;
    int columnWhileOpen = -1;
    driver.Expect<ORenameDialog>([&](ORenameDialog* dialog) {
        rig.client.EvRemoteControl(Cmd::Next);
        QCoreApplication::processEvents();  // the dialog's own event loop runs on meanwhile
        columnWhileOpen = child->Document().column;
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("101"));
        edit->setText(QStringLiteral("Renamed"));
        dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    child->DispatchCommand(Cmd::Rename);
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QCOMPARE(columnWhileOpen, 1);
    QCOMPARE(QByteArray(child->Document().population.individuals[5].name), QByteArray("Renamed"));
    QVERIFY(QByteArray(child->Document().population.individuals[6].name) != QByteArray("Renamed"));

    // Then the key's command: the renamed voice went out first, then the next one.
    QCoreApplication::processEvents();
    QCOMPARE(int(child->Document().column), 2);
    QCOMPARE(int(child->Document().row), 1);
    const fixture::Messages sent = rig.TakeSent();
    QCOMPARE(sent.size(), std::size_t(8));
    QString error = fixture::VoiceMessages({sent.begin(), sent.begin() + 4},
                                           child->Document().population.individuals[5].data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = fixture::VoiceMessages({sent.begin() + 4, sent.end()},
                                   child->Document().population.individuals[6].data);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// File names may hold anything but '/': the message boxes that name one show it as it is.
void FilesTest::fileNameLikeMarkupShowsAsTyped() {
    Rig rig;
    const QString path = dir.filePath(QStringLiteral("<b>Bold Pads.mtr"));
    ModalDriver driver;
    Shown refused, failed, question;

    QVERIFY(fixture::WriteAll(path, QByteArray("MTRX")));
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &refused));
    QVERIFY(InitChild(rig.client, path) == nullptr);

    OPopulation bred;
    SeedRandom(12);
    bred.Evolve();
    QVERIFY(fixture::WriteAll(path, fixture::FileBytes(bred)));
    OChild* child = InitChild(rig.client, path);
    QVERIFY(child != nullptr);
    child->DispatchCommand(Cmd::Kill);
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkpath(path));  // a folder in its place: the save fails
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Ok, &failed));
    QVERIFY(!child->Save());
    driver.Expect<QMessageBox>(fixture::Answer(QMessageBox::Cancel, &question));
    QVERIFY(!child->CanClose());
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));

    for (const Shown* shown : {&refused, &failed, &question}) {
        QVERIFY2(shown->text.contains(path), qPrintable(shown->text));
        QVERIFY2(shown->AsTyped(), qPrintable(shown->text));
    }
}

// A path of thousands of characters is shortened in its middle in the error box, which would
// otherwise grow past the screen, its OK button out of reach.
void FilesTest::longPathIsShortenedInTheBox() {
    Rig rig;
    OChild* child = BredWindow(rig);
    QString path = dir.path();
    for (int i = 0; i < 15; ++i) {
        path += QLatin1Char('/') + QString(200, QLatin1Char('e'));
    }
    path += QStringLiteral("/Pads.mtr");
    child->Document().SetFileName(path);  // its folders are not there: the save fails
    ModalDriver driver;
    QString text;
    QSize size;
    driver.Expect<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        size = box->sizeHint();
        box->button(QMessageBox::Ok)->click();
    });
    QVERIFY(!child->Save());
    QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
    QVERIFY2(text.startsWith(QStringLiteral("Cannot save \"") + path.left(20)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("eeee/Pads.mtr\".\n")), qPrintable(text));
    QVERIFY2(text.size() < 200, qPrintable(text));
    const QRect screen = child->screen()->availableGeometry();
    QVERIFY(size.width() <= screen.width() && size.height() <= screen.height());
}

QTEST_MAIN(FilesTest)
#include "files_test.moc"

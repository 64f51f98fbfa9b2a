#include "population_window/new_open.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTimer>

#include "app/client.h"
#include "app/elided_path.h"
#include "app/profile.h"
#include "app/recent_files.h"
#include "app/status_bar.h"
#include "midi/bank_exchange.h"
#include "population_window/child.h"
#include "population_window/file_writing.h"
#include "population_window/history_window.h"
#include "population_window/sound_search_dialog.h"
#include "sysex/syx_file.h"

namespace {

void ShowError(OClient& client, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"), text, QMessageBox::Ok, &client);
    box.setTextFormat(Qt::PlainText);  // a file name may look like markup
    box.exec();
}

void ShowStatus(OClient& client, const QString& text) {
    if (OStatusBar* bar = client.StatusBar()) {
        bar->showMessage(text, 5000);
    }
}

SyxReadOptions ReadOptions() {
    OProfile profile("Midi");
    SyxReadOptions options;
    options.acceptBadChecksums = profile.ReadInt("AcceptBadChecksums", 0) != 0;
    return options;
}

constexpr const char* ReceivingBankText = "Receiving the bank...";
constexpr const char* BankReceiverName = "bankReceiver";

// Receive bank while it runs: a child of the client, gone when the receive has ended.
class OBankReceiver : public QObject {
public:
    explicit OBankReceiver(OClient& client) : QObject(&client), client(client) {
        setObjectName(QString::fromLatin1(BankReceiverName));
        poll.setInterval(2);  // the answer's bytes come in the ring; 4104 take 1.3 s
        connect(&poll, &QTimer::timeout, this, &OBankReceiver::Poll);
        // Before the ports go, which this object would otherwise outlive.
        connect(&client, &OClient::PortsClosing, this, &OBankReceiver::Abandon);
    }
    ~OBankReceiver() override { Abandon(); }

    void Start() {
        waiting = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (OStatusBar* bar = client.StatusBar()) {
            bar->showMessage(QObject::tr(ReceivingBankText));
        }
        qApp->installEventFilter(this);                // Escape, wherever the focus is
        receive.Start(client.midiIn, client.midiOut);  // behind what the output still sends
        poll.start();
    }
    bool Waiting() const { return waiting; }

    // Escape: given up, nothing opens.
    void Cancel() {
        receive.Cancel();
        EndWait();
        deleteLater();
    }

    // Given up without a word, the client going.
    void Abandon() {
        receive.Cancel();
        EndWait();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A dialog opened meanwhile keeps Escape for itself.
        if (waiting && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            QApplication::activeModalWidget() == nullptr) {
            Cancel();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void EndWait() {
        poll.stop();
        if (!waiting) {
            return;
        }
        waiting = false;
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
        if (OStatusBar* bar = client.StatusBar()) {
            if (bar->currentMessage() == QObject::tr(ReceivingBankText)) {
                bar->clearMessage();
            }
        }
    }

    void Poll() {
        const OBankReceive::Status status = receive.Poll();
        if (status == OBankReceive::Status::Waiting) {
            return;
        }
        EndWait();
        deleteLater();  // after the error box, or the new window, below
        std::string why = receive.Why();
        SyxContents contents;
        if (status != OBankReceive::Status::Received ||
            !ReadSyx(receive.Dump().data(), receive.Dump().size(), ReadOptions(), contents, why)) {
            ShowError(client,
                      QObject::tr("Failed to receive the bank\n%1\nCheck cabling and Midi setup")
                          .arg(QString::fromStdString(why)));
            return;
        }
        InitChildWithVoices(
            client, contents.voices,
            std::vector<Lineage>(contents.voices.size(), {VoiceOrigin::Receive, 0, {}, {}}), true);
        ShowStatus(client, QObject::tr("Bank received: the instrument's 32 voices"));
    }

    OClient& client;
    OBankReceive receive;
    QTimer poll;
    bool waiting = false;  // cursor, status and Escape are ours
};

OBankReceiver* RunningBankReceiver(const OClient& client) {
    // One that has ended may still wait for its deletion beside the one running.
    const QList<QObject*> receivers = client.findChildren<QObject*>(
        QString::fromLatin1(BankReceiverName), Qt::FindDirectChildrenOnly);
    for (QObject* receiver : receivers) {
        auto* running = static_cast<OBankReceiver*>(receiver);
        if (running->Waiting()) {
            return running;
        }
    }
    return nullptr;
}

// The smallest number that no open window without a file has ("Untitled" is 1).
int FreeUntitledNumber(OClient& client) {
    std::vector<int> taken;
    const QList<QMdiSubWindow*> windows = client.subWindowList();
    for (QMdiSubWindow* window : windows) {
        auto* child = dynamic_cast<OChild*>(window);
        if (child != nullptr && !child->isHidden() && !child->Document().HasFileName()) {
            taken.push_back(child->Document().UntitledNumber());
        }
    }
    int number = 1;
    while (std::find(taken.begin(), taken.end(), number) != taken.end()) {
        ++number;
    }
    return number;
}

}  // namespace

// The population window that holds the file at `path` already, or nullptr. Canonical paths
// are compared, so that a symbolic link or a relative path names the same file; a window that
// is closing does not count.
OChild* WindowOfFile(OClient& client, const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) {
        return nullptr;  // no such file: it cannot be open either
    }
    const QList<QMdiSubWindow*> windows = client.subWindowList();
    for (QMdiSubWindow* window : windows) {
        auto* child = dynamic_cast<OChild*>(window);
        if (child != nullptr && !child->isHidden() && child->Document().HasFileName() &&
            QFileInfo(child->Document().FileName()).canonicalFilePath() == canonical) {
            return child;
        }
    }
    return nullptr;
}

OChild* InitChild(OClient& client, const QString& fileToOpen) {
    // A file open already is not read a second time: two windows of one file would each
    // overwrite the other's changes when saved. Its window comes forward instead.
    if (OChild* open = fileToOpen.isEmpty() ? nullptr : WindowOfFile(client, fileToOpen)) {
        if (open->isMinimized()) {
            open->showNormal();
        }
        client.setActiveSubWindow(open);
        RecentFiles::Add(open->Document().FileName());
        return open;
    }
    auto* child = new OChild(&client, &client.midiIn, &client.midiOut, fileToOpen);
    if (!child->Loaded()) {
        const QString why = child->LoadError();
        delete child;
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"),
                        QObject::tr("Cannot open \"%1\".\n%2").arg(ElidedPath(fileToOpen), why),
                        QMessageBox::Ok, &client);
        box.setTextFormat(Qt::PlainText);  // a file name may look like markup
        box.exec();
        return nullptr;
    }
    if (!fileToOpen.isEmpty()) {
        RecentFiles::Add(fileToOpen);
    } else {
        child->Document().SetUntitledNumber(FreeUntitledNumber(client));
    }
    client.addSubWindow(child);
    child->show();
    // The voices beside the damaged ones are there: the window is open, the message says which
    // are not.
    const OPopulationDocument::DamagedVoicesMessage damaged =
        child->Document().DamagedOnLoadMessage();
    if (!damaged.text.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(DamagedVoicesCaption),
                        damaged.text, QMessageBox::Ok, &client);
        box.setTextFormat(Qt::PlainText);  // a file name may look like markup
        box.setInformativeText(damaged.informative);
        box.setDetailedText(damaged.details);
        box.exec();
    }
    return child;
}

void CmFileNew(OClient& client) {
    InitChild(client, QString());
}

void CmFileOpen(OClient& client) {
    QFileDialog dialog(&client, QObject::tr("Open"), QString(),
                       QString::fromLatin1(OChild::FileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QString::fromLatin1(OChild::DefaultSuffix));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    InitChild(client, dialog.selectedFiles().constFirst());
}

OChild* InitChildWithVoices(OClient& client, const std::vector<std::vector<std::uint8_t>>& voices,
                            const std::vector<Lineage>& lineages, bool record) {
    auto* child = new OChild(&client, &client.midiIn, &client.midiOut, QString());
    child->LoadVoices(voices, lineages, record);
    child->Document().SetUntitledNumber(FreeUntitledNumber(client));
    client.addSubWindow(child);
    child->show();
    return child;
}

OChild* InitChildWithPopulation(OClient& client, const OPopulation& population) {
    auto* child = new OChild(&client, &client.midiIn, &client.midiOut, QString());
    child->LoadPopulation(population);
    child->Document().SetUntitledNumber(FreeUntitledNumber(client));
    client.addSubWindow(child);
    child->show();
    return child;
}

void ImportFile(OClient& client, const QString& path) {
    // Opened as Open opens a population: a named pipe or a device is refused, never waited on.
    QString why;
    std::FILE* stream = OpenRegularFile(path, &why);
    QFile file;
    if (stream == nullptr ||
        !file.open(stream, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (stream != nullptr) {
            why = file.errorString();
            std::fclose(stream);
        }
        ShowError(client, QObject::tr("Cannot import \"%1\".\n%2").arg(ElidedPath(path), why));
        return;
    }
    // No voice file comes near this: 16 MiB are some 3 800 banks. A larger one (a huge or
    // sparse file chosen by mistake) is refused before it is read into memory.
    constexpr qint64 MaxImportBytes = 16 * 1024 * 1024;
    const QByteArray bytes =
        file.size() > MaxImportBytes ? QByteArray() : file.read(MaxImportBytes + 1);
    if (file.size() > MaxImportBytes || bytes.size() > MaxImportBytes) {
        ShowError(client, QObject::tr("Cannot import \"%1\".\nIt is larger than 16 MiB, more than "
                                      "any voice or bank file holds.")
                              .arg(ElidedPath(path)));
        return;
    }
    SyxContents contents;
    std::string reason;
    if (!ReadSyx(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                 static_cast<std::size_t>(bytes.size()), ReadOptions(), contents, reason)) {
        ShowError(client, QObject::tr("Cannot import \"%1\".\n%2")
                              .arg(ElidedPath(path), QString::fromStdString(reason)));
        return;
    }
    const std::size_t count = contents.voices.size();
    auto* active = dynamic_cast<OChild*>(client.ActiveChild());
    if (count == 1 && contents.banks == 0 && active != nullptr) {
        active->ReplaceCurrentVoice(
            contents.voices.front().data(),
            {VoiceOrigin::Import, active->Document().population.generation, {}, {}});
        ShowStatus(client, QObject::tr("Voice imported from %1").arg(path));
        return;
    }
    InitChildWithVoices(
        client, contents.voices,
        std::vector<Lineage>(contents.voices.size(), {VoiceOrigin::Import, 0, {}, {}}), true);
    ShowStatus(client,
               count > OPopulation::Size
                   ? QObject::tr("%1 of the %2 voices imported from %3 (a population holds %1)")
                         .arg(OPopulation::Size)
                         .arg(count)
                         .arg(path)
                   : (count == 1 ? QObject::tr("1 voice imported from %1").arg(path)
                                 : QObject::tr("%1 voices imported from %2").arg(count).arg(path)));
}

void CmFileImport(OClient& client) {
    QFileDialog dialog(&client, QObject::tr("Import"), QString(),
                       QString::fromLatin1(OChild::SysExFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    ImportFile(client, dialog.selectedFiles().constFirst());
}

void CmReceiveBank(OClient& client) {
    if (client.midiIn.Taken()) {
        QApplication::beep();  // the input serves one receive at a time
        return;
    }
    (new OBankReceiver(client))->Start();
}

bool ReceivingBank(const OClient& client) {
    return RunningBankReceiver(client) != nullptr;
}

void CancelReceiveBank(OClient& client) {
    if (OBankReceiver* receiver = RunningBankReceiver(client)) {
        receiver->Cancel();
    }
}

OPopulationWindowHooks PopulationWindowHooks() {
    OPopulationWindowHooks hooks;
    hooks.fileNew = [](OClient& client) { CmFileNew(client); };
    hooks.fileOpen = [](OClient& client) { CmFileOpen(client); };
    hooks.openPath = [](OClient& client, const QString& path) { InitChild(client, path); };
    hooks.fileImport = [](OClient& client) { CmFileImport(client); };
    hooks.importPath = [](OClient& client, const QString& path) { ImportFile(client, path); };
    hooks.receiveBank = [](OClient& client) { CmReceiveBank(client); };
    hooks.history = [](OClient& client) { ShowHistoryWindow(client); };
    hooks.breedTowardSound = [](OClient& client) { CmBreedTowardSound(client); };
    return hooks;
}

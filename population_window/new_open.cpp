#include "new_open.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include "child.h"
#include "client.h"
#include "file_writing.h"
#include "midi/bank_exchange.h"
#include "profile.h"
#include "recent_files.h"
#include "status_bar.h"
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

}  // namespace

OChild* InitChild(OClient& client, const QString& fileToOpen) {
    auto* child = new OChild(&client, &client.midiIn, &client.midiOut, fileToOpen);
    if (!child->Loaded()) {
        const QString why = child->LoadError();
        delete child;
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"),
                        QObject::tr("Cannot open \"%1\".\n%2").arg(fileToOpen, why),
                        QMessageBox::Ok, &client);
        box.setTextFormat(Qt::PlainText);  // a file name may look like markup
        box.exec();
        return nullptr;
    }
    if (!fileToOpen.isEmpty()) {
        RecentFiles::Add(fileToOpen);
    }
    client.addSubWindow(child);
    child->show();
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

OChild* InitChildWithVoices(OClient& client, const std::vector<std::vector<std::uint8_t>>& voices) {
    auto* child = new OChild(&client, &client.midiIn, &client.midiOut, QString());
    child->LoadVoices(voices);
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
        ShowError(client, QObject::tr("Cannot import \"%1\".\n%2").arg(path, why));
        return;
    }
    const QByteArray bytes = file.readAll();
    SyxContents contents;
    std::string reason;
    if (!ReadSyx(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                 static_cast<std::size_t>(bytes.size()), ReadOptions(), contents, reason)) {
        ShowError(
            client,
            QObject::tr("Cannot import \"%1\".\n%2").arg(path, QString::fromStdString(reason)));
        return;
    }
    const std::size_t count = contents.voices.size();
    auto* active = dynamic_cast<OChild*>(client.ActiveChild());
    if (count == 1 && contents.banks == 0 && active != nullptr) {
        active->ReplaceCurrentVoice(contents.voices.front().data());
        ShowStatus(client, QObject::tr("Voice imported from %1").arg(path));
        return;
    }
    InitChildWithVoices(client, contents.voices);
    ShowStatus(client,
               count > OPopulation::Size
                   ? QObject::tr("%1 of the %2 voices imported from %3 (a population holds %1)")
                         .arg(OPopulation::Size)
                         .arg(count)
                         .arg(path)
                   : QObject::tr("%1 voice(s) imported from %2").arg(count).arg(path));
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
    std::vector<std::uint8_t> dump;
    std::string why;
    bool received = false;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ShowStatus(client, QObject::tr("Receiving the bank..."));
        if (OStatusBar* bar = client.StatusBar()) {
            bar->repaint();  // shown before the program blocks for the answer
        }
        received = ReceiveBank(client.midiIn, client.midiOut, dump, why);
        QApplication::restoreOverrideCursor();
    }
    SyxContents contents;
    if (received && !ReadSyx(dump.data(), dump.size(), ReadOptions(), contents, why)) {
        received = false;
    }
    if (!received) {
        ShowStatus(client, QString());
        ShowError(client,
                  QObject::tr("Failed to receive the bank\n%1\nCheck cabling and Midi setup")
                      .arg(QString::fromStdString(why)));
        return;
    }
    InitChildWithVoices(client, contents.voices);
    ShowStatus(client, QObject::tr("Bank received: the instrument's 32 voices"));
}

OPopulationWindowHooks PopulationWindowHooks() {
    OPopulationWindowHooks hooks;
    hooks.fileNew = [](OClient& client) { CmFileNew(client); };
    hooks.fileOpen = [](OClient& client) { CmFileOpen(client); };
    hooks.openPath = [](OClient& client, const QString& path) { InitChild(client, path); };
    hooks.fileImport = [](OClient& client) { CmFileImport(client); };
    hooks.importPath = [](OClient& client, const QString& path) { ImportFile(client, path); };
    hooks.receiveBank = [](OClient& client) { CmReceiveBank(client); };
    return hooks;
}

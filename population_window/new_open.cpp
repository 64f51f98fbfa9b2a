#include "new_open.h"

#include <QFileDialog>
#include <QMessageBox>

#include "child.h"
#include "client.h"
#include "recent_files.h"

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

OPopulationWindowHooks PopulationWindowHooks() {
    OPopulationWindowHooks hooks;
    hooks.fileNew = [](OClient& client) { CmFileNew(client); };
    hooks.fileOpen = [](OClient& client) { CmFileOpen(client); };
    hooks.openPath = [](OClient& client, const QString& path) { InitChild(client, path); };
    return hooks;
}

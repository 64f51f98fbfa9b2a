#include "app/focus_keeper.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>

OFocusKeeper::OFocusKeeper(QMainWindow* mainWindow, QMdiArea* client)
    : QObject(mainWindow), mainWindow(mainWindow), client(client) {
    qApp->installEventFilter(this);
}

bool OFocusKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && !pending) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool dialogOrMenu = widget != nullptr && widget->isWindow() && widget != mainWindow &&
                                  (qobject_cast<QDialog*>(widget) || qobject_cast<QMenu*>(widget));
        if (dialogOrMenu) {
            pending = true;
            // After the window has gone and whatever closed it has run (a dialog's caller may
            // open the next one at once: then that one keeps the focus).
            QTimer::singleShot(0, this, [this] { GiveBack(); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void OFocusKeeper::GiveBack() {
    pending = false;
    if (!mainWindow || !mainWindow->isVisible() || QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr)
        return;
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active != mainWindow)
        return;  // another window of the program's has the keyboard, on purpose
    if (active == nullptr)
        mainWindow->activateWindow();
    QMdiSubWindow* window = client ? client->currentSubWindow() : nullptr;
    if (window == nullptr)
        return;
    QWidget* target = window->widget() ? window->widget() : window;
    target->setFocus(Qt::OtherFocusReason);
}

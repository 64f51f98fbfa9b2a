/*
 * Holds the wait cursor and an application-wide event filter from Begin until End or Abandon, and
 * offers Escape presses to the callback.
 */
#include "population_window/busy_wait.h"

#include <QApplication>
#include <QKeyEvent>

#include "app/client.h"
#include "app/status_bar.h"

OBusyWait::OBusyWait(OClient* client, std::function<bool()> escape)
    : client(client), escape(std::move(escape)) {}

OBusyWait::~OBusyWait() {
    Abandon();
}

void OBusyWait::Begin(const QString& text) {
    waiting = true;
    // Override cursors stack and Abandon restores one, so each Begin needs its end before the
    // next.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (OStatusBar* bar = client != nullptr ? client->StatusBar() : nullptr) {
        bar->showMessage(text);
    }
    qApp->installEventFilter(this);  // Escape, wherever the focus is
}

void OBusyWait::End(const QString& text) {
    Abandon();
    if (OStatusBar* bar = client != nullptr ? client->StatusBar() : nullptr) {
        if (bar->currentMessage() == text) {
            bar->clearMessage();
        }
    }
}

void OBusyWait::Abandon() {
    // Makes a second end harmless: the destructor after End must not restore a cursor set by
    // others.
    if (!waiting) {
        return;
    }
    waiting = false;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
}

bool OBusyWait::eventFilter(QObject* watched, QEvent* event) {
    // The callback is asked last, and when it returns false the key goes on to its receiver.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        QApplication::activeModalWidget() == nullptr && escape()) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}

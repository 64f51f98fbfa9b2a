/*
 * Commands that cannot run at once wait in one first-in, first-out queue, drained by RunWaiting,
 * which the owner calls after a busy spell and this code posts to the event loop when a watched
 * dialog hides.
 */
#include "population_window/command_queue.h"

#include <QApplication>
#include <QEvent>

OCommandQueue::OCommandQueue(std::function<bool()> busy, std::function<void(CommandId)> run)
    : busy(std::move(busy)), run(std::move(run)) {}

void OCommandQueue::Dispatch(CommandId id) {
    if (busy()) {
        waiting.push_back(id);  // run when the receive or the bank has ended
        return;
    }
    // With A still waiting, a new B queues behind it even when no dialog is open, so B cannot
    // overtake A.
    if (!waiting.empty() || QApplication::activeModalWidget() != nullptr) {
        waiting.push_back(id);
        WaitForDialog();
        return;
    }
    run(id);
}

void OCommandQueue::WaitForDialog() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) {
        QMetaObject::invokeMethod(this, &OCommandQueue::RunWaiting, Qt::QueuedConnection);
        return;
    }
    if (dialog != watchedDialog) {
        if (watchedDialog) {
            watchedDialog->removeEventFilter(this);
        }
        watchedDialog = dialog;
        dialog->installEventFilter(this);
    }
}

bool OCommandQueue::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedDialog && event->type() == QEvent::Hide) {
        watchedDialog->removeEventFilter(this);
        watchedDialog = nullptr;
        // Queued, because the dialog is still inside its own hide handling here.
        QMetaObject::invokeMethod(this, &OCommandQueue::RunWaiting, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void OCommandQueue::RunWaiting() {
    while (!waiting.empty() && !busy()) {
        if (QApplication::activeModalWidget() != nullptr) {
            WaitForDialog();  // another dialog is open still, or again
            return;
        }
        // Taken out before it runs: a command that opens a dialog can re-enter this loop, and
        // would otherwise run twice.
        const CommandId id = waiting.front();
        waiting.pop_front();
        run(id);
    }
}

#pragma once
// The commands of a population window that cannot run when they come, kept in the order they
// came. A dialog's own event loop delivers the posted remote-control commands too; run inside
// it, a move would, for one, give the name being typed to another individual.
//
//   Dispatch    runs the command at once, or keeps it: while the window is busy (a receive or
//               a bank running) until RunWaiting after its end; while a dialog is open, or
//               commands wait already, until the dialog has closed
//   RunWaiting  runs the commands kept, in order, as long as the window is not busy and no
//               dialog is open; one that opens again is waited for

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>

#include "app/command_target.h"

class OCommandQueue : public QObject {
public:
    // `busy` says whether the window is busy; `run` runs a command.
    OCommandQueue(std::function<bool()> busy, std::function<void(CommandId)> run);

    void Dispatch(CommandId id);
    void RunWaiting();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WaitForDialog();  // the waiting commands run when the open dialog has closed

    std::function<bool()> busy;          // the window is receiving or sending the bank
    std::function<void(CommandId)> run;  // the window's command table
    std::deque<CommandId> waiting;       // the commands kept, in order
    QPointer<QWidget> watchedDialog;     // the dialog whose end runs the waiting commands
};

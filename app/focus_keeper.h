#pragma once
// Gives the keyboard back to the population window after a dialog, a message box or a menu.
// Once such a window of the program's has gone and no other modal one is open, the main window
// is made the active window again and the active population window's grid takes the focus.
// Without it, a dialog that had the keyboard leaves it nowhere when it closes: X gives the
// focus to the root window when there is no window manager to pass it on, and with one the
// grid may still not have it, so Tab, the arrows and E did nothing until a click.

#include <QObject>
#include <QPointer>

class QMainWindow;
class QMdiArea;

class OFocusKeeper final : public QObject {
public:
    // Watches the whole application for as long as it lives (a child of `mainWindow`).
    OFocusKeeper(QMainWindow* mainWindow, QMdiArea* client);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void GiveBack();

    QPointer<QMainWindow> mainWindow;  // the window that gets the focus back
    QPointer<QMdiArea> client;         // whose active population window's grid takes it
    bool pending = false;              // a hand-back is posted and has not run yet
};

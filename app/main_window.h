#pragma once
// The main window: the MDI frame titled "Mutara" with its menu, accelerator keys, tool bar,
// status bar and icon, and the MDI client in its middle. It owns one QAction per command;
// menu items, tool-bar buttons and keys share it. Triggering an action offers the command to
// the active population window, then the client, then this window; an action is enabled
// exactly while one of them handles its command. The placement is read from the section
// Window of the settings file at construction and written at destruction.

#include <map>

#include <QMainWindow>
#include <QRect>

#include "command_target.h"
#include "population_window_hooks.h"

class QAction;
class QMenu;
class QToolBar;
class OClient;
class OStatusBar;

class OMainWindow : public QMainWindow, public OCommandTarget {
    Q_OBJECT
public:
    explicit OMainWindow(QWidget* parent = nullptr);
    ~OMainWindow() override;  // writes X, Y, W, H of the last normal placement

    // Creates what the window holds once constructed: runs the client's start-up sequence.
    void Create();

    // Routing: this window's own table (Exit).
    bool HandlesCommand(CommandId id) const override;
    void DispatchCommand(CommandId id) override;

    // Offers `id` along the chain (active population window, client, this window).
    void RouteCommand(CommandId id);
    bool ChainHandles(CommandId id) const;
    void UpdateCommandEnabling();  // enables each action exactly while the chain handles it

    QAction* Action(CommandId id) const;  // the action of a command, nullptr for none
    QToolBar* ToolBar() const { return toolBar; }
    QMenu* WindowMenu() const { return windowMenu; }

    void CmExit();  // 24310: closes the window, which asks every population window first

    OClient* client;        // the MDI client in the middle; owned as a child widget
    OStatusBar* statusBar;  // the status bar; the population windows reach it here

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    QMenu* createPopupMenu() override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Files dropped on the window: .syx files are imported, any other file opened as a
    // population file.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void ReadPlacement();
    void RememberPlacement();
    void FillWindowMenu();

    std::map<CommandId, QAction*> actions;  // one per command
    QToolBar* toolBar = nullptr;
    QMenu* windowMenu = nullptr;  // "&Window": Cascade, then the open windows
    QRect placement;              // last normal placement, outer pixels (X, Y, W, H)
    QRect storedPlacement;        // the placement read from the settings, until the frame is known
};

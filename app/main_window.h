#pragma once
// The main window: the MDI frame titled "Mutara" with its menu, accelerator keys, tool bar,
// status bar and icon, and the MDI client in its middle. It owns one QAction per command;
// menu items, tool-bar buttons and keys share it. Triggering an action offers the command to
// the active population window, then the client, then this window; an action is enabled
// exactly while one of them handles its command. The placement is read from the section
// Window of the settings file at construction and written at destruction.

#include <functional>
#include <map>
#include <thread>

#include <QMainWindow>
#include <QRect>

#include "app/command_target.h"
#include "app/population_window_hooks.h"

class QAction;
class QDockWidget;
class QMenu;
class OVoicePanel;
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
    // Shows the window, then runs Create() and `afterStartUp` from the event loop once the
    // window is on the screen, so that the start-up's messages sit over a drawn window (and a
    // slow device does not leave the screen empty meanwhile). Without an expose event (a window
    // manager that keeps the window hidden) they run after a second all the same. The MIDI
    // system is reached in between, on a thread of its own: opening the JACK client maps and
    // locks the server's shared memory, which would slow the first paint beside it.
    void ShowAndStart(std::function<void()> afterStartUp);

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

    // The command trace for tests that drive the program from outside: every command routed
    // from the menu, the tool bar or a key is written to standard output as "command ID" when
    // it starts and as "command ID done" with the active population window's TraceState() when
    // it has finished (after any dialog it ran), followed, while the voice panel is shown, by
    // "voice panel: NAME" of the voice it shows then ("voice panel: No voice" for none).
    void TraceCommands(bool on) { traceCommands = on; }
    // Prints "command N done: STATE" for the active window, once its work has settled.
    void TraceDone(CommandId id);

    void CmExit();  // 24310: closes the window, which asks every population window first
    // 24366, F9: shows or hides the voice panel, docked beside the MDI client; the menu item is
    // checked while it is shown. Its visibility and side are kept in the section Window
    // (VoicePanel 0/1, VoicePanelArea 1 left / 2 right).
    void CmVoicePanel();
    QDockWidget* VoicePanelDock() const { return voicePanelDock; }
    OVoicePanel* VoicePanel() const { return voicePanel; }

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
    void CreateVoicePanel();
    // The voice panel shows the active population window's voice (while it is shown).
    void UpdateVoicePanel();
    void ReadPlacement();
    void RememberPlacement();
    void FillWindowMenu();
    void CreateRecentFilesMenu(QMenu* fileMenu);
    void FillRecentFilesMenu();
    void Dispatch(CommandId id);  // the first of the chain that handles `id` carries it out

public:
    // File → Recent: opens `path` as Open does; a file that is gone is taken off the list,
    // with a message saying so.
    void OpenRecentFile(const QString& path);
    QMenu* RecentMenu() const { return recentFilesMenu; }

private:
    std::map<CommandId, QAction*> actions;  // one per command
    QToolBar* toolBar = nullptr;
    QDockWidget* voicePanelDock = nullptr;  // holds voicePanel; hidden unless asked for
    OVoicePanel* voicePanel = nullptr;
    QMenu* windowMenu = nullptr;       // "&Window": its items, then the open windows
    qsizetype windowMenuItems = 0;     // the items of its resource, separators included
    QMenu* recentFilesMenu = nullptr;  // "&Recent" in File: the last populations, newest first
    QRect placement;                   // last normal placement, outer pixels (X, Y, W, H)
    QRect storedPlacement;       // the placement read from the settings, until the frame is known
    bool traceCommands = false;  // write the command trace to standard output
    std::jthread midiChoice;     // reaches the MIDI system at start-up; last, so joined first
};

#include "app/main_window.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <sys/stat.h>

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QStyleOption>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include "app/client.h"
#include "app/elided_path.h"
#include "app/focus_keeper.h"
#include "app/menu_resources.h"
#include "app/path_bytes.h"
#include "app/profile.h"
#include "app/recent_files.h"
#include "app/status_bar.h"
#include "instrument/builtin_synth.h"
#include "platform/midi_devices.h"
#include "voice_panel/voice_panel.h"

namespace {

// The main window's own commands; everything else is the client's or a population window's.
constexpr std::array<OCommandEntry<OMainWindow>, 2> MainWindowCommands{{
    {Cmd::Exit, &OMainWindow::CmExit},
    {Cmd::VoicePanel, &OMainWindow::CmVoicePanel},
}};

// The settings' values of the voice panel's side.
constexpr long LeftArea = 1, RightArea = 2;

// The menu text of the command's resource, for when the active window does not name it.
const char* const UsualTextProperty = "usualText";

bool IsNormal(const QWidget* window) {
    return !(window->windowState() &
             (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// The menus let the highlight rest on a disabled item too, so that its hint shows also while no
// population window is open; choosing such an item still does nothing.
class MenuStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
    // The highlight under a disabled item, which the item itself draws greyed on top.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_MenuItem && (option->state & State_Selected) &&
            !(option->state & State_Enabled))
            painter->fillRect(option->rect,
                              option->palette.brush(QPalette::Active, QPalette::Highlight));
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// Runs its task once, on the first turn of the event loop after the watched window has been
// exposed (and so painted), or after ExposeTimeout ms when no expose comes; then goes away. It
// is a child of the main window: the task dies with the window.
class StartUpWatcher : public QObject {
public:
    static constexpr int ExposeTimeout = 1000;  // ms

    StartUpWatcher(QObject* parent, std::function<void()> task)
        : QObject(parent), task(std::move(task)) {}

    void Arm(QWindow* window) {
        if (!window || window->isExposed())
            return Post();
        window->installEventFilter(this);
        QTimer::singleShot(ExposeTimeout, this, [this] { Post(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            Post();
        }
        return false;
    }

private:
    void Post() {
        if (posted)
            return;
        posted = true;
        QTimer::singleShot(0, this, [this] {
            std::function<void()> run = std::move(task);
            deleteLater();
            run();
        });
    }

    std::function<void()> task;
    bool posted = false;
};

}  // namespace

OMainWindow::OMainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("mainWindow");
    client = new OClient(this);
    setCentralWidget(client);
    new OFocusKeeper(this, client);  // the keyboard back to the grid after every dialog
    setWindowTitle("Mutara");
    setWindowIcon(QIcon(ProgramIconPath));

    CreateActions();
    CreateMenus();
    ReadPlacement();
    CreateToolBar();
    CreateVoicePanel();
    statusBar = new OStatusBar(this);
    setStatusBar(statusBar);
    client->SetStatusBar(statusBar);

    connect(client, &OClient::ActiveChildChanged, this, &OMainWindow::UpdateCommandEnabling);
    connect(client, &OClient::ActiveChildChanged, this, &OMainWindow::UpdateVoicePanel);
    connect(client, &OClient::ShownVoiceChanged, this, &OMainWindow::UpdateVoicePanel);
    UpdateCommandEnabling();
    setAcceptDrops(true);
}

OMainWindow::~OMainWindow() {
    // The placement now when the window is in its normal state, else the last normal one.
    if (IsNormal(this))
        placement = frameGeometry();
    OProfile profile("Window");
    profile.WriteInt("X", static_cast<std::int16_t>(placement.x()));
    profile.WriteInt("Y", static_cast<std::int16_t>(placement.y()));
    profile.WriteInt("W", static_cast<std::int16_t>(placement.width()));
    profile.WriteInt("H", static_cast<std::int16_t>(placement.height()));
    profile.WriteInt("VoicePanel", voicePanelDock->isHidden() ? 0 : 1);
    profile.WriteInt("VoicePanelArea", dockWidgetArea(voicePanelDock) == Qt::LeftDockWidgetArea
                                           ? LeftArea
                                           : RightArea);
    // The population windows go before the frame's other parts: their destructors may still
    // reach the status bar.
    delete client;
    client = nullptr;
}

void OMainWindow::Create() {
    client->Create();
    UpdateCommandEnabling();
}

void OMainWindow::ShowAndStart(std::function<void()> afterStartUp) {
    show();
    auto* watcher = new StartUpWatcher(this, [this, afterStartUp] {
        // The posted start-up goes with the window if it is destroyed first: the destructor
        // joins the thread before the window's posted events are dropped.
        midiChoice = ChooseMidiSystemInBackground([this, afterStartUp] {
            QMetaObject::invokeMethod(
                this,
                [this, afterStartUp] {
                    Create();
                    if (afterStartUp)
                        afterStartUp();
                },
                Qt::QueuedConnection);
        });
    });
    watcher->Arm(windowHandle());
}

void OMainWindow::CreateActions() {
    for (const CommandResource& command : CommandResources()) {
        auto* action = new QAction(QString::fromUtf8(command.text), this);
        action->setProperty(UsualTextProperty, action->text());
        action->setObjectName(QString::number(command.id));
        if (command.icon)
            action->setIcon(QIcon(QString::fromUtf8(command.icon)));
        // The tool tip names the command as the menu does, without the key after the tab.
        action->setToolTip(
            action->text().section('\t', 0, 0).remove(QStringLiteral("...")).remove('&'));
        if (const char* hint = MenuHint(command.id))
            action->setStatusTip(QString::fromUtf8(hint));
        action->setIconVisibleInMenu(false);  // the menu shows the texts only
        action->setEnabled(false);
        const CommandId id = command.id;
        connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
        // The accelerator keys trigger the action from anywhere in the main window, Tab and
        // the arrows included, while it is enabled. They are bound beside the action rather
        // than as its shortcuts, so that the menu shows each item's text as it stands.
        for (const QKeySequence& key : AcceleratorsOf(id)) {
            auto* shortcut = new QShortcut(key, this);
            shortcut->setContext(Qt::WindowShortcut);
            shortcut->setAutoRepeat(true);
            shortcut->setEnabled(false);
            connect(shortcut, &QShortcut::activated, action, &QAction::trigger);
            connect(action, &QAction::enabledChanged, shortcut, &QShortcut::setEnabled);
        }
        actions[id] = action;
    }
}

void OMainWindow::CreateMenus() {
    // A highlighted pop-up title shows the pop-up's hint; its items show theirs through the
    // menus themselves. Closing a menu removes the hint.
    connect(menuBar(), &QMenuBar::hovered, this, [this](QAction* title) {
        if (title->menu())
            title->showStatusText(this);
    });
    auto* menuStyle = new MenuStyle;
    menuStyle->setParent(this);
    for (const PopupResource& popup : PopupResources()) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(popup.title));
        menu->setStyle(menuStyle);
        if (const char* hint = MenuHint(popup.hint))
            menu->menuAction()->setStatusTip(QString::fromUtf8(hint));
        for (CommandId id : popup.items) {
            if (id == MenuSeparator)
                menu->addSeparator();
            else if (id == RecentFilesPopup)
                CreateRecentFilesMenu(menu);
            else
                menu->addAction(actions.at(id));
        }
        connect(menu, &QMenu::aboutToShow, this, &OMainWindow::UpdateCommandEnabling);
        connect(menu, &QMenu::aboutToHide, this, [this] { statusBar->clearMessage(); });
        if (popup.hint == WindowPopupHint) {
            windowMenu = menu;
            windowMenuItems = menu->actions().size();
            connect(menu, &QMenu::aboutToShow, this, &OMainWindow::FillWindowMenu);
        }
    }
}

void OMainWindow::CreateRecentFilesMenu(QMenu* fileMenu) {
    recentFilesMenu = fileMenu->addMenu(QString::fromUtf8(RecentFilesTitle));
    recentFilesMenu->setObjectName("recentFiles");
    recentFilesMenu->menuAction()->setStatusTip(QString::fromUtf8(RecentFilesHint));
    recentFilesMenu->setStyle(fileMenu->style());
    // Enabled while there is something to open; its entries are made each time it opens.
    connect(fileMenu, &QMenu::aboutToShow, this,
            [this] { recentFilesMenu->setEnabled(!RecentFiles::Read().isEmpty()); });
    connect(recentFilesMenu, &QMenu::aboutToShow, this, &OMainWindow::FillRecentFilesMenu);
}

void OMainWindow::FillRecentFilesMenu() {
    for (QAction* entry : recentFilesMenu->actions())
        recentFilesMenu->removeAction(entry), entry->deleteLater();
    const QStringList paths = RecentFiles::Read();
    for (int i = 0; i < paths.size(); ++i) {
        // An '&' of the path is shown as it is, not taken for a mnemonic.
        const QString shown = ElidedPath(paths[i], MenuPathCharacters);
        QString text = QString("&%1 ").arg(i + 1) + QString(shown).replace('&', "&&");
        QAction* entry = recentFilesMenu->addAction(text);
        entry->setStatusTip(shown);
        const QString path = paths[i];
        connect(entry, &QAction::triggered, this, [this, path] { OpenRecentFile(path); });
    }
}

void OMainWindow::OpenRecentFile(const QString& path) {
    struct stat info {};
    if (::stat(PathBytes(path).constData(), &info) != 0) {  // by its bytes, UTF-8 or not
        RecentFiles::Remove(path);
        QMessageBox box(QMessageBox::Warning, "Error",
                        tr("\"%1\" no longer exists.\nIt is removed from the recent files.")
                            .arg(ElidedPath(path)),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);  // a file name may look like markup
        box.exec();
        return;
    }
    client->OpenPath(path);
}

void OMainWindow::CreateToolBar() {
    toolBar = new QToolBar(this);
    toolBar->setObjectName("toolBar");
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setIconSize(QSize(16, 16));
    toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    for (const ToolBarGadget& gadget : ToolBarResources()) {
        if (gadget.command == MenuSeparator) {
            auto* separator = new QWidget(toolBar);
            separator->setFixedWidth(gadget.separatorSize);
            toolBar->addWidget(separator);
        } else {
            toolBar->addAction(actions.at(gadget.command));
        }
    }
    addToolBar(Qt::TopToolBarArea, toolBar);
}

void OMainWindow::CreateVoicePanel() {
    voicePanelDock = new QDockWidget(tr("Voice panel"), this);
    voicePanelDock->setObjectName("voicePanelDock");
    voicePanelDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    voicePanelDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    voicePanel = new OVoicePanel(voicePanelDock);
    voicePanel->setMinimumWidth(360);
    voicePanelDock->setWidget(voicePanel);
    connect(voicePanel, &OVoicePanel::EditRequested, client, &OClient::EditShownVoice);
    connect(voicePanel, &OVoicePanel::EditsRequested, client, &OClient::EditShownVoiceBytes);
    connect(voicePanel, &OVoicePanel::LockRequested, client, &OClient::LockShownVoicePart);
    const OProfile profile("Window");
    const bool shown = profile.ReadNumber("VoicePanel", 0, 0, 1) != 0;
    const long area = profile.ReadNumber("VoicePanelArea", RightArea, LeftArea, RightArea);
    addDockWidget(area == LeftArea ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea,
                  voicePanelDock);
    voicePanelDock->setHidden(!shown);
    // A window the platform places makes room for the panel beside the population windows,
    // rather than taking it from them, as far as the screen allows.
    if (shown && !storedPlacement.isValid()) {
        QSize size(width() + voicePanelDock->minimumSizeHint().width(), height());
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableSize() * 9 / 10);
        resize(size.expandedTo(this->size()));
    }
    QAction* action = actions.at(Cmd::VoicePanel);
    action->setCheckable(true);
    action->setChecked(shown);
    // The dock's own close box hides it too; the item follows.
    connect(voicePanelDock, &QDockWidget::visibilityChanged, this, [this, action](bool visible) {
        action->setChecked(!voicePanelDock->isHidden());
        if (visible)
            UpdateVoicePanel();
    });
}

void OMainWindow::CmVoicePanel() {
    voicePanelDock->setHidden(!voicePanelDock->isHidden());
    actions.at(Cmd::VoicePanel)->setChecked(!voicePanelDock->isHidden());
    UpdateVoicePanel();
}

void OMainWindow::UpdateVoicePanel() {
    if (!voicePanel || !client || voicePanelDock->isHidden())
        return;
    // The note the built-in synthesizer auditions, else middle C at velocity 100.
    fm::NoteSpec note;
    if (const OBuiltinSynth* synth = OBuiltinSynth::Instance())
        note = synth->Settings().audition.AnalysedNote();
    const OChildWindow* child = client->ActiveChild();
    voicePanel->ShowVoice(child ? child->ShownVoice() : std::nullopt, note);
}

namespace {

// A placement moved and, where it must be, made smaller so that it lies on the screen it is
// mostly on (else the primary one): a file from another machine, or written by hand, never
// makes a window larger than the screens or out of their reach.
QRect WithinScreens(const QRect& placement) {
    const QScreen* best = QGuiApplication::primaryScreen();
    qint64 bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(placement);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (best == nullptr)
        return placement;
    const QRect screen = best->availableGeometry();
    QRect within(placement.topLeft(), placement.size().boundedTo(screen.size()));
    within.moveLeft(std::clamp(within.left(), screen.left(), screen.right() - within.width() + 1));
    within.moveTop(std::clamp(within.top(), screen.top(), screen.bottom() - within.height() + 1));
    return within;
}

}  // namespace

void OMainWindow::ReadPlacement() {
    OProfile profile("Window");
    const int x = static_cast<int>(profile.ReadNumber("X", 0, -32768, 32767));
    const int y = static_cast<int>(profile.ReadNumber("Y", 0, -32768, 32767));
    const int w = static_cast<int>(profile.ReadNumber("W", 0, 0, 32767));
    const int h = static_cast<int>(profile.ReadNumber("H", 0, 0, 32767));
    // W and Y, not W and H, decide, and that is meant: a stored placement counts when its
    // width and its top edge are both non-zero, so a window last left at the top of the screen
    // (Y = 0) is placed by the platform next time. It reads like a slip; it is not one.
    if (w != 0 && y != 0) {
        // X, Y, W, H are the outer placement. A top-level window's position is that of its
        // frame; its size is that of its inside, corrected by the frame once it is shown.
        const QRect within = WithinScreens(QRect(x, y, w, h));
        move(within.topLeft());
        resize(within.size());
        storedPlacement = within;
    } else {
        // Left to the platform: a size that fits the screen, the window manager's position.
        QSize size(800, 600);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableSize() * 9 / 10);
        resize(size);
    }
    placement = frameGeometry();
}

void OMainWindow::RememberPlacement() {
    // The stored size is the outer one. The window manager's frame becomes known some time
    // after the window is shown (never without a window manager); once it is, the inside is
    // made smaller by it, so that the outer size is the stored one and does not grow from one
    // run to the next.
    if (storedPlacement.isValid() && isVisible()) {
        const QSize frame = frameGeometry().size() - size();
        if (frame != QSize(0, 0)) {
            const QRect stored = storedPlacement;
            storedPlacement = QRect();
            resize(stored.size() - frame);
        }
    }
    if (IsNormal(this) && isVisible())
        placement = frameGeometry();
}

void OMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    RememberPlacement();
}

void OMainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    RememberPlacement();
}

void OMainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    RememberPlacement();
}

void OMainWindow::closeEvent(QCloseEvent* event) {
    if (!client->CanCloseChildren()) {
        event->ignore();
        return;
    }
    RememberPlacement();
    event->accept();
}

void OMainWindow::FillWindowMenu() {
    // The menu's own items (arranging, zoom), then one entry per open population window, the
    // active one checked.
    const QList<QAction*> entries = windowMenu->actions();
    for (qsizetype i = windowMenuItems; i < entries.size(); ++i)
        windowMenu->removeAction(entries[i]), entries[i]->deleteLater();
    const QList<QMdiSubWindow*> windows = client->subWindowList();
    if (windows.isEmpty())
        return;
    windowMenu->addSeparator();
    QMdiSubWindow* current = client->currentSubWindow();
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* window = windows[i];
        // An '&' of the path is shown as it is, not taken for a mnemonic.
        const QString title = window->windowTitle().replace('&', QStringLiteral("&&"));
        const QString text =
            (i < 9 ? QString("&%1 ").arg(i + 1) : QString("%1 ").arg(i + 1)) + title;
        QAction* entry = windowMenu->addAction(text);
        entry->setCheckable(true);
        entry->setChecked(window == current);
        connect(entry, &QAction::triggered, client, [this, window] {
            if (client->subWindowList().contains(window))
                client->setActiveSubWindow(window);
        });
    }
}

bool OMainWindow::HandlesCommand(CommandId id) const {
    return TableHandles<OMainWindow>(MainWindowCommands, id);
}

void OMainWindow::DispatchCommand(CommandId id) {
    DispatchFromTable<OMainWindow>(MainWindowCommands, *this, id);
}

bool OMainWindow::ChainHandles(CommandId id) const {
    if (const OChildWindow* child = client->ActiveChild(); child && child->HandlesCommand(id))
        return true;
    return client->HandlesCommand(id) || HandlesCommand(id);
}

void OMainWindow::RouteCommand(CommandId id) {
    if (traceCommands) {
        std::printf("command %d\n", id);
        std::fflush(stdout);
    }
    Dispatch(id);
    if (traceCommands)
        TraceDone(id);
}

void OMainWindow::TraceDone(CommandId id) {
    const OChildWindow* child = client ? client->ActiveChild() : nullptr;
    if (child != nullptr && child->Settling()) {
        // The state after the work the command started, once it is done.
        QTimer::singleShot(5, this, [this, id] { TraceDone(id); });
        return;
    }
    const std::string state = child ? child->TraceState() : std::string();
    std::printf("command %d done%s%s\n", id, state.empty() ? "" : ": ", state.c_str());
    // While the voice panel is shown, what it shows now: the voice's name, or "No voice".
    if (voicePanel != nullptr && !voicePanelDock->isHidden()) {
        const QString shown = voicePanel->Empty() ? QString::fromUtf8(OVoicePanel::NoVoiceText)
                                                  : voicePanel->ShownName();
        std::printf("voice panel: %s\n", shown.toUtf8().constData());
    }
    std::fflush(stdout);
}

void OMainWindow::Dispatch(CommandId id) {
    if (OChildWindow* child = client->ActiveChild(); child && child->HandlesCommand(id))
        child->DispatchCommand(id);
    else if (client->HandlesCommand(id))
        client->DispatchCommand(id);
    else if (HandlesCommand(id))
        DispatchCommand(id);
}

void OMainWindow::UpdateCommandEnabling() {
    if (!client)
        return;
    const OChildWindow* child = client->ActiveChild();
    for (auto& [id, action] : actions) {
        action->setEnabled(ChainHandles(id));
        const QString text = child ? child->CommandText(id) : QString();
        action->setText(text.isEmpty() ? action->property(UsualTextProperty).toString() : text);
    }
}

QAction* OMainWindow::Action(CommandId id) const {
    auto found = actions.find(id);
    return found == actions.end() ? nullptr : found->second;
}

void OMainWindow::CmExit() {
    close();
}

namespace {

// The local files among the URLs of a drag.
QStringList DroppedFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    return files;
}

}  // namespace

void OMainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void OMainWindow::dropEvent(QDropEvent* event) {
    const QStringList files = DroppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // After the drop has ended: an import or open may show a message box.
    QMetaObject::invokeMethod(
        this,
        [this, files] {
            for (const QString& path : files)
                client->OpenPath(path);  // a .syx file imported, any other opened
        },
        Qt::QueuedConnection);
}

QMenu* OMainWindow::createPopupMenu() {
    return nullptr;  // no menu for hiding the tool bar
}

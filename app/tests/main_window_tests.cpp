// The main window: the menu with its texts, the keys, the tool bar, command enabling and
// routing with and without a population window, the menu hints in the status bar beside the
// generation and age panes, Exit's close query and the placement kept in the settings file.

#include <QtTest>

#include <QAction>
#include <QDockWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>

#include "app/client.h"
#include "app/genetics_setup_dialog.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "app/menu_resources.h"
#include "app/status_bar.h"
#include "app/tests/shell_fixture.h"
#include "app/zoom.h"
#include "testing/test_midi_device.h"
#include "voice_panel/voice_panel.h"

namespace {

// Menu 1 as the user reads it; "" is a separator.
struct ExpectedPopup {
    // The pop-up's exact text in the menu bar, with the & that marks its mnemonic; the comparison
    // is literal, so a moved & fails the test.
    const char* title;
    // One entry for each action of the pop-up, separators included. Id 0 stands for a separator,
    // and -1 for a submenu, which is checked by its text and its menu but has no command. A tab
    // parts the item's text from the key shown beside it.
    std::vector<std::pair<CommandId, const char*>> items;
};
// The order is part of what is tested: menuHasItsPopupsAndItemsInOrder pairs this table with the
// real menus by index, so an item added to a menu needs its entry at the same place here. File,
// for example, has to have 13 actions: ten commands, the Recent submenu and two separators.
const ExpectedPopup Menu[] = {
    {"&File",
     {{24331, "&New\tCtrl+N"},
      {24332, "&Open...\tCtrl+O"},
      {24333, "&Save\tCtrl+S"},
      {24334, "Save &as...\tCtrl+Shift+S"},
      {24335, "&Close\tCtrl+W"},
      {24390, "&Import..."},
      {24393, "Breed &toward a sound..."},
      {24391, "Export &voice..."},
      {24392, "Export &bank..."},
      {0, ""},
      {-1, "&Recent"},
      {0, ""},
      {24310, "E&xit\tCtrl+Q"}}},
    {"&Edit",
     {{24321, "&Undo\tCtrl+Z"},
      {24320, "Red&o\tCtrl+Shift+Z"},
      {0, ""},
      {201, "&Receive\tIns"},
      {202, "&Delete\tDel"},
      {203, "Re&name\tN"},
      {206, "&Locks...\tL"},
      {0, ""},
      {204, "&Evolve\tE"},
      {205, "&Play\tSpace"},
      {207, "Hold as &A\tH"},
      {208, "Mark as &favourite\tF"},
      {209, "Play &target\tT"},
      {210, "Send &bank"},
      {211, "Receive ban&k"}}},
    {"&Config",
     {{301, "&MIDI setup..."}, {302, "&Genetics setup...\tG"}, {303, "&Synthesizer setup..."}}},
    {"&Window",
     {{24361, "&Cascade"},
      {24362, "&Tile"},
      {24366, "&Voice panel\tF9"},
      {24367, "&History...\tCtrl+H"},
      {0, ""},
      {24363, "Zoom &in\tCtrl++"},
      {24364, "Zoom &out\tCtrl+-"},
      {24365, "&Actual size\tCtrl+0"}}},
    {"&Help", {{24341, "&Contents\tF1"}, {24342, "&Keyboard"}, {0, ""}, {24346, "&About..."}}},
};

// The hint that highlighting shows: pop-up titles first, then each item.
const std::pair<const char*, const char*> PopupHints[] = {
    {"&File", "Manage files (open/save)"}, {"&Edit", "Perform editing commands"},
    {"&Config", "Configure Mutara"},       {"&Window", "Arrange windows"},
    {"&Help", "View online help"},
};
// Looked up by id, so the order is free, but each id may stand here only once because the last
// match would win. A menu command without an entry makes menuHintsShowBesideThePanes fail with the
// item's text.
const std::pair<CommandId, const char*> ItemHints[] = {
    {24331, "Start a new population"},
    {24332, "Open an existing population"},
    {24333, "Save this population"},
    {24334, "Save this population with a new name"},
    {24335, "Close this population"},
    {24310, "Exit Mutara"},
    {201, "Receive an individual from Midi device"},
    {202, "Kill this individual"},
    {203, "Rename this individual"},
    {204, "Evolve this population into next generation"},
    {206, "Keep parts of the current voice in every voice that Evolve makes"},
    {301, "Change MIDI setup"},
    {302, "Change genetics setup"},
    {24361, "Cascade windows on the desktop"},
    {24362, "Tile windows side by side on the desktop"},
    {24366, "Show or hide the voice panel: the current voice's parameters and audition"},
    {24367, "Every voice heard: search, play, and breed on from it"},
    {208, "Mark the current voice a favourite in the history"},
    {24341, "Help on Mutara"},
    {24342, "Display information about keystroke mapping"},
    {24346, "Information about Mutara"},
    {24321, "Undo the last change of this population"},
    {24320, "Redo the change undone last"},
    {24390, "Import voices or a bank from a system-exclusive (.syx) file"},
    {24391, "Export this individual as a system-exclusive (.syx) voice"},
    {24392, "Export this population as a system-exclusive (.syx) bank"},
    {210, "Replace the instrument's 32 internal voices with this population"},
    {211, "Receive the instrument's 32 internal voices as a new population"},
    {205, "Play the current individual's audition again"},
    {303, "Change the built-in synthesizer's audio output and audition"},
    {24363, "Show the population windows larger"},
    {24364, "Show the population windows smaller"},
    {24365, "Show the population windows at their actual size"},
    {207,
     "Keep the current voice as A: holding the A key plays it, releasing it the current voice"},
    {24393, "Search voices that sound like a recording (WAV, FLAC, Ogg) and open them as a new "
            "population"},
    {209, "Play the recording this population was bred toward, to compare the current voice with "
          "it"},
};

// Finds a pop-up by its full title, & included: "&File" matches and "File" does not. The result is
// null when no title matches, so the caller checks it before use.
QMenu* Popup(OMainWindow& window, const char* title) {
    for (QAction* action : window.menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

// Asks the QAction itself. Menu items and tool bar buttons are views of that same object, so one
// answer holds for both. The id must be one the window has an action for, since the result is used
// unchecked.
bool Enabled(OMainWindow& window, CommandId id) {
    return window.Action(id)->isEnabled();
}

}  // namespace

// Each test builds its own OMainWindow on the settings file that init() prepared. The window reads
// its settings while it is constructed and created and writes its placement when it is destroyed,
// which sets the order in these tests: write the settings first, then construct the window, and
// leave its scope before checking what it wrote.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsSandbox> sandbox;

private slots:
    // Qt Test calls this once, ahead of the first init(), which already works on the test device.
    void initTestCase() { UseTestMidiDevice(); }
    void init() {
        // Qt Test runs init() before each test function and again before each of its data rows.
        // The device is one instance shared by the whole process, so without the reset the ports
        // opened by one test would still count in the next.
        TestMidiDevice::Instance().Reset();
        sandbox = std::make_unique<SettingsSandbox>();
        // Both devices are named here so that a test which only needs a window is not met by the
        // device-choice message that a start without a settings file brings up. A test that needs
        // other settings writes the file again before it makes its window.
        sandbox->Write("[Midi]\nMidiIn=0\nMidiOut=0\n");
    }
    // The windows are locals of the tests, so they are destroyed, and have written their
    // placement, before the sandbox goes.
    void cleanup() { sandbox.reset(); }

    // The window is on the screen before the start-up sequence runs, so that its messages sit
    // over it: nothing of the start-up runs inside ShowAndStart, the first message comes while
    // the window is shown and exposed, and the ports open only then.
    void startUpRunsOnceTheWindowIsOnTheScreen() {
        sandbox->Write("[Midi]\nMidiIn=9\nMidiOut=0\n");  // input 9 is missing: a message
        OMainWindow window;
        // Starts as false, so the last check fails both when the message comes too early and when
        // it does not come at all.
        bool windowShownAtMessage = false;
        bool after = false;
        ModalDriver driver;
        driver.Expect<QMessageBox>([&](QMessageBox* box) {
            // windowHandle() is null until the native window exists. Testing it before isExposed()
            // lets a message that comes too early be recorded as false instead of crashing the
            // test.
            windowShownAtMessage =
                window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
            QCOMPARE(box->text(), QString("Error opening Midi-In device"));
            box->accept();
        });
        // The call has to return with the start-up still pending: the next checks find the window
        // visible, the callback not yet run and no output port open.
        window.ShowAndStart([&] { after = true; });
        QVERIFY(window.isVisible());
        QVERIFY(!after);
        QCOMPARE(TestMidiDevice::Instance().OpenOutputCount(), 0u);
        // QTRY_VERIFY processes events until the condition holds or its time runs out. The
        // deferred start-up runs in here, with its message box, which the driver answers, and the
        // opening of the ports.
        QTRY_VERIFY(after);
        QVERIFY(driver.Done());
        QVERIFY(windowShownAtMessage);
        // The missing input does not stop the output: device 0 is opened, and opened once.
        QCOMPARE(TestMidiDevice::Instance().OpenOutputDevices(), std::vector<unsigned>{0});
    }

    // Within a pop-up no two items share a mnemonic, so that each letter reaches one item.
    void mnemonicsDoNotClash() {
        OMainWindow window;
        for (QAction* title : window.menuBar()->actions()) {
            // A new set for each pop-up, because a letter has to be unique only within its own
            // menu: C serves both Close under File and Cascade under Window.
            QSet<QChar> letters;
            for (QAction* item : title->menu()->actions()) {
                const QString text = item->text();
                // The character after the first & is the mnemonic: in "Save &as..." the & is at
                // index 5 and the letter is a. An item without &, or with one as its last
                // character, has no mnemonic and is passed over.
                const qsizetype at = text.indexOf('&');
                if (item->isSeparator() || at < 0 || at + 1 >= text.size())
                    continue;
                // Mnemonics ignore case, so "&Save" and a "&s" elsewhere in the same pop-up would
                // clash; lower case makes them equal.
                const QChar letter = text[at + 1].toLower();
                QVERIFY2(!letters.contains(letter),
                         qPrintable(title->text() + ": " + text + " repeats " + letter));
                letters.insert(letter);
            }
        }
    }

    // Walks the real menu bar beside the Menu table. Separators count as actions in both, so the
    // indexes stay in step.
    void menuHasItsPopupsAndItemsInOrder() {
        OMainWindow window;
        QCOMPARE(window.windowTitle(), QString("Mutara"));
        const QList<QAction*> bar = window.menuBar()->actions();
        // The sizes are compared before the loop because QCOMPARE leaves the function when it
        // fails; the table is therefore not indexed past its end. The same holds for the items
        // further down.
        QCOMPARE(bar.size(), int(std::size(Menu)));
        for (int p = 0; p < bar.size(); ++p) {
            QCOMPARE(bar[p]->text(), QString(Menu[p].title));
            const QList<QAction*> items = bar[p]->menu()->actions();
            QCOMPARE(items.size(), int(Menu[p].items.size()));
            for (int i = 0; i < items.size(); ++i) {
                const auto& [id, text] = Menu[p].items[i];
                // Checked in both directions: a separator where the table has a command fails as
                // well as a command where the table has 0.
                QCOMPARE(items[i]->isSeparator(), id == 0);
                if (id == -1) {
                    QCOMPARE(items[i]->text(), QString(text));
                    QVERIFY(items[i]->menu() != nullptr);  // a submenu
                } else if (id != 0) {
                    QCOMPARE(items[i]->text(), QString(text));
                    // Compares pointers, not texts: the item must be the very action that
                    // Action(id) returns, or enabling that action would leave the menu item as it
                    // was.
                    QCOMPARE(items[i], window.Action(id));
                }
            }
        }
    }

    void toolBarHasSevenGadgetsWithPicturesOfSixteenPixels() {
        OMainWindow window;
        const QList<QAction*> gadgets = window.ToolBar()->actions();
        QCOMPARE(gadgets.size(), 7);
        // Here too 0 is the separator, at index 3. The empty tip at that index only keeps the two
        // arrays aligned and is not compared.
        const CommandId buttons[] = {24331, 24332, 24333, 0, 201, 202, 204};
        // The tips name the command without the key that its menu item shows.
        const char* const tips[] = {"New", "Open", "Save", "", "Receive", "Delete", "Evolve"};
        for (int i = 0; i < 7; ++i) {
            if (buttons[i] == 0) {
                // A separator has a widget of its own in the tool bar but no command, tip or icon,
                // so its width is all there is to check.
                QWidget* separator = window.ToolBar()->widgetForAction(gadgets[i]);
                QVERIFY(separator);
                QCOMPARE(separator->width(), 6);
                continue;
            }
            QCOMPARE(gadgets[i], window.Action(buttons[i]));
            QCOMPARE(window.ToolBar()->widgetForAction(gadgets[i])->toolTip(), QString(tips[i]));
            const QIcon icon = gadgets[i]->icon();
            QVERIFY2(!icon.isNull(), qPrintable(QString::number(buttons[i])));
            // value(0) gives an invalid size when the icon lists none, so that case fails the
            // comparison instead of reading past the end of the list.
            QCOMPARE(icon.availableSizes().value(0), QSize(16, 16));
        }
        QCOMPARE(window.ToolBar()->iconSize(), QSize(16, 16));
        QVERIFY(!window.windowIcon().isNull());
    }

    // Without a population window only what the client and the frame handle is enabled; a
    // population window enables its commands, and closing it disables them again.
    void enablingFollowsTheActivePopulationWindow() {
        OMainWindow window;
        window.Create();
        window.show();
        const CommandId always[] = {24331, 24332, 24310, 301, 302, 24341, 24342, 24346};
        // The ids 1000 to 1006 have no menu item. They are the commands behind Home, the arrow
        // keys, Tab and Shift+Tab, as the rows of keysReachTheActivePopulationWindow show.
        const CommandId withChild[] = {24333, 24334, 24335, 201,  202,  203,  204,  206,
                                       24361, 1000,  1001,  1002, 1003, 1004, 1005, 1006};
        for (CommandId id : always)
            QVERIFY2(Enabled(window, id), qPrintable(QString::number(id)));
        for (CommandId id : withChild)
            QVERIFY2(!Enabled(window, id), qPrintable(QString::number(id)));
        // The buttons must agree with their actions in both states: without a population window
        // New (24331) is enabled and Receive (201) is not, so a bar that is wholly on or wholly
        // off fails.
        for (CommandId id : {24331, 24332, 24333, 201, 202, 204})
            QCOMPARE(window.ToolBar()->widgetForAction(window.Action(id))->isEnabled(),
                     Enabled(window, id));

        // The MDI area takes over the window when it is added, so the test does not delete it.
        // After close() the pointer is not used again, because closing destroys the window.
        auto* child = new FakeChild("one");
        window.client->addSubWindow(child)->show();
        window.client->setActiveSubWindow(child);
        for (CommandId id : withChild)
            QVERIFY2(Enabled(window, id), qPrintable(QString::number(id)));
        QVERIFY(window.ToolBar()->widgetForAction(window.Action(202))->isEnabled());

        child->close();
        // Waits, because the closed window may leave the list only once the event loop has run.
        QTRY_VERIFY(window.client->subWindowList().isEmpty());
        for (CommandId id : withChild)
            QVERIFY2(!Enabled(window, id), qPrintable(QString::number(id)));
    }

    // The accelerator keys reach the population window's commands from its focus widget,
    // Tab and Shift+Tab included, which Qt would otherwise use to move the focus.
    void keysReachTheActivePopulationWindow_data() {
        // Qt Test calls the _data function first and then the test once for each row. The column
        // names and types must match the QFETCH lines, so keys and modifiers travel as int and are
        // cast back there.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("command");
        // The letters stand with and without Shift, since both must run the command; a binding for
        // only one of them fails the other row.
        const struct {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            CommandId command;
        } rows[] = {
            {"Delete", Qt::Key_Delete, Qt::NoModifier, 202},
            {"e", Qt::Key_E, Qt::NoModifier, 204},
            {"E", Qt::Key_E, Qt::ShiftModifier, 204},
            {"N", Qt::Key_N, Qt::ShiftModifier, 203},
            {"n", Qt::Key_N, Qt::NoModifier, 203},
            {"L", Qt::Key_L, Qt::ShiftModifier, 206},
            {"l", Qt::Key_L, Qt::NoModifier, 206},
            {"Insert", Qt::Key_Insert, Qt::NoModifier, 201},
            {"Space", Qt::Key_Space, Qt::NoModifier, 205},
            {"h", Qt::Key_H, Qt::NoModifier, 207},
            {"H", Qt::Key_H, Qt::ShiftModifier, 207},
            {"t", Qt::Key_T, Qt::NoModifier, 209},
            {"T", Qt::Key_T, Qt::ShiftModifier, 209},
            {"Home", Qt::Key_Home, Qt::NoModifier, 1000},
            {"Up", Qt::Key_Up, Qt::NoModifier, 1001},
            {"Down", Qt::Key_Down, Qt::NoModifier, 1002},
            {"Left", Qt::Key_Left, Qt::NoModifier, 1003},
            {"Right", Qt::Key_Right, Qt::NoModifier, 1004},
            {"Tab", Qt::Key_Tab, Qt::NoModifier, 1005},
            {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, 1006},
            // Shift+Tab as the shortcut matching sees it under X11 (mutara_keys_under_x)
            {"Backtab", Qt::Key_Backtab, Qt::NoModifier, 1006},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << int(row.key) << int(row.modifiers) << row.command;
    }
    void keysReachTheActivePopulationWindow() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, command);
        OMainWindow window;
        window.Create();
        window.show();
        auto* child = new FakeChild("one");
        window.client->addSubWindow(child)->show();
        window.client->setActiveSubWindow(child);
        // Shortcuts are matched against the active window, so the window is made active before any
        // key is sent.
        QApplication::setActiveWindow(&window);
        child->widget()->setFocus();
        // Focus can arrive late. A key sent before that would not start from the child's widget,
        // and the test would fail for the wrong reason.
        QTRY_COMPARE(QApplication::focusWidget(), child->widget());

        QTest::keyClick(child->widget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Compares the whole list: a key that ran its command twice, or ran a second command with
        // it, fails as well as one that did nothing.
        QCOMPARE(child->received, std::vector<CommandId>{command});
        // This matters most for Tab and Shift+Tab: had Qt used them for its own focus change, the
        // focus would be on another widget now.
        QCOMPARE(QApplication::focusWidget(), child->widget());
    }

    // Every menu item that has keys shows one of them after its text, as the keys are bound:
    // the text after the tab is a key of the item's command.
    void menuItemsShowTheirKeys() {
        OMainWindow window;
        for (QAction* title : window.menuBar()->actions()) {
            for (QAction* item : title->menu()->actions()) {
                // The items carry their command id as decimal text in the object name. toInt()
                // gives 0 for a name that is not a number.
                const CommandId id = item->objectName().toInt();
                const QList<QKeySequence> keys = AcceleratorsOf(id);
                if (item->isSeparator() || item->menu() != nullptr || keys.isEmpty())
                    continue;
                // Everything after the first tab: "&New\tCtrl+N" gives "Ctrl+N". An item without a
                // tab gives an empty text, which the next check reports.
                const QString shown = item->text().section('\t', 1);
                QVERIFY2(!shown.isEmpty(), qPrintable(item->text()));
                // A command may have several keys and the menu shows one of them; Zoom in shows
                // Ctrl++ and also answers to Ctrl+=. PortableText reads the key names the same way
                // in every locale.
                QVERIFY2(keys.contains(QKeySequence(shown, QKeySequence::PortableText)),
                         qPrintable(item->text()));
            }
        }
    }

    // The keys of every desktop program run their commands from the population window's focus
    // widget: New and Open (the client's, through the hooks), Save and Save as (the window's),
    // Close (the active window closes, the other stays) and Quit (the main window closes).
    void desktopKeysRunTheirCommands_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("command");
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << int(Qt::ControlModifier) << Cmd::FileNew;
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << Cmd::FileOpen;
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << int(Qt::ControlModifier) << Cmd::FileSave;
        QTest::newRow("Ctrl+Shift+S")
            << int(Qt::Key_S) << int(Qt::ControlModifier | Qt::ShiftModifier) << Cmd::FileSaveAs;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << Cmd::FileClose;
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier) << Cmd::Exit;
    }
    void desktopKeysRunTheirCommands() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, command);
        OMainWindow window;
        std::vector<CommandId> hooked;
        OPopulationWindowHooks hooks;
        // The hooks stand in for what New and Open would otherwise do and only note the command,
        // so neither needs a dialog here.
        hooks.fileNew = [&](OClient&) { hooked.push_back(Cmd::FileNew); };
        hooks.fileOpen = [&](OClient&) { hooked.push_back(Cmd::FileOpen); };
        window.client->SetPopulationWindowHooks(std::move(hooks));
        window.Create();
        window.show();
        // A second window, not active, so that Ctrl+W can be seen to close one window and leave
        // this one.
        auto* other = new FakeChild("other");
        window.client->addSubWindow(other)->show();
        auto* child = new FakeChild("one");
        window.client->addSubWindow(child)->show();
        window.client->setActiveSubWindow(child);
        QApplication::setActiveWindow(&window);
        child->widget()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), child->widget());
        // Turns null when the window is destroyed. After Ctrl+W this is the only way to ask about
        // the child, as the plain pointer would dangle.
        QPointer<FakeChild> watched = child;

        QTest::keyClick(child->widget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        switch (command) {
        case Cmd::FileNew:
        case Cmd::FileOpen:
            QCOMPARE(hooked, std::vector<CommandId>{command});
            break;
        case Cmd::FileClose:
            QTRY_VERIFY(watched.isNull());
            QCOMPARE(window.client->subWindowList(), QList<QMdiSubWindow*>{other});
            QVERIFY(window.isVisible());
            break;
        case Cmd::Exit:
            // Needs no waiting: the window is already hidden when keyClick returns, as both
            // children agree to close.
            QVERIFY(!window.isVisible());
            break;
        default:
            // Save and Save as go to the active population window and are seen in its list of
            // received commands.
            QCOMPARE(child->received, std::vector<CommandId>{command});
        }
        // Makes sure that the client's hooks ran for New and Open alone.
        if (command != Cmd::FileNew && command != Cmd::FileOpen)
            QVERIFY(hooked.empty());
    }

    // Keys of the client's commands: g and G run the genetics setup, F1 opens the help.
    void clientKeysRunTheirCommands() {
        OMainWindow window;
        window.Create();
        window.show();
        QApplication::setActiveWindow(&window);
        for (Qt::KeyboardModifier modifier : {Qt::NoModifier, Qt::ShiftModifier}) {
            QApplication::setActiveWindow(&window);  // the closed dialog leaves none active
            QTRY_VERIFY(window.isActiveWindow());
            ModalDriver driver;
            bool opened = false;
            // The expectation must be in place before the key is sent: the dialog is modal, so
            // keyClick does not return until the handler has rejected it.
            driver.Expect<OGeneticsSetupDialog>([&](OGeneticsSetupDialog* dialog) {
                opened = true;
                dialog->reject();
            });
            QTest::keyClick(&window, Qt::Key_G, modifier);
            QVERIFY(opened);
        }
        QApplication::setActiveWindow(&window);
        QTRY_VERIFY(window.isActiveWindow());
        QTest::keyClick(&window, Qt::Key_F1);
        // findChild searches the descendants of the main window, so the help window has to be
        // parented to it.
        auto* help = window.findChild<OHelpWindow*>();
        QVERIFY(help && help->isVisible());
        QVERIFY(help->Browser()->source().toString().endsWith("contents.html"));
        QVERIFY(help->Browser()->toPlainText().contains("Breeding a voice"));
        // Help on the keyboard: the keyboard topic, with the remote-control keys.
        window.Action(Cmd::HelpKeyboard)->trigger();
        // The second topic must be shown in the window that is already open; a second help window
        // would make the count 2.
        QCOMPARE(window.findChildren<OHelpWindow*>().size(), 1);
        QVERIFY(help->Browser()->source().toString().endsWith("keyboard.html"));
        for (const char* key : {"Shift+Tab", "Insert", "94", "95", "96"})
            QVERIFY2(help->Browser()->toPlainText().contains(key), key);
    }

    // Highlighting a pop-up title or an item shows its hint in the message pane while the
    // generation and age panes keep showing their texts; closing the menu removes the hint.
    // With or without a population window: a disabled item shows its hint as well.
    void menuHintsShowBesideThePanes_data() {
        QTest::addColumn<bool>("withChild");
        QTest::newRow("population window open") << true;
        QTest::newRow("no population window") << false;
    }
    void menuHintsShowBesideThePanes() {
        QFETCH(bool, withChild);
        OMainWindow window;
        window.Create();
        window.resize(700, 400);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The panes are filled before any menu opens, so the checks below can tell whether a hint
        // covers or clears them.
        window.statusBar->ShowGeneration(12);
        window.statusBar->ShowAge(3);
        if (withChild) {
            auto* child = new FakeChild("one");
            window.client->addSubWindow(child)->show();
            window.client->setActiveSubWindow(child);
        }

        for (const auto& [title, hint] : PopupHints) {
            QMenu* menu = Popup(window, title);
            QVERIFY(menu);
            window.menuBar()->setActiveAction(menu->menuAction());  // as a click on the title
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            QCOMPARE(window.statusBar->MessageText(), QString(hint));
            QVERIFY(window.statusBar->findChild<QWidget*>("generationPane")->isVisible());
            QVERIFY(window.statusBar->findChild<QWidget*>("agePane")->isVisible());
            QCOMPARE(window.statusBar->GenerationText(), QString("Gen: 12"));
            QCOMPARE(window.statusBar->AgeText(), QString("Age: 3"));

            // Down through the items, separators skipped: each shows its own hint.
            for (QAction* item : menu->actions()) {
                if (item->isSeparator())
                    continue;
                // One press moves the highlight by one item and passes over separators, just as
                // the loop does, so both advance together. The first press selects the first item.
                // Should the menu skip a disabled item, the next check would find the two out of
                // step.
                QTest::keyClick(menu, Qt::Key_Down);
                QCOMPARE(menu->activeAction(), item);
                if (!item->isEnabled()) {  // highlighted all the same
                    const QRect at = menu->actionGeometry(item);
                    // Reads the item's background from a picture of the menu, two pixels in from
                    // the right edge and at half the height. The colour must be the Active group's
                    // highlight, so a disabled item has to look highlighted like the others.
                    QCOMPARE(menu->grab().toImage().pixelColor(at.right() - 2, at.center().y()),
                             menu->palette().color(QPalette::Active, QPalette::Highlight));
                }
                // The window list's entries have no hint.
                const bool listed = item->objectName().isEmpty();
                QString expected;
                for (const auto& [id, itemHint] : ItemHints)
                    if (id == item->objectName().toInt())
                        expected = itemHint;
                if (item->menu())  // File → Recent, a submenu
                    expected = "Open a population opened or saved lately";
                QVERIFY2(listed || !expected.isEmpty(), qPrintable(item->text()));
                QCOMPARE(window.statusBar->MessageText(), expected);
                QCOMPARE(window.statusBar->GenerationText(), QString("Gen: 12"));
                QCOMPARE(window.statusBar->AgeText(), QString("Age: 3"));
            }
            // Escape closes the pop-up and keeps its title highlighted; a second one leaves
            // the menu, and the hint goes.
            QTest::keyClick(menu, Qt::Key_Escape);
            QTRY_VERIFY(!menu->isVisible());
            // Back on the title, the pane must return to the title's hint and not keep that of the
            // last item.
            QCOMPARE(window.statusBar->MessageText(), QString(hint));
            QTest::keyClick(window.menuBar(), Qt::Key_Escape);
            // A null QString equals an empty one, so this holds once the pane shows no text.
            QTRY_COMPARE(window.statusBar->MessageText(), QString());
            QCOMPARE(window.statusBar->AgeText(), QString("Age: 3"));
        }
    }

    void windowMenuListsTheOpenPopulationWindows() {
        OMainWindow window;
        window.Create();
        window.show();
        auto* first = new FakeChild("Pads & Bells.mtr");  // '&' would mark a mnemonic
        auto* second = new FakeChild("Untitled");
        window.client->addSubWindow(first)->show();
        window.client->addSubWindow(second)->show();
        window.client->setActiveSubWindow(second);
        QMenu* menu = window.WindowMenu();
        // The window list is filled in answer to this signal. Emitting it by hand does what
        // opening the menu would do, without putting the menu on the screen.
        emit menu->aboutToShow();
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QString("-") : action->text());
        // The windows follow a separator, numbered in the order they were added, and the number is
        // the mnemonic. The & in the first window's title is doubled so that it shows as a
        // character.
        const QStringList expected{"&Cascade",
                                   "&Tile",
                                   "&Voice panel\tF9",
                                   "&History...\tCtrl+H",
                                   "-",
                                   "Zoom &in\tCtrl++",
                                   "Zoom &out\tCtrl+-",
                                   "&Actual size\tCtrl+0",
                                   "-",
                                   "&1 Pads && Bells.mtr",
                                   "&2 Untitled"};
        QCOMPARE(texts, expected);
        // Opened again: the menu's own items stay, the windows are listed once.
        emit menu->aboutToShow();
        texts.clear();
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QString("-") : action->text());
        QCOMPARE(texts, expected);
        // Index 8 is the separator before the list, so 9 is the first window and 10 the second.
        // The second is active and carries the check mark; triggering 9 activates the first.
        QVERIFY(menu->actions().at(10)->isChecked());
        menu->actions().at(9)->trigger();
        QCOMPARE(window.client->ActiveChild(), static_cast<OChildWindow*>(first));

        // Tile lays the windows side by side: none covers another.
        window.client->DispatchCommand(Cmd::Cascade);
        const QList<QMdiSubWindow*> windows = window.client->subWindowList();
        // Proves that the cascaded windows overlap, so that their lying apart after Tile has to be
        // Tile's work.
        QVERIFY(windows[0]->geometry().intersects(windows[1]->geometry()));
        const QSize sizes[2] = {windows[0]->size(), windows[1]->size()};
        window.client->DispatchCommand(Cmd::Tile);
        QVERIFY(!windows[0]->geometry().intersects(windows[1]->geometry()));
        QCOMPARE(windows[0]->size(), sizes[0]);  // each keeps its size
        QCOMPARE(windows[1]->size(), sizes[1]);
    }

    // The zoom keys step the grids' zoom from the population window's focus widget, Ctrl+=
    // as Ctrl++ does; each change is stored, and a command is enabled only while it would
    // change the zoom.
    void zoomKeysStepTheZoom() {
        // A zoom is written because without an entry the start would follow the desktop, and the
        // steps below need a known start.
        sandbox->Write("[Midi]\nMidiIn=0\nMidiOut=0\n[Window]\nZoom=100\n");
        OMainWindow window;
        window.Create();
        window.show();
        auto* child = new FakeChild("one");
        window.client->addSubWindow(child)->show();
        window.client->setActiveSubWindow(child);
        QApplication::setActiveWindow(&window);
        child->widget()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), child->widget());
        QCOMPARE(window.client->Zoom(), 100);
        QVERIFY(Enabled(window, Cmd::ZoomIn));
        // 100 is both the smallest step and the actual size, so neither command would change
        // anything yet.
        QVERIFY(!Enabled(window, Cmd::ZoomOut));
        QVERIFY(!Enabled(window, Cmd::ActualSize));

        // Each press starts from the zoom the one before it left: 100, 125, 150, 125 and back to
        // 100.
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int zoom;
        } presses[] = {
            {Qt::Key_Equal, Qt::ControlModifier, 125},
            {Qt::Key_Plus, Qt::ControlModifier, 150},  // with Shift where + needs it: under X
            {Qt::Key_Minus, Qt::ControlModifier, 125},
            {Qt::Key_0, Qt::ControlModifier, 100},
        };
        for (const auto& press : presses) {
            QTest::keyClick(child->widget(), press.key, press.modifiers);
            QCOMPARE(window.client->Zoom(), press.zoom);
            QCOMPARE(sandbox->ReadInt("Window", "Zoom", 0), press.zoom);
        }

        // Ten steps are more than there are from 100 to 300, so the last calls come when the zoom
        // is already at its largest.
        for (int i = 0; i < 10; ++i)
            window.RouteCommand(Cmd::ZoomIn);
        QCOMPARE(window.client->Zoom(), 300);  // the largest step stays
        QVERIFY(!Enabled(window, Cmd::ZoomIn));
        QVERIFY(Enabled(window, Cmd::ZoomOut));
        QVERIFY(Enabled(window, Cmd::ActualSize));
    }

    // [Window] Zoom at start-up: a whole number of the steps' range, taken to the nearest step;
    // anything else, or none, follows the desktop. Reading it does not write it.
    void zoomSettingIsReadWithinTheSteps_data() {
        QTest::addColumn<QString>("value");  // "-" for no entry
        QTest::addColumn<int>("zoom");       // 0 for the desktop's
        QTest::newRow("none") << "-" << 0;
        QTest::newRow("100") << "100" << 100;
        QTest::newRow("200") << "200" << 200;
        QTest::newRow("300") << "300" << 300;
        // 130 is 5 away from 125 and 20 from 150, so it becomes 125; 140 is 15 away from 125 and
        // 10 from 150, so it becomes 150.
        QTest::newRow("between steps, nearer the lower") << "130" << 125;
        QTest::newRow("between steps, nearer the upper") << "140" << 150;
        QTest::newRow("blanks around it") << " 250 " << 250;
        // A stored value just outside 100 to 300 is ignored, not moved to the nearest end; the
        // desktop's zoom is used in its place.
        QTest::newRow("below the smallest") << "99" << 0;
        QTest::newRow("above the largest") << "301" << 0;
        QTest::newRow("not a number") << "200%" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void zoomSettingIsReadWithinTheSteps() {
        QFETCH(QString, value);
        QFETCH(int, zoom);
        QByteArray content = "[Midi]\nMidiIn=0\nMidiOut=0\n";
        // "-" leaves the entry out altogether, while an empty value writes "Zoom=" with nothing
        // after it. Both must end in the desktop's zoom.
        if (value != "-")
            content += "[Window]\nZoom=" + value.toLatin1() + "\n";
        sandbox->Write(content.constData());
        OMainWindow window;
        window.Create();
        // The desktop's zoom depends on the screen the test runs on, so it is asked for here and
        // not written as a number in the table.
        QCOMPARE(window.client->Zoom(), zoom != 0 ? zoom : Zoom::OfDesktop());
        // An entry written at start-up would fix the zoom from then on, and it would no longer
        // follow the desktop.
        QCOMPARE(sandbox->Read().contains("Zoom"), value != "-");
    }

    // A zoom chosen is there at the next start.
    void zoomSettingRoundTrip() {
        {
            // The block destroys this window before the next one is made, so the zoom can reach
            // the second window only through the settings file.
            OMainWindow window;
            window.Create();
            window.client->SetZoom(250);
        }
        QCOMPARE(sandbox->ReadInt("Window", "Zoom", 0), 250);
        OMainWindow window;
        window.Create();
        QCOMPARE(window.client->Zoom(), 250);
    }

    void zoomSteps() {
        QCOMPARE(Zoom::Larger(100), 125);
        QCOMPARE(Zoom::Larger(300), 300);
        QCOMPARE(Zoom::Smaller(125), 100);
        QCOMPARE(Zoom::Smaller(100), 100);
        // 112.5 lies midway between 100 and 125, as 175 below lies midway between 150 and 200. 192
        // is 8 short of 200 and goes up, and values beyond either end, such as 400 and 50, give
        // the end itself.
        QCOMPARE(Zoom::Nearest(112.5), 100);  // halfway: the smaller
        QCOMPARE(Zoom::Nearest(175.0), 150);
        QCOMPARE(Zoom::Nearest(192.0), 200);
        QCOMPARE(Zoom::Nearest(400.0), 300);
        QCOMPARE(Zoom::Nearest(50.0), 100);
    }

    void statusBarPanes() {
        OMainWindow window;
        OStatusBar& bar = *window.statusBar;
        QCOMPARE(bar.GenerationText(), QString());
        QCOMPARE(bar.AgeText(), QString());
        // A negative number means that there is nothing to show and empties the pane, while 0 is a
        // real value. The last two rows are the ends of the 16-bit range. As -1 follows 12, that
        // row also shows that an old text is removed.
        const struct {
            std::int16_t value;
            const char* gen;
            const char* age;
        } rows[] = {{0, "Gen: 0", "Age: 0"},
                    {12, "Gen: 12", "Age: 12"},
                    {-1, "", ""},
                    {32767, "Gen: 32767", "Age: 32767"},
                    {-32768, "", ""}};
        for (const auto& row : rows) {
            bar.ShowGeneration(row.value);
            bar.ShowAge(row.value);
            QCOMPARE(bar.GenerationText(), QString(row.gen));
            QCOMPARE(bar.AgeText(), QString(row.age));
        }
        // The locks pane: a count with its noun, nothing without locks.
        const std::pair<int, const char*> locks[] = {
            {1, "1 lock"}, {3, "3 locks"}, {21, "21 locks"}, {0, ""}, {-1, ""}};
        // Only 1 takes the singular; 21 must not be treated like it. The 0 comes after 21, so the
        // pane has a text to clear.
        for (const auto& [count, text] : locks) {
            bar.ShowLocks(count);
            QCOMPARE(bar.LocksText(), QString(text));
        }
        // The panes fit ten characters of their font.
        for (const char* name : {"generationPane", "agePane", "locksPane"}) {
            auto* pane = bar.findChild<QWidget*>(name);
            // "Gen: 32767" is the longest text the generation pane can get from a 16-bit number.
            // It is measured in the pane's own font, so the check holds whatever font is in use.
            QVERIFY(pane->width() >= pane->fontMetrics().horizontalAdvance("Gen: 32767"));
        }
    }

    // Exit asks every population window; one refusal keeps all open.
    void exitAsksEveryPopulationWindow() {
        OMainWindow window;
        window.Create();
        window.show();
        auto* first = new FakeChild("first");
        auto* second = new FakeChild("second");
        window.client->addSubWindow(first)->show();
        window.client->addSubWindow(second)->show();
        // The first window would agree and the second refuses. The first must still stay open, so
        // all of them have to be asked before any is closed.
        second->mayClose = false;
        window.Action(Cmd::Exit)->trigger();
        QVERIFY(window.isVisible());
        QCOMPARE(window.client->subWindowList().size(), 2);
        // One question for each window; the sum does not depend on which of them is asked first.
        QCOMPARE(first->closeQueries + second->closeQueries, 2);

        second->mayClose = true;
        window.Action(Cmd::Exit)->trigger();
        QVERIFY(!window.isVisible());
        // One question from each Exit. A third would mean that the user is asked again while the
        // windows are really being closed.
        QCOMPARE(second->closeQueries, 2);
    }

    // The placement: applied only when W and Y are non-zero; written at destruction as the last
    // normal placement.
    void placementIsReadAtConstruction_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("applied");
        QTest::newRow("all four") << "X=40\nY=50\nW=600\nH=400\n" << true;
        QTest::newRow("X 0 is fine") << "X=0\nY=50\nW=600\nH=400\n" << true;
        // Y and W of 0 are taken as no stored placement, which is also what a missing entry reads
        // as; X of 0 is an ordinary position at the left edge.
        QTest::newRow("Y 0") << "X=40\nY=0\nW=600\nH=400\n" << false;
        QTest::newRow("W 0") << "X=40\nY=50\nW=0\nH=400\n" << false;
        QTest::newRow("missing") << "" << false;
    }
    void placementIsReadAtConstruction() {
        QFETCH(QString, section);
        QFETCH(bool, applied);
        sandbox->Write(("[Midi]\nMidiIn=0\nMidiOut=0\n[Window]\n" + section).toUtf8().constData());
        const QRect stored(sandbox->ReadInt("Window", "X", 0), sandbox->ReadInt("Window", "Y", 0),
                           sandbox->ReadInt("Window", "W", 0), sandbox->ReadInt("Window", "H", 0));
        QRect shown;
        {
            // The window lives in a block of its own because the entries checked below are written
            // when it is destroyed.
            OMainWindow window;
            window.Create();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            shown = window.frameGeometry();
            // Works both ways: a placement that must not be applied has to differ from the one
            // shown. The frame is compared, title bar and borders included, because that is what
            // the file holds.
            QCOMPARE(shown == stored, applied);
        }
        // The default of -99 shows up a missing entry, which a default of 0 could pass off as a
        // position.
        QCOMPARE(sandbox->ReadInt("Window", "X", -99), shown.x());
        QCOMPARE(sandbox->ReadInt("Window", "Y", -99), shown.y());
        QCOMPARE(sandbox->ReadInt("Window", "W", -99), shown.width());
        QCOMPARE(sandbox->ReadInt("Window", "H", -99), shown.height());
    }

    // A placement beyond the numbers' range is not applied, and one larger than the screen or
    // off it is brought onto it; what is written back is what was shown.
    void placementIsKeptWithinTheScreens_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("applied");  // the stored position stands (else the platform's)
        // 10^20 does not fit the integer type, so the whole placement is dropped, valid X and Y
        // included. The sizes of 30000 further down do fit: they are read and then cut to the
        // screen.
        QTest::newRow("W and H of 10^20")
            << "X=40\nY=50\nW=100000000000000000000\nH=100000000000000000000\n"
            << false;
        QTest::newRow("W with letters") << "X=40\nY=50\nW=600px\nH=400\n" << false;
        QTest::newRow("larger than the screen") << "X=40\nY=50\nW=30000\nH=30000\n" << false;
        QTest::newRow("off the screen") << "X=-20000\nY=20000\nW=300\nH=200\n" << false;
        QTest::newRow("on the screen") << "X=40\nY=50\nW=300\nH=200\n" << true;
    }
    void placementIsKeptWithinTheScreens() {
        QFETCH(QString, section);
        QFETCH(bool, applied);
        sandbox->Write(("[Midi]\nMidiIn=0\nMidiOut=0\n[Window]\n" + section).toUtf8().constData());
        // The available area leaves out what the desktop keeps for itself, such as a task bar.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QRect shown;
        {
            OMainWindow window;
            window.Create();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            shown = window.frameGeometry();
        }
        QVERIFY2(screen.contains(shown), qPrintable(QString("%1,%2 %3x%4")
                                                        .arg(shown.x())
                                                        .arg(shown.y())
                                                        .arg(shown.width())
                                                        .arg(shown.height())));
        // The position alone is compared. A window wider or higher than the screen cannot stay at
        // 40,50 and be wholly visible, so it has to move as well as shrink.
        QCOMPARE(shown.topLeft() == QPoint(40, 50), applied);
        // For the row with 30000 this must be the reduced size, not the one that was asked for.
        QCOMPARE(sandbox->ReadInt("Window", "W", -99), shown.width());
        QCOMPARE(sandbox->ReadInt("Window", "H", -99), shown.height());
    }

    // Window → Voice panel and F9 show and hide the docked voice panel, the item checked while
    // it is shown, with or without a population window; its close box unchecks the item. Its
    // visibility and side are kept in the settings file.
    void voicePanelIsToggledAndKept() {
        {
            OMainWindow window;
            window.Create();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QApplication::setActiveWindow(&window);
            QTRY_VERIFY(window.isActiveWindow());
            QDockWidget* dock = window.VoicePanelDock();
            QAction* item = window.Action(Cmd::VoicePanel);
            QVERIFY(dock->isHidden());  // hidden on a first start
            QVERIFY(item->isEnabled() && item->isCheckable() && !item->isChecked());
            QCOMPARE(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);
            QTest::keyClick(&window, Qt::Key_F9);
            QVERIFY(dock->isVisible() && item->isChecked());
            QVERIFY(window.VoicePanel()->Empty());  // no population window: "No voice"
            QTest::keyClick(&window, Qt::Key_F9);
            QVERIFY(dock->isHidden() && !item->isChecked());
            item->trigger();
            QVERIFY(dock->isVisible() && item->isChecked());
            // Closing the dock widget is what its close box does. The item must follow although
            // its action was not triggered.
            dock->close();
            QVERIFY(dock->isHidden() && !item->isChecked());
            item->trigger();
            QVERIFY(dock->isVisible() && item->isChecked());
            // The panel is left open and on the left, the opposite of a first start's hidden and
            // right, so that defaults cannot pass for stored values.
            window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        }
        QCOMPARE(sandbox->ReadInt("Window", "VoicePanel", -1), 1);
        // The side is stored as Qt's own number for the dock area: 1 is left and 2 is right.
        QCOMPARE(sandbox->ReadInt("Window", "VoicePanelArea", -1), 1);
        OMainWindow again;
        // This window is not shown, and the child of a window that is not shown is not visible
        // either. isHidden() tells whether the panel itself was hidden, so it is the question to
        // ask here.
        QVERIFY(!again.VoicePanelDock()->isHidden());
        QVERIFY(again.Action(Cmd::VoicePanel)->isChecked());
        QCOMPARE(again.dockWidgetArea(again.VoicePanelDock()), Qt::LeftDockWidgetArea);
    }

    // Maximizes the window before destroying it and expects the earlier placement in the file, so
    // that the next start does not take the maximized size for the normal one.
    void placementWrittenIsTheLastNormalOne() {
        sandbox->Write(nullptr);  // first start: no settings file at all
        ModalDriver driver;
        driver.Watch();  // the device-choice message
        QRect normal;
        {
            OMainWindow window;
            window.Create();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.move(30, 60);
            window.resize(500, 350);
            // Waits until the window system has carried out the move, because the frame read next
            // is what the file must contain.
            QTRY_COMPARE(window.frameGeometry().topLeft(), QPoint(30, 60));
            normal = window.frameGeometry();
            window.showMaximized();
            QTRY_VERIFY(window.isMaximized());
            // The geometry must really have changed; if it had not, writing the maximized
            // placement would go unnoticed.
            QTRY_VERIFY(window.frameGeometry() != normal);
        }
        QCOMPARE(driver.Messages().size(), std::size_t{1});
        // The whole file is compared, so an extra entry fails too: a zoom that nobody chose, or a
        // device, must not be written. The panel was not opened, so it is stored as hidden (0) on
        // the right (2).
        QCOMPARE(sandbox->Read(), QString("[Window]\nX=30\nY=60\nW=%1\nH=%2\nVoicePanel=0\n"
                                          "VoicePanelArea=2\n")
                                      .arg(normal.width())
                                      .arg(normal.height())
                                      .toUtf8());
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_tests.moc"

#pragma once
// The main window's resources as data: the commands with their menu texts and tool-bar
// pictures, menu 1, accelerator table 1, the tool bar and the string table of menu hints.
// The main window builds its actions, menus and tool bar from these tables and nothing else.

#include <initializer_list>
#include <span>

#include <QKeySequence>
#include <QList>

#include "app/commands.h"

inline constexpr CommandId MenuSeparator = 0;      // a separator in a pop-up or the tool bar
inline constexpr CommandId RecentFilesPopup = -1;  // the submenu of File → Recent
inline constexpr const char* RecentFilesTitle = "&Recent";
inline constexpr const char* RecentFilesHint = "Open a population opened or saved lately";
inline constexpr int WindowPopupHint = 24360;  // the hint number of the "&Window" pop-up
// Held down in a population window, plays the voice held as A; let go, the current voice again.
// A key of its own rather than a command: it acts on its press and on its release.
inline constexpr Qt::Key CompareKey = Qt::Key_A;
inline constexpr const char* ProgramIconPath = ":/mutara/icon.png";  // icon resource 1

struct CommandResource {
    CommandId id;
    const char* text;  // the menu text, '&' before the mnemonic; the command's name otherwise
    const char* icon;  // tool-bar picture (16 x 16), or nullptr
};

struct PopupResource {
    const char* title;
    int hint;  // string number of the pop-up's hint: its first item's command minus 1
    std::initializer_list<CommandId> items;
};

struct ToolBarGadget {
    CommandId command;  // MenuSeparator for a separator
    int separatorSize;  // pixels, for a separator
};

std::span<const CommandResource> CommandResources();
std::span<const PopupResource> PopupResources();
std::span<const ToolBarGadget> ToolBarResources();

// The keys bound to a command by accelerator table 1 (empty for none).
QList<QKeySequence> AcceleratorsOf(CommandId id);

// The string-table text for a hint number, or nullptr when the table has none.
const char* MenuHint(int number);

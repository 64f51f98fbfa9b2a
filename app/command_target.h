#pragma once
// Command routing. Every window that carries out commands declares them in a table of its own
// (command number -> member function), the counterpart of a response table, and offers them
// through OCommandTarget. The main window routes a command to the active population window,
// then the MDI client, then itself; a menu item, tool-bar button or key is enabled exactly
// while one of them handles its command.

#include <span>

#include "app/commands.h"

class OCommandTarget {
public:
    // True when this window carries out `id` (looked up in its table, nothing else).
    virtual bool HandlesCommand(CommandId id) const = 0;
    // Carries out `id`; does nothing for a command the window does not handle.
    virtual void DispatchCommand(CommandId id) = 0;

protected:
    ~OCommandTarget() = default;
};

// One row of a window's command table.
template <class Window> struct OCommandEntry {
    CommandId id;
    void (Window::*handler)();
};

template <class Window>
bool TableHandles(std::span<const OCommandEntry<Window>> table, CommandId id) {
    for (const auto& entry : table)
        if (entry.id == id)
            return true;
    return false;
}

// Calls the handler of `id` on `window`; false when the table has no row for it.
template <class Window>
bool DispatchFromTable(std::span<const OCommandEntry<Window>> table, Window& window, CommandId id) {
    for (const auto& entry : table)
        if (entry.id == id) {
            (window.*entry.handler)();
            return true;
        }
    return false;
}

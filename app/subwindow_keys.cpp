/*
 * Collects the keys of all commands in the accelerator table and removes them from the subwindow's
 * own actions; an action that shares none of them is left untouched.
 */
#include "app/subwindow_keys.h"

#include <QAction>
#include <QMdiSubWindow>

#include "app/menu_resources.h"

void GiveUpAcceleratorKeys(QMdiSubWindow* window) {
    QList<QKeySequence> tableKeys;
    for (const CommandResource& command : CommandResources())
        tableKeys += AcceleratorsOf(command.id);
    for (QAction* action : window->actions()) {
        QList<QKeySequence> kept = action->shortcuts();
        const qsizetype before = kept.size();
        kept.removeIf([&](const QKeySequence& key) { return tableKeys.contains(key); });
        if (kept.size() != before)
            action->setShortcuts(kept);
    }
}

/*
 * Turns the menu description entries into Qt menus and finds their actions again. FillMenu walks
 * the entries recursively. Each command action gets its id as data and as its object name, a check
 * mark for choices, a shortcut limited to the menu and an enabled state, and its triggered signal
 * is wired to the command sink. ActivateFirstEntryOnShow arranges, once, that the menu's next
 * opening starts with its first enabled entry active. FindCommandAction searches a filled tree by
 * the id data that FillMenu stored.
 */
#include "gui/menus.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "gui/gui_text.h"

namespace zentrova {

void FillMenu(QMenu& menu, const std::vector<MenuEntry>& entries, const StringTable& strings,
              bool haveSelection, const CommandSink& run) {
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
            case MenuEntry::Kind::Separator:
                menu.addSeparator();
                break;
            case MenuEntry::Kind::Popup: {
                QMenu* popup = menu.addMenu(Text(strings, entry.text));
                // Sub-menus get the same selection state and sink, so a nested entry is greyed by
                // the same rule as a top-level one.
                FillMenu(*popup, entry.children, strings, haveSelection, run);
                break;
            }
            case MenuEntry::Kind::Command: {
                QAction* action = menu.addAction(Text(strings, entry.text));
                const auto id = static_cast<uint32_t>(entry.command);
                action->setData(id);
                action->setObjectName(QString("command-%1").arg(id));
                // The views and the languages are choices: the one in force carries the mark.
                // The window's switches are marked when on.
                const bool choice = (entry.command >= CommandId::ViewIcon &&
                                     entry.command <= CommandId::ViewDetail) ||
                                    (entry.command >= CommandId::LanguageEnglish &&
                                     entry.command <= CommandId::LanguageSpanish) ||
                                    entry.command == CommandId::CodesAtGlance;
                // An entry outside the choice ranges still becomes checkable when it arrives
                // checked; an unchecked one stays a plain action.
                if (choice || entry.checked) {
                    action->setCheckable(true);
                    action->setChecked(entry.checked);
                }
                if (entry.shortcut != nullptr && entry.shortcut[0] != '\0') {
                    // Shown beside the text; the window's own shortcuts run the command, so the
                    // action's is limited to the open menu.
                    action->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
                    action->setShortcutContext(Qt::WidgetShortcut);
                }
                // Example: an entry that needs a selection, filled while none exists, is disabled;
                // unavailable disables an entry whatever the selection.
                action->setEnabled(!entry.unavailable && (haveSelection || !entry.needsSelection));
                const CommandId command = entry.command;
                // The menu is the connection's context, so the slot goes with the menu; the lambda
                // holds its own copies of the sink and the command, not references into the
                // entries.
                QObject::connect(action, &QAction::triggered, &menu,
                                 [run, command] { run(command); });
                break;
            }
        }
    }
}

void ActivateFirstEntryOnShow(QMenu& menu) {
    // A menu keeps the entry last used (a submenu's parent entry) active while hidden.
    menu.setActiveAction(nullptr);
    QMenu* shown = &menu;
    QObject::connect(
        shown, &QMenu::aboutToShow, shown,
        [shown] {
            // Queued, the key is sent only after the menu has actually become visible. The
            // visibility check drops it if the menu closed first, and an entry already made active
            // is left alone.
            QMetaObject::invokeMethod(
                shown,
                [shown] {
                    if (shown->isVisible() && shown->activeAction() == nullptr) {
                        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                        QCoreApplication::sendEvent(shown, &down);
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::SingleShotConnection);
}

QAction* FindCommandAction(const QMenu& menu, CommandId command) {
    const auto id = static_cast<uint32_t>(command);
    // The search is depth-first in menu order, so a match inside an earlier sub-menu wins over a
    // later one.
    for (QAction* action : menu.actions()) {
        if (QMenu* popup = action->menu()) {
            if (QAction* found = FindCommandAction(*popup, command)) {
                return found;
            }
        } else if (!action->isSeparator() && action->data().toUInt() == id &&
                   action->data().isValid()) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace zentrova

#pragma once
// Renders the application's menus (data from app/commands.h) as Qt menus. Every command action
// carries its numeric command id as data and is named "command-<id>".
#include <QMenu>
#include <functional>
#include <vector>

#include "app/commands.h"
#include "app/strings.h"

namespace zentrova {

using CommandSink = std::function<void(CommandId)>;

// Fills menu with entries. Entries that act on the selected token are greyed while
// haveSelection is false.
void FillMenu(QMenu& menu, const std::vector<MenuEntry>& entries, const StringTable& strings,
              bool haveSelection, const CommandSink& run);

// When menu next opens, its first enabled entry becomes active as if Down had been pressed (so
// that Enter runs it and the arrows move from there). Made active directly, an entry that opens a
// sub-menu would open it at once, as a pointer resting on it does, and keys would go astray.
void ActivateFirstEntryOnShow(QMenu& menu);

// The action of a command in a menu tree, or null.
QAction* FindCommandAction(const QMenu& menu, CommandId command);

}  // namespace zentrova

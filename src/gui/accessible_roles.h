#pragma once
// What assistive technology is told about the program's own widgets:
// - the main window is the application's frame (a plain QWidget would be a "filler");
// - the token list and table expose one item per shown token, named by its label, with the serial
//   number and user name as its description, numbered among the shown rows;
// - a message line (an error or a status under a form or the list) is an alert, announced each
//   time its text changes;
// - the countdown is a progress bar that only reports, with nothing to raise or lower.
#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>

namespace zentrova {

// A model role a token view's model may answer on column 0: the token item's name when it says
// more than the label (the label with the code at a glance).
inline constexpr int kTokenSpokenNameRole = Qt::UserRole + 1;
// A header role: true for a column that the token item's name already says (left out of its
// description).
inline constexpr int kColumnSpokenInNameRole = Qt::UserRole + 2;

// Installs the accessibility factory once per process (safe to call again).
void InstallAccessibleRoles();

// Makes label a message line: an alert, hidden while it has no text.
void MakeAnnouncer(QLabel* label);
// Shows text in a message line and announces it (hides the line for an empty text).
void Announce(QLabel* label, const QString& text);

// Tells assistive technology about the token item of index in view (focus, selection), while the
// view shows.
void NotifyTokenItem(QAbstractItemView* view, const QModelIndex& index, QAccessible::Event type);

// Every event the program sends itself (token focus and selection, alerts) also goes to this
// listener when one is set: the tests listen on a platform without an accessibility bridge.
using AccessibleEventListener = void (*)(QAccessibleEvent* event);
void SetAccessibleEventListener(AccessibleEventListener listener);

// The token item of a row of a token view, or null (a hidden row, no such row).
QAccessibleInterface* TokenItemAccessible(QAbstractItemView* view, int row);

}  // namespace zentrova

/*
 * Carries the import and restore commands from a chosen file to the store. The file is read and
 * classified by its content. An export goes to ImportExport and a backup to RestoreFromBackup;
 * each first opens the file, asking for a password through ImportPasswordDialog as often as the
 * reader asks. Each then runs the store change as a dry run, shows the per-entry verdicts in
 * ImportPreviewDialog, and runs the same change for real only when that dialog is accepted.
 * ShowImported then selects the first appended token, and every outcome is reported through the
 * controller's command context.
 */
#include "gui/import_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <span>

#include "app/imports.h"
#include "app/main_controller.h"
#include "app/operation_messages.h"
#include "app/token_transfer.h"
#include "gui/accessible_roles.h"
#include "gui/gui_text.h"
#include "otp/secure_memory.h"

namespace zentrova {
namespace {

// The wait cursor while a password's key derivation runs (a backup's takes a moment).
class BusyCursor {
public:
    // Pushes onto Qt's override-cursor stack, and the destructor pops it, so each instance must be
    // destroyed exactly once.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // Copying is barred because each copy's destructor would pop the cursor stack once more than
    // it was pushed.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Rows as tall as their results wrapped in the last column: a reason is never cut. (QTreeView asks
// a row's height without the column's width, so a plain delegate never wraps.)
class WrappingDelegate : public QStyledItemDelegate {
public:
    // view_ is kept so sizeHint can read the column's current width from the header. The view also
    // becomes the delegate's Qt parent, which deletes it with the view.
    explicit WrappingDelegate(QTreeView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() == 0) {
            return QStyledItemDelegate::sizeHint(option, index);  // names stay whole on one line
        }
        // A rect as wide as the column and 1 pixel tall, with WrapText set, makes the base class
        // measure the text wrapped at that width. The height returned is then that of all wrapped
        // lines, so a long reason makes its row taller instead of being cut.
        QStyleOptionViewItem wrapped(option);
        wrapped.rect = QRect(0, 0, view_->header()->sectionSize(index.column()), 1);
        wrapped.features |= QStyleOptionViewItem::WrapText;
        return QStyledItemDelegate::sizeHint(wrapped, index);
    }

private:
    QTreeView* view_;
};

// The first imported token selected in the list (they were appended), else the first token.
void ShowImported(MainController& controller, std::size_t added) {
    // Appended tokens hold the last added indices, so the first of them is at count - added. For
    // example, 10 tokens after adding 3 gives index 7. When added is 0, exceeds count, or
    // AddressOf gives nothing, the list is refilled without a token to show.
    const int32_t count = controller.Store().GetTokenCount();
    const auto first = added > 0 && static_cast<std::size_t>(count) >= added
                           ? controller.Store().AddressOf(count - static_cast<int32_t>(added))
                           : std::nullopt;
    if (first) {
        controller.FillListShowing(*first);
    } else {
        controller.FillList();
    }
}

// Asks for a password in a masked field; wrong: why the previous one failed.
std::optional<std::string> AskPassword(const StringTable& strings, StringId title,
                                       const std::string& label, const QString& wrong,
                                       QWidget* parent) {
    // The dialog lives on the stack, so its destructor clears the field right after the password
    // has been copied out. Anything but acceptance gives nullopt.
    ImportPasswordDialog ask(strings, title, ToQString(label), wrong, parent);
    if (ask.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return ask.Password();
}

// Reads an export, previews the import and applies it on acceptance. After each wrong password the
// file is read again, and the failure text is shown in the next ask. A Cancelled read ends
// silently, while other read problems and refused previews or imports end in an error message.
void ImportExport(MainController& controller, QWidget* parent, const ImportFile& file,
                  const std::string& name) {
    const StringTable& strings = controller.Strings();
    CommandContext context = controller.Context();
    // The password is asked for before the store is locked, again after a wrong one.
    QString wrong;
    ImportReading reading;
    // Each pass reads the whole file again. The loop ends when no password was asked or when the
    // problem is anything other than WrongPassword.
    for (;;) {
        bool asked = false;
        // busy is created only after a password is typed and dropped once ReadImport returns. The
        // wait cursor therefore covers the key derivation but never the password dialog.
        std::optional<BusyCursor> busy;
        reading = ReadImport(
            file.bytes, file.format,
            [&]() -> std::optional<std::string> {
                // Only a pass that actually reached the password ask may repeat; a WrongPassword
                // without an ask ends the loop.
                asked = true;
                std::optional<std::string> password = AskPassword(
                    strings, StringId::ImportTitle,
                    strings.Format(StringId::ImportPasswordLabel, {name}), wrong, parent);
                if (password) {
                    busy.emplace();
                }
                return password;
            },
            name);
        // Restores the normal cursor before the failure text is built or an error message is
        // shown.
        busy.reset();
        if (!asked || reading.problem != ImportProblem::WrongPassword) {
            break;
        }
        // The reason for this failure is passed to the next dialog, which shows and announces it
        // at once.
        wrong = ToQString(ImportProblemText(strings, reading, name));
    }
    if (!reading.Ok()) {
        if (reading.problem != ImportProblem::Cancelled) {
            context.MessageText(ImportProblemText(strings, reading, name), MessageIcon::Error);
        }
        return;
    }
    // The same judge as zentrova-cli import --dry-run, against what the file holds now.
    const ImportResult preview = ImportEntries(controller.Store(), strings, reading.entries, true);
    if (!preview.Done()) {
        context.MessageText(OperationMessage(preview, controller.Store(), strings),
                            MessageIcon::Error);
        return;
    }
    std::vector<ImportPreviewDialog::Row> rows;
    for (const ImportRow& row : preview.rows) {
        // Each row pairs the entry's name with either the fixed add text or that row's own refusal
        // reason.
        rows.push_back({ToQString(row.name), row.verdict == ImportVerdict::Add
                                                 ? Text(strings, StringId::ImportWillAdd)
                                                 : ToQString(row.reason)});
    }
    const std::string added = std::to_string(preview.added);
    const std::string total = std::to_string(preview.rows.size());
    // When nothing would be added, the intro says so and canApply is false, which disables the
    // apply button. For example, 2 addable entries out of 5 give the preview intro with the name,
    // 2 and 5.
    const QString intro = ToQString(
        preview.added > 0 ? strings.Format(StringId::ImportPreviewIntro, {name, added, total})
                          : strings.Format(StringId::ImportNothingToAdd, {name}));
    ImportPreviewDialog dialog(strings, StringId::ImportTitle, intro, rows, StringId::ImportButton,
                               preview.added > 0, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // Run again with false to write, rather than reusing the preview, so the store is judged as it
    // is once the dialog has closed.
    const ImportResult result = ImportEntries(controller.Store(), strings, reading.entries, false);
    // The list is refreshed before any message. A failed import passes 0, so no token is selected.
    ShowImported(controller, result.Done() ? static_cast<std::size_t>(result.added) : 0);
    if (!result.Done()) {
        context.MessageText(OperationMessage(result, controller.Store(), strings),
                            MessageIcon::Error);
        return;
    }
    // Success reports the added count against all rows; for example, 3 of 4 when one entry was
    // refused.
    context.MessageText(strings.Format(StringId::LinksAdded, {std::to_string(result.added),
                                                              std::to_string(result.rows.size())}),
                        MessageIcon::Information);
}

// Opens a backup, asking for its password as often as OpenBackupFile asks. Previews each token as
// added, counter raised or unchanged, and lists the entries the backup left out. The restore runs
// only on acceptance, and the opened tokens are wiped on every return path.
void RestoreFromBackup(MainController& controller, QWidget* parent, const ImportFile& file,
                       const std::string& name) {
    const StringTable& strings = controller.Strings();
    CommandContext context = controller.Context();
    // A view of the file's bytes as uint8_t, taken without copying them.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.bytes.data()),
                                         file.bytes.size());
    // Asked like a PIN: masked, and again with the reason after a wrong one. A file that is cut
    // or of a cost this program will not run is refused before.
    bool cancelled = false;
    // busy is shared across asks. Each ask first drops the cursor so the dialog shows a normal
    // one, and a typed password raises the wait cursor again for the derivation.
    std::optional<BusyCursor> busy;
    BackupOpening opening = OpenBackupFile(
        bytes,
        [&](bool again) -> std::optional<std::string> {
            busy.reset();
            std::optional<std::string> password = AskPassword(
                strings, StringId::RestoreTitle,
                strings.Format(StringId::BackupPasswordLabel, {name}),
                again ? Text(strings, StringId::BackupWrongPassword) : QString(), parent);
            if (password) {
                busy.emplace();
            }
            return password;
        },
        &cancelled);
    // Restores the cursor once opening is finished, whether or not the last ask raised it.
    busy.reset();
    // Its destructor wipes the opened tokens, so every return below, and the normal end, clears
    // them from memory. It holds a reference, so it has to be declared after opening.
    struct WipeTokens {
        std::vector<BackupToken>& tokens;
        ~WipeTokens() { WipeBackupTokens(tokens); }
    } wipeTokens{opening.tokens};
    // Cancelled at the first ask, or after a wrong password: the user knows.
    if (cancelled || opening.problem == BackupProblem::WrongPassword) {
        return;
    }
    // Any other problem, such as a cut file, is named in an error message.
    if (opening.problem != BackupProblem::None) {
        context.MessageText(BackupProblemText(strings, opening.problem, name), MessageIcon::Error);
        return;
    }
    // The same rule as the restore itself: a counter never moves back.
    const RestoreResult preview = RestoreBackup(controller.Store(), opening.tokens, true);
    if (!preview.Done()) {
        context.MessageText(OperationMessage(preview, controller.Store(), strings),
                            MessageIcon::Error);
        return;
    }
    std::vector<ImportPreviewDialog::Row> rows;
    // Stops at the shorter of tokens and names, so each shown row has both a name and a verdict.
    for (std::size_t i = 0; i < preview.tokens.size() && i < preview.names.size(); ++i) {
        // Any verdict other than CounterRaised or AlreadyThere is shown as an add.
        StringId result = StringId::ImportWillAdd;
        if (preview.tokens[i] == RestoredAs::CounterRaised) {
            result = StringId::RestoreWillRaise;
        } else if (preview.tokens[i] == RestoredAs::AlreadyThere) {
            result = StringId::RestoreUnchanged;
        }
        rows.push_back({ToQString(preview.names[i]), Text(strings, result)});
    }
    // Entries in leftOut have no verdict; they follow the restorable ones with a fixed note.
    for (const std::string& leftOut : opening.leftOut) {
        rows.push_back({ToQString(leftOut), Text(strings, StringId::RestoreLeftOnDevice)});
    }
    const std::size_t added = preview.Count(RestoredAs::Added);
    const std::size_t raised = preview.Count(RestoredAs::CounterRaised);
    const std::size_t unchanged = preview.Count(RestoredAs::AlreadyThere);
    // The button is enabled only when something would be added or raised. For example, 0 added, 0
    // raised and 4 unchanged give the nothing-to-do intro and a disabled button.
    const QString intro = ToQString(
        added + raised > 0 ? strings.Format(StringId::RestorePreviewIntro,
                                            {name, std::to_string(added), std::to_string(raised),
                                             std::to_string(unchanged)})
                           : strings.Format(StringId::RestoreNothingToDo, {name}));
    ImportPreviewDialog dialog(strings, StringId::RestoreTitle, intro, rows,
                               StringId::RestoreButton, added + raised > 0, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // Without the trailing true this is the writing pass, judged against the store as it is now.
    const RestoreResult result = RestoreBackup(controller.Store(), opening.tokens);
    // Only added tokens count for the selection, since ShowImported looks for them at the end of
    // the list; a raised counter changes a token already in place.
    ShowImported(controller, result.Done() ? result.Count(RestoredAs::Added) : 0);
    if (!result.Done()) {
        context.MessageText(OperationMessage(result, controller.Store(), strings),
                            MessageIcon::Error);
        return;
    }
    context.MessageText(strings.Format(StringId::RestoreDone,
                                       {std::to_string(result.Count(RestoredAs::Added)),
                                        std::to_string(result.Count(RestoredAs::CounterRaised)),
                                        std::to_string(result.Count(RestoredAs::AlreadyThere))}),
                        MessageIcon::Information);
}

// Either item, once the file is chosen: what it is, told by its content as zentrova-cli import
// tells it.
void ImportChosenFile(MainController& controller, QWidget* parent, const QString& chosen) {
    const StringTable& strings = controller.Strings();
    CommandContext context = controller.Context();
    // The kind comes from the file's content, not from which menu item was used, so both commands
    // end up here.
    const ImportFile file = ReadImportFile(strings, ToUtf8(chosen));
    const std::string name = ToUtf8(QFileInfo(chosen).fileName());
    switch (file.kind) {
        // Both failure kinds carry their own problem text from the reader.
        case ImportFileKind::Unreadable:
        case ImportFileKind::Unrecognised:
            context.MessageText(file.problem, MessageIcon::Error);
            return;
        // A descriptor is recognised but not taken in the window; a message names the file.
        case ImportFileKind::Descriptor:
            context.MessageText(strings.Format(StringId::ImportDescriptorInWindow, {name}),
                                MessageIcon::Error);
            return;
        case ImportFileKind::Export:
            ImportExport(controller, parent, file, name);
            return;
        case ImportFileKind::Backup:
            RestoreFromBackup(controller, parent, file, name);
            return;
    }
}

}  // namespace

// Builds a two-column list of names and results and sizes the dialog so the results fit beside the
// names where the screen allows. canApply enables or disables the accept button.
ImportPreviewDialog::ImportPreviewDialog(const StringTable& strings, StringId title,
                                         const QString& introText, const std::vector<Row>& rows,
                                         StringId button, bool canApply, QWidget* parent)
    : FormDialog(strings, title, parent), rows_(new QTreeWidget(this)) {
    setObjectName("importPreviewDialog");
    QLabel* intro = AddText(introText);
    intro->setObjectName("intro");
    rows_->setObjectName("entries");
    rows_->setColumnCount(2);
    rows_->setHeaderLabels({Text(strings_, StringId::ImportColumnToken),
                            Text(strings_, StringId::ImportColumnResult)});
    rows_->setRootIsDecorated(false);
    rows_->setWordWrap(true);
    // The view becomes the delegate's parent, which deletes it with the view.
    rows_->setItemDelegate(new WrappingDelegate(rows_));
    // The focus is on the whole row, as the selection is: a screen reader reads name and result.
    rows_->setSelectionBehavior(QAbstractItemView::SelectRows);
    rows_->setAllColumnsShowFocus(true);
    // Eliding is off, so long results wrap instead of ending in an ellipsis.
    rows_->setTextElideMode(Qt::ElideNone);
    rows_->setAccessibleName(Text(strings_, title));
    rows_->setAccessibleDescription(introText);
    // The names column fits its contents; the results column takes the rest and is the one that
    // wraps.
    rows_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    rows_->header()->setStretchLastSection(true);
    // Wider or narrower columns wrap the texts again.
    connect(rows_->header(), &QHeaderView::sectionResized, this, [this] {
        // Queued so the re-layout runs after the resize is over, when the delegate reads the new
        // section widths.
        QMetaObject::invokeMethod(rows_, &QTreeView::doItemsLayout, Qt::QueuedConnection);
    });
    for (const Row& row : rows) {
        auto* item = new QTreeWidgetItem(rows_, {row.name, row.result});
        // The tooltip repeats the full result text.
        item->setToolTip(1, row.result);
    }
    // A current item gives keyboard focus a row to start on; with no rows, none is set.
    if (rows_->topLevelItemCount() > 0) {
        rows_->setCurrentItem(rows_->topLevelItem(0));
    }
    // The intro's mnemonic, if it has one, moves focus to the list.
    intro->setBuddy(rows_);
    Body()->addWidget(rows_, 1);
    AddButtons(button, true, false);
    // The accept button is found by its object name; if no child is named ok, enabling is skipped.
    if (auto* apply = Buttons()->findChild<QPushButton*>("ok")) {
        apply->setEnabled(canApply);
        apply->setAccessibleName(WithoutMnemonic(apply->text()));
    }
    // As wide as the longest result asks beside the names, within the screen; what is still too
    // long wraps.
    int widest = 0;
    // names starts at the header's hint and grows to each name's width plus 16 pixels; widest is
    // the longest result. For example, names 150 and widest 600 give 830, used unless 100 average
    // characters are wider, and capped at the screen's available width less 32.
    int names = rows_->header()->sectionSizeHint(0);
    for (const Row& row : rows) {
        widest = qMax(widest, rows_->fontMetrics().horizontalAdvance(row.result));
        names = qMax(names, rows_->fontMetrics().horizontalAdvance(row.name) + 16);
    }
    int wanted = qMax(fontMetrics().averageCharWidth() * 100, names + widest + 80);
    if (const QScreen* shown = screen()) {
        wanted = qMin(wanted, shown->availableGeometry().width() - 32);
    }
    // The dialog only grows: each side keeps its current size if already larger, and the height is
    // at least 20 text lines.
    resize(qMax(width(), wanted), qMax(height(), fontMetrics().height() * 20));
    rows_->setFocus();
}

// The label also names the field for screen readers. The problem label is an announcer, so a
// non-empty wrong is shown and announced as the dialog opens.
ImportPasswordDialog::ImportPasswordDialog(const StringTable& strings, StringId title,
                                           const QString& labelText, const QString& wrong,
                                           QWidget* parent)
    : FormDialog(strings, title, parent), password_(new QLineEdit(this)) {
    setObjectName("importPasswordDialog");
    QLabel* label = AddText(labelText);
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    password_->setAccessibleName(labelText);
    label->setBuddy(password_);
    Body()->addWidget(password_);
    auto* problem = new QLabel(this);
    problem->setObjectName("problem");
    problem->setWordWrap(true);
    MakeAnnouncer(problem);
    Body()->addWidget(problem);
    AddButtons();
    password_->setFocus();
    if (!wrong.isEmpty()) {
        Announce(problem, wrong);
    }
}

ImportPasswordDialog::~ImportPasswordDialog() {
    // Clears the typed password from the field before the widget is destroyed.
    password_->clear();
}

// Returns a copy of the field's text, so it must be called while the dialog still exists, as
// AskPassword does.
std::string ImportPasswordDialog::Password() const {
    return FieldText(password_);
}

// An empty chosen path opens a file dialog. An empty answer from that dialog ends the command with
// nothing shown.
void RunImportFromApp(MainController& controller, QWidget* parent, const QString& chosen) {
    const StringTable& strings = controller.Strings();
    const QString file =
        chosen.isEmpty()
            ? QFileDialog::getOpenFileName(parent, Text(strings, StringId::ImportTitle), QString(),
                                           Text(strings, StringId::ImportFileFilter))
            : chosen;
    if (!file.isEmpty()) {
        ImportChosenFile(controller, parent, file);
    }
}

// Differs from RunImportFromApp only in the file dialog's title and filter. The file goes through
// the same content-based dispatch, so an export picked here is imported.
void RunRestoreBackup(MainController& controller, QWidget* parent, const QString& chosen) {
    const StringTable& strings = controller.Strings();
    const QString file =
        chosen.isEmpty()
            ? QFileDialog::getOpenFileName(parent, Text(strings, StringId::RestoreTitle), QString(),
                                           Text(strings, StringId::RestoreFileFilter))
            : chosen;
    if (!file.isEmpty()) {
        ImportChosenFile(controller, parent, file);
    }
}

}  // namespace zentrova

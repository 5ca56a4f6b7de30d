#include "gui/import_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>

#include "app/main_controller.h"
#include "app/operation_messages.h"
#include "gui/gui_text.h"
#include "otp/secure_memory.h"
#include "store/regular_file.h"

namespace zentrova {

ImportPreviewDialog::ImportPreviewDialog(const StringTable& strings, const std::string& file,
                                         const ImportResult& preview, QWidget* parent)
    : FormDialog(strings, StringId::ImportTitle, parent), rows_(new QTreeWidget(this)) {
    setObjectName("importPreviewDialog");
    QLabel* intro = AddText(ToQString(
        preview.added > 0
            ? strings_.Format(StringId::ImportPreviewIntro, {file, std::to_string(preview.added),
                                                             std::to_string(preview.rows.size())})
            : strings_.Format(StringId::ImportNothingToAdd, {file})));
    intro->setObjectName("intro");
    rows_->setObjectName("entries");
    rows_->setColumnCount(2);
    rows_->setHeaderLabels({Text(strings_, StringId::ImportColumnToken),
                            Text(strings_, StringId::ImportColumnResult)});
    rows_->setRootIsDecorated(false);
    rows_->setWordWrap(true);
    rows_->setAccessibleName(Text(strings_, StringId::ImportTitle));
    rows_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    rows_->header()->setStretchLastSection(true);
    for (const ImportRow& row : preview.rows) {
        const QString result = row.verdict == ImportVerdict::Add
                                   ? Text(strings_, StringId::ImportWillAdd)
                                   : ToQString(row.reason);
        auto* item = new QTreeWidgetItem(rows_, {ToQString(row.name), result});
        item->setToolTip(1, result);
    }
    intro->setBuddy(rows_);
    Body()->addWidget(rows_, 1);
    AddButtons(StringId::ImportButton, true, false);
    if (auto* import = Buttons()->findChild<QPushButton*>("ok")) {
        import->setEnabled(preview.added > 0);
    }
    resize(640, 400);
    rows_->setFocus();
}

ImportPasswordDialog::ImportPasswordDialog(const StringTable& strings, const std::string& file,
                                           QWidget* parent)
    : FormDialog(strings, StringId::ImportTitle, parent), password_(new QLineEdit(this)) {
    setObjectName("importPasswordDialog");
    QLabel* label = AddText(ToQString(strings_.Format(StringId::ImportPasswordLabel, {file})));
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    password_->setAccessibleName(label->text());
    label->setBuddy(password_);
    Body()->addWidget(password_);
    AddButtons();
    password_->setFocus();
}

ImportPasswordDialog::~ImportPasswordDialog() {
    password_->clear();
}

std::string ImportPasswordDialog::Password() const {
    return FieldText(password_);
}

void RunImportFromApp(MainController& controller, QWidget* parent, const QString& chosen) {
    const StringTable& strings = controller.Strings();
    CommandContext context = controller.Context();
    const QString file =
        chosen.isEmpty()
            ? QFileDialog::getOpenFileName(parent, Text(strings, StringId::ImportTitle), QString(),
                                           Text(strings, StringId::ImportFileFilter))
            : chosen;
    if (file.isEmpty()) {
        return;
    }
    const std::string path = ToUtf8(file);
    FileContents contents = ReadRegularFile(path, kMaxImportFileBytes);
    ScopedWipe wipeContents(contents.bytes);
    if (contents.problem != FileProblem::None) {
        context.MessageText(FileProblemMessage(strings, path, contents), MessageIcon::Error);
        return;
    }
    const std::string name = ToUtf8(QFileInfo(file).fileName());
    // The password is asked for before the store is locked.
    ImportReading reading = ReadImport(
        contents.bytes, ImportFormat::Unknown,
        [&]() -> std::optional<std::string> {
            ImportPasswordDialog ask(strings, name, parent);
            if (ask.exec() != QDialog::Accepted) {
                return std::nullopt;
            }
            return ask.Password();
        },
        name);
    if (!reading.Ok()) {
        if (reading.problem != ImportProblem::Cancelled) {
            context.MessageText(ImportProblemText(strings, reading, name), MessageIcon::Error);
        }
        return;
    }
    const ImportResult preview = ImportEntries(controller.Store(), strings, reading.entries, true);
    if (!preview.Done()) {
        context.MessageText(OperationMessage(preview, nullptr, controller.Store(), strings),
                            MessageIcon::Error);
        return;
    }
    ImportPreviewDialog dialog(strings, name, preview, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const ImportResult result = ImportEntries(controller.Store(), strings, reading.entries, false);
    if (!result.Done()) {
        context.MessageText(OperationMessage(result, nullptr, controller.Store(), strings),
                            MessageIcon::Error);
        return;
    }
    controller.FillList();
    context.MessageText(strings.Format(StringId::LinksAdded, {std::to_string(result.added),
                                                              std::to_string(result.rows.size())}),
                        MessageIcon::Information);
}

}  // namespace zentrova

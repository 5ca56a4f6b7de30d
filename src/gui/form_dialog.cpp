#include "gui/form_dialog.h"

#include <QPushButton>

#include "gui/gui_text.h"

namespace zentrova {

ByteLimitedEdit::ByteLimitedEdit(qsizetype maxBytes, QWidget* parent)
    : QLineEdit(parent), maxBytes_(maxBytes) {
    // A character takes at least one byte and one UTF-16 unit: a first bound.
    setMaxLength(static_cast<int>(maxBytes));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString cut = CutToUtf8Bytes(text, maxBytes_);
        if (cut.size() != text.size()) {
            const int cursor = qMin(cursorPosition(), static_cast<int>(cut.size()));
            setText(cut);
            setCursorPosition(cursor);
        }
    });
}

std::string FieldText(const QLineEdit* edit) {
    return ToUtf8(edit->text());
}

FormDialog::FormDialog(const StringTable& strings, StringId title, QWidget* parent)
    : QDialog(parent), strings_(strings), body_(new QVBoxLayout(this)) {
    setWindowTitle(Text(strings, title));
    setModal(true);
    body_->setSpacing(4);
    setMinimumWidth(qMax(300, fontMetrics().averageCharWidth() * 44));
}

QLineEdit* FormDialog::AddField(StringId label, const std::string& value, bool masked,
                                const char* name, qsizetype maxBytes) {
    QLineEdit* edit = maxBytes > 0 ? new ByteLimitedEdit(maxBytes, this) : new QLineEdit(this);
    edit->setObjectName(name);
    auto* caption = new QLabel(Text(strings_, label), this);
    caption->setBuddy(edit);
    edit->setAccessibleName(caption->text());
    if (masked) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                  Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    edit->setText(ToQString(value));
    if (body_->count() > 0) {
        body_->addSpacing(6);
    }
    body_->addWidget(caption);
    body_->addWidget(edit);
    return edit;
}

QLabel* FormDialog::AddText(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    body_->addWidget(label);
    return label;
}

void FormDialog::AddButtons(StringId okText, bool withCancel, bool stretch) {
    buttons_ = new QDialogButtonBox(this);
    QPushButton* ok = buttons_->addButton(Text(strings_, okText), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    ok->setDefault(true);
    if (withCancel) {
        QPushButton* cancel = buttons_->addButton(Text(strings_, StringId::ButtonCancel),
                                                  QDialogButtonBox::RejectRole);
        cancel->setObjectName("cancel");
    }
    connect(buttons_, &QDialogButtonBox::accepted, this, &FormDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &FormDialog::reject);
    body_->addSpacing(10);
    if (stretch) {
        body_->addStretch(1);
    }
    body_->addWidget(buttons_);
}

void FormDialog::accept() {
    if (check_ && !check_()) {
        return;
    }
    QDialog::accept();
}

}  // namespace zentrova

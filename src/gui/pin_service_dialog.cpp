#include "gui/dialog_windows.h"
#include "gui/gui_text.h"

namespace zentrova {

PinServiceDialog::PinServiceDialog(const PinServiceDialogModel& model, const StringTable& strings,
                                   QWidget* parent)
    : FormDialog(strings, PinServiceDialogModel::kTitle, parent),
      old_(AddField(StringId::OldPin, model.oldPin, true, "oldPin", kMaxPinBytes)),
      new_(AddField(StringId::NewPin, model.newPin, true, "newPin", kMaxPinBytes)),
      confirm_(AddField(StringId::ConfirmPin, model.confirmPin, true, "confirmPin", kMaxPinBytes)) {
    // Without a PIN there is no old one to type.
    old_->setEnabled(model.OldPinEnabled());
    old_->setReadOnly(!model.OldPinEnabled());
    (model.OldPinEnabled() ? old_ : new_)->setFocus();
    if (model.offer != PinServiceDialogModel::Protection::NotOffered) {
        // The protection offer: a box in the tab order after the PIN fields, its notes below it
        // (read by screen readers as the box's description).
        protect_ = new QCheckBox(ToQString(model.offerText), this);
        protect_->setObjectName("protect");
        protect_->setChecked(model.protect);
        protect_->setAccessibleName(WithoutMnemonic(protect_->text()));
        Body()->addWidget(protect_);
        QStringList notes;
        int index = 0;
        for (const std::string& note : model.offerNotes) {
            QLabel* line = AddText(ToQString(note));
            line->setObjectName(QString("protectNote%1").arg(index++));
            notes << line->text();
        }
        protect_->setAccessibleDescription(notes.join('\n'));
    }
    AddButtons();
}

void PinServiceDialog::AfterRefusal(const PinServiceDialogModel& model) {
    using Field = PinServiceDialogModel::Field;
    QLineEdit* field = nullptr;
    switch (model.refused) {
        case Field::OldPin:
            field = old_;
            break;
        case Field::ConfirmPin:
            field = confirm_;
            break;
        case Field::NewPin:
            field = new_;
            break;
        case Field::None:
            return;
    }
    // Selected: what is typed next replaces it.
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void PinServiceDialog::Save(PinServiceDialogModel& model) const {
    model.oldPin = FieldText(old_);
    model.newPin = FieldText(new_);
    model.confirmPin = FieldText(confirm_);
    if (protect_ != nullptr) {
        model.protect = protect_->isChecked();
    }
}

}  // namespace zentrova

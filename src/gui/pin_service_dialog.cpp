#include "gui/dialog_windows.h"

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
}

}  // namespace zentrova

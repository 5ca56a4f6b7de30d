/*
 * Builds a two-field form over a SignDialogModel, one field for the signing data and one for the
 * token PIN; Save copies both fields' texts back into the model.
 */
#include "gui/dialog_windows.h"

namespace zentrova {

SignDialog::SignDialog(const SignDialogModel& model, const StringTable& strings, QWidget* parent)
    : FormDialog(strings, SignDialogModel::kTitle, parent),
      data_(AddField(StringId::SignData, model.signingData, false, "signingData")),
      pin_(AddField(StringId::TokenPin, model.tokenPin, true, "tokenPin")) {
    AddButtons();
}

void SignDialog::Save(SignDialogModel& model) const {
    model.signingData = FieldText(data_);
    model.tokenPin = FieldText(pin_);
}

}  // namespace zentrova

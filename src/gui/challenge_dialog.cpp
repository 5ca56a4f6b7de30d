/*
 * A form dialog with two fields, the challenge code and the token PIN, each prefilled from the
 * model; Save writes the text of both fields back into the model.
 */
#include "gui/dialog_windows.h"

namespace zentrova {

ChallengeDialog::ChallengeDialog(const ChallengeDialogModel& model, const StringTable& strings,
                                 QWidget* parent)
    : FormDialog(strings, ChallengeDialogModel::kTitle, parent),
      code_(AddField(StringId::ChallengeCode, model.challengeCode, false, "challengeCode")),
      pin_(AddField(StringId::TokenPin, model.tokenPin, true, "tokenPin")) {
    AddButtons();
}

void ChallengeDialog::Save(ChallengeDialogModel& model) const {
    model.challengeCode = FieldText(code_);
    model.tokenPin = FieldText(pin_);
}

}  // namespace zentrova

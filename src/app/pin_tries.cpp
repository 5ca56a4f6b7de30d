/*
 * Turns a count of wrong PINs in a row into the message and whether another try is given. For a
 * TPM-sealed store, the chip's own remaining tries can lower that count or end it.
 */
#include "app/pin_tries.h"

#include <algorithm>

#include "app/operation_messages.h"
#include "app/strings.h"
#include "store/token_store.h"

namespace zentrova {

WrongPinVerdict JudgeWrongPin(const TokenStore& store, const StringTable& strings,
                              int wrongInARow) {
    // Clamped at zero, so a count past the limit still gives the final verdict; for example, 2
    // wrong of 4 leaves 2.
    int left = std::max(kPinAttempts - wrongInARow, 0);
    if (store.Protection() == KeyDerivation::Argon2Tpm) {
        const DeviceKeyProblem problem = store.KeyProblem();
        const TpmLockout& chip = store.ChipLockout();
        // The chip's count is used only when the store reports a chip wrong-PIN and the chip gave
        // a nonzero failure limit.
        const bool chipCounted = problem == DeviceKeyProblem::ChipWrongPin && chip.maxFailures != 0;
        if (problem == DeviceKeyProblem::ChipLockedOut || (chipCounted && chip.TriesLeft() == 0)) {
            return {DeviceKeyProblemText(strings, store, DeviceKeyProblem::ChipLockedOut), false};
        }
        if (chipCounted) {
            left = std::min<int>(left, static_cast<int>(chip.TriesLeft()));
        }
    }
    if (left <= 0) {
        return {strings.Text(StringId::TooManyWrongPins), false};
    }
    return {strings.Format(StringId::IncorrectPinAttemptsLeft, {std::to_string(left)}), true};
}

}  // namespace zentrova

#pragma once
// Wrong PINs: one policy for every place a PIN is asked (the start, the unlock after the window
// locked, the PIN typed before an export, the old PIN of Change PIN, a PIN another program
// changed), in the window and in zentrova-cli alike. Four wrong PINs in a row end the program;
// a store sealed by the TPM also obeys the chip, which counts every program's wrong PINs and
// locks further tries for a while. Every wrong PIN is told with the tries that remain.
#include <string>

namespace zentrova {

class StringTable;
class TokenStore;

// Wrong PINs in a row before the program closes (the command ends, in zentrova-cli).
inline constexpr int kPinAttempts = 4;

struct WrongPinVerdict {
    // "Incorrect PIN. Attempts left: 2", the chip's lockout and its time, or "wrong four times".
    std::string message;
    // false: no further try is taken; the window closes, the command ends.
    bool anotherTry = false;
};

// The words for a wrong PIN, wrongInARow of them counted now (this one included). With the TPM
// the chip's own count is the limit when it is lower, and its lockout is the last word.
WrongPinVerdict JudgeWrongPin(const TokenStore& store, const StringTable& strings, int wrongInARow);

}  // namespace zentrova

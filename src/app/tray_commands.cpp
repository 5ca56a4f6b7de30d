// The tray's quick copy: which tokens it offers, and a value copied without the result view.
#include <algorithm>

#include "app/main_controller.h"
#include "otp/secure_memory.h"

namespace zentrova {
namespace {

// The kinds of token whose value needs nothing typed: 0 counter-based, 1 time-based, -1 neither.
int QuickCopyKind(uint8_t type) {
    // A Steam token is tested first, apart from the switch, and counts as time-based, so its value
    // is offered without anything typed.
    if (type == kSteamTokenType) {
        return 1;
    }
    // Every other type goes by TokenType. The challenge-response and OCRA types, and any stored
    // value matching no case, fall through to -1.
    switch (static_cast<TokenType>(type)) {
        case TokenType::Time:
            return 1;
        case TokenType::Counter:
        case TokenType::CounterTime:
            return 0;
        case TokenType::ChallengeResponse:
        case TokenType::OcraCounter:
        case TokenType::OcraTime:
            break;
    }
    return -1;
}

}  // namespace

std::vector<MainController::TrayToken> MainController::TrayTokens() const {
    std::vector<TrayToken> timeBased;
    std::vector<TrayToken> counterBased;
    // An empty list means the tray offers no quick copy: not started, closed, locked, or a store
    // still waiting for its PIN.
    if (!started_ || closed_ || lock_.Locked() || store_.NeedsPin()) {
        return {};
    }
    // Capped by rowLabels_ so that rowLabels_[row] below stays in range when the store holds more
    // tokens than there are labels.
    const int32_t count =
        std::min<int32_t>(store_.GetTokenCount(), static_cast<int32_t>(rowLabels_.size()));
    for (int32_t row = 0; row < count; ++row) {
        const auto summary = store_.GetSummary(row, SummaryFields::LabelSerialUserTypeCounter);
        // A row is skipped when its summary cannot be read, its type needs a challenge, or it has
        // no address. The third field of each TrayToken marks a counter token.
        const int kind = summary ? QuickCopyKind(summary->tokenType) : -1;
        const std::optional<TokenAddress> address = kind >= 0 ? RowAddress(row) : std::nullopt;
        if (!address) {
            continue;
        }
        (kind == 1 ? timeBased : counterBased).push_back({*address, rowLabels_[row], kind == 0});
    }
    // Time-based tokens come first, then counter-based ones, each group in store order. For
    // example, rows Counter A, Time B, Counter C give B, A, C.
    for (TrayToken& token : counterBased) {
        timeBased.push_back(std::move(token));
    }
    return timeBased;
}

bool MainController::CopyTokenValue(const TokenAddress& token) {
    // Unlock() must succeed before anything else; the store is reread only after that.
    if (!started_ || closed_ || !Unlock()) {
        return false;
    }
    // The guard lives until the method returns, on every path, with ApplyLock handed to it.
    const RunningCommand running(lock_, [this] { ApplyLock(); });
    // The file is reread so that the address chosen from an older tray list is looked up in the
    // current contents.
    RefreshFromFile(true);
    if (store_.NeedsPin()) {
        return false;
    }
    const std::optional<int32_t> index = store_.FindToken(token);
    const auto summary = index ? store_.GetSummary(*index) : std::nullopt;
    // A token deleted since the tray list was built is reported as gone, and the list is brought
    // back in line.
    if (!summary) {
        Context().Message(StringId::TokenGone, MessageIcon::Error);
        SyncList();
        return false;
    }
    const StringTable& strings = localization_.Strings();
    const int kind = QuickCopyKind(summary->tokenType);
    if (kind < 0) {
        return false;  // its value needs a challenge: the window's commands ask for it
    }
    // A counter token's value moves its counter, so the user confirms first. Any answer but Yes
    // copies nothing and leaves the counter where it was.
    if (kind == 0 &&
        screen_.ShowMessage(strings.Format(StringId::TrayCopyCounterQuestion, {summary->label}),
                            strings.Text(StringId::AppTitle), MessageIcon::Question,
                            MessageButtons::YesNo) != MessageAnswer::Yes) {
        return false;
    }
    ValueResult result = operations_.Value(token);
    // Both generated values are wiped on return, whichever path is taken.
    ScopedWipe valueWipe(result.userValue);
    ScopedWipe hostWipe(result.hostValue);
    bool retry = false;
    // NoValue is not reported as a failure here. Other failures go to ReportFailure, which may
    // offer a single retry.
    if (result.outcome != OperationOutcome::NoValue && ReportFailure(result, &retry)) {
        if (!retry) {
            return false;  // no value whose moved counter did not reach the file
        }
        // The retry is reported without a second retry offer, so a token is asked for its value at
        // most twice.
        result = operations_.Value(token);
        if (result.outcome != OperationOutcome::NoValue && ReportFailure(result)) {
            return false;
        }
    }
    if (!result.Done() || result.userValue.empty()) {
        return false;
    }
    // A positive number of seconds picks the note that gives that time; zero or less picks the
    // note that says the value is kept.
    const int seconds = CopyText(result.userValue);
    screen_.ShowNote(seconds > 0 ? strings.Format(StringId::TrayCopiedFrom,
                                                  {summary->label, std::to_string(seconds)})
                                 : strings.Format(StringId::TrayCopiedKept, {summary->label}));
    return true;
}

}  // namespace zentrova

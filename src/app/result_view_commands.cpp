// The result view's own commands: which token it shows, how long its values hold, renewing a
// time-step value while it shows, Copy, and the list view kept from the last run.
#include "app/main_controller.h"

#include <algorithm>

#include "otp/clock.h"
#include "otp/secure_memory.h"

namespace zentrova {
namespace {

// The step, in seconds, of the time part of a token's OTP value; 0 when the value has none or the
// step cannot divide the time.
int64_t OtpTimeStep(const TokenRecord& token) {
    if (token.tokenType == kSteamTokenType) {
        return token.timer / 2;  // Steam's codes step like a Time token's
    }
    switch (static_cast<TokenType>(token.tokenType)) {
        case TokenType::Time:
        case TokenType::CounterTime:
            return token.timer / 2;
        case TokenType::OcraTime:
            return token.timer;
        default:
            return 0;
    }
}

}  // namespace

void MainController::SetResultToken(const TokenAddress& identity, bool timeValue, int64_t now) {
    resultToken_ = identity;
    const std::optional<int32_t> index = store_.FindToken(identity);
    std::optional<TokenRecord> token =
        index ? store_.GetToken(*index) : std::optional<TokenRecord>();
    ScopedWipe tokenWipe(token);
    result_.SetTokenLabel(token ? std::string(TextField(token->label)) : std::string());
    const int64_t step = token && timeValue ? OtpTimeStep(*token) : 0;
    if (step <= 0 || now < 0) {
        result_.SetLifetime(ValueLifetime::Lasting);
        return;
    }
    const int64_t validUntil = (now / step + 1) * step;
    // A counter-and-time value cannot be computed again without using up the counter.
    result_.SetLifetime(token->tokenType == static_cast<uint8_t>(TokenType::CounterTime)
                            ? ValueLifetime::Expires
                            : ValueLifetime::Renewed,
                        validUntil, step);
}

void MainController::RenewEndedTimeValue() {
    if (!resultShown_ || result_.Lifetime() != ValueLifetime::Renewed) {
        return;
    }
    const int64_t now = CurrentTime();
    if (now < result_.ValidUntil()) {
        return;
    }
    const std::optional<int32_t> index =
        resultToken_ ? store_.FindToken(*resultToken_) : std::nullopt;
    std::optional<TokenRecord> token =
        index ? store_.GetToken(*index) : std::optional<TokenRecord>();
    ScopedWipe tokenWipe(token);
    if (!token || OtpTimeStep(*token) <= 0 ||
        token->tokenType == static_cast<uint8_t>(TokenType::CounterTime)) {
        result_.SetLifetime(ValueLifetime::Lasting);
        return;
    }
    // Time and OcraTime values move no counter: neither lock nor save.
    const TokenAddress identity = *resultToken_;
    ValueResult renewed = operations_.Value(identity);
    SetResult(renewed.Done(), std::move(renewed.userValue), std::move(renewed.hostValue));
    SetResultToken(identity, renewed.Done(), now);
}

std::vector<MainController::GlanceCode> MainController::GlanceCodes() {
    std::vector<GlanceCode> codes;
    if (lock_.Locked() || store_.NeedsPin() || !localization_.GetSettings().CodesAtGlance() ||
        store_.ListVersion() != rowsVersion_) {
        return codes;
    }
    const int64_t now = CurrentTime();
    const int32_t count =
        std::min<int32_t>(store_.GetTokenCount(), static_cast<int32_t>(rowAddresses_.size()));
    for (int32_t row = 0; row < count; ++row) {
        // The type from the record's first blocks; only a Time (or Steam) token's record is read
        // whole.
        const auto summary = store_.GetSummary(row, SummaryFields::LabelSerialUserTypeCounter);
        if (!summary || (summary->tokenType != static_cast<uint8_t>(TokenType::Time) &&
                         summary->tokenType != kSteamTokenType)) {
            continue;
        }
        const int64_t step = store_.GetTimer(row) / 2;
        if (step <= 0) {
            continue;
        }
        GlanceCode code{row, {}, (now / step + 1) * step, step};
        std::string host;
        if (store_.GenerateValue(row, std::nullopt, code.code, host)) {
            codes.push_back(std::move(code));
        }
        Wipe(host);
        Wipe(code.code);
    }
    return codes;
}

void MainController::CopyValue() {
    if (!result_.HasUserValue()) {
        return;  // "N/A" is no value
    }
    const int seconds = CopyText(result_.UserValue());
    const StringTable& strings = localization_.Strings();
    screen_.ShowCopiedNote(
        seconds > 0 ? strings.Format(StringId::CopiedClearedIn, {std::to_string(seconds)})
                    : strings.Text(StringId::Copied),
        seconds);
}

int MainController::CopyText(const std::string& value) {
    screen_.CopyToClipboard(value);
    return localization_.GetSettings().ClipboardClearSeconds();
}

void MainController::RestoreListView() {
    SetView(static_cast<ViewMode>(localization_.GetSettings().ListView()));
}

}  // namespace zentrova

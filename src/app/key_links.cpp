#include "app/key_links.h"

#include <algorithm>
#include <cstring>

#include "app/operation_messages.h"
#include "app/token_operations.h"
#include "otp/ascii.h"
#include "otp/secure_memory.h"

namespace zentrova {
namespace {

bool SameSecretAndAccount(const TokenRecord& a, const TokenRecord& b) {
    return a.userKeyLength == b.userKeyLength && a.userKeyLength <= sizeof a.userKey &&
           ConstantTimeEqual(a.userKey, b.userKey, a.userKeyLength) &&
           TextField(a.userName) == TextField(b.userName);
}

bool IsInStore(const TokenStore& store, const TokenRecord& record) {
    const int32_t count = store.GetTokenCount();
    for (int32_t i = 0; i < count; ++i) {
        auto token = store.GetToken(i);
        const bool same = token && SameSecretAndAccount(*token, record);
        if (token) {
            Wipe(*token);
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// Says which names were cut to fit their fields, and what is kept of them.
std::string ShortenedText(const StringTable& strings, const KeyUriParse& parse) {
    std::string text;
    if (parse.issuerShortened) {
        text = strings.Format(StringId::LinkIssuerShortened, {TextField(parse.record.appName)});
    }
    if (parse.accountShortened) {
        if (!text.empty()) {
            text += ' ';
        }
        text += strings.Format(StringId::LinkAccountShortened, {TextField(parse.record.userName)});
    }
    return text;
}

}  // namespace

std::string KeyUriRefusalText(const StringTable& strings, const KeyUriParse& parse) {
    using enum StringId;
    const std::string& detail = parse.detail;
    switch (parse.error) {
        case KeyUriError::None:
            return {};
        case KeyUriError::NotOtpauth:
            return strings.Text(LinkNotOtpauth);
        case KeyUriError::UnknownType:
            return strings.Format(LinkUnknownType, {detail});
        case KeyUriError::MissingAccount:
            return strings.Text(LinkMissingAccount);
        case KeyUriError::BadPercentEncoding:
            return strings.Format(LinkBadPercentEncoding, {detail});
        case KeyUriError::NotUtf8:
            return strings.Format(LinkNotUtf8, {detail});
        case KeyUriError::ControlCharacter:
            return strings.Format(LinkControlCharacter, {detail});
        case KeyUriError::DuplicateParameter:
            return strings.Format(LinkDuplicateParameter, {detail});
        case KeyUriError::MissingSecret:
            return strings.Text(LinkMissingSecret);
        case KeyUriError::BadSecretCharacter:
            return strings.Format(LinkBadSecretCharacter, {detail});
        case KeyUriError::BadSecretLength:
            return strings.Format(LinkBadSecretLength, {detail});
        case KeyUriError::KeyTooLong:
            return strings.Format(LinkKeyTooLong, {detail});
        case KeyUriError::UnsupportedAlgorithm:
            return strings.Format(LinkUnsupportedAlgorithm, {detail});
        case KeyUriError::UnknownAlgorithm:
            return strings.Format(LinkUnknownAlgorithm, {detail});
        case KeyUriError::BadDigits:
            return strings.Format(LinkBadDigits, {detail});
        case KeyUriError::BadPeriod:
            return strings.Format(LinkBadPeriod, {detail});
        case KeyUriError::MissingCounter:
            return strings.Text(LinkMissingCounter);
        case KeyUriError::BadCounter:
            return strings.Format(LinkBadCounter, {detail});
        case KeyUriError::UnsupportedEncoder:
            return strings.Format(LinkUnsupportedEncoder, {detail});
        case KeyUriError::CounterUsedUp:
            return strings.Format(LinkCounterUsedUp, {std::to_string(kLastCounter)});
    }
    return strings.Text(LinkNotOtpauth);
}

std::string KeyUriExportRefusalText(const StringTable& strings, KeyUriExportError error) {
    using enum StringId;
    switch (error) {
        case KeyUriExportError::None:
            return {};
        case KeyUriExportError::UnsupportedType:
            return strings.Text(ExportUnsupportedType);
        case KeyUriExportError::CheckDigit:
            return strings.Text(ExportCheckDigit);
        case KeyUriExportError::HostKey:
            return strings.Text(ExportHostKey);
        case KeyUriExportError::LockedToDevice:
            return strings.Text(ExportLockedToDevice);
        case KeyUriExportError::NoKey:
            return strings.Text(ExportNoKey);
        case KeyUriExportError::BadDigits:
            return strings.Text(ExportBadDigits);
        case KeyUriExportError::BadTimer:
            return strings.Text(ExportBadTimer);
    }
    return strings.Text(ExportUnsupportedType);
}

std::vector<LinkAddResult> AddKeyLinks(TokenStore& store, const StringTable& strings,
                                       std::span<const std::string> links) {
    std::vector<LinkAddResult> results(links.size());
    // One transaction for the whole batch: duplicates are judged against what the file holds now.
    StoreLock lock;
    const StoreAccess access = store.BeginChange(lock);
    if (access != StoreAccess::Ready) {
        OperationResult failed;
        failed.outcome = OutcomeOf(access);
        failed.systemError = store.SystemError();
        const std::string why = OperationMessage(failed, nullptr, store, strings);
        for (LinkAddResult& result : results) {
            result.refusal = why;
        }
        return results;
    }
    std::vector<std::size_t> addedOrder;
    for (std::size_t i = 0; i < links.size(); ++i) {
        KeyUriParse parse = ParseKeyUri(links[i]);
        LinkAddResult& result = results[i];
        if (!parse.Ok()) {
            result.refusal = KeyUriRefusalText(strings, parse);
        } else if (IsInStore(store, parse.record)) {
            result.refusal = strings.Text(StringId::LinkDuplicate);
        } else {
            store.AddToken(parse.record);
            result.added = true;
            result.index = store.GetTokenCount() - 1;
            result.label = std::string(TextField(parse.record.label));
            result.shortened = ShortenedText(strings, parse);
            addedOrder.push_back(i);
        }
        Wipe(parse.record);
    }
    if (addedOrder.empty() || store.Save()) {
        return results;
    }
    // The save failed: take the new tokens out again (last first, so indexes stay right).
    const std::string why = strings.Format(StringId::SaveFailed, {store.StorePath().string()});
    for (auto it = addedOrder.rbegin(); it != addedOrder.rend(); ++it) {
        LinkAddResult& result = results[*it];
        store.DeleteToken(result.index);
        result = LinkAddResult{};
        result.refusal = why;
    }
    return results;
}

LinkExport ExportKeyLink(const TokenStore& store, const StringTable& strings, int32_t index) {
    LinkExport result;
    auto token = store.GetToken(index);
    if (!token) {
        result.refusal = strings.Text(StringId::PleaseSelectToken);
        return result;
    }
    KeyUriBuild build = BuildKeyUri(*token);
    Wipe(*token);
    if (!build.Ok()) {
        result.refusal = KeyUriExportRefusalText(strings, build.error);
        return result;
    }
    result.link = std::move(build.link);
    return result;
}

bool TokenMatchesSearch(const TokenRecord& token, std::string_view query) {
    return ContainsIgnoringAsciiCase(TextField(token.label), query) ||
           ContainsIgnoringAsciiCase(TextField(token.appName), query) ||
           ContainsIgnoringAsciiCase(TextField(token.userName), query) ||
           ContainsIgnoringAsciiCase(TextField(token.serialNumber), query);
}

}  // namespace zentrova

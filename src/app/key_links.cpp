/*
 * Turns the outcomes of parsing and building otpauth links into messages in the language in force.
 * It adds a batch of parsed links through one TokenOperations::AddRecords call, exports one stored
 * token as a link, and matches tokens against a search query. AddKeyLinks parses every link first
 * and keeps the parsed records in parallel vectors that map back to link positions; only then does
 * it open the store transaction. Refused links never reach the store. Token copies holding a
 * secret are wiped as soon as they have been used.
 */
#include "app/key_links.h"

#include <algorithm>
#include <cstring>

#include "app/operation_messages.h"
#include "app/token_operations.h"
#include "otp/ascii.h"
#include "otp/secure_memory.h"

namespace zentrova {
namespace {

// Says which names were cut to fit their fields, and what is kept of them.
std::string ShortenedText(const StringTable& strings, const KeyUriParse& parse) {
    std::string text;
    // When both names were cut, the issuer note and the account note are joined with one space;
    // the text is empty when neither was cut.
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
            return strings.Format(SteamNeedsSha1, {detail});
        case KeyUriError::UnknownAlgorithm:
            return strings.Format(AlgorithmUnknownNow, {detail});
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
            // This message names the highest counter, kLastCounter, instead of the link's detail.
            return strings.Format(LinkCounterUsedUp, {std::to_string(kLastCounter)});
    }
    // Reached only for an error value outside the listed ones.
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
    // An unlisted error value falls back to the unsupported-type text.
    return strings.Text(ExportUnsupportedType);
}

std::vector<LinkAddResult> AddKeyLinks(TokenStore& store, const StringTable& strings,
                                       std::span<const std::string> links) {
    // Refused links get their result at once. The others are filled after the transaction, from
    // the outcome at the same record position.
    std::vector<LinkAddResult> results(links.size());
    std::vector<TokenRecord> records;
    std::vector<std::size_t> recordLink;       // the link each record came from
    std::vector<std::string> recordShortened;  // the names cut to fit, said with the result
    for (std::size_t i = 0; i < links.size(); ++i) {
        KeyUriParse parse = ParseKeyUri(links[i]);
        if (parse.Ok()) {
            records.push_back(parse.record);
            recordLink.push_back(i);
            recordShortened.push_back(ShortenedText(strings, parse));
        } else {
            results[i].outcome = OperationOutcome::Refused;
            results[i].reason = KeyUriRefusalText(strings, parse);
        }
        // The copy pushed into records is wiped once the transaction has used it; this one is
        // wiped now, whether the link was refused or not.
        Wipe(parse.record);
    }
    // With no acceptable link the store is not touched and every result is Refused. An empty links
    // gives an empty vector.
    if (records.empty()) {
        return results;
    }
    // One transaction for the whole batch: duplicates are judged against what the file holds now.
    const AddRecordsResult added = TokenOperations(store).AddRecords(records, SameSecretAndAccount);
    // added.records is read at the same index as records, and record r belongs to link
    // recordLink[r]. Example: links 0 and 2 parse and link 1 is refused, so recordLink is {0, 2}
    // and added.records[1] fills results[2].
    for (std::size_t r = 0; r < records.size(); ++r) {
        LinkAddResult& result = results[recordLink[r]];
        const RecordAdded& record = added.records[r];
        if (record.outcome == OperationOutcome::Done) {
            result.index = record.index;
            result.label = std::string(TextField(records[r].label));
            result.shortened = recordShortened[r];
        } else if (record.outcome == OperationOutcome::AlreadyThere) {
            result.outcome = OperationOutcome::AlreadyThere;
            result.reason = strings.Text(StringId::LinkDuplicate);
        } else if (record.outcome == OperationOutcome::NeedsNewerFormat) {
            result.outcome = OperationOutcome::NeedsNewerFormat;
            result.reason = strings.Text(StringId::NeedsNewerFormat);
        } else {
            // Any other outcome, such as a failed save, belongs to the whole batch: it is copied
            // into this link's result together with its message.
            static_cast<OperationResult&>(result) = added;
            result.reason = OperationMessage(added, store, strings);
        }
        Wipe(records[r]);
    }
    return results;
}

LinkExport ExportKeyLink(const TokenStore& store, const StringTable& strings, int32_t index) {
    LinkExport result;
    // A copy of the token with its secret, wiped as soon as the link has been built.
    auto token = store.GetToken(index);
    if (!token) {
        result.outcome = OperationOutcome::TokenGone;
        result.reason = strings.Text(StringId::PleaseSelectToken);
        return result;
    }
    KeyUriBuild build = BuildKeyUri(*token);
    Wipe(*token);
    if (!build.Ok()) {
        result.outcome = OperationOutcome::Refused;
        result.reason = KeyUriExportRefusalText(strings, build.error);
        return result;
    }
    result.link = std::move(build.link);
    return result;
}

bool TokenMatchesSearch(const TokenSummary& token, std::string_view query) {
    // The four texts are tried in turn; one that contains query is enough.
    return ContainsIgnoringAsciiCase(token.label, query) ||
           ContainsIgnoringAsciiCase(token.appName, query) ||
           ContainsIgnoringAsciiCase(token.userName, query) ||
           ContainsIgnoringAsciiCase(token.serialNumber, query);
}

bool TokenMatchesSearch(const TokenRecord& token, std::string_view query) {
    // TextField reads each record field as text before the same comparison.
    return ContainsIgnoringAsciiCase(TextField(token.label), query) ||
           ContainsIgnoringAsciiCase(TextField(token.appName), query) ||
           ContainsIgnoringAsciiCase(TextField(token.userName), query) ||
           ContainsIgnoringAsciiCase(TextField(token.serialNumber), query);
}

}  // namespace zentrova

/*
 * Declares and runs the zentrova-cli commands. Each entry of kCommands pairs a name and help text
 * with a Declare function, which adds CLI11 options writing into the shared Arguments, and a Run
 * function, which acts through a Session. Commands on a single token are wrapped by OnChosenToken:
 * it resolves INDEX, --serial or --label through the session and passes the Run function an index,
 * or returns the resolution's exit status. Output is either tab-separated rows with control
 * characters replaced, or one JSON line whose values are all strings. Secrets typed at the
 * terminal live in strings that ScopedWipe clears when the command returns.
 */
#include "cli/commands.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>
#include <vector>

#include "app/dialogs.h"
#include "app/keyring_unlock.h"
#include "app/operation_messages.h"
#include "app/provisioning_commands.h"
#include "app/result_view.h"
#include "app/token_operations.h"
#include "cli/import_commands.h"
#include "cli/link_commands.h"
#include "cli/session.h"
#include "cli/transfer_commands.h"
#include "otp/secure_memory.h"
#include "store/data_directory.h"
#include "store/regular_file.h"
#include "store/tpm_seal.h"

namespace zentrova {
namespace {

// --json prints one object on one line, members in the order set, every value a string (so that
// "000123" keeps its zeros); bytes that are not UTF-8 (a damaged or foreign record) become U+FFFD,
// so the output is always valid JSON.
using Json = nlohmann::ordered_json;

std::string JsonLine(const Json& object) {
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// --- Helpers ------------------------------------------------------------------------------------

// A text of a record for plain output: control characters (a tab or an escape sequence from a
// downloaded token) become '?', so that they neither break the columns nor reach the terminal.
std::string Printable(std::string_view text) {
    // Works byte by byte. Every byte of a multibyte UTF-8 sequence is 0x80 or above, so it passes
    // unchanged; only C0 controls and DEL become '?'. For example, "a\tb" prints as "a?b".
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            c = '?';
        }
    }
    return out;
}

std::string TypeName(uint8_t type) {
    switch (static_cast<TokenType>(type)) {
        case TokenType::Counter:
            return "Counter";
        case TokenType::Time:
            return "Time";
        case TokenType::ChallengeResponse:
            return "ChallengeResponse";
        case TokenType::CounterTime:
            return "CounterTime";
        case TokenType::OcraCounter:
            return "OcraCounter";
        case TokenType::OcraTime:
            return "OcraTime";
    }
    if (type == kSteamTokenType) {
        return "Steam";
    }
    // A value matching no case and not kSteamTokenType prints as its decimal number instead of a
    // name.
    return std::to_string(type);  // a stored file may hold other values
}

}  // namespace

namespace {

std::string CheckIndexText(const std::string& text) {
    // Only the text is checked: one or more ASCII digits. "0" and "12" pass, while "", "-1", "+3"
    // and "1a" give the message. Whether a token has that index is not decided here.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return "INDEX must be a number from 0 on, as list shows it";
    }
    return {};
}

// --serial and --label, each excluding the other and whatever names the token by position.
struct TokenSelectors {
    CLI::Option* serial;
    CLI::Option* label;
};

// Both options write into the shared Arguments, and --label excludes --serial. Excluding INDEX is
// left to the caller, since INDEX is declared differently by AddIndexArgument and
// AddIndexAndTextArguments.
TokenSelectors AddTokenSelectors(CLI::App& command, Arguments& arguments) {
    const CLI::Validator notEmpty = NonEmpty("TEXT");
    CLI::Option* serial = command
                              .add_option("--serial", arguments.bySerial,
                                          "The token with this serial number, in place of INDEX")
                              ->check(notEmpty);
    CLI::Option* label = command
                             .add_option("--label", arguments.byLabel,
                                         "The token with this label, in place of INDEX")
                             ->check(notEmpty)
                             ->excludes(serial);
    return {serial, label};
}

}  // namespace

CLI::Validator NonEmpty(const char* name) {
    // The name is both the type name shown in help and the start of the message: NonEmpty("FILE")
    // on "" gives "FILE must not be empty". The lambda keeps the pointer, so the text must outlive
    // the validator, as a string literal does.
    return CLI::Validator(
        [name](const std::string& text) -> std::string {
            return text.empty() ? std::string(name) + " must not be empty" : std::string();
        },
        name);
}

// Exactly one of INDEX, --serial and --label must be given. The excludes calls refuse two of them
// together, and the parse-complete callback refuses none at all.
void AddIndexArgument(CLI::App& command, Arguments& arguments) {
    CLI::Option* index =
        command.add_option("INDEX", arguments.index, "The token's 0-based index, as list shows it")
            ->check(CLI::Validator(CheckIndexText, "NUMBER"));
    const TokenSelectors selectors = AddTokenSelectors(command, arguments);
    selectors.serial->excludes(index);
    selectors.label->excludes(index);
    // The callback keeps the option pointers, which the command owns, so it runs while they exist.
    command.parse_complete_callback([index, selectors] {
        if (index->count() + selectors.serial->count() + selectors.label->count() == 0) {
            throw CLI::RequiredError("INDEX, --serial or --label");
        }
    });
}

namespace {

// Shows the one or two words of AddIndexAndTextArguments as "[INDEX] TEXT" in the usage line.
class IndexTextFormatter : public CLI::Formatter {
public:
    std::string make_option_usage(const CLI::Option* option) const override {
        // Only the TEXT option's usage is rewritten; every other option keeps CLI11's default
        // form.
        return option->get_name() == "TEXT" ? "[INDEX] TEXT" : Formatter::make_option_usage(option);
    }
};

}  // namespace

void AddIndexAndTextArguments(CLI::App& command, Arguments& arguments, const char* textHelp) {
    // CLI11 fills positionals from the first, so an optional INDEX before a required TEXT would
    // take the text when --serial or --label names the token: both arrive as one or two words.
    auto words = std::make_shared<std::vector<std::string>>();
    // One or two words are taken. "label 3 Work" fills {"3", "Work"}, while "label --serial X
    // Work" fills {"Work"}.
    command
        .add_option(
            "TEXT", *words,
            std::string(textHelp) + ", after INDEX unless --serial or --label names the token")
        ->type_name("")
        ->expected(1, 2)
        ->required();
    command.formatter(std::make_shared<IndexTextFormatter>());
    const TokenSelectors selectors = AddTokenSelectors(command, arguments);
    // Sorts the words out after parsing. With a selector only one word may come, and it is the
    // text. Without one, two words must come: the first is a checked INDEX and the last is the
    // text. For example, {"2", "Work"} sets index "2" and text "Work", {"Work"} alone is refused
    // as a missing INDEX, and {"x", "Work"} is refused as a bad INDEX. arguments is captured by
    // reference, so it must outlive the parse.
    command.parse_complete_callback([words, selectors, &arguments] {
        const bool bySelector = selectors.serial->count() + selectors.label->count() > 0;
        if (bySelector && words->size() == 2) {
            throw CLI::ValidationError("INDEX", "INDEX excludes --serial and --label");
        }
        if (!bySelector && words->size() == 1) {
            throw CLI::RequiredError("INDEX, --serial or --label");
        }
        if (!bySelector) {
            if (const std::string problem = CheckIndexText(words->front()); !problem.empty()) {
                throw CLI::ValidationError("INDEX", problem);
            }
            arguments.index = words->front();
        }
        arguments.text = words->back();
    });
}

std::optional<int32_t> ChosenToken(Session& session, const Arguments& arguments, int& status) {
    // The session returns the index it found, or nothing; in that case status carries the exit
    // status to return.
    return session.ChooseToken(arguments.index, arguments.bySerial, arguments.byLabel, status);
}

namespace {

void AddJsonFlag(CLI::App& command, Arguments& arguments) {
    command.add_flag("--json", arguments.json, "Print one JSON object; every value is a string");
}

// The generated values: the user value, then the host value when there is one.
void PrintValues(Session& session, const Arguments& arguments, const std::string& indexText,
                 const ValueResult& result) {
    const std::string& userValue = result.userValue;
    const std::string& hostValue = result.hostValue;
    // In JSON the host member is always present, empty when there is no host value. In plain
    // output an empty host value prints no line.
    if (arguments.json) {
        Json object;
        object["index"] = indexText;
        object["user"] = userValue;
        object["host"] = hostValue;
        session.Out() << JsonLine(object) << '\n';
        return;
    }
    session.Out() << userValue << '\n';
    if (!hostValue.empty()) {
        session.Out() << hostValue << '\n';
    }
    // The countdown goes through MessageText, not Out, and only to a terminal. Output read by a
    // program gets the values alone.
    if (session.OutIsTerminal()) {
        // The result view's countdown, for a person at the terminal.
        session.MessageText(
            session.Strings().Format(StringId::CliRemaining, {std::to_string(result.timer)}));
    }
}

// No value could be computed: "User Password: N/A" (or Response, Signature) as the result view
// would show it.
int Unavailable(Session& session, ResultMode mode) {
    // A view model is built only to get the first label in the mode's wording, so the CLI names
    // the value the way the result view does.
    ResultViewModel view(session.Strings());
    view.SetMode(mode);
    session.MessageText(view.FirstLabel() + ": " + session.Strings().Text(StringId::NotAvailable));
    return kExitFailure;
}

// A value's outcome: the values printed, "N/A" when there is none, or the failure reported.
int ShowValues(Session& session, const Arguments& arguments, int32_t index,
               const ValueResult& result, ResultMode mode) {
    // NoValue is reported, then "N/A" is printed with a failure status. Any other failure returns
    // the status Report gives, and values are printed only on success.
    if (result.outcome == OperationOutcome::NoValue) {
        session.Report(result);
        return Unavailable(session, mode);
    }
    if (const int status = session.Report(result); status != kExitSuccess) {
        return status;
    }
    PrintValues(session, arguments, std::to_string(index), result);
    return kExitSuccess;
}

// --- list ---------------------------------------------------------------------------------------

// One token as `list` shows it (and `download` shows the new one): index, label, serial number,
// user name, type, counter; in JSON the HMAC as well when it is not SHA-1 (hash: HashOf the
// summary in its store).
Json ListRowJson(int32_t index, const TokenSummary& token, TokenHash hash = TokenHash::Sha1) {
    // Every number is a string: index 3 and counter 17 give "3" and "17". The default Sha1 leaves
    // algorithm out, so callers that pass no hash, as download does, never show one.
    Json row;
    row["index"] = std::to_string(index);
    row["label"] = token.label;
    row["serialNumber"] = token.serialNumber;
    row["userName"] = token.userName;
    row["type"] = TypeName(token.tokenType);
    row["counter"] = std::to_string(token.counter);
    if (hash != TokenHash::Sha1) {
        row["algorithm"] = std::string(HmacDisplayName(hash));
    }
    return row;
}

void PrintListRow(std::ostream& out, int32_t index, const TokenSummary& token) {
    // Columns are separated by tabs. The record's texts pass through Printable so that an embedded
    // tab cannot shift a column; type and counter are produced by the code and need no filtering.
    out << index << '\t' << Printable(token.label) << '\t' << Printable(token.serialNumber) << '\t'
        << Printable(token.userName) << '\t' << TypeName(token.tokenType) << '\t' << token.counter
        << '\n';
}

void DeclareList(CLI::App& command, Arguments& arguments) {
    AddJsonFlag(command, arguments);
}

// Indices are store positions. A row whose summary cannot be read is skipped, yet later rows keep
// their own index, so the printed indices can have a gap and still match what INDEX takes.
int RunList(Session& session, const Arguments& arguments) {
    TokenStore& store = session.Store();
    const int32_t count = store.GetTokenCount();
    Json items = Json::array();
    for (int32_t index = 0; index < count; ++index) {
        const auto token = store.GetSummary(index, SummaryFields::LabelSerialUserTypeCounter);
        if (!token) {
            continue;
        }
        if (arguments.json) {
            items.push_back(ListRowJson(
                index, *token, HashOf(token->tokenType, token->hashByte, store.ContentFlags())));
        } else {
            PrintListRow(session.Out(), index, *token);
        }
    }
    // The JSON object is written once, as one line, after the loop; plain rows were printed as
    // they came.
    if (arguments.json) {
        Json object;
        object["tokens"] = std::move(items);
        // The positions (before the damage) of tokens a damaged file lost.
        if (store.LostTokens()) {
            Json unread = Json::array();
            for (const UnreadToken& token : store.UnreadTokens()) {
                Json lost;
                lost["position"] = std::to_string(token.position);
                lost["serialNumber"] = token.serialNumber;
                unread.push_back(std::move(lost));
            }
            object["unreadTokens"] = std::move(unread);
            object["missingTokens"] = std::to_string(store.MissingTokens());
        }
        session.Out() << JsonLine(object) << '\n';
    } else if (count == 0) {
        session.Message(StringId::CliNoTokens);
    }
    return kExitSuccess;
}

// --- otp ----------------------------------------------------------------------------------------

void DeclareOtp(CLI::App& command, Arguments& arguments) {
    AddIndexArgument(command, arguments);
    AddJsonFlag(command, arguments);
}

int RunOtp(Session& session, const Arguments& arguments, int32_t index) {
    const auto token = session.Store().AddressOf(index);
    // A counter token's value is printed only once its moved counter is in the file.
    const ValueResult result = session.Operations().Value(*token);
    return ShowValues(session, arguments, index, result, ResultMode::Otp);
}
// --- challenge and sign -------------------------------------------------------------------------

void DeclareChallengeOrSign(CLI::App& command, Arguments& arguments, const char* textHelp) {
    AddIndexAndTextArguments(command, arguments, textHelp);
    command.add_flag("--token-pin", arguments.tokenPin,
                     "Ask for the token PIN (from the terminal without echo, or the next line of "
                     "standard input)");
    AddJsonFlag(command, arguments);
}

void DeclareChallenge(CLI::App& command, Arguments& arguments) {
    DeclareChallengeOrSign(command, arguments, "The challenge code");
}

void DeclareSign(CLI::App& command, Arguments& arguments) {
    DeclareChallengeOrSign(command, arguments, "The data to sign");
}

// The token PIN is read only with --token-pin; otherwise an empty PIN is passed. A failed or
// cancelled read ends the command before the token is used.
int RunChallengeOrSign(Session& session, const Arguments& arguments, int32_t index, bool sign) {
    const auto token = session.Store().AddressOf(index);
    std::string tokenPin;
    if (arguments.tokenPin) {
        auto typed = session.Screen().ReadSecret(session.Strings().Text(StringId::TokenPin) + " ");
        if (!typed) {
            return kExitFailure;
        }
        tokenPin = std::move(*typed);
        // The moved-from string is wiped as well, since a move of a short string can leave its
        // bytes behind.
        Wipe(*typed);
    }
    ScopedWipe tokenPinWipe(tokenPin);
    const ValueResult result =
        session.Operations().ChallengeValue(*token, arguments.text, tokenPin);
    return ShowValues(session, arguments, index, result,
                      sign ? ResultMode::Sign : ResultMode::Challenge);
}
int RunChallenge(Session& session, const Arguments& arguments, int32_t index) {
    return RunChallengeOrSign(session, arguments, index, false);
}

int RunSign(Session& session, const Arguments& arguments, int32_t index) {
    return RunChallengeOrSign(session, arguments, index, true);
}

// --- install ------------------------------------------------------------------------------------

void DeclareInstall(CLI::App& command, Arguments& arguments) {
    command.add_option("--name", arguments.name, "The token's name (also its label)")->required();
    command.add_option("--serial", arguments.serial, "The token's serial number")->required();
    // A seed on the command line would be in the process list for every local user to read,
    // and in the shell history: only "-" is taken. The refusal does not repeat the value.
    command
        .add_option("--seed", arguments.seed,
                    "\"-\": the 18-digit seed is asked for like a secret (or read from "
                    "--secrets-file); a seed on the command line is refused")
        ->required()
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                return text == "-" ? std::string()
                                   : "a seed is never taken from the command line, where other "
                                     "users can read it; give \"--seed -\" and type it when "
                                     "asked, or put it in a --secrets-file";
            },
            "-"));
}

int RunInstall(Session& session, const Arguments& arguments) {
    // The seed always comes from ReadSecret, whatever --seed held, because only "-" gets past the
    // check. A failed read reports the session's reason, such as why no secret could be read.
    auto typed = session.Screen().ReadSecret(session.Strings().Text(StringId::InstallSeed) + " ");
    if (!typed) {
        session.MessageText(session.NoSecretReason());
        return kExitFailure;
    }
    std::string seed = std::move(*typed);
    ScopedWipe seedWipe(seed);
    // "Failed to decode the token." and why, or the store's own reasons.
    const AddResult result =
        session.Operations().InstallFromSeed(arguments.name, arguments.serial, seed);
    return session.Report(result);
}
// --- import -------------------------------------------------------------------------------------

void DeclareImport(CLI::App& command, Arguments& arguments) {
    command
        .add_option("FILE", arguments.file,
                    "A token descriptor file, or another authenticator's export (andOTP, Aegis, "
                    "2FAS, Bitwarden, KeePassXC XML or CSV, PSKC, a list of links); default: "
                    "TokenDescriptor.tok in the data directory, which start-up imports anyway")
        ->check(NonEmpty("FILE"));
    command
        .add_option("--format", arguments.format,
                    "Read FILE as this format instead of telling it by its content: links, "
                    "andotp, aegis, 2fas, bitwarden, bitwarden-csv, keepassxc-xml, "
                    "keepassxc-csv, pskc, proton, freeotp-plus, authenticator-pro or "
                    "descriptor")
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                // "descriptor" is accepted besides the names ImportFormatFromName knows.
                return text == "descriptor" || ImportFormatFromName(text)
                           ? std::string()
                           : "unknown format " + text;
            },
            "NAME"));
    command.add_flag("--dry-run", arguments.dryRun,
                     "List what would be added and what refused, and write nothing");
}

int RunImport(Session& session, const Arguments& arguments) {
    TokenStore& store = session.Store();
    const std::filesystem::path defaultFile = store.DataDirectory() / kDescriptorFileName;
    std::error_code error;
    // When FILE is empty it always means the default. The error_code form of equivalent returns
    // false instead of throwing when a path does not exist, so such a FILE simply counts as
    // another file.
    const bool isDefault =
        arguments.file.empty() || std::filesystem::equivalent(arguments.file, defaultFile, error);
    const std::filesystem::path file =
        isDefault ? defaultFile : std::filesystem::path(arguments.file);

    // Reports the file with the system's text for a missing file, the same words whichever step
    // found it absent.
    auto missing = [&] {
        session.MessageText(file.string() + ": " +
                            std::make_error_code(std::errc::no_such_file_or_directory).message());
        return kExitFailure;
    };

    if (isDefault) {
        // Start-up has already imported it, as the desktop program does at every start; it
        // reported a store that could not be changed.
        if (!session.DescriptorWasPresent()) {
            return missing();
        }
        const AddResult& result = session.DescriptorImport();
        // SaveFailed, Busy, Unreadable and Cancelled return failure without a second report; any
        // outcome not listed is reported now.
        switch (result.outcome) {
            case OperationOutcome::Done:
                return kExitSuccess;
            case OperationOutcome::NoDescriptor:
                return missing();
            case OperationOutcome::SaveFailed:
            case OperationOutcome::Busy:
            case OperationOutcome::Unreadable:
            case OperationOutcome::Cancelled:
                return kExitFailure;
            default:
                return session.Report(result);
        }
    }

    // Unless "descriptor" is forced, RunFileImport is tried first, and a name it does not know
    // gives Unknown. A returned status ends the command; no status falls through to the descriptor
    // import below.
    if (arguments.format != "descriptor") {
        const ImportFormat format =
            ImportFormatFromName(arguments.format).value_or(ImportFormat::Unknown);
        if (const auto status = RunFileImport(session, file, format, arguments.dryRun)) {
            return *status;
        }
    }
    // A directory, FIFO, device or huge file is named for what it is, without waiting on it.
    if (const FileContents contents = ReadRegularFile(file, kMaxDescriptorFileBytes);
        contents.problem != FileProblem::None) {
        session.MessageText(FileProblemMessage(session.Strings(), file, contents));
        return kExitFailure;
    }
    // The authorisation code is asked for before the store is locked; the file goes only once
    // its token is saved.
    const AddResult result =
        session.Operations().ImportDescriptor(file, [&]() -> std::optional<std::string> {
            AuthorizationCodeDialogModel prompt;
            if (session.Screen().RunDialog(prompt) != DialogResult::Ok) {
                return std::nullopt;
            }
            return prompt.code;
        });
    if (result.outcome == OperationOutcome::NoDescriptor) {
        return missing();
    }
    return session.Report(result);
}
// --- show ---------------------------------------------------------------------------------------

void DeclareShow(CLI::App& command, Arguments& arguments) {
    AddIndexArgument(command, arguments);
    AddJsonFlag(command, arguments);
}

// Gives the JSON member names for the property rows. A property not listed here goes under
// "property".
const char* JsonKey(StringId property) {
    switch (property) {
        case StringId::SerialNumber:
            return "serialNumber";
        case StringId::AppName:
            return "appName";
        case StringId::UserName:
            return "userName";
        case StringId::AppUrl:
            return "appUrl";
        case StringId::ServiceUrl:
            return "serviceUrl";
        case StringId::OcraSuite:
            return "ocraSuite";
        default:
            return "property";
    }
}

int RunShow(Session& session, const Arguments& arguments, int32_t index) {
    // The full record, keys included, is copied out and wiped on return by tokenWipe.
    TokenRecord token = *session.Store().GetToken(index);
    ScopedWipe tokenWipe(token);
    const StringTable& strings = session.Strings();
    // The Properties dialog: the label, then its rows; then the counter and the type.
    const std::vector<PropertyRow> rows = PropertiesRows(token, strings);
    const std::string counter = std::to_string(token.counter);
    const std::string type = TypeName(token.tokenType);
    // Sha1 is the default and is not printed. Any other HMAC adds an algorithm member or line, as
    // list does.
    const TokenHash hash = session.Store().HashOfToken(index);
    if (arguments.json) {
        Json object;
        object["index"] = std::to_string(index);
        object["label"] = std::string(TextField(token.label));
        for (const PropertyRow& row : rows) {
            object[JsonKey(row.property)] = row.value;
        }
        object["counter"] = counter;
        object["type"] = type;
        if (hash != TokenHash::Sha1) {
            object["algorithm"] = std::string(HmacDisplayName(hash));
        }
        session.Out() << JsonLine(object) << '\n';
        return kExitSuccess;
    }
    std::ostream& out = session.Out();
    out << strings.Text(StringId::PropertiesLabel) << '\t' << Printable(TextField(token.label))
        << '\n';
    for (const PropertyRow& row : rows) {
        out << row.name << '\t' << Printable(row.value) << '\n';
    }
    out << strings.Text(StringId::CliCounter) << '\t' << counter << '\n';
    out << strings.Text(StringId::CliType) << '\t' << type << '\n';
    if (hash != TokenHash::Sha1) {
        out << strings.Text(StringId::PropertyAlgorithm) << '\t' << HmacDisplayName(hash) << '\n';
    }
    return kExitSuccess;
}

// --- label --------------------------------------------------------------------------------------

void DeclareLabel(CLI::App& command, Arguments& arguments) {
    AddIndexAndTextArguments(command, arguments, "The new label (at most 63 bytes are kept)");
}

int RunLabel(Session& session, const Arguments& arguments, int32_t index) {
    const auto token = session.Store().AddressOf(index);
    return session.Report(session.Operations().SetLabel(*token, arguments.text));
}
// --- delete -------------------------------------------------------------------------------------

void DeclareDelete(CLI::App& command, Arguments& arguments) {
    AddIndexArgument(command, arguments);
    command.add_flag("--yes,-y", arguments.yes, "Delete without asking for confirmation");
}

int RunDelete(Session& session, const Arguments& arguments, int32_t index) {
    // The record is read only to word the question. The delete resolves the address from the index
    // again.
    TokenRecord token = *session.Store().GetToken(index);
    ScopedWipe tokenWipe(token);
    if (!arguments.yes) {
        const StringTable& strings = session.Strings();
        const std::string question = strings.Format(
            StringId::DeleteQuestion, {TextField(token.label), TextField(token.appName),
                                       TextField(token.userName), TextField(token.tokenName)});
        // "Are you sure you want to delete this token: ..." (y/N).
        if (session.Screen().ShowMessage(question, strings.Text(StringId::AppTitle),
                                         MessageIcon::Question,
                                         MessageButtons::YesNo) != MessageAnswer::Yes) {
            return kExitFailure;  // not confirmed: nothing changed, nothing is written
        }
    }
    return session.Report(session.Operations().Delete(*session.Store().AddressOf(index)));
}
// --- change-pin ---------------------------------------------------------------------------------

void DeclareChangePin(CLI::App& /*command*/, Arguments& /*arguments*/) {}

int RunChangePin(Session& session, const Arguments& /*arguments*/) {
    TokenStore& store = session.Store();
    // Old PIN (when one is set), new PIN, confirmation, each checked as the desktop dialog does.
    const bool pinEnabled = store.IsPinEnabled();
    // The dialog model does the prompting and checking; the current PIN is passed only when a PIN
    // is set.
    PinServiceDialogModel dialog(session.Strings(), pinEnabled,
                                 pinEnabled ? store.CurrentPin() : std::string());
    // A wrong old PIN says the tries left and is asked again, as the window's dialog stays open.
    MainController& controller = session.Controller();
    // The callbacks pass a wrong or right old PIN to the controller, so tries are counted as in
    // the window.
    dialog.wrongOldPin = [&controller] { return controller.CountWrongPin(); };
    dialog.rightOldPin = [&controller] { controller.RightPin(); };
    // The dialog runs again only when the old PIN was refused, after clearing the screen's
    // cancelled state. Any other refusal or a cancel ends with failure.
    for (;;) {
        dialog.refused = PinServiceDialogModel::Field::None;
        if (session.Screen().RunDialog(dialog) == DialogResult::Ok) {
            break;
        }
        if (dialog.refused != PinServiceDialogModel::Field::OldPin) {
            return kExitFailure;
        }
        session.Screen().TakeCancelled();
    }
    // Tries that ran out give kExitLocked, distinct from an ordinary failure.
    if (dialog.noTriesLeft) {
        return kExitLocked;
    }
    const int status = session.Report(session.Operations().ChangePin(dialog.newPin));
    if (status == kExitSuccess) {
        // The settings follow the new PIN only once the change was saved.
        FollowPinChange(session.AppSettings(), store);
    }
    // In the original form a short PIN is all that protects a copy of the file.
    if (status == kExitSuccess && !store.GetKeyBlock().Protected() &&
        PinCharacters(dialog.newPin) < kWarnPinCharacters) {
        session.Message(StringId::PinShortWarning);
    }
    return status;
}
// --- protect ------------------------------------------------------------------------------------

void DeclareProtect(CLI::App& command, Arguments& arguments) {
    command.add_flag("--key-file", arguments.keyFile,
                     "Keep the device key in the key file, even where a TPM exists");
    command.add_flag("--off", arguments.protectOff,
                     "Convert the store back to the original form (PIN and machine identifier)");
}

// Converts the store to the protected form (docs/store-format.md, version 3) or back, in one
// transaction. The PIN is typed twice first: a protected store has no other way in.
int RunProtect(Session& session, const Arguments& arguments) {
    const StringTable& strings = session.Strings();
    TokenStore& store = session.Store();
    // One reporting path for both directions. A needed PIN, and a device-key problem on save, get
    // their own messages before the general Report. Success prints the done text with detail, such
    // as the key file's path.
    const auto report = [&](const TokenOperations::ProtectResult& result, StringId done,
                            const std::string& detail) {
        if (result.needsPin) {
            session.Message(StringId::ProtectNeedsPin);
            return kExitFailure;
        }
        if (result.outcome == OperationOutcome::SaveFailed &&
            result.keyProblem != DeviceKeyProblem::None) {
            session.MessageText(strings.Format(
                StringId::ProtectSaveFailed,
                {DeviceKeyProblemText(strings, store, result.keyProblem, result.systemError)}));
            return kExitFailure;
        }
        if (const int status = session.Report(result); status != kExitSuccess) {
            return status;
        }
        session.Out() << strings.Format(done, {detail}) << '\n';
        return kExitSuccess;
    };
    if (arguments.protectOff) {
        // Already in the original form with no content flags set: nothing to convert, and that
        // counts as success.
        if (!store.GetKeyBlock().Protected() && store.ContentFlags() == 0) {
            session.Out() << strings.Text(StringId::UnprotectNotProtected) << '\n';
            return kExitSuccess;
        }
        const TokenOperations::ProtectResult result = session.Operations().Unprotect();
        std::string names;
        // Joins the printable names with ", ": tokens A and B give "A, B".
        for (const std::string& name : result.newerFormatTokens) {
            names += (names.empty() ? "" : ", ") + Printable(name);
        }
        // When refused because of newer-format tokens, those tokens are named and the exit is
        // failure. When done while some remain, they are named as kept in the newer form and the
        // outcome is reported.
        if (result.outcome == OperationOutcome::Refused && !result.newerFormatTokens.empty()) {
            session.MessageText(strings.Format(StringId::UnprotectRefusedNewerTokens, {names}));
            return kExitFailure;
        }
        if (!result.newerFormatTokens.empty() && result.Done()) {
            session.Out() << strings.Format(StringId::UnprotectKeptNewerForm, {names}) << '\n';
            return session.Report(result);
        }
        return report(result, StringId::UnprotectDone, {});
    }
    // Protection needs a PIN, so without one the store is left as it is.
    if (!store.IsPinEnabled()) {
        session.Message(StringId::ProtectNeedsPin);
        return kExitFailure;
    }
    if (store.GetKeyBlock().Protected()) {
        session.Out() << strings.Text(StringId::ProtectAlready) << '\n';
        return kExitSuccess;
    }
    // The chip where one answers, unless the key file was asked for. Without the chip's module
    // nothing tells whether a chip is there: refused, naming the module and --key-file.
    if (const std::string& missing = arguments.keyFile ? std::string() : TpmModuleProblem();
        !missing.empty()) {
        session.MessageText(strings.Format(StringId::ProtectChipModuleMissingCli, {missing}));
        return kExitFailure;
    }
    const bool chip = !arguments.keyFile && TpmAvailable();
    const std::string keyFile = store.DeviceKeyFile().string();
    // The backup warning comes before the PIN prompts; for the key file it names the file's path.
    session.MessageText(chip ? strings.Text(StringId::ProtectBackupFirstChip)
                             : strings.Format(StringId::ProtectBackupFirst, {keyFile}));
    std::optional<std::string> pin =
        session.Screen().ReadSecret(strings.Text(StringId::ProtectPinPrompt));
    ScopedWipe pinWipe(pin);
    if (!pin) {
        return kExitFailure;
    }
    std::optional<std::string> again =
        session.Screen().ReadSecret(strings.Text(StringId::ProtectPinAgainPrompt));
    ScopedWipe againWipe(again);
    if (!again) {
        return kExitFailure;
    }
    const std::string& current = store.CurrentPin();
    // Sizes are compared first, so ConstantTimeEqual only sees buffers of equal length.
    const auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && ConstantTimeEqual(a.data(), b.data(), a.size());
    };
    // The PIN must be typed the same twice and must equal the store's current PIN; either mismatch
    // gives the same message.
    if (!same(*pin, *again) || !same(*pin, current)) {
        session.Message(StringId::ProtectPinMismatch);
        return kExitFailure;
    }
    if (chip) {
        return report(session.Operations().Protect(KeyDerivation::Argon2Tpm),
                      StringId::ProtectDoneChip, {});
    }
    return report(session.Operations().Protect(KeyDerivation::Argon2KeyFile), StringId::ProtectDone,
                  keyFile);
}
// --- keyring ------------------------------------------------------------------------------------

void DeclareKeyring(CLI::App& command, Arguments& arguments) {
    command
        .add_option("STATE", arguments.text, "on: the login keyring keeps the PIN; off: removed")
        ->required()
        ->check(CLI::IsMember({"on", "off"}));
}

// "Unlock with my login keyring": the one setting and the keyring's item, changed together.
int RunKeyring(Session& session, const Arguments& arguments) {
    const StringTable& strings = session.Strings();
    TokenStore& store = session.Store();
    const std::string storeFile = store.StorePath().string();
    std::string error;
    // "off" removes the keyring item first and clears the setting only if that worked. "on" needs
    // a PIN, stores it, then sets the setting. A failure leaves the setting unchanged.
    if (arguments.text == "off") {
        if (!ForgetKeyringPin(store.StorePath(), error)) {
            session.MessageText(strings.Format(StringId::KeyringFailed, {error}));
            return kExitFailure;
        }
        session.AppSettings().SetUnlockWithKeyring(false);
        session.Out() << strings.Format(StringId::KeyringOff, {storeFile}) << '\n';
        return kExitSuccess;
    }
    if (!store.IsPinEnabled()) {
        session.Message(StringId::KeyringNeedsPin);
        return kExitFailure;
    }
    if (!KeepPinInKeyring(store.StorePath(), store.CurrentPin(), error)) {
        session.MessageText(strings.Format(StringId::KeyringFailed, {error}));
        return kExitFailure;
    }
    session.AppSettings().SetUnlockWithKeyring(true);
    session.Out() << strings.Format(StringId::KeyringOn, {storeFile}) << '\n';
    return kExitSuccess;
}
// --- download and sync --------------------------------------------------------------------------

void DeclareDownload(CLI::App& command, Arguments& arguments) {
    command.add_option("URL", arguments.url, "The provisioning server's service URL")->required();
    command.add_option("--user", arguments.user, "The account's login name")->required();
    AddJsonFlag(command, arguments);
}

// The Download command: the password and, when the server does not send it, the authorisation
// code are asked for like every secret. Prints the new token as list does.
int RunDownload(Session& session, const Arguments& arguments) {
    DialogAnswers& answers = session.Screen().Answers();
    // The URL and user name go into the screen's dialog answers before the shared Download flow
    // runs.
    answers.serviceUrl = arguments.url;
    answers.userName = arguments.user;
    ProvisioningCommands provisioning;
    DownloadTokenDialogModel dialog;
    CommandContext context = session.Controller().Context();
    if (!provisioning.Download(context, dialog)) {
        return kExitFailure;
    }
    // The downloaded token is taken as the last one in the store, at count - 1, and printed the
    // way list prints a row.
    const int32_t index = session.Store().GetTokenCount() - 1;
    const TokenSummary token = *session.Store().GetSummary(index);
    if (arguments.json) {
        session.Out() << JsonLine(ListRowJson(index, token)) << '\n';
    } else {
        PrintListRow(session.Out(), index, token);
    }
    return kExitSuccess;
}

void DeclareSync(CLI::App& command, Arguments& arguments) {
    AddIndexArgument(command, arguments);
}

// The Synchronise command: the token's next values to its service URL. Success only when the
// server answered "OK".
int RunSync(Session& session, const Arguments& /*arguments*/, int32_t index) {
    // Synchronise works on the screen's selection, so the chosen index is selected first.
    session.Screen().SetSelection(index);
    ProvisioningCommands provisioning;
    CommandContext context = session.Controller().Context();
    return provisioning.Synchronise(context) ? kExitSuccess : kExitFailure;
}

// --- recover ------------------------------------------------------------------------------------

// The largest file recover reads: a store of about 270,000 tokens (980 bytes each). Anything
// larger is no store this program wrote, and is refused before a byte of it is read.
constexpr std::size_t kMaxRecoverFileBytes = 256 * 1024 * 1024;

void DeclareRecover(CLI::App& command, Arguments& arguments) {
    command
        .add_option("FILE", arguments.file,
                    "A token file kept aside after damage (zentrova5.dat.damaged...), saved "
                    "under the current PIN on this computer")
        ->required()
        ->check(NonEmpty("FILE"));
}

// Reads the kept-aside file as the store itself would (tag, frame codes, padding) and adds every
// intact token that is not in the store yet, in one transaction.
int RunRecover(Session& session, const Arguments& arguments) {
    const StringTable& strings = session.Strings();
    const std::filesystem::path file = std::filesystem::absolute(arguments.file);
    // A second, read-only TokenStore is opened on the file with the current store's options and
    // the larger size cap.
    TokenStore::Options options = session.Store().OptionsFor(file);
    options.maxFileBytes = kMaxRecoverFileBytes;
    TokenStore source(std::move(options));
    source.ForbidWriteBack();  // never written
    if (!source.LoadHeader()) {
        // A truncated header, then EFBIG for the size cap (a 300 MiB file is over 268,435,456
        // bytes), otherwise the system error's text.
        std::string reason =
            source.Damage() == StoreDamage::TruncatedHeader
                ? strings.Text(StringId::DamageTruncatedHeader)
            : source.SystemError() == EFBIG
                ? strings.Format(StringId::RecoverTooLarge, {std::to_string(kMaxRecoverFileBytes)})
                : SystemErrorText(strings, source.SystemError());
        session.MessageText(strings.Format(StringId::RecoverNotAStore, {file.string(), reason}));
        return kExitFailure;
    }
    const std::string& pin = session.Store().CurrentPin();
    // A file from another device, or one whose PIN differs from the current PIN, is refused;
    // records are read only after both checks.
    if (source.Damage() == StoreDamage::ForeignDevice ||
        (source.IsPinEnabled() && !source.CheckPin(pin))) {
        session.MessageText(strings.Format(StringId::RecoverWrongPin, {file.string()}));
        return kExitFailure;
    }
    source.ForbidWriteBack();
    source.LoadRecords();
    // Reading the records can still reveal a foreign device, which is refused the same way.
    if (source.Damage() == StoreDamage::ForeignDevice) {
        session.MessageText(strings.Format(StringId::RecoverWrongPin, {file.string()}));
        return kExitFailure;
    }
    std::vector<TokenRecord> records;
    // Reserved at once: a reallocation would leave copies of the keys in freed memory.
    records.reserve(static_cast<std::size_t>(source.GetTokenCount()));
    for (int32_t i = 0; i < source.GetTokenCount(); ++i) {
        records.push_back(*source.GetToken(i));
    }
    // AddTokens skips the tokens already in the store; the done text gives both the added and the
    // skipped counts.
    const TokenOperations::AddManyResult result = session.Operations().AddTokens(records);
    // The copied records, keys included, are wiped whether or not the add succeeded.
    for (TokenRecord& record : records) {
        Wipe(record);
    }
    if (const int status = session.Report(result); status != kExitSuccess) {
        return status;
    }
    session.Out() << strings.Format(StringId::RecoverDone,
                                    {std::to_string(result.added), file.string(),
                                     std::to_string(result.skipped)})
                  << '\n';
    // Tokens the damaged file could not give back are listed after the summary when there are any.
    if (const std::string unread = UnreadTokensText(source, strings); !unread.empty()) {
        session.Out() << unread << '\n';
    }
    return kExitSuccess;
}

// A command on the token its arguments name: the token is found first (or the reason it is not
// is the exit status), then the command runs on its index.
template <int (*RunOnToken)(Session&, const Arguments&, int32_t)>
int OnChosenToken(Session& session, const Arguments& arguments) {
    // Failure is the default, returned when ChosenToken gives no index.
    int status = kExitFailure;
    const auto index = ChosenToken(session, arguments, status);
    return index ? RunOnToken(session, arguments, *index) : status;
}

// Commands() exposes this list in this order.
constexpr std::array kCommands = {
    Command{"list", "List the tokens: index, label, serial number, user name, type, counter",
            DeclareList, RunList},
    Command{"otp", "Show a token's one-time password: the user value, then the host value",
            DeclareOtp, OnChosenToken<RunOtp>},
    Command{"challenge", "Answer a challenge: the user and host response", DeclareChallenge,
            OnChosenToken<RunChallenge>},
    Command{"sign", "Sign data: the user and host signature", DeclareSign, OnChosenToken<RunSign>},
    Command{"install", "Install a token from its name, serial number and 18-digit seed",
            DeclareInstall, RunInstall},
    Command{"import",
            "Import a token descriptor file or another authenticator's export, or restore a "
            "backup",
            DeclareImport, RunImport},
    Command{"show", "Show a token's properties, counter and type", DeclareShow,
            OnChosenToken<RunShow>},
    Command{"label", "Change a token's label", DeclareLabel, OnChosenToken<RunLabel>},
    Command{"delete", "Delete a token (asks for confirmation without --yes)", DeclareDelete,
            OnChosenToken<RunDelete>},
    Command{"change-pin", "Set or change the PIN of the token store", DeclareChangePin,
            RunChangePin},
    Command{"protect",
            "Protect the store: Argon2id over the PIN and a device key kept off the store file "
            "(--off: back to the original form)",
            DeclareProtect, RunProtect},
    Command{"keyring", "Unlock with the login keyring: on keeps the PIN in it, off removes it",
            DeclareKeyring, RunKeyring},
    Command{"download", "Download a token from a provisioning server (asks for the password)",
            DeclareDownload, RunDownload},
    Command{"sync", "Synchronise a token's counter with its provisioning server", DeclareSync,
            OnChosenToken<RunSync>},
    Command{"add-link", "Add tokens from otpauth:// links, one per line of standard input",
            DeclareAddLink, RunAddLink},
    Command{"export", "Print a token's otpauth:// link (--qr: write its QR code as PNG)",
            DeclareExport, OnChosenToken<RunExport>},
    Command{"backup",
            "Back up every token that may leave this device to an encrypted file (asks for a "
            "password twice)",
            DeclareBackup, RunBackup},
    Command{"restore",
            "Restore the tokens of a backup (asks for its password); counters never move back",
            DeclareRestore, RunRestore},
    Command{"export-all",
            "Export the tokens a link can express for phone authenticators: migration QR codes "
            "or an encrypted vault",
            DeclareExportAll, RunExportAll},
    Command{"recover", "Add the intact tokens of a kept-aside damaged token file to the store",
            DeclareRecover, RunRecover},
};

}  // namespace

std::span<const Command> Commands() {
    return kCommands;
}

bool StandardInputCarriesData(const Command& command, const Arguments& arguments) {
    // Only add-link reads standard input, and only when no QR images were given.
    return std::string_view(command.name) == "add-link" && arguments.qrImages.empty();
}

}  // namespace zentrova

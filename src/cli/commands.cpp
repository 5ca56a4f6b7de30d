#include "cli/commands.h"

#include <CLI/CLI.hpp>

#include <array>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "app/dialogs.h"
#include "app/provisioning_commands.h"
#include "app/result_view.h"
#include "cli/json_writer.h"
#include "cli/session.h"
#include "otp/wipe.h"
#include "store/data_directory.h"
#include "store/regular_file.h"

namespace zentrova {
namespace {

// --- Helpers ------------------------------------------------------------------------------------

// A text of a record for plain output: control characters (a tab or an escape sequence from a
// downloaded token) become '?', so that they neither break the columns nor reach the terminal.
std::string Printable(std::string_view text) {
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
    return std::to_string(type);  // a stored file may hold other values
}

void AddIndexArgument(CLI::App& command, Arguments& arguments) {
    command.add_option("INDEX", arguments.index, "The token's 0-based index, as list shows it")
        ->required()
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
                    return "INDEX must be a number from 0 on, as list shows it";
                }
                return {};
            },
            "NUMBER"));
}

void AddJsonFlag(CLI::App& command, Arguments& arguments) {
    command.add_flag("--json", arguments.json, "Print one JSON object; every value is a string");
}

// The generated values: the user value, then the host value when there is one.
void PrintValues(Session& session, const Arguments& arguments, int32_t index,
                 const std::string& userValue, const std::string& hostValue) {
    if (arguments.json) {
        session.Out() << JsonObject()
                             .Add("index", std::to_string(index))
                             .Add("user", userValue)
                             .Add("host", hostValue)
                             .Text()
                      << '\n';
        return;
    }
    session.Out() << userValue << '\n';
    if (!hostValue.empty()) {
        session.Out() << hostValue << '\n';
    }
    if (session.OutIsTerminal()) {
        // The result view's countdown, for a person at the terminal.
        session.MessageText(session.Strings().Format(
            StringId::CliRemaining, {std::to_string(session.Store().GetTimer(index))}));
    }
}

// No value could be computed: "User Password: N/A" (or Response, Signature) as the result view
// would show it.
int Unavailable(Session& session, ResultMode mode) {
    ResultViewModel view(session.Strings());
    view.SetMode(mode);
    session.MessageText(view.FirstLabel() + ": " + session.Strings().Text(StringId::NotAvailable));
    return kExitFailure;
}

// --- list ---------------------------------------------------------------------------------------

void DeclareList(CLI::App& command, Arguments& arguments) {
    AddJsonFlag(command, arguments);
}

int RunList(Session& session, const Arguments& arguments) {
    TokenStore& store = session.Store();
    const int32_t count = store.GetTokenCount();
    std::vector<JsonObject> items;
    for (int32_t index = 0; index < count; ++index) {
        const auto token = store.GetToken(index);
        if (!token) {
            continue;
        }
        const std::string indexText = std::to_string(index);
        const std::string type = TypeName(token->tokenType);
        const std::string counter = std::to_string(token->counter);
        if (arguments.json) {
            items.push_back(JsonObject()
                                .Add("index", indexText)
                                .Add("label", TextField(token->label))
                                .Add("serialNumber", TextField(token->serialNumber))
                                .Add("userName", TextField(token->userName))
                                .Add("type", type)
                                .Add("counter", counter));
        } else {
            session.Out() << indexText << '\t' << Printable(TextField(token->label)) << '\t'
                          << Printable(TextField(token->serialNumber)) << '\t'
                          << Printable(TextField(token->userName)) << '\t' << type << '\t'
                          << counter << '\n';
        }
    }
    if (arguments.json) {
        session.Out() << JsonObject().AddArray("tokens", items).Text() << '\n';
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

int RunOtp(Session& session, const Arguments& arguments) {
    const auto index = session.TokenIndex(arguments.index);
    if (!index) {
        return kExitFailure;
    }
    std::string userValue;
    std::string hostValue;
    const bool generated =
        session.Store().GenerateValue(*index, std::nullopt, userValue, hostValue);
    // As after every OTP of the desktop program: the counter moved, even when the value failed.
    const bool saved = session.Save();
    if (!generated) {
        return Unavailable(session, ResultMode::Otp);
    }
    PrintValues(session, arguments, *index, userValue, hostValue);
    return saved ? kExitSuccess : kExitFailure;
}

// --- challenge and sign -------------------------------------------------------------------------

void DeclareChallengeOrSign(CLI::App& command, Arguments& arguments, const char* textHelp) {
    AddIndexArgument(command, arguments);
    command.add_option("TEXT", arguments.text, textHelp)->required();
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

int RunChallengeOrSign(Session& session, const Arguments& arguments, bool sign) {
    const auto index = session.TokenIndex(arguments.index);
    if (!index) {
        return kExitFailure;
    }
    DialogAnswers& answers = session.Screen().Answers();
    answers.text = arguments.text;
    answers.askTokenPin = arguments.tokenPin;
    // The Sign or Challenge dialog, its fields from the command line and the token PIN prompt.
    std::string text;
    std::string tokenPin;
    if (sign) {
        SignDialogModel dialog;
        if (session.Screen().RunDialog(dialog) != DialogResult::Ok) {
            return kExitFailure;
        }
        text = std::move(dialog.signingData);
        tokenPin = std::move(dialog.tokenPin);
    } else {
        ChallengeDialogModel dialog;
        if (session.Screen().RunDialog(dialog) != DialogResult::Ok) {
            return kExitFailure;
        }
        text = std::move(dialog.challengeCode);
        tokenPin = std::move(dialog.tokenPin);
    }

    TokenStore& store = session.Store();
    const bool countsUp =
        store.GetToken(*index)->tokenType == static_cast<uint8_t>(TokenType::OcraCounter);
    std::string userValue;
    std::string hostValue;
    // An OcraCounter token moves its counter and the store saves itself; false then means that
    // save failed. For the other types false means no value.
    const bool done = store.GenerateChallengeValue(*index, text, tokenPin, userValue, hostValue);
    const bool saved = done || !countsUp;
    if (!saved) {
        session.MessageText(
            session.Strings().Format(StringId::SaveFailed, {store.StorePath().string()}));
    }
    if (userValue.empty() || (!done && !countsUp)) {
        return Unavailable(session, sign ? ResultMode::Sign : ResultMode::Challenge);
    }
    PrintValues(session, arguments, *index, userValue, hostValue);
    return saved ? kExitSuccess : kExitFailure;
}

int RunChallenge(Session& session, const Arguments& arguments) {
    return RunChallengeOrSign(session, arguments, false);
}

int RunSign(Session& session, const Arguments& arguments) {
    return RunChallengeOrSign(session, arguments, true);
}

// --- install ------------------------------------------------------------------------------------

void DeclareInstall(CLI::App& command, Arguments& arguments) {
    command.add_option("--name", arguments.name, "The token's name (also its label)")->required();
    command.add_option("--serial", arguments.serial, "The token's serial number")->required();
    command
        .add_option("--seed", arguments.seed,
                    "The 18-digit seed; \"-\" asks for it like a secret, which keeps it out of "
                    "the process list and the shell history")
        ->required();
}

int RunInstall(Session& session, const Arguments& arguments) {
    DialogAnswers& answers = session.Screen().Answers();
    answers.name = arguments.name;
    answers.serial = arguments.serial;
    answers.seed = arguments.seed;
    if (arguments.seed == "-") {
        auto seed =
            session.Screen().ReadSecret(session.Strings().Text(StringId::InstallSeed) + " ");
        if (!seed) {
            return kExitFailure;
        }
        answers.seed = std::move(*seed);
    }
    const int32_t before = session.Store().GetTokenCount();
    const int messages = session.Screen().MessagesShown();
    // The Install command: "Failed to decode the token." for a bad seed, else a save.
    session.Controller().ExecuteCommand(CommandId::Install);
    WipeString(answers.seed);
    const bool added = session.Store().GetTokenCount() > before;
    return added && session.Screen().MessagesShown() == messages ? kExitSuccess : kExitFailure;
}

// --- import -------------------------------------------------------------------------------------

void DeclareImport(CLI::App& command, Arguments& arguments) {
    command
        .add_option("FILE", arguments.file,
                    "A token descriptor file (default: TokenDescriptor.tok in the data "
                    "directory, which start-up imports anyway)")
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                return text.empty() ? "FILE must not be empty" : std::string();
            },
            "FILE"));
}

int RunImport(Session& session, const Arguments& arguments) {
    TokenStore& store = session.Store();
    const std::filesystem::path defaultFile = store.DataDirectory() / kDescriptorFileName;
    std::error_code error;
    const bool isDefault =
        arguments.file.empty() || std::filesystem::equivalent(arguments.file, defaultFile, error);
    const std::filesystem::path file =
        isDefault ? defaultFile : std::filesystem::path(arguments.file);

    auto missing = [&] {
        session.MessageText(file.string() + ": " +
                            std::make_error_code(std::errc::no_such_file_or_directory).message());
        return kExitFailure;
    };

    if (isDefault) {
        // Start-up has already imported it, as the desktop program does at every start.
        if (!session.DescriptorWasPresent()) {
            return missing();
        }
        if (!std::filesystem::exists(file, error)) {
            return kExitSuccess;
        }
        // A failed save was reported at start-up; a cancelled prompt needs no message.
        if (store.Status() != StoreStatus::WriteFailed && !session.StartPromptCancelled()) {
            session.Message(StringId::FailedToDecode);
        }
        return kExitFailure;
    }

    // A directory, FIFO, device or huge file is named for what it is, without waiting on it.
    if (const FileContents contents = ReadRegularFile(file, kMaxDescriptorFileBytes);
        contents.problem != FileProblem::None) {
        session.MessageText(FileProblemMessage(session.Strings(), file, contents));
        return kExitFailure;
    }
    bool cancelled = false;
    const bool added = store.ImportDescriptorFile(file, [&]() -> std::optional<std::string> {
        AuthorizationCodeDialogModel prompt;
        if (session.Screen().RunDialog(prompt) != DialogResult::Ok) {
            cancelled = true;
            return std::nullopt;
        }
        return prompt.code;
    });
    if (!added) {
        if (!cancelled) {
            session.Message(StringId::FailedToDecode);
        }
        return kExitFailure;
    }
    // The file goes only once its token is saved.
    if (std::filesystem::exists(file, error)) {
        session.MessageText(
            session.Strings().Format(StringId::SaveFailed, {store.StorePath().string()}));
        return kExitFailure;
    }
    return kExitSuccess;
}

// --- show ---------------------------------------------------------------------------------------

void DeclareShow(CLI::App& command, Arguments& arguments) {
    AddIndexArgument(command, arguments);
    AddJsonFlag(command, arguments);
}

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

int RunShow(Session& session, const Arguments& arguments) {
    const auto index = session.TokenIndex(arguments.index);
    if (!index) {
        return kExitFailure;
    }
    const TokenRecord token = *session.Store().GetToken(*index);
    const StringTable& strings = session.Strings();
    // The Properties dialog: the label, then its rows; then the counter and the type.
    const std::vector<PropertyRow> rows = PropertiesRows(token, strings);
    const std::string counter = std::to_string(token.counter);
    const std::string type = TypeName(token.tokenType);
    if (arguments.json) {
        JsonObject object;
        object.Add("index", std::to_string(*index)).Add("label", TextField(token.label));
        for (const PropertyRow& row : rows) {
            object.Add(JsonKey(row.property), row.value);
        }
        object.Add("counter", counter).Add("type", type);
        session.Out() << object.Text() << '\n';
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
    return kExitSuccess;
}

// --- label --------------------------------------------------------------------------------------

void DeclareLabel(CLI::App& command, Arguments& arguments) {
    AddIndexArgument(command, arguments);
    command.add_option("TEXT", arguments.text, "The new label (at most 63 bytes are kept)")
        ->required();
}

int RunLabel(Session& session, const Arguments& arguments) {
    const auto index = session.TokenIndex(arguments.index);
    if (!index) {
        return kExitFailure;
    }
    session.Screen().Answers().label = arguments.text;
    session.Screen().SetSelection(*index);
    // The Properties dialog writes the label; the desktop program saves it when it closes.
    session.Controller().ExecuteCommand(CommandId::Properties);
    if (session.Screen().TakeCancelled()) {
        return kExitFailure;
    }
    return session.Close() ? kExitSuccess : kExitFailure;
}

// --- delete -------------------------------------------------------------------------------------

void DeclareDelete(CLI::App& command, Arguments& arguments) {
    AddIndexArgument(command, arguments);
    command.add_flag("--yes,-y", arguments.yes, "Delete without asking for confirmation");
}

int RunDelete(Session& session, const Arguments& arguments) {
    const auto index = session.TokenIndex(arguments.index);
    if (!index) {
        return kExitFailure;
    }
    session.Screen().Answers().assumeYes = arguments.yes;
    session.Screen().SetSelection(*index);
    const int32_t before = session.Store().GetTokenCount();
    // The Delete command asks "Are you sure you want to delete this token: ..." (y/N).
    session.Controller().ExecuteCommand(CommandId::Delete);
    if (session.Store().GetTokenCount() == before) {
        return kExitFailure;  // not confirmed: nothing changed, nothing is written
    }
    // The removal reaches the file when the desktop program closes.
    return session.Close() ? kExitSuccess : kExitFailure;
}

// --- change-pin ---------------------------------------------------------------------------------

void DeclareChangePin(CLI::App& /*command*/, Arguments& /*arguments*/) {}

int RunChangePin(Session& session, const Arguments& /*arguments*/) {
    const int messages = session.Screen().MessagesShown();
    // The PIN service dialog: old PIN (when one is set), new PIN, confirmation; then a save.
    session.Controller().ExecuteCommand(CommandId::ChangePin);
    if (session.Screen().TakeCancelled()) {
        return kExitFailure;
    }
    return session.Screen().MessagesShown() == messages ? kExitSuccess : kExitFailure;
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
    answers.serviceUrl = arguments.url;
    answers.userName = arguments.user;
    ProvisioningCommands provisioning;
    DownloadTokenDialogModel dialog;
    CommandContext context = session.Controller().Context();
    if (!provisioning.Download(context, dialog)) {
        return kExitFailure;
    }
    const int32_t index = session.Store().GetTokenCount() - 1;
    const TokenRecord token = *session.Store().GetToken(index);
    const std::string indexText = std::to_string(index);
    const std::string type = TypeName(token.tokenType);
    const std::string counter = std::to_string(token.counter);
    if (arguments.json) {
        session.Out() << JsonObject()
                             .Add("index", indexText)
                             .Add("label", TextField(token.label))
                             .Add("serialNumber", TextField(token.serialNumber))
                             .Add("userName", TextField(token.userName))
                             .Add("type", type)
                             .Add("counter", counter)
                             .Text()
                      << '\n';
    } else {
        session.Out() << indexText << '\t' << Printable(TextField(token.label)) << '\t'
                      << Printable(TextField(token.serialNumber)) << '\t'
                      << Printable(TextField(token.userName)) << '\t' << type << '\t' << counter
                      << '\n';
    }
    return provisioning.LastSucceeded() ? kExitSuccess : kExitFailure;
}

void DeclareSync(CLI::App& command, Arguments& arguments) {
    AddIndexArgument(command, arguments);
}

// The Synchronise command: the token's next values to its service URL. Success only when the
// server answered "OK".
int RunSync(Session& session, const Arguments& arguments) {
    const auto index = session.TokenIndex(arguments.index);
    if (!index) {
        return kExitFailure;
    }
    session.Screen().SetSelection(*index);
    ProvisioningCommands provisioning;
    CommandContext context = session.Controller().Context();
    provisioning.Synchronise(context);
    return provisioning.LastSucceeded() ? kExitSuccess : kExitFailure;
}

constexpr std::array kCommands = {
    Command{"list", "List the tokens: index, label, serial number, user name, type, counter",
            DeclareList, RunList},
    Command{"otp", "Show a token's one-time password: the user value, then the host value",
            DeclareOtp, RunOtp},
    Command{"challenge", "Answer a challenge: the user and host response", DeclareChallenge,
            RunChallenge},
    Command{"sign", "Sign data: the user and host signature", DeclareSign, RunSign},
    Command{"install", "Install a token from its name, serial number and 18-digit seed",
            DeclareInstall, RunInstall},
    Command{"import", "Import a token descriptor file", DeclareImport, RunImport},
    Command{"show", "Show a token's properties, counter and type", DeclareShow, RunShow},
    Command{"label", "Change a token's label", DeclareLabel, RunLabel},
    Command{"delete", "Delete a token (asks for confirmation without --yes)", DeclareDelete,
            RunDelete},
    Command{"change-pin", "Set or change the PIN of the token store", DeclareChangePin,
            RunChangePin},
    Command{"download", "Download a token from a provisioning server (asks for the password)",
            DeclareDownload, RunDownload},
    Command{"sync", "Synchronise a token's counter with its provisioning server", DeclareSync,
            RunSync},
};

}  // namespace

std::span<const Command> Commands() {
    return kCommands;
}

}  // namespace zentrova

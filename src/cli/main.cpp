// zentrova-cli: the token store from the command line, on the same store, data directory and
// settings as the desktop program.
#include <CLI/CLI.hpp>

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "app/process_hardening.h"
#include "cli/commands.h"
#include "cli/session.h"
#include "store/data_directory.h"

namespace {

constexpr const char* kDescription =
    "zentrova-cli: one-time passwords, challenge responses and signatures from the Zentrova "
    "token store.\n"
    "Secrets (PINs, seeds, passwords, authorisation codes) are never taken from the command "
    "line: they come from --secrets-file FILE, else from the terminal without echo, else one "
    "line each from standard input (never from the links add-link reads there).\n"
    "Exit status: 0 success, 1 failure, 2 wrong usage, 3 the store stayed locked (the reason is "
    "printed).";

// The command named on the command line, when it can be told before parsing: the first word that
// is not an option or the value of --data-dir or --secrets-file. Only that command is then
// declared with its options. Without one (help, a typo, no command) every command is declared by
// name and summary only, which is all that help and the errors list; none of them can run then.
std::optional<std::size_t> NamedCommand(int argc, char** argv) {
    const auto commands = zentrova::Commands();
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") {
            return std::nullopt;
        }
        if (word == "--data-dir" || word == "--secrets-file") {
            ++i;  // its value
            continue;
        }
        if (word.starts_with('-')) {
            continue;
        }
        for (std::size_t c = 0; c < commands.size(); ++c) {
            if (word == commands[c].name) {
                return c;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

int Run(int argc, char** argv) {
    using namespace zentrova;
    CLI::App app(kDescription, "zentrova-cli");
    app.require_subcommand(1);
    app.fallthrough();  // --data-dir may also follow the command

    std::string dataDirectory;
    app.add_option("--data-dir", dataDirectory,
                   "The data directory (default: $ZENTROVA_HOME, else $XDG_DATA_HOME/zentrova, "
                   "else ~/.local/share/zentrova)")
        ->check(NonEmpty("DIR"));

    std::string secretsFile;
    app.add_option("--secrets-file", secretsFile,
                   "Read every secret the command asks for (PIN, seed, password, code) from FILE, "
                   "one per line in the order asked. FILE must be a regular file of yours that "
                   "nobody else may read or change (chmod 600)")
        ->check(NonEmpty("FILE"));
    bool acceptDamage = false;
    app.add_flag("--accept-damage", acceptDamage,
                 "Act on a token named by INDEX although a damaged token file lost tokens, so "
                 "that positions may have shifted (the lost ones are listed first)");

    bool allowNewerFormat = false;
    app.add_flag("--allow-newer-format", allowNewerFormat,
                 "Let the first SHA-256, SHA-512 or Steam token convert the token store to its "
                 "newer form (version 3) without asking; programs that read only the original "
                 "store format no longer open it");

    Arguments arguments;
    const auto commands = Commands();
    const std::optional<std::size_t> named = NamedCommand(argc, argv);
    std::vector<CLI::App*> subcommands(commands.size(), nullptr);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (!named) {
            app.add_subcommand(commands[i].name, commands[i].summary);
        } else if (*named == i) {
            subcommands[i] = app.add_subcommand(commands[i].name, commands[i].summary);
            commands[i].declare(*subcommands[i], arguments);
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help is printed with status 0; every other parse error is wrong usage.
        return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
    }

    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (subcommands[i] == nullptr || !subcommands[i]->parsed()) {
            continue;
        }
        std::filesystem::path directory =
            dataDirectory.empty() ? DefaultDataDirectory() : std::filesystem::path(dataDirectory);
        std::error_code error;
        if (auto absolute = std::filesystem::absolute(directory, error); !error) {
            directory = absolute;
        }
        TerminalInput input(std::cin, 0, std::cerr);
        if (StandardInputCarriesData(commands[i], arguments)) {
            input.KeepSecretsOffStandardInput();
        }
        Session session(directory, input, std::cout, std::cerr);
        if (!secretsFile.empty()) {
            if (const int status = session.UseSecretsFile(secretsFile); status != kExitSuccess) {
                return status;
            }
        }
        if (const int status = session.Open(); status != kExitSuccess) {
            return status;
        }
        session.SetAcceptDamage(acceptDamage);
        session.SetAllowNewerFormat(allowNewerFormat);
        // Tokens lost to damage are named on standard output too, before any value (a JSON
        // reader gets them in list --json, and index commands are refused meanwhile).
        if (!arguments.json) {
            session.PrintLostTokens();
        }
        return commands[i].run(session, arguments);
    }
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    zentrova::DisableCoreDumps();
    try {
        const int status = Run(argc, argv);
        std::cout.flush();
        return std::cout.good() ? status : zentrova::kExitFailure;
    } catch (const std::exception& error) {
        std::cerr << "zentrova-cli: " << error.what() << '\n';
        return zentrova::kExitFailure;
    }
}

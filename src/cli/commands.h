#pragma once
// The commands of zentrova-cli, one function each, in a table. A command declares its arguments
// on its CLI11 subcommand and runs over an opened Session; adding a command is one entry here and
// its two functions in commands.cpp.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace zentrova {

class Session;

// Every command's arguments; each command fills and reads only its own.
struct Arguments {
    std::string index;  // INDEX: 0-based, decimal digits
    // --serial and --label of the commands that act on one token, in place of INDEX.
    std::string bySerial;
    std::string byLabel;
    std::string text;  // challenge code, signing data, or label
    bool json = false;
    bool tokenPin = false;
    bool yes = false;
    std::string name;  // install
    std::string serial;
    std::string seed;                   // "-" reads it like a secret
    std::string file;                   // import; empty: the data directory's descriptor file
    std::vector<std::string> qrImages;  // add-link --qr: images of one batch, in any order
    std::string url;                    // download: the provisioning server's service URL
    std::string user;                   // download: the account's login name
    std::string format;                 // import: a format name, or empty to tell by the content
    bool dryRun = false;                // import, add-link: list what would be added, write nothing
    bool force = false;                 // backup, export-all: replace an existing file
    std::string migration;              // export-all: the PNG file of the migration codes
    bool migrationLinks = false;
    std::string aegis;        // export-all: the vault file
    bool keyFile = false;     // protect: the key file even where a TPM exists
    bool protectOff = false;  // protect --off: back to the original form
    std::string aegisPlain;   // export-all: the unencrypted vault file
    std::string linksFile;    // export-all: the text file of otpauth:// links
};

struct Command {
    const char* name;
    const char* summary;
    void (*declare)(CLI::App& command, Arguments& arguments);
    // An exit status (session.h).
    int (*run)(Session& session, const Arguments& arguments);
};

std::span<const Command> Commands();

// A check that refuses an empty value of the option or argument shown as `name` (FILE, DIR,
// TEXT): an empty name is most likely a script's unset variable.
CLI::Validator NonEmpty(const char* name);

// How the commands that act on one token name it: INDEX (checked to be a number), --serial
// SERIAL or --label LABEL, exactly one of them.
void AddIndexArgument(CLI::App& command, Arguments& arguments);
// The same followed by a required TEXT: "INDEX TEXT", or "TEXT" after --serial or --label.
void AddIndexAndTextArguments(CLI::App& command, Arguments& arguments, const char* textHelp);
// The token those arguments name; otherwise nothing, with the exit status in status.
std::optional<int32_t> ChosenToken(Session& session, const Arguments& arguments, int& status);

// Whether the command reads its data from standard input (add-link without --qr): its secrets
// then never come from there.
bool StandardInputCarriesData(const Command& command, const Arguments& arguments);

}  // namespace zentrova

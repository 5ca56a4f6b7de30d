#pragma once
// The commands of zentrova-cli, one function each, in a table. A command declares its arguments
// on its CLI11 subcommand and runs over an opened Session; adding a command is one entry here and
// its two functions in commands.cpp.
#include <span>
#include <string>

namespace CLI {
class App;
}

namespace zentrova {

class Session;

// Every command's arguments; each command fills and reads only its own.
struct Arguments {
    std::string index;  // INDEX: 0-based, decimal digits
    std::string text;   // challenge code, signing data, or label
    bool json = false;
    bool tokenPin = false;
    bool yes = false;
    std::string name;  // install
    std::string serial;
    std::string seed;     // "-" reads it like a secret
    std::string file;     // import; empty: the data directory's descriptor file
    bool force = false;   // export: replace an existing file
    std::string url;      // download: the provisioning server's service URL
    std::string user;     // download: the account's login name
    std::string format;   // import: a format name, or empty to tell by the content
    bool dryRun = false;  // import, add-link: list what would be added, write nothing
};

struct Command {
    const char* name;
    const char* summary;
    void (*declare)(CLI::App& command, Arguments& arguments);
    // An exit status (session.h).
    int (*run)(Session& session, const Arguments& arguments);
};

std::span<const Command> Commands();

// The INDEX argument of the commands that act on one token, checked to be a number.
void AddIndexArgument(CLI::App& command, Arguments& arguments);

// Whether the command reads its data from standard input (add-link without --qr): its secrets
// then never come from there.
bool StandardInputCarriesData(const Command& command, const Arguments& arguments);

}  // namespace zentrova

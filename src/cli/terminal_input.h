#pragma once
// What the user types into zentrova-cli. Secrets (the store PIN, a token PIN, old and new PINs, an
// authorisation code, a password) never come from the command line: on a terminal they are read
// with echo off; when standard input is a pipe or a file, each is the next line of it, in the
// order the program asks for them.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova {

class TerminalInput {
public:
    // in and its file descriptor (standard input); prompts go to prompts (standard error).
    TerminalInput(std::istream& in, int fd, std::ostream& prompts);

    // Whether the input is a terminal (then prompts are shown and secrets are not echoed).
    bool IsTerminal() const { return terminal_; }

    // A secret. On a terminal: the prompt, then a line read without echo. Otherwise the next line
    // of the input, without a prompt. Nothing at the end of the input.
    std::optional<std::string> ReadSecret(std::string_view prompt);

    // An answer that may be seen, such as a confirmation: the prompt is always shown, the line is
    // echoed on a terminal. Nothing at the end of the input.
    std::optional<std::string> ReadAnswer(std::string_view prompt);

private:
    std::optional<std::string> ReadLine();

    std::istream& in_;
    int fd_;
    std::ostream& prompts_;
    bool terminal_;
};

}  // namespace zentrova

#pragma once
// What the user types into zentrova-cli. Secrets (the store PIN, a token PIN, old and new PINs, an
// authorisation code, a password) never come from the command line: on a terminal they are read
// with echo off; when standard input is a pipe or a file, each is the next line of it, in the
// order the program asks for them.
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova {

class TerminalInput {
public:
    // A line longer than this ends the input (nothing more is read): far above any PIN, code or
    // answer, and it keeps a huge line on standard input from filling the memory.
    static constexpr std::size_t kMaxLineBytes = 4096;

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

    // The message shown when a line is over kMaxLineBytes (the screen sets its translation).
    void SetLineTooLongText(std::string text) { lineTooLongText_ = std::move(text); }

private:
    std::optional<std::string> ReadLine();

    std::istream& in_;
    int fd_;
    std::ostream& prompts_;
    bool terminal_;
    bool ended_ = false;
    std::string lineTooLongText_;
};

}  // namespace zentrova

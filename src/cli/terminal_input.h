#pragma once
// What the user types into zentrova-cli, and the one place that reads secrets (the store PIN, a
// token PIN, old and new PINs, an authorisation code, a password, a seed). A secret never comes
// from the command line. It comes, in this order of preference:
//   1. from the secrets file (--secrets-file FILE), one per line, in the order they are asked;
//   2. on a terminal, typed with echo off after its prompt;
//   3. else from the next line of standard input, unless standard input carries the command's
//      data (add-link reads links there): then from the controlling terminal (/dev/tty), and when
//      there is none, from nowhere: the command stops without having read any of its data.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/regular_file.h"

namespace zentrova {

// Why a secrets file was refused.
enum class SecretsFileRefusal : uint8_t {
    None = 0,
    Unusable,      // missing, a directory, a FIFO, too large, unreadable (file says which)
    OpenToOthers,  // group or others may read or write it (mode says how)
    OtherOwner,    // it belongs to another user
};

struct SecretsFileCheck {
    SecretsFileRefusal refusal = SecretsFileRefusal::None;
    FileContents file;  // Unusable: the problem (never the bytes)
    mode_t mode = 0;    // OpenToOthers: the file's permission bits
};

// Why ReadSecret gave nothing.
enum class NoSecret : uint8_t {
    None = 0,
    InputEnded,        // standard input (or the terminal) ended before the answer
    SecretsFileEnded,  // the secrets file has no line left
    NoTerminal,        // standard input carries data, and there is no terminal to ask on
};

class TerminalInput {
public:
    // A line longer than this ends the input (nothing more is read): far above any PIN, code or
    // answer, and it keeps a huge line on standard input from filling the memory.
    static constexpr std::size_t kMaxLineBytes = 4096;
    // A secrets file holds a few short lines; anything far larger is no such file.
    static constexpr std::size_t kMaxSecretsFileBytes = 64 * 1024;

    // in and its file descriptor (standard input); prompts go to prompts (standard error).
    TerminalInput(std::istream& in, int fd, std::ostream& prompts);
    // Wipes the secrets file's lines that were not asked for.
    ~TerminalInput();
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    // Whether standard input is a terminal (then prompts are shown and secrets are not echoed).
    bool IsTerminal() const { return terminal_; }

    // Takes every secret from file from now on. The file must be a regular file of this user
    // that nobody else may read or change (like an ssh key: chmod 600); otherwise it is refused,
    // nothing of it is kept, and the secrets come from where they would without it.
    SecretsFileCheck UseSecretsFile(const std::filesystem::path& file);

    // Standard input carries the command's data (links): secrets are never read from it.
    void KeepSecretsOffStandardInput() { dataOnStandardInput_ = true; }

    // A secret, from the first source above that applies. Nothing when that source has none;
    // WhyNoSecret() then says why and LastPrompt() what was asked.
    std::optional<std::string> ReadSecret(std::string_view prompt);
    NoSecret WhyNoSecret() const { return noSecret_; }
    const std::string& LastPrompt() const { return lastPrompt_; }

    // A line of the command's data from standard input; on a terminal the prompt is shown and the
    // line is not echoed (a link holds a token's secret). Nothing at the end of the input.
    std::optional<std::string> ReadData(std::string_view prompt);

    // An answer that may be seen, such as a confirmation: the prompt is always shown, the line is
    // echoed on a terminal. Nothing at the end of the input.
    std::optional<std::string> ReadAnswer(std::string_view prompt);

    // The message shown when a line is over kMaxLineBytes (the screen sets its translation).
    void SetLineTooLongText(std::string text) { lineTooLongText_ = std::move(text); }

private:
    std::optional<std::string> ReadStandardLine();
    std::optional<std::string> ReadTerminalSecret(std::string_view prompt);

    std::istream& in_;
    int fd_;
    std::ostream& prompts_;
    bool terminal_;
    bool ended_ = false;
    bool dataOnStandardInput_ = false;
    std::optional<std::vector<std::string>> secretsFileLines_;
    std::size_t nextSecretLine_ = 0;
    NoSecret noSecret_ = NoSecret::None;
    std::string lastPrompt_;
    std::string lineTooLongText_;
};

}  // namespace zentrova

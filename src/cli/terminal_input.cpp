#include "cli/terminal_input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <istream>
#include <ostream>
#include <string>

#include "otp/secure_memory.h"

namespace zentrova {
namespace {

// The terminal's settings while echo is off, so that a signal that ends the program can give the
// user their echo back first.
struct termios savedSettings;
volatile sig_atomic_t savedFd = -1;

// Signals that end the program while it waits for a secret.
constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreAndReraise(int signal) {
    if (savedFd >= 0) {
        ::tcsetattr(savedFd, TCSAFLUSH, &savedSettings);  // async-signal-safe
    }
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Turns echo off for its lifetime (line editing stays on).
class EchoOff {
public:
    explicit EchoOff(int fd) {
        if (::tcgetattr(fd, &savedSettings) != 0) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = RestoreAndReraise;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
            ::sigaction(kRestoringSignals[i], &action, &previous_[i]);
        }
        struct termios quiet = savedSettings;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // the Enter key still ends the line visibly
        savedFd = fd;
        active_ = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
        if (!active_) {
            Release();
        }
    }
    ~EchoOff() {
        if (active_) {
            ::tcsetattr(savedFd, TCSANOW, &savedSettings);  // keeps what was typed ahead
            Release();
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    void Release() {
        savedFd = -1;
        for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
            ::sigaction(kRestoringSignals[i], &previous_[i], nullptr);
        }
    }

    struct sigaction previous_[std::size(kRestoringSignals)]{};
    bool active_ = false;
};

}  // namespace

TerminalInput::TerminalInput(std::istream& in, int fd, std::ostream& prompts)
    : in_(in),
      fd_(fd),
      prompts_(prompts),
      terminal_(::isatty(fd) == 1),
      lineTooLongText_("An input line is longer than " + std::to_string(kMaxLineBytes) +
                       " bytes; the input was not read further.") {}

std::optional<std::string> TerminalInput::ReadLine() {
    if (ended_) {
        return std::nullopt;
    }
    std::string line;
    // Reserved at once, so that no reallocation leaves a copy of a secret in freed memory.
    line.reserve(kMaxLineBytes);
    bool any = false;
    for (;;) {
        const int c = in_.get();
        if (c == std::char_traits<char>::eof()) {
            // A last line without its line feed still counts; an empty end of input does not.
            if (!any) {
                return std::nullopt;
            }
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        if (line.size() == kMaxLineBytes) {
            // Not read further: such a line is no answer the program asks for, and reading on
            // could take as long as the input is large.
            Wipe(line);
            ended_ = true;
            prompts_ << lineTooLongText_ << '\n' << std::flush;
            return std::nullopt;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();  // a file written with CR LF line ends
    }
    return line;
}

std::optional<std::string> TerminalInput::ReadSecret(std::string_view prompt) {
    if (!terminal_) {
        return ReadLine();
    }
    // Echo goes off before the prompt shows, so that nothing typed after it is echoed.
    EchoOff echoOff(fd_);
    prompts_ << prompt << std::flush;
    return ReadLine();
}

std::optional<std::string> TerminalInput::ReadAnswer(std::string_view prompt) {
    prompts_ << prompt << std::flush;
    auto answer = ReadLine();
    if (!terminal_) {
        prompts_ << '\n';  // the answer was not echoed: end the prompt's line
    }
    return answer;
}

}  // namespace zentrova

#include "cli/terminal_input.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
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

// Reads one line through get (a byte, or EOF), without its line end. A line over maxBytes ends
// the input: *tooLong is set and nothing is returned. The buffer is reserved at once, so that no
// reallocation leaves a copy of a secret in freed memory.
template <typename Get>
std::optional<std::string> ReadLineWith(Get get, std::size_t maxBytes, bool* tooLong) {
    std::string line;
    line.reserve(maxBytes);
    bool any = false;
    for (;;) {
        const int c = get();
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
        if (line.size() == maxBytes) {
            // Not read further: such a line is no answer the program asks for, and reading on
            // could take as long as the input is large.
            Wipe(line);
            *tooLong = true;
            return std::nullopt;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();  // a file written with CR LF line ends
    }
    return line;
}

// The controlling terminal, open for the time of one prompt.
class ControllingTerminal {
public:
    ControllingTerminal() : fd_(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}
    ~ControllingTerminal() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ControllingTerminal(const ControllingTerminal&) = delete;
    ControllingTerminal& operator=(const ControllingTerminal&) = delete;
    int Fd() const { return fd_; }
    int Get() const {
        char c = 0;
        for (;;) {
            const ssize_t n = ::read(fd_, &c, 1);
            if (n == 1) {
                return static_cast<unsigned char>(c);
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return std::char_traits<char>::eof();
        }
    }
    void Write(std::string_view text) const {
        while (!text.empty()) {
            const ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
};

}  // namespace

TerminalInput::TerminalInput(std::istream& in, int fd, std::ostream& prompts)
    : in_(in),
      fd_(fd),
      prompts_(prompts),
      terminal_(::isatty(fd) == 1),
      lineTooLongText_("An input line is longer than " + std::to_string(kMaxLineBytes) +
                       " bytes; the input was not read further.") {}

TerminalInput::~TerminalInput() {
    if (secretsFileLines_) {
        Wipe(*secretsFileLines_);
    }
}

SecretsFileCheck TerminalInput::UseSecretsFile(const std::filesystem::path& file) {
    SecretsFileCheck check;
    auto unusable = [&](FileProblem problem, int error) {
        check.refusal = SecretsFileRefusal::Unusable;
        check.file.problem = problem;
        check.file.error = error;
        return check;
    };
    // O_NONBLOCK: a FIFO without a writer must not hang the program.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        return unusable(
            error == ENOENT || error == ENOTDIR ? FileProblem::Missing : FileProblem::Unreadable,
            error);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return unusable(FileProblem::Unreadable, errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return unusable(FileProblem::Directory, 0);
    }
    if (!S_ISREG(status.st_mode)) {
        return unusable(FileProblem::NotRegular, 0);
    }
    if (status.st_uid != ::geteuid()) {
        check.refusal = SecretsFileRefusal::OtherOwner;
        return check;
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        check.refusal = SecretsFileRefusal::OpenToOthers;
        check.mode = status.st_mode & 07777;
        return check;
    }
    if (static_cast<unsigned long long>(status.st_size) > kMaxSecretsFileBytes) {
        check.file.bound = kMaxSecretsFileBytes;
        return unusable(FileProblem::TooLarge, 0);
    }
    // One buffer of the greatest size, never grown: no copy of a secret is left behind.
    std::string bytes(kMaxSecretsFileBytes + 1, '\0');
    ScopedWipe bytesWipe(bytes);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return unusable(FileProblem::Unreadable, errno);
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    if (filled > kMaxSecretsFileBytes) {
        check.file.bound = kMaxSecretsFileBytes;
        return unusable(FileProblem::TooLarge, 0);
    }
    std::vector<std::string> lines;
    std::size_t at = 0;
    bool tooLong = false;
    while (auto line = ReadLineWith(
               [&]() -> int {
                   return at < filled ? static_cast<unsigned char>(bytes[at++])
                                      : std::char_traits<char>::eof();
               },
               kMaxLineBytes, &tooLong)) {
        lines.push_back(std::move(*line));
        Wipe(*line);
    }
    if (tooLong) {
        Wipe(lines);
        check.file.bound = kMaxLineBytes;
        return unusable(FileProblem::TooLarge, 0);
    }
    if (secretsFileLines_) {
        Wipe(*secretsFileLines_);
    }
    secretsFileLines_ = std::move(lines);
    nextSecretLine_ = 0;
    return check;
}

std::optional<std::string> TerminalInput::ReadStandardLine() {
    if (ended_) {
        return std::nullopt;
    }
    bool tooLong = false;
    auto line = ReadLineWith([this] { return in_.get(); }, kMaxLineBytes, &tooLong);
    if (tooLong) {
        ended_ = true;
        prompts_ << lineTooLongText_ << '\n' << std::flush;
    }
    return line;
}

std::optional<std::string> TerminalInput::ReadTerminalSecret(std::string_view prompt) {
    ControllingTerminal tty;
    if (tty.Fd() < 0) {
        noSecret_ = NoSecret::NoTerminal;
        return std::nullopt;
    }
    std::optional<std::string> line;
    bool tooLong = false;
    {
        EchoOff echoOff(tty.Fd());
        tty.Write(prompt);
        line = ReadLineWith([&tty] { return tty.Get(); }, kMaxLineBytes, &tooLong);
    }
    if (!line) {
        noSecret_ = NoSecret::InputEnded;
        if (tooLong) {
            tty.Write(lineTooLongText_ + "\n");
        }
    }
    return line;
}

std::optional<std::string> TerminalInput::ReadSecret(std::string_view prompt) {
    noSecret_ = NoSecret::None;
    lastPrompt_ = std::string(prompt);
    if (secretsFileLines_) {
        if (nextSecretLine_ >= secretsFileLines_->size()) {
            noSecret_ = NoSecret::SecretsFileEnded;
            return std::nullopt;
        }
        std::string& kept = (*secretsFileLines_)[nextSecretLine_++];
        std::string secret = kept;
        Wipe(kept);
        return secret;
    }
    if (!terminal_) {
        if (dataOnStandardInput_) {
            return ReadTerminalSecret(prompt);
        }
        auto line = ReadStandardLine();
        if (!line) {
            noSecret_ = NoSecret::InputEnded;
        }
        return line;
    }
    std::optional<std::string> line;
    {
        // Echo goes off before the prompt shows, so that nothing typed after it is echoed.
        EchoOff echoOff(fd_);
        prompts_ << prompt << std::flush;
        line = ReadStandardLine();
    }
    if (!line) {
        noSecret_ = NoSecret::InputEnded;
    }
    return line;
}

std::optional<std::string> TerminalInput::ReadData(std::string_view prompt) {
    if (!terminal_) {
        return ReadStandardLine();
    }
    EchoOff echoOff(fd_);
    prompts_ << prompt << std::flush;
    return ReadStandardLine();
}

std::optional<std::string> TerminalInput::ReadAnswer(std::string_view prompt) {
    prompts_ << prompt << std::flush;
    auto answer = ReadStandardLine();
    if (!terminal_) {
        prompts_ << '\n';  // the answer was not echoed: end the prompt's line
    }
    return answer;
}

}  // namespace zentrova

/*
 * Runs test child processes through posix_spawnp with chosen standard streams and an edited
 * environment. RunProcess gives a program in-memory files as its streams, waits for it to exit,
 * then reads its output back from offset 0. LoopbackPeer instead keeps a pipe to the child's input
 * and reads its first output line, within a deadline, for a port number. Both start the child with
 * StartProcess, which builds argv and envp through EnvironmentWith and CStrings, and reap it with
 * WaitForExit. A descriptor or start failure becomes a gtest failure, not an exception.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

// The process environment, which EnvironmentWith copies, leaving out the entries that are being
// changed.
extern char** environ;

namespace zentrova::test {
namespace {

// A descriptor closed when it goes out of scope.
class OwnedFd {
public:
    // A negative fd is held as well, from a failed memfd_create or the -1 meaning "no stream"; the
    // destructor skips it.
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Not copyable, so a descriptor is never closed twice.
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int Get() const { return fd_; }

private:
    int fd_;
};

// Loops over short writes and retries after EINTR. Any other error, or a write of zero bytes,
// returns false. Empty text returns true without a write.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        // For example, a 10000-byte text of which 4096 are taken is retried with the remaining
        // 5904.
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Everything written to the file so far, from its start.
std::string ReadFromStart(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        // pread at offset text.size() leaves the file position alone and continues where the last
        // read ended: after 4096 bytes the next read starts at 4096.
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file (0) or an error returns whatever was gathered so far.
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

// Appends to the inherited ASAN_OPTIONS with a colon: "halt_on_error=1" becomes
// "halt_on_error=1:detect_leaks=0:verify_asan_link_order=0". Any ASAN_OPTIONS already in changes
// is overwritten.
EnvironmentChanges WithFaultInjection(EnvironmentChanges changes) {
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string text = options != nullptr ? options : "";
    text += (text.empty() ? "" : ":");
    text += "detect_leaks=0:verify_asan_link_order=0";
    changes["ASAN_OPTIONS"] = text;
    return changes;
}

// Inherited entries keep their order and come first; each change with a non-empty value is
// appended after them. An empty value therefore drops the variable. An entry without '=' uses its
// whole text as the name.
std::vector<std::string> EnvironmentWith(const EnvironmentChanges& changes) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string name(text.substr(0, text.find('=')));
        if (!changes.contains(name)) {
            environment.emplace_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            environment.push_back(name + "=" + value);
        }
    }
    return environment;
}

// The pointers point into each string's buffer, so texts must not be resized or destroyed while
// they are in use. It is non-const because the spawn calls take char* arrays.
std::vector<char*> CStrings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

pid_t StartProcess(const std::string& program, const std::vector<std::string>& args,
                   const EnvironmentChanges& environment, int in, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The descriptors are close-on-exec here; their copies as 0, 1 and 2 are not.
    const int streams[] = {in, out, err};
    for (int target = 0; target < 3; ++target) {
        if (streams[target] >= 0) {
            // The dup2 runs in the child. A negative stream is skipped, so the child inherits this
            // process's descriptor for it.
            posix_spawn_file_actions_adddup2(&actions, streams[target], target);
        }
    }
    // argv[0] is the program as the caller named it.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = EnvironmentWith(environment);
    std::vector<char*> argvPointers = CStrings(argv);
    std::vector<char*> envPointers = CStrings(envp);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno, which is why the failure
    // message uses strerror(spawned).
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr,
                                       argvPointers.data(), envPointers.data());
    // The action list is released whether or not the spawn worked.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        return -1;
    }
    return pid;
}

// Retries after EINTR and returns -1 on any other waitpid error. A child ended by a signal also
// gives -1.
int WaitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Strips any run of trailing line breaks, so "a\r\n\n" becomes "a".
std::string Chomp(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options) {
    ProcessResult result;
    // Files in memory rather than pipes: nothing to drain while the program runs, and nothing
    // left behind on disk.
    const OwnedFd in(::memfd_create("stdin", MFD_CLOEXEC));
    const OwnedFd out(::memfd_create("stdout", MFD_CLOEXEC));
    // With mergeOutput no stderr file is made. The child's stderr becomes a copy of out, sharing
    // one file offset, so the two streams interleave in the order written.
    const OwnedFd err(options.mergeOutput ? -1 : ::memfd_create("stderr", MFD_CLOEXEC));
    // err is checked only when it was meant to be created.
    if (in.Get() < 0 || out.Get() < 0 || (!options.mergeOutput && err.Get() < 0)) {
        ADD_FAILURE() << "memfd_create: " << std::strerror(errno);
        return result;
    }
    // The seek back to 0 is needed because the child inherits the file offset. Left at the end of
    // the written text, the child would read no input.
    if (!WriteAll(in.Get(), options.input) || ::lseek(in.Get(), 0, SEEK_SET) != 0) {
        ADD_FAILURE() << "cannot write the standard input of " << program;
        return result;
    }
    const pid_t pid = StartProcess(program, args, options.environment, in.Get(), out.Get(),
                                   options.mergeOutput ? out.Get() : err.Get());
    if (pid < 0) {
        result.err = "cannot start " + program;
        return result;
    }
    // Reads happen after the exit, so the files hold everything the child wrote. A memory file
    // never fills, so large output cannot stall the child.
    result.status = WaitForExit(pid);
    result.out = ReadFromStart(out.Get());
    if (!options.mergeOutput) {
        result.err = ReadFromStart(err.Get());
    }
    return result;
}

LoopbackPeer::LoopbackPeer(const std::string& program, const std::vector<std::string>& args,
                           std::chrono::milliseconds startup) {
    int input[2];
    int output[2];
    // O_CLOEXEC keeps these pipe ends out of every child; only the dup2 copies made by
    // StartProcess survive the exec.
    if (::pipe2(input, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return;
    }
    // The write end stays open as stdin_ until Stop, so the child's input stays open.
    stdin_ = input[1];
    // The parent's copy of the read end is closed when the constructor returns, after the child
    // has its own.
    const OwnedFd childInput(input[0]);
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        // An early return here leaves stdin_ set and pid_ at -1; the destructor's Stop still
        // closes stdin_.
        return;
    }
    const OwnedFd firstLine(output[0]);
    {
        const OwnedFd childOutput(output[1]);  // closed here, so that the child's exit ends reads
        pid_ = StartProcess(program, args, {}, childInput.Get(), childOutput.Get(), -1);
    }
    if (pid_ < 0) {
        return;
    }
    // Interpreters may take a while to start on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + startup;
    std::string line;
    // Ends at a newline, at the deadline, on a poll timeout or error, or on a read error or end of
    // file. In each case a missing port leaves port_ at 0.
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd waiting{firstLine.Get(), POLLIN, 0};
        // poll takes an int of milliseconds; a longer wait is made of several.
        const int ready =
            ::poll(&waiting, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char buffer[64];
        // A read may bring more than the first line. from_chars stops at the first non-digit, so
        // anything after the number is ignored.
        const ssize_t got = ::read(firstLine.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    constexpr std::string_view kPrefix = "port ";
    // "port 8080\n" gives 8080. "port 0", "port 70000" or text without digits leave port_ at 0, so
    // Started() is false.
    if (line.starts_with(kPrefix)) {
        const char* first = line.data() + kPrefix.size();
        unsigned value = 0;
        const auto [end, error] = std::from_chars(first, line.data() + line.size(), value);
        if (error == std::errc() && end != first && value > 0 && value <= 65535) {
            port_ = static_cast<uint16_t>(value);
        }
    }
}

LoopbackPeer::~LoopbackPeer() {
    Stop();
}

// Fields are reset to -1 after use, so a second call, such as the destructor's after an explicit
// Stop, does nothing.
void LoopbackPeer::Stop() {
    if (stdin_ >= 0) {
        ::close(stdin_);  // a server watching its input ends when it closes
        stdin_ = -1;
    }
    // Sends SIGTERM and then blocks until the child is reaped.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        WaitForExit(pid_);
        pid_ = -1;
    }
}

}  // namespace zentrova::test

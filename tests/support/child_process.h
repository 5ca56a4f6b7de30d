#pragma once
// Child processes of a test: a program run to its end with its streams captured, and a server on
// 127.0.0.1 that lives as long as the object that started it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::test {

// Changes to this process's environment for a child: a variable set to a value, or removed when
// the value is empty.
using EnvironmentChanges = std::map<std::string, std::string>;

// The current environment with `changes` applied, as "NAME=value" entries.
std::vector<std::string> EnvironmentWith(const EnvironmentChanges& changes);

// For a child run under a fault injector (strace, an LD_PRELOAD shim): the sanitizer options
// with leak checking off (LeakSanitizer cannot run under ptrace) and without the check that its
// runtime is loaded first. Nothing changes in a build without sanitizers.
EnvironmentChanges WithFaultInjection(EnvironmentChanges changes);

// Pointers to the texts followed by a null pointer, for argv and envp; valid while texts lives.
std::vector<char*> CStrings(std::vector<std::string>& texts);

// Starts program (searched on PATH when it has no '/') with args and the changed environment. in,
// out and err become its standard streams; -1 leaves a stream as this process has it. Returns the
// child's id, or -1 after failing the current test when it cannot be started.
pid_t StartProcess(const std::string& program, const std::vector<std::string>& args,
                   const EnvironmentChanges& environment, int in, int out, int err);

// Waits for the child to end: its exit status, or -1 when it did not exit normally.
int WaitForExit(pid_t pid);

struct RunOptions {
    // Every member has an initialiser, so that {.input = ...} may leave the others out under
    // -Wmissing-field-initializers.
    std::string_view input = {};  // standard input, a file holding this text (not a terminal)
    EnvironmentChanges environment = {};  // applied to this process's environment
    bool mergeOutput = false;  // standard error goes into `out` too, in the order written
};

struct ProcessResult {
    int status = -1;  // exit status; -1 when the program did not start or exit normally
    std::string out;
    std::string err;
};

// A program's output without its final line breaks ("\n" or "\r\n").
std::string Chomp(std::string text);

// Runs program (searched on PATH when it has no '/') with args to its end.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options = {});

// A server started as a child process that prints "port <n>" as its first line once it listens on
// 127.0.0.1. Its standard input stays open to the test, so that a server watching it ends with
// the test even when the test is killed; the object stops and reaps it when it goes away.
class LoopbackPeer {
public:
    // Started() is false when the first line did not name a port within `startup`.
    LoopbackPeer(const std::string& program, const std::vector<std::string>& args,
                 std::chrono::milliseconds startup = std::chrono::seconds(60));
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // Closes the server's input, terminates it and waits for it; its port is then closed.
    void Stop();

    bool Started() const { return port_ != 0; }
    uint16_t Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    uint16_t port_ = 0;
};

}  // namespace zentrova::test

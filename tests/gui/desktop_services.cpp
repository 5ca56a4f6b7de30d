/*
 * Starts a helper program as a child process with its standard output on a pipe and its errors
 * sent to /dev/null, then reads one line to learn whether it started. The constructor keeps either
 * that line or a reason in problem_. The destructor sends SIGTERM and waits for the child. The
 * subclasses differ only in the command line they pass.
 */
#include "desktop_services.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace zentrova::test {

DesktopService::DesktopService(const QString& program, const QStringList& arguments) {
    int output[2];
    // O_CLOEXEC keeps the pipe's ends out of the child; the dup2 copy on its stdout does not
    // inherit the flag.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        problem_ = "no pipe: " + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    std::vector<std::string> texts{program.toStdString()};
    for (const QString& argument : arguments) {
        texts.push_back(argument.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        // Resetting pid_ to -1 keeps the destructor from signalling a process that was never
        // started.
        pid_ = -1;
        ::close(output[0]);
        problem_ =
            program + " cannot be started: " + QString::fromLocal8Bit(std::strerror(spawned));
        return;
    }
    // A service that starts prints its line at once; one that fails ends (end of the pipe).
    std::string line;
    char c = 0;
    pollfd wait{output[0], POLLIN, 0};
    // Reading stops at a newline, at end of file, or after 60 s with no data; the newline is not
    // kept.
    while (::poll(&wait, 1, 60000) > 0 && ::read(output[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(output[0]);
    firstLine_ = QString::fromStdString(line).trimmed();
    if (firstLine_.isEmpty()) {
        problem_ = program + " ended without starting";
    }
}

DesktopService::~DesktopService() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // Retries only when a signal interrupts the wait, so the child is reaped.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

PrivateBus::PrivateBus()
    : DesktopService("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address"}) {}

VirtualDisplay::VirtualDisplay(const QString& screen)
    : DesktopService("Xvfb",
                     {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}) {}

// openbox prints nothing when it starts: the shell says so and becomes openbox (the same process).
WindowManager::WindowManager()
    : DesktopService("sh", {"-c", "echo started; exec openbox --sm-disable >/dev/null"}) {}

}  // namespace zentrova::test

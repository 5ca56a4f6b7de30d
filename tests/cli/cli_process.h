#pragma once
// Runs zentrova-cli on a pseudo-terminal, as a user types at the prompts that read without echo.
// The ordinary runs with standard input from a file are RunProcess of support/child_process.h.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace zentrova::test {

// Runs program on a new pseudo-terminal (standard input, output and error). Each time the output
// so far ends with the next prompt of `exchange`, its answer is typed. Returns everything the
// terminal showed.
inline ProcessResult RunOnTerminal(
    const std::string& program, const std::vector<std::string>& args,
    const EnvironmentChanges& environment,
    const std::vector<std::pair<std::string, std::string>>& exchange) {
    ProcessResult result;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        if (master >= 0) {
            ::close(master);
        }
        return result;
    }
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        ADD_FAILURE() << "cannot open the pseudo-terminal";
        ::close(master);
        return result;
    }
    pid_t pid = StartProcess(program, args, environment, terminal, terminal, terminal);
    ::close(terminal);  // only the program holds it now, so reads end when it goes
    if (pid < 0) {
        ::close(master);
        return result;
    }
    std::size_t next = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (next < exchange.size() && result.out.ends_with(exchange[next].first)) {
            const std::string& answer = exchange[next].second;
            if (::write(master, answer.data(), answer.size()) !=
                static_cast<ssize_t>(answer.size())) {
                ADD_FAILURE() << "cannot type on the terminal";
                break;
            }
            ++next;
        }
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 200) <= 0) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            continue;
        }
        char buffer[512];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // EIO: the program closed its side of the terminal
        }
        result.out.append(buffer, static_cast<std::size_t>(got));
    }
    if (pid > 0) {
        int status = 0;
        pid_t waited = 0;
        while ((waited = ::waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            ::usleep(10000);
        }
        if (waited != pid) {
            ADD_FAILURE() << "the program did not finish; the terminal showed: " << result.out;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        } else {
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Anything still buffered.
        pollfd ready{master, POLLIN, 0};
        char buffer[512];
        while (::poll(&ready, 1, 0) > 0) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            result.out.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(master);
    return result;
}

}  // namespace zentrova::test

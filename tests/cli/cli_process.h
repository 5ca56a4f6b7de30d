#pragma once
// Runs programs for the zentrova-cli tests as a user would from a shell: arguments, an environment,
// standard input from a file (so never a terminal), standard output and error captured. Also a
// run on a pseudo-terminal, for the prompts that read without echo.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace zentrova::test {

struct ProcessResult {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// The current environment with `changes` applied (an empty value removes the variable).
inline std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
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

inline std::vector<char*> CStrings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

inline std::string ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs program (searched on PATH when it has no '/') with args; standard input is a file holding
// input; the streams go through files in scratch.
inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                std::vector<std::string> environment, std::string_view input,
                                const std::filesystem::path& scratch) {
    const auto inFile = scratch / "stdin";
    const auto outFile = scratch / "stdout";
    const auto errFile = scratch / "stderr";
    {
        std::ofstream in(inFile, std::ios::binary | std::ios::trunc);
        in.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto argvPointers = CStrings(argv);
    auto envPointers = CStrings(environment);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argvPointers.data(),
                                     envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    ProcessResult result;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        return result;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadWhole(outFile);
    result.err = ReadWhole(errFile);
    return result;
}

// Runs program on a new pseudo-terminal (standard input, output and error). Each time the output
// so far ends with the next prompt of `exchange`, its answer is typed. Returns everything the
// terminal showed.
inline ProcessResult RunOnTerminal(
    const std::string& program, const std::vector<std::string>& args,
    std::vector<std::string> environment,
    const std::vector<std::pair<std::string, std::string>>& exchange) {
    ProcessResult result;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        if (master >= 0) {
            ::close(master);
        }
        return result;
    }
    const std::string slaveName = ::ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addopen(&actions, 0, slaveName.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto argvPointers = CStrings(argv);
    auto envPointers = CStrings(environment);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(),
                                    envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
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

#pragma once
// zentrova-cli run by the tests as a user runs it: the fixture that gives each test a user of its
// own (data directory, settings folder and home in a temporary directory), and runs of the built
// program with standard input from a file or on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/data_directory.h"
#include "store/device_id.h"
#include "store/token_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zentrova::test {

inline const std::string kCli = ZENTROVA_BINARY_DIR "/zentrova-cli";

// A user of zentrova-cli for one test: everything the program reads or writes of the user lives
// in `dir` (data/, config/, home/), and the resources are found beside the built program.
class CliFixture : public ::testing::Test {
protected:
    explicit CliFixture(std::string_view prefix = "zentrova-cli") : dir(prefix) {}

    std::filesystem::path Data() const { return dir / "data"; }
    std::filesystem::path StoreFile() const { return Data() / kStoreFileName; }
    // The settings file the desktop program writes.
    std::filesystem::path SettingsFile() const {
        return dir / "config" / "Vostrel Security" / "ZentrovaCE.conf";
    }

    // The environment of a run on the data directory `data`, with `extra` applied last.
    EnvironmentChanges EnvironmentFor(const std::filesystem::path& data,
                                      const EnvironmentChanges& extra = {}) const {
        EnvironmentChanges environment = {{"ZENTROVA_HOME", data.string()},
                                          {"XDG_CONFIG_HOME", (dir / "config").string()},
                                          {"XDG_DATA_HOME", ""},
                                          {"XDG_STATE_HOME", ""},
                                          {"HOME", (dir / "home").string()},
                                          {"ZENTROVA_RESOURCE_DIR", ""},
                                          // The test program's own module directory is not the
                                          // program's: it finds its modules itself.
                                          {"ZENTROVA_MODULE_DIR", ""}};
        for (const auto& [name, value] : extra) {
            environment[name] = value;
        }
        return environment;
    }
    EnvironmentChanges Environment(const EnvironmentChanges& extra = {}) const {
        return EnvironmentFor(Data(), extra);
    }

    // The built zentrova-cli with args, standard input a file holding `input`.
    ProcessResult Run(const std::vector<std::string>& args, std::string_view input = {}) const {
        return RunProcess(kCli, args, {.input = input, .environment = Environment()});
    }
    ProcessResult RunOn(const std::filesystem::path& data, const std::vector<std::string>& args,
                        std::string_view input = {}) const {
        return RunProcess(kCli, args, {.input = input, .environment = EnvironmentFor(data)});
    }

    // Runs and expects success; returns standard output.
    std::string Ok(const std::vector<std::string>& args, std::string_view input = {}) const {
        const ProcessResult result = Run(args, input);
        EXPECT_EQ(result.status, 0) << args.front() << ": " << result.err;
        return result.out;
    }

    // A secrets file for --secrets-file in `dir`, holding `lines`, with the mode given.
    std::filesystem::path SecretsFile(const std::string& name, std::string_view lines,
                                      mode_t mode = 0600) const {
        const std::filesystem::path file = dir / name;
        WriteFileText(file, lines);
        EXPECT_EQ(::chmod(file.c_str(), mode), 0) << file;
        return file;
    }

    // The [General] section of the settings file, as the desktop program would have written it.
    void WriteSettings(std::string_view general) const {
        std::filesystem::create_directories(SettingsFile().parent_path());
        WriteFileText(SettingsFile(), "[General]\n" + std::string(general));
    }

    // Options for a store the test opens itself beside the program: the program binds its store
    // to this machine's device identifier, so the test does too.
    TokenStore::Options StoreOptions(const std::filesystem::path& data) const {
        return {data, kFactoryDefaultPin, MachineDeviceId};
    }
    TokenStore::Options StoreOptions() const { return StoreOptions(Data()); }

    TempDir dir;
};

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

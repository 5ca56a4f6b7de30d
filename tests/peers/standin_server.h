#pragma once
// The stand-in provisioning server (tests/peers/provisioning_standin.py) as a child process of a
// test: started on a free port of 127.0.0.1, over HTTP or HTTPS, with a log directory of its
// own; stopped when the object goes away. Also a certificate authority and a server certificate
// for 127.0.0.1 made with the openssl command.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace zentrova::test {

inline std::filesystem::path StandinScript() {
    return std::filesystem::path(ZENTROVA_SOURCE_DIR) / "tests" / "peers" /
           "provisioning_standin.py";
}

namespace standin_detail {

inline std::vector<char*> ArgvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return argv;
}

inline int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace standin_detail

// Runs a program found on PATH to its end with no input; its exit code and what it printed.
inline std::pair<int, std::string> RunToEnd(std::vector<std::string> args) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {-1, "pipe failed"};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv = standin_detail::ArgvOf(args);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return {-1, "cannot start " + args[0]};
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    return {standin_detail::WaitFor(pid), output};
}

// One call the stand-in received: the method, the request body as it arrived, and what the
// server noted ("login", "values", "expected", "matched", "counter", "answer").
struct StandinCall {
    std::string method;
    std::string body;
    std::map<std::string, std::string> info;

    std::string Info(const std::string& key) const {
        const auto found = info.find(key);
        return found == info.end() ? std::string("<none>") : found->second;
    }
};

// A certificate authority and a server certificate for 127.0.0.1 and localhost signed by it.
struct StandinCertificates {
    std::filesystem::path caFile;
    std::filesystem::path serverCert;
    std::filesystem::path serverKey;
    std::string log;  // what openssl said, for a failed assertion

    bool Make(const std::filesystem::path& dir) {
        caFile = dir / "ca.pem";
        serverCert = dir / "server.pem";
        serverKey = dir / "server.key";
        const std::string caKey = (dir / "ca.key").string();
        const std::string request = (dir / "server.csr").string();
        const std::string extensions = (dir / "server.ext").string();
        auto run = [&](std::vector<std::string> args) {
            auto [code, output] = RunToEnd(std::move(args));
            log += output;
            return code == 0;
        };
        {
            std::ofstream ext(extensions);
            ext << "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                   "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        }
        return run({"openssl",
                    "req",
                    "-x509",
                    "-newkey",
                    "ec",
                    "-pkeyopt",
                    "ec_paramgen_curve:prime256v1",
                    "-nodes",
                    "-keyout",
                    caKey,
                    "-out",
                    caFile.string(),
                    "-days",
                    "2",
                    "-subj",
                    "/CN=Zentrova Stand-in CA",
                    "-addext",
                    "basicConstraints=critical,CA:TRUE",
                    "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"}) &&
               run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", serverKey.string(), "-out", request, "-subj",
                    "/CN=localhost"}) &&
               run({"openssl", "x509", "-req", "-in", request, "-CA", caFile.string(), "-CAkey",
                    caKey, "-CAcreateserial", "-out", serverCert.string(), "-days", "2", "-extfile",
                    extensions});
    }
};

class StandinServer {
public:
    // extraArgs go to the script (e.g. {"--hello-fault"}); with certificates it serves HTTPS.
    explicit StandinServer(std::vector<std::string> extraArgs = {},
                           const StandinCertificates* tls = nullptr)
        : secure_(tls != nullptr) {
        std::vector<std::string> args = {
            "python3",   StandinScript().string(), "--port",           "0",
            "--log-dir", logDir_.Path().string(),  "--exit-with-stdin"};
        if (secure_) {
            args.insert(args.end(),
                        {"--cert", tls->serverCert.string(), "--key", tls->serverKey.string()});
        }
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0) {
            return;
        }
        if (pipe2(output, O_CLOEXEC) != 0) {
            close(input[0]);
            close(input[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<char*> argv = standin_detail::ArgvOf(args);
        const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        stdin_ = input[1];
        if (spawned != 0) {
            pid_ = -1;
            close(output[0]);
            return;
        }
        // The first line says "port <n>"; give the interpreter up to a minute to start.
        std::string line;
        pollfd waiting{output[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&waiting, 1, 60000) > 0) {
            char buffer[64];
            const ssize_t got = read(output[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            line.append(buffer, static_cast<std::size_t>(got));
        }
        close(output[0]);
        if (line.rfind("port ", 0) == 0) {
            port_ = static_cast<uint16_t>(std::stoi(line.substr(5)));
        }
    }

    ~StandinServer() { Stop(); }

    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // Ends the server and waits for it; its port is then closed.
    void Stop() {
        if (stdin_ >= 0) {
            close(stdin_);  // the server ends when its input closes
            stdin_ = -1;
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            standin_detail::WaitFor(pid_);
            pid_ = -1;
        }
    }

    bool Started() const { return port_ != 0; }
    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port><path>" (https with a certificate).
    std::string Url(const std::string& path = "/xmlrpc") const {
        return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
               path;
    }

    // Every call received so far, in order.
    std::vector<StandinCall> Calls() const {
        std::vector<std::filesystem::path> infos;
        for (const auto& entry : std::filesystem::directory_iterator(logDir_.Path())) {
            if (entry.path().extension() == ".info") {
                infos.push_back(entry.path());
            }
        }
        std::sort(infos.begin(), infos.end());
        std::vector<StandinCall> calls;
        for (const auto& info : infos) {
            StandinCall call;
            std::istringstream lines(standin_detail::ReadText(info));
            std::string line;
            while (std::getline(lines, line)) {
                const std::size_t space = line.find(' ');
                const std::string key = line.substr(0, space);
                const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
                if (key == "method") {
                    call.method = value;
                } else {
                    call.info[key] = value;
                }
            }
            std::filesystem::path request = info;
            call.body = standin_detail::ReadText(request.replace_extension(".request"));
            calls.push_back(std::move(call));
        }
        return calls;
    }

    // The calls of one method.
    std::vector<StandinCall> Calls(const std::string& method) const {
        std::vector<StandinCall> all = Calls();
        std::vector<StandinCall> some;
        std::copy_if(all.begin(), all.end(), std::back_inserter(some),
                     [&](const StandinCall& call) { return call.method == method; });
        return some;
    }

private:
    TempDir logDir_{"zentrova-standin-log"};
    bool secure_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    uint16_t port_ = 0;
};

}  // namespace zentrova::test

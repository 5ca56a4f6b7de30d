#pragma once
// Independent peers for the XML-RPC tests: child processes (python3 with its standard xmlrpc
// package, the openssl command) started and cleaned up by the test itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace zentrova::test {

inline std::filesystem::path XmlRpcTestScript(const char* name) {
    return std::filesystem::path(ZENTROVA_SOURCE_DIR) / "tests" / "xmlrpc" / name;
}

struct ProcessResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

namespace detail {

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

}  // namespace detail

// Runs a program found on PATH to its end, collecting what it prints.
inline ProcessResult RunProcess(std::vector<std::string> args) {
    ProcessResult result;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.output = "pipe failed";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv = detail::ArgvOf(args);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        result.output = "cannot start " + args[0];
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    result.exitCode = detail::WaitFor(pid);
    return result;
}

// tests/xmlrpc/xmlrpc_peer.py on a free port of 127.0.0.1, for the lifetime of the object.
class PythonPeer {
public:
    explicit PythonPeer(std::vector<std::string> extraArgs = {}) {
        std::vector<std::string> args = {"python3", XmlRpcTestScript("xmlrpc_peer.py").string()};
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
        std::vector<char*> argv = detail::ArgvOf(args);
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

    ~PythonPeer() {
        if (stdin_ >= 0) {
            close(stdin_);  // the peer ends when its input closes
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            detail::WaitFor(pid_);
        }
    }

    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    bool Started() const { return port_ != 0; }
    uint16_t Port() const { return port_; }
    std::string Url(const std::string& host, const std::string& path, bool secure = false) const {
        return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port_) +
               path;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    uint16_t port_ = 0;
};

// A certificate authority and two server certificates signed by it, made with the openssl
// command: one for localhost and 127.0.0.1, one for a name that is not ours.
struct TestCertificates {
    std::filesystem::path caFile;
    std::filesystem::path serverCert;
    std::filesystem::path serverKey;
    std::filesystem::path wrongNameCert;
    std::filesystem::path wrongNameKey;
    std::string log;  // what openssl said, for a failed assertion

    bool Make(const std::filesystem::path& dir) {
        caFile = dir / "ca.pem";
        const std::string caKey = (dir / "ca.key").string();
        const std::string ec = "ec";
        auto run = [&](std::vector<std::string> args) {
            ProcessResult result = RunProcess(std::move(args));
            log += result.output;
            return result.exitCode == 0;
        };
        if (!run({"openssl",
                  "req",
                  "-x509",
                  "-newkey",
                  ec,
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
                  "/CN=Zentrova Test CA",
                  "-addext",
                  "basicConstraints=critical,CA:TRUE",
                  "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"})) {
            return false;
        }
        auto server = [&](const std::string& name, const std::string& altNames,
                          std::filesystem::path& cert, std::filesystem::path& key) {
            key = dir / (name + ".key");
            cert = dir / (name + ".pem");
            const std::string request = (dir / (name + ".csr")).string();
            const std::string extensions = (dir / (name + ".ext")).string();
            if (!run({"openssl", "req", "-newkey", ec, "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", key.string(), "-out", request, "-subj",
                      "/CN=" + name})) {
                return false;
            }
            {
                FILE* file = std::fopen(extensions.c_str(), "w");
                if (file == nullptr) {
                    return false;
                }
                std::fprintf(file,
                             "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                             "subjectAltName=%s\n",
                             altNames.c_str());
                std::fclose(file);
            }
            return run({"openssl", "x509", "-req", "-in", request, "-CA", caFile.string(), "-CAkey",
                        caKey, "-CAcreateserial", "-out", cert.string(), "-days", "2", "-extfile",
                        extensions});
        };
        return server("localhost", "DNS:localhost,IP:127.0.0.1", serverCert, serverKey) &&
               server("other.example", "DNS:other.example", wrongNameCert, wrongNameKey);
    }
};

}  // namespace zentrova::test

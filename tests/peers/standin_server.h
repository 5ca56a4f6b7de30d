#pragma once
// The stand-in provisioning server (tests/peers/provisioning_standin.py) as a child process of a
// test: started on a free port of 127.0.0.1, over HTTP or HTTPS, with a log directory of its
// own; stopped when the object goes away.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace zentrova::test {

inline std::filesystem::path StandinScript() {
    return std::filesystem::path(ZENTROVA_SOURCE_DIR) / "tests" / "peers" /
           "provisioning_standin.py";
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

class StandinServer {
public:
    // extraArgs go to the script (e.g. {"--hello-fault"}); with certificates it serves HTTPS.
    explicit StandinServer(const std::vector<std::string>& extraArgs = {},
                           const TestCertificates* tls = nullptr)
        : secure_(tls != nullptr), peer_("python3", Arguments(logDir_.Path(), tls, extraArgs)) {}

    // Ends the server and waits for it; its port is then closed.
    void Stop() { peer_.Stop(); }

    bool Started() const { return peer_.Started(); }
    uint16_t Port() const { return peer_.Port(); }
    // "http://127.0.0.1:<port><path>" (https with a certificate).
    std::string Url(const std::string& path = "/xmlrpc") const {
        return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) +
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
            std::istringstream lines(ReadFileText(info));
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
            call.body = ReadFileText(request.replace_extension(".request"));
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
    static std::vector<std::string> Arguments(const std::filesystem::path& logDir,
                                              const TestCertificates* tls,
                                              const std::vector<std::string>& extraArgs) {
        std::vector<std::string> args = {
            StandinScript().string(), "--port",           "0", "--log-dir",
            logDir.string(),          "--exit-with-stdin"};
        if (tls != nullptr) {
            args.insert(args.end(),
                        {"--cert", tls->serverCert.string(), "--key", tls->serverKey.string()});
        }
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        return args;
    }

    TempDir logDir_{"zentrova-standin-log"};
    bool secure_;
    LoopbackPeer peer_;  // last, so that the server ends before its log directory goes
};

}  // namespace zentrova::test

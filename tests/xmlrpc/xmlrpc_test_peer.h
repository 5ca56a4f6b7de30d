#pragma once
// Independent peers for the XML-RPC tests: python3 with its standard xmlrpc package as a child
// process, and certificates made with the openssl command.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace zentrova::test {

inline std::filesystem::path XmlRpcTestScript(const char* name) {
    return std::filesystem::path(ZENTROVA_SOURCE_DIR) / "tests" / "xmlrpc" / name;
}

// tests/xmlrpc/xmlrpc_peer.py on a free port of 127.0.0.1, for the lifetime of the object.
class PythonPeer : public LoopbackPeer {
public:
    explicit PythonPeer(const std::vector<std::string>& extraArgs = {})
        : LoopbackPeer("python3", ScriptAnd(extraArgs)) {}

    std::string Url(const std::string& host, const std::string& path, bool secure = false) const {
        return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(Port()) +
               path;
    }

private:
    static std::vector<std::string> ScriptAnd(const std::vector<std::string>& extraArgs) {
        std::vector<std::string> args = {XmlRpcTestScript("xmlrpc_peer.py").string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        return args;
    }
};

// Certificates made in a temporary folder, kept for a test suite's life, and the peers that serve
// them over TLS.
struct TlsPeers {
    explicit TlsPeers(const std::string& name) : dir(name) { made = certificates.Make(dir.Path()); }

    // A peer serving this certificate; none when the certificates could not be made.
    std::unique_ptr<PythonPeer> Serving(const std::filesystem::path& cert,
                                        const std::filesystem::path& key) const {
        if (!made) {
            return nullptr;
        }
        return std::make_unique<PythonPeer>(
            std::vector<std::string>{"--cert", cert.string(), "--key", key.string()});
    }

    TempDir dir;
    TestCertificates certificates;
    bool made = false;
};

}  // namespace zentrova::test

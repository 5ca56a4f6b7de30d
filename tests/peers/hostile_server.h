#pragma once
// The hostile HTTP server (tests/peers/hostile_server.py) as a child process of a test, on a free
// port of 127.0.0.1, stopped when the object goes away.
#include <filesystem>
#include <string>

#include "support/child_process.h"

namespace zentrova::test {

class HostileServer {
public:
    HostileServer()
        : peer_("python3", {(std::filesystem::path(ZENTROVA_SOURCE_DIR) / "tests" / "peers" /
                             "hostile_server.py")
                                .string()}) {}

    bool Started() const { return peer_.Started(); }
    // "http://127.0.0.1:<port>/<behaviour>", e.g. Url("trickle") or Url("sync/silent").
    std::string Url(const std::string& behaviour) const {
        return "http://127.0.0.1:" + std::to_string(peer_.Port()) + "/" + behaviour;
    }

private:
    LoopbackPeer peer_;
};

}  // namespace zentrova::test

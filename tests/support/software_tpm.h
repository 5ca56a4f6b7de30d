#pragma once
// A software TPM 2.0 (swtpm) for one test: started on two free loopback ports with its state in a
// temporary folder, stopped and reaped when the object goes. Tcti() is what ZENTROVA_TCTI takes.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/temp_dir.h"

namespace zentrova::test {

class SoftwareTpm {
public:
    SoftwareTpm();
    ~SoftwareTpm();
    SoftwareTpm(const SoftwareTpm&) = delete;
    SoftwareTpm& operator=(const SoftwareTpm&) = delete;

    // Whether the TPM answers on its port (false after failing the current test).
    bool Started() const { return started_; }
    std::string Tcti() const;
    // tpm2-tools run against this TPM: the exit status, output in out.
    int Tools(const std::string& tool, const std::vector<std::string>& args,
              std::string* out = nullptr) const;

private:
    TempDir state_{"zentrova-swtpm"};
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    bool started_ = false;
};

}  // namespace zentrova::test

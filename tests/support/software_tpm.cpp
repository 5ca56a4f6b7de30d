/*
 * Runs a swtpm process for the life of a SoftwareTpm object. The constructor finds two consecutive
 * free loopback ports, starts swtpm with its server on the first port, its control channel on the
 * second and its state in a temporary directory. It then polls by connecting until the server
 * accepts or 20 seconds pass. The destructor sends SIGTERM and reaps the process. Tools runs a
 * tpm2-tools program with TPM2TOOLS_TCTI set to the same server port and with output merged.
 */
#include "support/software_tpm.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/child_process.h"

namespace zentrova::test {
namespace {

// A socket bound to 127.0.0.1:port (0: any free one), or -1.
int BoundSocket(uint16_t port) {
    // SOCK_CLOEXEC keeps this descriptor out of any program a later exec starts, such as swtpm
    // itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Two consecutive free ports (the server's and the control channel's).
uint16_t FreePortPair() {
    // Each attempt asks the kernel for any free port and then tries to bind the port above it;
    // after 50 failed attempts the result is 0.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int first = BoundSocket(0);
        if (first < 0) {
            continue;
        }
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(first, reinterpret_cast<sockaddr*>(&address), &length);
        const uint16_t port = ntohs(address.sin_port);
        // Port 65535 has no successor, so that attempt counts as failed.
        const int second = port < 65535 ? BoundSocket(static_cast<uint16_t>(port + 1)) : -1;
        ::close(first);
        if (second >= 0) {
            ::close(second);
            return port;
        }
    }
    return 0;
}

bool Accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

SoftwareTpm::SoftwareTpm() {
    port_ = FreePortPair();
    // pid_ stays -1 here, so the destructor sends no signal.
    if (port_ == 0) {
        ADD_FAILURE() << "no two free ports for swtpm";
        return;
    }
    const std::string port = std::to_string(port_);
    const std::string control = std::to_string(port_ + 1);
    pid_ = StartProcess("swtpm",
                        {"socket", "--tpm2", "--server", "type=tcp,port=" + port, "--ctrl",
                         "type=tcp,port=" + control, "--flags", "not-need-init,startup-clear",
                         "--tpmstate", "dir=" + state_.Path().string()},
                        {}, -1, -1, -1);
    if (pid_ < 0) {
        return;
    }
    // Polls every 20 ms for up to 20 seconds; the first accepted connection marks the TPM as
    // started.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(port_)) {
            started_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "swtpm did not listen on port " << port_;
}

SoftwareTpm::~SoftwareTpm() {
    // Only a process that was started is signalled; WaitForExit then reaps it.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        WaitForExit(pid_);
    }
}

std::string SoftwareTpm::Tcti() const {
    // Names the server port, not the control port at port_ + 1.
    return "swtpm:host=127.0.0.1,port=" + std::to_string(port_);
}

int SoftwareTpm::Tools(const std::string& tool, const std::vector<std::string>& args,
                       std::string* out) const {
    // The TCTI goes to the tool through its environment, and mergeOutput puts both output streams
    // into result.out.
    const ProcessResult result =
        RunProcess(tool, args, {.environment = {{"TPM2TOOLS_TCTI", Tcti()}}, .mergeOutput = true});
    if (out != nullptr) {
        *out = result.out;
    }
    return result.status;
}

}  // namespace zentrova::test

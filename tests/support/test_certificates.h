#pragma once
// Certificates for HTTPS peers on 127.0.0.1, made with the openssl command: a certificate
// authority, a server certificate for localhost and 127.0.0.1 signed by it, and one signed by it
// for a name that is not ours.
#include <filesystem>
#include <string>

namespace zentrova::test {

struct TestCertificates {
    std::filesystem::path caFile;
    std::filesystem::path serverCert;
    std::filesystem::path serverKey;
    std::filesystem::path wrongNameCert;
    std::filesystem::path wrongNameKey;
    std::string log;  // what openssl said, for a failed assertion

    // Writes keys and certificates into dir (a temporary directory of the test); false when
    // openssl failed.
    bool Make(const std::filesystem::path& dir);
};

}  // namespace zentrova::test

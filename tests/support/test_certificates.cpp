#include "support/test_certificates.h"

#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zentrova::test {

bool TestCertificates::Make(const std::filesystem::path& dir) {
    caFile = dir / "ca.pem";
    const std::string caKey = (dir / "ca.key").string();
    auto openssl = [&](const std::vector<std::string>& args) {
        const ProcessResult result = RunProcess("openssl", args, {.mergeOutput = true});
        log += result.out;
        return result.status == 0;
    };
    // A new P-256 key in keyFile and a request (or with -x509 a certificate) for it in outFile.
    auto request = [&](const std::string& keyFile, const std::string& outFile,
                       const std::string& subject, const std::vector<std::string>& more) {
        std::vector<std::string> args = {
            "req",    "-newkey", "ec",    "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", keyFile, "-out",     outFile,
            "-subj",  subject};
        args.insert(args.end(), more.begin(), more.end());
        return openssl(args);
    };
    // In one step, -x509 makes the request a self-signed certificate. The CA:TRUE and keyCertSign
    // extensions let it act as the issuer of the leaf certificates below.
    if (!request(caKey, caFile.string(), "/CN=Zentrova Test CA",
                 {"-x509", "-days", "2", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"})) {
        return false;
    }
    auto server = [&](const std::string& name, const std::string& altNames,
                      std::filesystem::path& cert, std::filesystem::path& key) {
        // The key and certificate paths are stored into the caller's fields before any openssl
        // call, so they are set even when signing later fails.
        key = dir / (name + ".key");
        cert = dir / (name + ".pem");
        const std::string csr = (dir / (name + ".csr")).string();
        const std::filesystem::path extensions = dir / (name + ".ext");
        if (!request(key.string(), csr, "/CN=" + name, {})) {
            return false;
        }
        // The extension file marks the leaf as a non-CA server certificate and puts altNames into
        // subjectAltName.
        WriteFileText(extensions,
                      "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" +
                          altNames + "\n");
        // -CAcreateserial creates a serial file next to the CA key on first use, because no serial
        // file is given.
        return openssl({"x509", "-req", "-in", csr, "-CA", caFile.string(), "-CAkey", caKey,
                        "-CAcreateserial", "-out", cert.string(), "-days", "2", "-extfile",
                        extensions.string()});
    };
    // && short-circuits, so the wrong-name certificate is made only after the localhost one
    // succeeded.
    return server("localhost", "DNS:localhost,IP:127.0.0.1", serverCert, serverKey) &&
           server("other.example", "DNS:other.example", wrongNameCert, wrongNameKey);
}

}  // namespace zentrova::test

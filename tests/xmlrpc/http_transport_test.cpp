// The libcurl transport (zentrova-http.so): URL splitting, error texts, and real posts to Python's
// xmlrpc.server on 127.0.0.1 over HTTP and HTTPS (certificates made by the test with the openssl
// command).
#include "xmlrpc/http_transport.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

#include "support/temp_dir.h"
#include "xmlrpc/xmlrpc_client.h"
#include "xmlrpc_test_peer.h"

namespace zentrova {
namespace {

TEST(SplitUrl, AcceptedForms) {
    struct Case {
        const char* url;
        bool secure;
        const char* host;
        uint16_t port;
        const char* path;
    };
    const std::vector<Case> cases = {
        {"https://prov.example/path?x=1", true, "prov.example", 443, "/path"},
        {"http://prov.example/xmlrpc", false, "prov.example", 80, "/xmlrpc"},
        {"HTTP://Prov.Example:8080/a/b#frag", false, "Prov.Example", 8080, "/a/b"},
        {"http://prov.example", false, "prov.example", 80, "/"},
        {"http://prov.example?q", false, "prov.example", 80, "/"},
        {"https://user:secret@prov.example:8443/p", true, "prov.example", 8443, "/p"},
        {"http://[::1]:8080/rpc", false, "[::1]", 8080, "/rpc"},
        {"https://[2001:db8::7]/rpc", true, "[2001:db8::7]", 443, "/rpc"},
        {"http://127.0.0.1:65535/", false, "127.0.0.1", 65535, "/"},
        {"http://host:/p", false, "host", 80, "/p"},
    };
    for (const Case& c : cases) {
        const std::optional<UrlParts> parts = SplitUrl(c.url);
        ASSERT_TRUE(parts.has_value()) << c.url;
        EXPECT_EQ(parts->secure, c.secure) << c.url;
        EXPECT_EQ(parts->host, c.host) << c.url;
        EXPECT_EQ(parts->port, c.port) << c.url;
        EXPECT_EQ(parts->path, c.path) << c.url;
    }
}

TEST(SplitUrl, RejectedForms) {
    for (const char* url : {"",
                            "prov.example/path",
                            "ftp://prov.example/",
                            "file:///etc/passwd",
                            "http:/prov.example",
                            "http://",
                            "http:///path",
                            "http://:80/",
                            "http://host:-1/",
                            "http://host:0/",
                            "http://host:65536/",
                            "http://host:80x/",
                            "http://host:123456/",
                            "http://ho st/",
                            "http://host/a b",
                            "http://host/\r\nX-Injected: 1",
                            "http://[::1/",
                            "http://[]/",
                            "http://[::1]x/",
                            "http://[::g]/",
                            "http://ho%2fst/",
                            "http://host\x7f/"}) {
        EXPECT_FALSE(SplitUrl(url).has_value()) << url;
    }
}

TEST(TransportFailureText, TheTransportsOwnTexts) {
    EXPECT_EQ(TransportFailureText(CallFailure::None, 0), "");
    EXPECT_EQ(TransportFailureText(CallFailure::InvalidUrl, 0), "The URL is invalid.");
    EXPECT_EQ(TransportFailureText(CallFailure::LoginFailure, 401),
              "Logging on to the server failed.");
    EXPECT_EQ(TransportFailureText(CallFailure::HttpStatus, 0),
              "The connection with the server was terminated abnormally.");
}

// ---- against Python's xmlrpc.server -------------------------------------------------------

class HttpTransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new test::PythonPeer(); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(peer_->Started()) << "python3 xmlrpc_peer.py did not start";
        ClearLog();
    }

    static void ClearLog() {
        XmlRpcValue ignored;
        ASSERT_TRUE(XmlRpcClient(Url("/")).Execute("clear_log", XmlRpcValue(), ignored));
    }

    static std::string Url(const std::string& path) { return peer_->Url("127.0.0.1", path); }

    // What the server saw, oldest first (without the request that asks).
    static XmlRpcValue Log() {
        XmlRpcValue log;
        EXPECT_TRUE(XmlRpcClient(Url("/")).Execute("log", XmlRpcValue(), log));
        return log;
    }

    static std::string Body(const XmlRpcValue& entry) {
        const XmlRpcValue::Binary& bytes = entry.AsStruct().at("body").AsBinary();
        return std::string(bytes.begin(), bytes.end());
    }

    static test::PythonPeer* peer_;
};

test::PythonPeer* HttpTransportTest::peer_ = nullptr;

TEST_F(HttpTransportTest, PostsTextXmlToThePathOnly) {
    HttpTransport transport;
    const std::string request = XmlRpcClient::BuildRequest("tov.hello", XmlRpcValue());
    std::string response;
    const CallResult post =
        transport.Post(peer_->Url("user:pw@127.0.0.1", "/RPC2/x?secret=1#frag"), request, response);
    ASSERT_TRUE(post) << post.detail;
    EXPECT_EQ(post.httpStatus, 200);
    XmlRpcValue result;
    ASSERT_TRUE(XmlRpcClient::ParseResponse(response, result)) << response;
    EXPECT_EQ(result, XmlRpcValue("OK"));

    XmlRpcValue log = Log();
    ASSERT_EQ(log.Size(), 1u);
    XmlRpcValue& entry = log[0];
    EXPECT_EQ(entry["path"], XmlRpcValue("/RPC2/x"));
    EXPECT_EQ(entry["contentType"], XmlRpcValue("text/xml"));
    EXPECT_EQ(entry["userAgent"], XmlRpcValue("vostrel xmlrpc 1.0"));
    EXPECT_EQ(entry["authorization"], XmlRpcValue("<none>"));  // URL credentials are not used
    EXPECT_EQ(entry["accept"], XmlRpcValue("<none>"));
    EXPECT_EQ(Body(entry), request);
}

TEST_F(HttpTransportTest, ConnectionKeptForOneUrlAndDroppedOnFailureOrAnotherUrl) {
    XmlRpcClient client(Url("/"));
    XmlRpcValue result;
    ASSERT_TRUE(client.Execute("tov.hello", XmlRpcValue(), result));
    ASSERT_TRUE(client.Execute("tov.hello", XmlRpcValue(), result));
    const CallResult fault = client.Execute("fault", XmlRpcValue(), result);
    ASSERT_TRUE(fault);  // a fault is no failure
    EXPECT_TRUE(fault.fault);
    ASSERT_TRUE(client.Execute("tov.hello", XmlRpcValue(), result));
    XmlRpcValue log = Log();
    ASSERT_EQ(log.Size(), 4u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(log[i]["port"], log[0]["port"]) << i;
    }

    // A failed post drops the connection: the next post to the same URL comes from a new one.
    ClearLog();
    ASSERT_TRUE(client.Execute("tov.hello", XmlRpcValue(), result));
    EXPECT_FALSE(client.Execute("status.500", XmlRpcValue(), result));  // answered with 500
    ASSERT_TRUE(client.Execute("tov.hello", XmlRpcValue(), result));
    ASSERT_TRUE(client.Execute("tov.hello", XmlRpcValue(), result));
    log = Log();
    ASSERT_EQ(log.Size(), 4u);
    EXPECT_EQ(log[1]["port"], log[0]["port"]);
    EXPECT_NE(log[2]["port"], log[1]["port"]);
    EXPECT_EQ(log[3]["port"], log[2]["port"]);

    // Another URL gets another connection.
    ClearLog();
    HttpTransport transport;
    std::string response;
    const std::string request = XmlRpcClient::BuildRequest("tov.hello", XmlRpcValue());
    ASSERT_TRUE(transport.Post(Url("/a"), request, response));
    ASSERT_TRUE(transport.Post(Url("/a"), request, response));
    ASSERT_TRUE(transport.Post(Url("/b"), request, response));
    log = Log();
    ASSERT_EQ(log.Size(), 3u);
    EXPECT_EQ(log[1]["port"], log[0]["port"]);
    EXPECT_NE(log[2]["port"], log[1]["port"]);
}

TEST_F(HttpTransportTest, StatusesBelow400DeliverTheBody) {
    for (const char* path : {"/status/200", "/status/203", "/status/299", "/status/302"}) {
        HttpTransport transport;
        std::string response = "kept:";
        ASSERT_TRUE(transport.Post(Url(path), "<x/>", response)) << path;
        EXPECT_TRUE(response.starts_with("kept:<?xml")) << path << response;
        EXPECT_NE(response.find("status body"), std::string::npos) << path;
    }
}

TEST_F(HttpTransportTest, Status400AndAboveFailWithTheStatusWithoutTheBody) {
    for (int status : {400, 403, 404, 500, 503}) {
        HttpTransport transport;
        std::string response;
        const CallResult post =
            transport.Post(Url("/status/" + std::to_string(status)), "<x/>", response);
        EXPECT_EQ(post.failure, CallFailure::HttpStatus) << status;
        EXPECT_EQ(post.httpStatus, status);
        EXPECT_EQ(response, "") << status;
        EXPECT_EQ(post.detail,
                  "The connection with the server was terminated abnormally. The server "
                  "answered with HTTP status " +
                      std::to_string(status) + ".");
    }
}

TEST_F(HttpTransportTest, LoginRoundsEndAfterSixSends) {
    for (int status : {401, 407}) {
        ClearLog();
        HttpTransport transport;
        std::string response;
        const std::string path = "/status/" + std::to_string(status);
        const CallResult post = transport.Post(Url(path), "<x/>", response);
        EXPECT_EQ(post.failure, CallFailure::LoginFailure) << status;
        EXPECT_EQ(post.detail, "Logging on to the server failed.");
        EXPECT_EQ(response, "");
        XmlRpcValue log = Log();
        std::size_t sends = 0;
        for (const XmlRpcValue& entry : log.AsArray()) {
            if (entry.AsStruct().at("path") == XmlRpcValue(path)) {
                ++sends;
                EXPECT_EQ(Body(entry), "<x/>");  // every round sends the whole body again
            }
        }
        EXPECT_EQ(sends, 6u) << status;
    }
}

TEST_F(HttpTransportTest, OneLoginRoundThenSuccess) {
    HttpTransport transport;
    std::string response;
    const CallResult post = transport.Post(Url("/auth-once"), "<x/>", response);
    ASSERT_TRUE(post) << post.detail;
    EXPECT_NE(response.find("status body"), std::string::npos);
    EXPECT_EQ(response.find("login first"), std::string::npos);  // the 401 body is not kept
    EXPECT_EQ(Log().Size(), 2u);
}

TEST_F(HttpTransportTest, ServerClosingTheConnectionFailsWithLibcurlsText) {
    HttpTransport transport;
    std::string response;
    const CallResult post = transport.Post(Url("/close"), "<x/>", response);
    EXPECT_EQ(post.failure, CallFailure::ConnectionLost);
    EXPECT_EQ(post.detail, "Empty reply from server");
}

TEST(HttpTransport, NothingListeningFailsWithLibcurlsText) {
    // A port that was free a moment ago.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);
    HttpTransport transport;
    std::string response;
    const CallResult post = transport.Post(
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", "<x/>", response);
    EXPECT_EQ(post.failure, CallFailure::ConnectionRefused);
    EXPECT_NE(post.detail.find("127.0.0.1"), std::string::npos) << post.detail;
}

TEST(HttpTransport, AMissingNetworkModuleFailsThePostNamingWhereItWasLookedFor) {
    HttpTransport transport({}, "zentrova-no-such-http.so");
    std::string response;
    for (int round = 0; round < 2; ++round) {  // and stays failed, without a crash
        const CallResult post = transport.Post("http://127.0.0.1:9/", "<x/>", response);
        EXPECT_EQ(post.failure, CallFailure::LibraryMissing);
        EXPECT_TRUE(post.detail.ends_with("/zentrova-no-such-http.so")) << post.detail;
    }
    EXPECT_EQ(response, "");
}

TEST(HttpTransport, AModuleWithoutTheEntryPointIsNotUsed) {
    // Another of our modules opens, but has no HTTP entry point.
    HttpTransport transport({}, "zentrova-keyring.so");
    std::string response;
    const CallResult post = transport.Post("http://127.0.0.1:9/", "<x/>", response);
    EXPECT_EQ(post.failure, CallFailure::LibraryMissing);
    EXPECT_TRUE(post.detail.ends_with("/zentrova-keyring.so")) << post.detail;
}

TEST(HttpTransport, UnsplittableUrlFailsWithoutSending) {
    HttpTransport transport;
    std::string response;
    const CallResult post = transport.Post("gopher://127.0.0.1/", "<x/>", response);
    EXPECT_EQ(post.failure, CallFailure::InvalidUrl);
    EXPECT_EQ(post.detail, "The URL is invalid.");
}

// ---- HTTPS ------------------------------------------------------------------------------

class HttpsTransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tls_ = std::make_unique<test::TlsPeers>("xmlrpc-tls");
        const test::TestCertificates& made = tls_->certificates;
        good_ = tls_->Serving(made.serverCert, made.serverKey);
        wrongName_ = tls_->Serving(made.wrongNameCert, made.wrongNameKey);
    }
    static void TearDownTestSuite() {
        good_.reset();
        wrongName_.reset();
        tls_.reset();
    }
    void SetUp() override {
        ASSERT_NE(good_, nullptr) << tls_->certificates.log;
        ASSERT_TRUE(good_->Started() && wrongName_->Started());
    }

    static CallResult Call(const std::string& url, const std::filesystem::path& caFile,
                           XmlRpcValue& result) {
        return XmlRpcClient(url, {.caFile = caFile}).Execute("tov.hello", XmlRpcValue(), result);
    }

    static std::unique_ptr<test::TlsPeers> tls_;
    static std::unique_ptr<test::PythonPeer> good_;
    static std::unique_ptr<test::PythonPeer> wrongName_;
};

std::unique_ptr<test::TlsPeers> HttpsTransportTest::tls_;
std::unique_ptr<test::PythonPeer> HttpsTransportTest::good_;
std::unique_ptr<test::PythonPeer> HttpsTransportTest::wrongName_;

TEST_F(HttpsTransportTest, AcceptedWithItsCaFileByAddressAndByName) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        XmlRpcValue result;
        ASSERT_TRUE(Call(good_->Url(host, "/", true), tls_->certificates.caFile, result))
            << host << ": "
            << (result.HasMember("faultString") ? result["faultString"].AsString() : "");
        EXPECT_EQ(result, XmlRpcValue("OK"));
    }
}

TEST_F(HttpsTransportTest, RefusedWithoutItsCaFile) {
    XmlRpcValue result;
    EXPECT_EQ(Call(good_->Url("127.0.0.1", "/", true), "", result).failure,
              CallFailure::CertificateUntrusted);
    ASSERT_TRUE(result.HasMember("faultString"));
    EXPECT_NE(result["faultString"].AsString().find("certificate"), std::string::npos)
        << result["faultString"].AsString();
}

TEST_F(HttpsTransportTest, RefusedForAnotherHostName) {
    XmlRpcValue result;
    EXPECT_EQ(
        Call(wrongName_->Url("127.0.0.1", "/", true), tls_->certificates.caFile, result).failure,
        CallFailure::CertificateWrongHost);
    ASSERT_TRUE(result.HasMember("faultString"));
    EXPECT_NE(result["faultString"].AsString().find("127.0.0.1"), std::string::npos)
        << result["faultString"].AsString();
}

TEST_F(HttpsTransportTest, RefusedWithAnUnreadableCaFile) {
    XmlRpcValue result;
    EXPECT_EQ(
        Call(good_->Url("127.0.0.1", "/", true), tls_->dir.Path() / "missing.pem", result).failure,
        CallFailure::CaFileUnusable);
    EXPECT_TRUE(result.HasMember("faultString"));
}

TEST_F(HttpsTransportTest, PlainHttpToATlsServerFails) {
    XmlRpcValue result;
    EXPECT_FALSE(Call(good_->Url("127.0.0.1", "/", false), tls_->certificates.caFile, result));
    EXPECT_TRUE(result.HasMember("faultString"));
}

}  // namespace
}  // namespace zentrova

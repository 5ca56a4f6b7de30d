// XmlRpcClient: request documents, response parsing, Execute's outcomes, and whole calls to
// Python's xmlrpc.server over HTTP and HTTPS.
#include "xmlrpc/xmlrpc_client.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#include "support/temp_dir.h"
#include "xmlrpc_test_peer.h"
#include "xmlrpc_test_values.h"

namespace zentrova {
namespace {

using namespace test;  // Array, Bytes, Struct, Time

const std::string kHead = "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>";

// ---- request documents ------------------------------------------------------------------

TEST(XmlRpcRequest, BodiesExactToTheByte) {
    struct Case {
        const char* method;
        XmlRpcValue params;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"tov.hello", XmlRpcValue(),
         "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>tov.hello</methodName>\r\n"
         "</methodCall>\r\n"},
        {"m", Array({XmlRpcValue(1), XmlRpcValue("two"), XmlRpcValue(true)}),
         kHead + "m</methodName>\r\n<params><param><value><i4>1</i4></value></param>"
                 "<param><value>two</value></param><param><value><boolean>1</boolean></value>"
                 "</param></params></methodCall>\r\n"},
        {"m", Struct({{"b", 2}, {"a", 1}}),
         kHead + "m</methodName>\r\n<params><param><value><struct><member><name>a</name><value>"
                 "<i4>1</i4></value></member><member><name>b</name><value><i4>2</i4></value>"
                 "</member></struct></value></param></params></methodCall>\r\n"},
        {"m", XmlRpcValue(5),
         kHead + "m</methodName>\r\n<params><param><value><i4>5</i4></value></param></params>"
                 "</methodCall>\r\n"},
        {"m", Array({}), kHead + "m</methodName>\r\n<params></params></methodCall>\r\n"},
        {"m", Array({Array({XmlRpcValue(1)})}),
         kHead + "m</methodName>\r\n<params><param><value><array><data><value><i4>1</i4></value>"
                 "</data></array></value></param></params></methodCall>\r\n"},
        {"a&b", XmlRpcValue(), kHead + "a&b</methodName>\r\n</methodCall>\r\n"},  // as given
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XmlRpcClient::BuildRequest(c.method, c.params), c.body) << c.method;
    }
}

TEST(XmlRpcRequest, DownloadTokenBody) {
    XmlRpcValue params;
    params[0]["loginName"] = "alice";
    params[1]["password"] = "p<w&d";
    params[2]["manufacturerCode"] = "VS";
    params[2]["productCode"] = "ZT";
    EXPECT_EQ(XmlRpcClient::BuildRequest("tov.downloadTokenV5", params),
              "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>tov.downloadTokenV5</methodName>"
              "\r\n<params><param><value><struct><member><name>loginName</name><value>alice"
              "</value></member></struct></value></param><param><value><struct><member><name>"
              "password</name><value>p&lt;w&amp;d</value></member></struct></value></param>"
              "<param><value><struct><member><name>manufacturerCode</name><value>VS</value>"
              "</member><member><name>productCode</name><value>ZT</value></member></struct>"
              "</value></param></params></methodCall>\r\n");
}

// ---- response documents -----------------------------------------------------------------

const std::string kNoMethodResponse =
    "Error in XmlRpcClient::ParseResponse: Invalid response - no methodResponse. Response:\n";
const std::string kNoParamOrFault =
    "Error in XmlRpcClient::ParseResponse: Invalid response - no param or fault tag. Response:\n";
const std::string kInvalidValue =
    "Error in XmlRpcClient::ParseResponse: Invalid response value. Response:\n";

TEST(XmlRpcResponse, Table) {
    struct Case {
        std::string response;
        bool ok;
        bool fault;
        XmlRpcValue result;      // when ok
        std::string diagnostic;  // the message's first part, "" for none
    };
    const XmlRpcValue faultValue = Struct({{"faultCode", 4}, {"faultString", "no"}});
    const std::vector<Case> cases = {
        {"<?xml version=\"1.0\"?>\r\n<methodResponse><params><param><value><i4>7</i4></value>"
         "</param></params></methodResponse>",
         true, false, XmlRpcValue(7), ""},
        {"<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><string>OK</string>"
         "</value>\n</param>\n</params>\n</methodResponse>\n",
         true, false, XmlRpcValue("OK"), ""},
        {"<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>4</int>"
         "</value></member><member><name>faultString</name><value>no</value></member></struct>"
         "</value></fault></methodResponse>",
         true, true, faultValue, ""},
        {"junk before <methodResponse><params><param><value>x</value>", true, false,
         XmlRpcValue("x"), ""},  // closing tags are not checked
        {"<methodResponse><params><param><value><i4>1</i4></value></param><param><value><i4>2"
         "</i4></value></param></params></methodResponse>",
         true, false, XmlRpcValue(1), ""},  // only the first parameter
        {"<methodResponse><params><fault><value>x</value></fault></params></methodResponse>", true,
         true, XmlRpcValue("x"), ""},
        {"<html><body>Hello</body></html>", false, false, {}, kNoMethodResponse},
        {"", false, false, {}, kNoMethodResponse},
        {"<methodResponse><params></params></methodResponse>", false, false, {}, kNoParamOrFault},
        {"<methodResponse>x<params><param>", false, false, {}, kNoParamOrFault},
        {"<methodResponse><params><param><value><boolean>7</boolean></value></param></params>"
         "</methodResponse>",
         false,
         false,
         {},
         kInvalidValue},
        {"<methodResponse><params><param></param></params></methodResponse>",
         false,
         false,
         {},
         kInvalidValue},
    };
    for (const Case& c : cases) {
        XmlRpcValue result;
        const CallResult parsed = XmlRpcClient::ParseResponse(c.response, result);
        EXPECT_EQ(parsed.Ok(), c.ok) << c.response;
        EXPECT_EQ(parsed.fault, c.fault) << c.response;
        if (c.ok) {
            EXPECT_TRUE(result == c.result) << c.response << " read as " << result.ToXml();
            EXPECT_EQ(parsed.detail, "") << c.response;
        } else {
            EXPECT_EQ(parsed.failure, CallFailure::NotXmlRpc) << c.response;
            EXPECT_EQ(parsed.detail, c.diagnostic + c.response);
        }
    }
}

TEST(XmlRpcResponse, DiagnosticsKeepAtMost1023Bytes) {
    const std::string page = "<html>" + std::string(5000, 'x') + "</html>";
    XmlRpcValue result;
    const CallResult parsed = XmlRpcClient::ParseResponse(page, result);
    EXPECT_EQ(parsed.detail.size(), 1023u);
    EXPECT_EQ(parsed.detail, (kNoMethodResponse + page).substr(0, 1023));
}

// ---- Execute with a scripted transport --------------------------------------------------

class ScriptedTransport : public XmlRpcTransport {
public:
    std::function<CallResult(const std::string&, std::string_view, std::string&)> post;
    int posts = 0;

    CallResult Post(const std::string& url, std::string_view body, std::string& response) override {
        ++posts;
        return post(url, body, response);
    }
};

struct ScriptedClient {
    ScriptedTransport* transport;
    std::unique_ptr<XmlRpcClient> client;

    explicit ScriptedClient(std::string url = "http://server.test/rpc") {
        auto owned = std::make_unique<ScriptedTransport>();
        transport = owned.get();
        client = std::make_unique<XmlRpcClient>(std::move(url), std::move(owned));
    }

    void Answer(std::string response) {
        transport->post = [response](const std::string&, std::string_view, std::string& out) {
            out += response;
            return CallResult{};
        };
    }
};

const char* kOkResponse =
    "<methodResponse><params><param><value>OK</value></param></params></methodResponse>";

TEST(XmlRpcExecute, PostsTheRequestToTheUrlAndReadsTheAnswer) {
    ScriptedClient scripted;
    std::string seenUrl;
    std::string seenBody;
    scripted.transport->post = [&](const std::string& url, std::string_view body,
                                   std::string& out) {
        seenUrl = url;
        seenBody = body;
        out = kOkResponse;
        return CallResult{};
    };
    XmlRpcValue result(5);
    const CallResult call = scripted.client->Execute("tov.hello", XmlRpcValue(), result);
    ASSERT_TRUE(call);
    EXPECT_EQ(result, XmlRpcValue("OK"));
    EXPECT_FALSE(call.fault);
    EXPECT_EQ(call.detail, "");
    EXPECT_EQ(seenUrl, "http://server.test/rpc");
    EXPECT_EQ(seenBody, XmlRpcClient::BuildRequest("tov.hello", XmlRpcValue()));
}

TEST(XmlRpcExecute, EmptyUrlPostsNothingAndLeavesTheResult) {
    ScriptedClient scripted("");
    scripted.Answer(kOkResponse);
    XmlRpcValue result(5);
    EXPECT_EQ(scripted.client->Execute("tov.hello", XmlRpcValue(), result).failure,
              CallFailure::NotStarted);
    EXPECT_EQ(scripted.transport->posts, 0);
    EXPECT_EQ(result, XmlRpcValue(5));
}

TEST(XmlRpcExecute, ACallDuringACallIsRefused) {
    ScriptedClient scripted;
    CallResult innerAnswer;
    XmlRpcValue innerResult(9);
    scripted.transport->post = [&](const std::string&, std::string_view, std::string& out) {
        innerAnswer = scripted.client->Execute("inner", XmlRpcValue(), innerResult);
        out = kOkResponse;
        return CallResult{};
    };
    XmlRpcValue result;
    EXPECT_TRUE(scripted.client->Execute("outer", XmlRpcValue(), result));
    EXPECT_EQ(innerAnswer.failure, CallFailure::NotStarted);
    EXPECT_EQ(innerResult, XmlRpcValue(9));
    EXPECT_EQ(scripted.transport->posts, 1);
    // The flag is cleared again afterwards.
    EXPECT_TRUE(scripted.client->Execute("again", XmlRpcValue(), result));
}

TEST(XmlRpcExecute, TransportFailureKeepsItsReasonAndGivesFaultString) {
    ScriptedClient scripted;
    scripted.transport->post = [](const std::string&, std::string_view, std::string&) {
        return CallResult{
            .failure = CallFailure::TooSlow, .httpStatus = 200, .detail = "the transport's text"};
    };
    XmlRpcValue result(5);
    const CallResult call = scripted.client->Execute("m", XmlRpcValue(), result);
    EXPECT_EQ(call.failure, CallFailure::TooSlow);
    EXPECT_EQ(call.httpStatus, 200);
    EXPECT_EQ(call.detail, "the transport's text");
    ASSERT_EQ(result.GetType(), XmlRpcValue::Type::kStruct);
    EXPECT_EQ(result.Size(), 1u);
    EXPECT_EQ(result["faultString"], XmlRpcValue("the transport's text"));
    // The client stays usable.
    scripted.Answer(kOkResponse);
    EXPECT_TRUE(scripted.client->Execute("m", XmlRpcValue(), result));
}

TEST(XmlRpcExecute, UnreadableAnswerFailsWithoutFaultString) {
    ScriptedClient scripted;
    scripted.Answer("<html><body>Service moved</body></html>");
    XmlRpcValue result(5);
    const CallResult call = scripted.client->Execute("m", XmlRpcValue(), result);
    EXPECT_EQ(call.failure, CallFailure::NotXmlRpc);
    EXPECT_FALSE(result.Valid());  // cleared, nothing read into it
    EXPECT_FALSE(result.HasMember("faultString"));
    EXPECT_TRUE(call.detail.starts_with(kNoMethodResponse)) << call.detail;
}

TEST(XmlRpcExecute, FaultFlagFollowsTheLastResponse) {
    ScriptedClient scripted;
    scripted.Answer(
        "<methodResponse><fault><value><struct></struct></value></fault>"
        "</methodResponse>");
    XmlRpcValue result;
    const CallResult fault = scripted.client->Execute("m", XmlRpcValue(), result);
    EXPECT_TRUE(fault);
    EXPECT_TRUE(fault.fault);
    EXPECT_EQ(result.GetType(), XmlRpcValue::Type::kStruct);
    scripted.Answer(kOkResponse);
    const CallResult plain = scripted.client->Execute("m", XmlRpcValue(), result);
    EXPECT_TRUE(plain);
    EXPECT_FALSE(plain.fault);
}

// ---- against Python's xmlrpc.server -----------------------------------------------------

class XmlRpcInteropTest : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        plain_ = std::make_unique<test::PythonPeer>();
        tls_ = std::make_unique<test::TlsPeers>("xmlrpc-client-tls");
        secure_ = tls_->Serving(tls_->certificates.serverCert, tls_->certificates.serverKey);
    }
    static void TearDownTestSuite() {
        plain_.reset();
        secure_.reset();
        tls_.reset();
    }
    void SetUp() override {
        const test::PythonPeer* peer = GetParam() ? secure_.get() : plain_.get();
        ASSERT_TRUE(peer != nullptr && peer->Started()) << tls_->certificates.log;
    }

    static std::unique_ptr<XmlRpcClient> Client(const std::string& path = "/RPC2") {
        if (GetParam()) {
            return std::make_unique<XmlRpcClient>(secure_->Url("localhost", path, true),
                                                  XmlRpcClientOptions{tls_->certificates.caFile});
        }
        return std::make_unique<XmlRpcClient>(plain_->Url("127.0.0.1", path));
    }

    // Calls method and expects a successful answer that is not a fault.
    static XmlRpcValue Call(XmlRpcClient& client, const char* method,
                            const XmlRpcValue& params = XmlRpcValue()) {
        XmlRpcValue result;
        const CallResult call = client.Execute(method, params, result);
        EXPECT_TRUE(call) << method << ": " << call.detail;
        EXPECT_FALSE(call.fault) << method;
        return result;
    }

    static std::unique_ptr<test::PythonPeer> plain_;
    static std::unique_ptr<test::PythonPeer> secure_;
    static std::unique_ptr<test::TlsPeers> tls_;
};

std::unique_ptr<test::PythonPeer> XmlRpcInteropTest::plain_;
std::unique_ptr<test::PythonPeer> XmlRpcInteropTest::secure_;
std::unique_ptr<test::TlsPeers> XmlRpcInteropTest::tls_;

TEST_P(XmlRpcInteropTest, ReadsEveryTypeThePeerSends) {
    auto client = Client();
    EXPECT_EQ(Call(*client, "tov.hello"), XmlRpcValue("OK"));
    EXPECT_EQ(Call(*client, "ints"), Array({0, 1, -1, 42, INT_MAX, INT_MIN}));
    EXPECT_EQ(Call(*client, "doubles"), Array({0.0, 2.5, -0.125, 1e100, 1.0 / 3.0, -1e-300}));
    EXPECT_EQ(Call(*client, "booleans"), Array({true, false}));
    EXPECT_EQ(Call(*client, "strings"), Array({"plain", "a<b&c>d", "quote \" and apostrophe '",
                                               "Gr\xc3\xbc\xc3\x9f"
                                               "e \xe2\x82\xac \xe4\xb8\xad\xe6\x96\x87",
                                               "", "  spaced  "}));
    EXPECT_EQ(Call(*client, "datetime"), XmlRpcValue(Time(2009, 3, 5, 14, 3, 9)));
    EXPECT_EQ(Call(*client, "nested"),
              Struct({{"list", Array({1, Array({2, Array({3, Struct({{"deep", "yes"}})})})})},
                      {"empty", Array({})},
                      {"map", Struct({})}}));
    for (int n = 0; n <= 200; ++n) {
        EXPECT_EQ(Call(*client, "binary", XmlRpcValue(n)), XmlRpcValue(Bytes(n))) << n;
    }
}

TEST_P(XmlRpcInteropTest, PeerEchoesEveryTypeWeSend) {
    auto client = Client();
    const std::tm time = Time(1999, 12, 31, 23, 59, 58);
    const std::vector<XmlRpcValue> values = {
        XmlRpcValue(true),
        XmlRpcValue(false),
        XmlRpcValue(INT_MIN),
        XmlRpcValue(-0.5),
        XmlRpcValue(1234567.125),
        XmlRpcValue("<>&'\" Gr\xc3\xbc\xc3\x9f"
                    "e"),
        XmlRpcValue(""),
        XmlRpcValue(time),
        XmlRpcValue(Bytes(0)),
        XmlRpcValue(Bytes(54)),
        XmlRpcValue(Bytes(55)),
        Array({}),
        Struct({{"loginName", "alice"}, {"nested", Array({1, Struct({{"x", 2.5}})})}}),
    };
    for (const XmlRpcValue& value : values) {
        XmlRpcValue params;
        params[0] = value;  // one parameter, even for an array
        EXPECT_EQ(Call(*client, "echo", params), value) << value.ToXml();
    }
    // An array as parameters gives one parameter per element, in order.
    EXPECT_EQ(Call(*client, "echo_all", Array(values)), Array(values));
}

TEST_P(XmlRpcInteropTest, FaultIsASuccessfulCallWithTheFaultFlag) {
    auto client = Client();
    XmlRpcValue result;
    const CallResult fault = client->Execute("fault", XmlRpcValue(), result);
    ASSERT_TRUE(fault);
    EXPECT_TRUE(fault.fault);
    EXPECT_EQ(result, Struct({{"faultCode", 4}, {"faultString", "Too many <parameters> & more"}}));
    const CallResult unknown = client->Execute("no.such.method", XmlRpcValue(), result);
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown.fault);
    EXPECT_TRUE(result.HasMember("faultString"));
}

TEST_P(XmlRpcInteropTest, HttpFailuresAndOddAnswers) {
    XmlRpcValue result;
    auto html = Client("/html");
    EXPECT_EQ(html->Execute("tov.hello", XmlRpcValue(), result).failure, CallFailure::NotXmlRpc);
    EXPECT_FALSE(result.HasMember("faultString"));

    auto error = Client("/status/500");
    const CallResult failed = error->Execute("tov.hello", XmlRpcValue(), result);
    EXPECT_EQ(failed.failure, CallFailure::HttpStatus);
    EXPECT_EQ(failed.httpStatus, 500);
    EXPECT_EQ(result["faultString"],
              XmlRpcValue("The connection with the server was terminated abnormally. The server "
                          "answered with HTTP status 500."));

    for (const char* path : {"/status/401", "/status/407"}) {
        auto login = Client(path);
        EXPECT_FALSE(login->Execute("tov.hello", XmlRpcValue(), result)) << path;
        EXPECT_EQ(result["faultString"], XmlRpcValue("Logging on to the server failed.")) << path;
    }

    auto closing = Client("/close");
    EXPECT_EQ(closing->Execute("tov.hello", XmlRpcValue(), result).failure,
              CallFailure::ConnectionLost);
    ASSERT_TRUE(result.HasMember("faultString"));
    EXPECT_FALSE(result["faultString"].AsString().empty());

    // The same client recovers on its next call.
    auto client = Client();
    EXPECT_FALSE(client->Execute("status.503", XmlRpcValue(), result));
    EXPECT_EQ(Call(*client, "tov.hello"), XmlRpcValue("OK"));
}

INSTANTIATE_TEST_SUITE_P(Transports, XmlRpcInteropTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Https" : "Http";
                         });

}  // namespace
}  // namespace zentrova

// Every call to a hostile server ends within its bounds and says why: trickling, silent,
// oversized, reset, redirecting and HTML-serving peers on 127.0.0.1 (tests/peers), small limits so
// that the bounds show within seconds. Times are bounds, asserted generously.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "peers/hostile_server.h"
#include "xmlrpc/xmlrpc_client.h"

namespace zentrova {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

NetworkLimits SmallLimits() {
    NetworkLimits limits;
    limits.connectTimeout = seconds(2);
    limits.callTimeout = seconds(4);
    limits.lowSpeedBytesPerSecond = 100;
    limits.lowSpeedTime = seconds(2);
    return limits;
}

class HostileServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new test::HostileServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->Started()); }

    static test::HostileServer* server_;
};

test::HostileServer* HostileServerTest::server_ = nullptr;

TEST_F(HostileServerTest, EachCallEndsWithinItsBoundWithItsReason) {
    struct Case {
        const char* behaviour;
        CallFailure failure;
        long httpStatus;
        seconds bound;
    };
    const Case cases[] = {
        // 2 bytes a second stay below 100 bytes a second for the 2 s of the low-speed limit.
        {"trickle", CallFailure::TooSlow, 200, seconds(5)},
        {"silent", CallFailure::TooSlow, 0, seconds(5)},
        // The announced length is over the cap: nothing of the body is read.
        {"oversized", CallFailure::TooLarge, 200, seconds(3)},
        // No length announced: reading stops at the cap.
        {"oversized-stream", CallFailure::TooLarge, 200, seconds(3)},
        {"headers", CallFailure::TooLarge, 200, seconds(3)},
        {"reset", CallFailure::ConnectionLost, 200, seconds(3)},
        {"redirect", CallFailure::NotXmlRpc, 302, seconds(3)},
        {"html", CallFailure::NotXmlRpc, 200, seconds(3)},
        {"hello", CallFailure::None, 200, seconds(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        XmlRpcClient client(server_->Url(c.behaviour), {.limits = SmallLimits()});
        XmlRpcValue value;
        const auto start = Clock::now();
        const CallResult call = client.Execute("tov.hello", XmlRpcValue(), value);
        const auto took = Clock::now() - start;
        EXPECT_EQ(call.failure, c.failure) << call.detail;
        EXPECT_EQ(call.httpStatus, c.httpStatus) << call.detail;
        EXPECT_LT(took, c.bound);
        if (c.failure != CallFailure::None && c.failure != CallFailure::NotXmlRpc) {
            EXPECT_EQ(value["faultString"], XmlRpcValue(call.detail));
        }
    }
}

TEST_F(HostileServerTest, TheOverallLimitEndsACallThatKeepsTheLowSpeedLimit) {
    NetworkLimits limits = SmallLimits();
    limits.lowSpeedBytesPerSecond = 1;  // the trickle keeps this one
    limits.callTimeout = seconds(3);
    HttpTransport transport({.limits = limits});
    std::string response;
    const auto start = Clock::now();
    const CallResult post = transport.Post(server_->Url("trickle"), "<x/>", response);
    const auto took = Clock::now() - start;
    EXPECT_EQ(post.failure, CallFailure::TooSlow) << post.detail;
    EXPECT_GE(took, seconds(2));
    EXPECT_LT(took, seconds(6));
}

TEST_F(HostileServerTest, AnAnswerOverTheCapIsNotKept) {
    NetworkLimits limits = SmallLimits();
    limits.maxAnswerBytes = 64 * 1024;
    HttpTransport transport({.limits = limits});
    std::string response;
    const CallResult post = transport.Post(server_->Url("oversized-stream"), "<x/>", response);
    EXPECT_EQ(post.failure, CallFailure::TooLarge);
    EXPECT_EQ(response, "");
    // The same transport serves the next call.
    EXPECT_TRUE(transport.Post(server_->Url("hello"), "<x/>", response));
    EXPECT_NE(response.find("OK"), std::string::npos);
}

TEST_F(HostileServerTest, CancelEndsACallToASilentServerWithinASecond) {
    NetworkLimits limits;  // the defaults: the call would wait 30 s for the low-speed limit
    std::atomic<bool> cancel{false};
    XmlRpcClient client(server_->Url("silent"), {.limits = limits, .cancel = &cancel});
    XmlRpcValue value;
    CallResult call;
    Clock::time_point cancelledAt;
    Clock::time_point ended;
    std::thread caller([&] {
        call = client.Execute("tov.hello", XmlRpcValue(), value);
        ended = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancelledAt = Clock::now();
    cancel = true;
    caller.join();
    EXPECT_EQ(call.failure, CallFailure::Cancelled) << call.detail;
    // "Within a second" is the aim; the bound leaves room for a loaded machine.
    EXPECT_LT(ended - cancelledAt, seconds(3));
}

TEST(HostileServer, NothingListeningIsARefusedConnection) {
    // Port 9 (discard) is closed on a test machine's loopback.
    HttpTransport transport({.limits = SmallLimits()});
    std::string response;
    EXPECT_EQ(transport.Post("http://127.0.0.1:9/", "<x/>", response).failure,
              CallFailure::ConnectionRefused);
    EXPECT_EQ(transport.Post("http://no-such-host.invalid/", "<x/>", response).failure,
              CallFailure::HostNotFound);
}

}  // namespace
}  // namespace zentrova

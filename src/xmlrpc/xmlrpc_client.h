#pragma once
// XmlRpcClient: one XML-RPC call at a time to one server URL, over HTTP or HTTPS.
//
//   XmlRpcClient client("https://provisioning.example/xmlrpc", {.caFile = settings.CaFile()});
//   XmlRpcValue value;
//   const CallResult call = client.Execute("tov.hello", XmlRpcValue(), value);
//   if (!call) {
//       // failed: call.failure says why, call.detail in English
//   } else if (call.fault) {
//       // the server answered with a <fault>; value is its value
//   }
//
// Calls are synchronous and block until the server answers, the transport gives up within its
// limits, or the cancel flag of the options is raised. Make one client per flow and drop it at
// the flow's end; the connection is kept between its calls.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "xmlrpc/http_transport.h"
#include "xmlrpc/xmlrpc_value.h"

namespace zentrova {

struct XmlRpcClientOptions {
    // PEM file of a private certificate authority to trust for HTTPS (a setting); empty for
    // the system's authorities only. Certificates are always verified.
    std::filesystem::path caFile = {};
    NetworkLimits limits = {};
    // Raised by another thread to end a running call (CallFailure::Cancelled); null for none.
    const std::atomic<bool>* cancel = nullptr;
};

class XmlRpcClient {
public:
    XmlRpcClient(std::string url, XmlRpcClientOptions options = {});
    // With a transport of the caller's choosing (tests).
    XmlRpcClient(std::string url, std::unique_ptr<XmlRpcTransport> transport);

    // Calls method with params: an array gives one parameter per element, any other valid
    // value one parameter, an invalid value none. Succeeds when a response document was received
    // and read into value (the returned value, or the fault's value with fault set). Fails with
    // NotStarted when the URL is empty or a call is already running (value untouched); with the
    // transport's reason when the post failed (value is a struct whose "faultString" holds the
    // detail); with NotXmlRpc when the answer was no readable response (value holds what could be
    // read, the detail the diagnostic and the start of the answer). Never throws.
    CallResult Execute(std::string_view method, const XmlRpcValue& params, XmlRpcValue& value);

    // Reads a response document into value: succeeds when it held a value in <params><param> or
    // in <fault> (then fault is set); otherwise NotXmlRpc with the diagnostic, at most 1023 bytes.
    static CallResult ParseResponse(std::string_view response, XmlRpcValue& value);

    const std::string& Url() const { return url_; }

    // The request document of a call, exact to the byte.
    static std::string BuildRequest(std::string_view method, const XmlRpcValue& params);

private:
    std::string url_;
    std::unique_ptr<XmlRpcTransport> transport_;
    bool executing_ = false;
};

}  // namespace zentrova

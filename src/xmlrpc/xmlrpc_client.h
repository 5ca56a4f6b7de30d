#pragma once
// XmlRpcClient: one XML-RPC call at a time to one server URL, over HTTP or HTTPS.
//
//   XmlRpcClient client("https://provisioning.example/xmlrpc", {.caFile = settings.CaFile()});
//   XmlRpcValue result;
//   if (!client.Execute("tov.hello", XmlRpcValue(), result)) {
//       // failed: result["faultString"] holds the reason when the transport failed
//   } else if (client.IsFault()) {
//       // the server answered with a <fault>; result is its value
//   }
//
// Calls are synchronous and block until the server answers or the transport gives up. Make one
// client per flow and drop it at the flow's end; the connection is kept between its calls.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "xmlrpc/http_transport.h"
#include "xmlrpc/xmlrpc_value.h"

namespace zentrova {

struct XmlRpcClientOptions {
    // PEM file of a private certificate authority to trust for HTTPS (a setting); empty for
    // the system's authorities only. Certificates are always verified.
    std::filesystem::path caFile;
};

class XmlRpcClient {
public:
    // Receives the client's diagnostics (at most 1023 bytes each). The default discards them.
    using ErrorHandler = std::function<void(const std::string& message)>;

    XmlRpcClient(std::string url, XmlRpcClientOptions options = {});
    // With a transport of the caller's choosing (tests).
    XmlRpcClient(std::string url, std::unique_ptr<XmlRpcTransport> transport);

    // Calls method with params: an array gives one parameter per element, any other valid
    // value one parameter, an invalid value none. True when a response document was received
    // and read into result (the returned value, or the fault's value with IsFault() set).
    // False when the URL is empty or a call is already running (result untouched), when the
    // transport failed (result is a struct whose "faultString" tells why), or when the answer
    // was not a readable response (result holds what could be read).
    bool Execute(std::string_view method, const XmlRpcValue& params, XmlRpcValue& result);

    // Whether the last response was a <fault>.
    bool IsFault() const { return isFault_; }

    // Reads a response document into result; true when it held a value in <params><param> or
    // in <fault> (then IsFault() is set). Diagnostics go to the error handler.
    bool parseResponse(std::string_view response, XmlRpcValue& result);

    void SetErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }

    const std::string& Url() const { return url_; }

    // The request document of a call, exact to the byte.
    static std::string BuildRequest(std::string_view method, const XmlRpcValue& params);

private:
    void Report(std::string_view message, std::string_view detail = {});

    std::string url_;
    std::unique_ptr<XmlRpcTransport> transport_;
    ErrorHandler errorHandler_;
    bool executing_ = false;
    bool isFault_ = false;
};

}  // namespace zentrova

#include "xmlrpc/xmlrpc_client.h"

#include <exception>

#include "xmlrpc/xml_text.h"

namespace zentrova {

namespace {

constexpr std::size_t kMaxReportLength = 1023;

constexpr std::string_view kNoMethodResponse =
    "Error in XmlRpcClient::parseResponse: Invalid response - no methodResponse. Response:\n";
constexpr std::string_view kNoParamOrFault =
    "Error in XmlRpcClient::parseResponse: Invalid response - no param or fault tag. Response:\n";
constexpr std::string_view kInvalidValue =
    "Error in XmlRpcClient::parseResponse: Invalid response value. Response:\n";

// Clears the flag on every way out of a call.
class ExecutingGuard {
public:
    explicit ExecutingGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~ExecutingGuard() { flag_ = false; }
    ExecutingGuard(const ExecutingGuard&) = delete;
    ExecutingGuard& operator=(const ExecutingGuard&) = delete;

private:
    bool& flag_;
};

}  // namespace

XmlRpcClient::XmlRpcClient(std::string url, XmlRpcClientOptions options)
    : XmlRpcClient(std::move(url), std::make_unique<HttpTransport>(
                                       HttpTransportOptions{std::move(options.caFile)})) {}

XmlRpcClient::XmlRpcClient(std::string url, std::unique_ptr<XmlRpcTransport> transport)
    : url_(std::move(url)), transport_(std::move(transport)) {}

std::string XmlRpcClient::BuildRequest(std::string_view method, const XmlRpcValue& params) {
    std::string body = "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>";
    body += method;
    body += "</methodName>\r\n";
    if (params.Valid()) {
        body += "<params>";
        if (params.GetType() == XmlRpcValue::Type::kArray) {
            for (const XmlRpcValue& param : params.AsArray()) {
                body += "<param>";
                param.WriteXml(body);
                body += "</param>";
            }
        } else {
            body += "<param>";
            params.WriteXml(body);
            body += "</param>";
        }
        body += "</params>";
    }
    body += "</methodCall>\r\n";
    return body;
}

void XmlRpcClient::Report(std::string_view message, std::string_view detail) {
    if (!errorHandler_) {
        return;
    }
    // Only as much of a long response as the message can hold is copied.
    std::string text(message.substr(0, kMaxReportLength));
    text.append(detail.substr(0, kMaxReportLength - text.size()));
    errorHandler_(text);
}

bool XmlRpcClient::Execute(std::string_view method, const XmlRpcValue& params,
                           XmlRpcValue& result) {
    if (executing_ || url_.empty()) {
        return false;
    }
    ExecutingGuard guard(executing_);
    try {
        const std::string request = BuildRequest(method, params);
        result.Clear();
        isFault_ = false;
        std::string response;
        if (!transport_->Post(url_, request, response)) {
            const std::string text = transport_->LastErrorText();
            Report(text);
            result["faultString"] = text;
            return false;
        }
        return parseResponse(response, result);
    } catch (const std::exception& error) {
        const std::string text = error.what();
        Report(text);
        result.Clear();
        result["faultString"] = text;
        return false;
    }
}

bool XmlRpcClient::parseResponse(std::string_view response, XmlRpcValue& result) {
    isFault_ = false;
    XmlScanner scanner(response, false);
    std::size_t offset = 0;
    if (!scanner.FindTag("<methodResponse>", offset)) {
        Report(kNoMethodResponse, response);
        return false;
    }
    // A "<params>" without "<param>" stays consumed before "<fault>" is looked for.
    if (!(scanner.NextTagIs("<params>", offset) && scanner.NextTagIs("<param>", offset))) {
        if (!scanner.NextTagIs("<fault>", offset)) {
            Report(kNoParamOrFault, response);
            return false;
        }
        isFault_ = true;
    }
    if (!result.ReadXml(response, offset)) {
        Report(kInvalidValue, response);
        return false;
    }
    return result.Valid();
}

}  // namespace zentrova

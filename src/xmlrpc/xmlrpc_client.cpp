/*
 * Carries out one XML-RPC call. BuildRequest writes the methodCall document, the transport posts
 * it and returns the answer, and ParseResponse reads the methodResponse into the caller's value.
 * Execute ties these together: it refuses a nested or URL-less call through the executing_ flag,
 * and it turns running out of memory into a result instead of an exception. Failures that concern
 * the answer carry a diagnostic of at most 1023 bytes.
 */
#include "xmlrpc/xmlrpc_client.h"

#include <new>

#include "xmlrpc/xml_text.h"

namespace zentrova {

namespace {

// The cap on a diagnostic, counting the message and the echoed answer together.
constexpr std::size_t kMaxReportLength = 1023;

constexpr std::string_view kNoMethodResponse =
    "Error in XmlRpcClient::ParseResponse: Invalid response - no methodResponse. Response:\n";
constexpr std::string_view kNoParamOrFault =
    "Error in XmlRpcClient::ParseResponse: Invalid response - no param or fault tag. Response:\n";
constexpr std::string_view kInvalidValue =
    "Error in XmlRpcClient::ParseResponse: Invalid response value. Response:\n";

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

// A diagnostic and as much of the answer as 1023 bytes hold.
std::string Diagnostic(std::string_view message, std::string_view response) {
    // The message takes its share first and the answer fills what is left: a message of 80 bytes
    // leaves room for 943 bytes of the answer. text.size() never exceeds the cap, so the
    // subtraction cannot wrap.
    std::string text(message.substr(0, kMaxReportLength));
    text.append(response.substr(0, kMaxReportLength - text.size()));
    return text;
}

CallResult NotXmlRpc(std::string_view message, std::string_view response) {
    return CallResult{.failure = CallFailure::NotXmlRpc, .detail = Diagnostic(message, response)};
}

}  // namespace

XmlRpcClient::XmlRpcClient(std::string url, XmlRpcClientOptions options)
    : XmlRpcClient(std::move(url),
                   std::make_unique<HttpTransport>(HttpTransportOptions{
                       std::move(options.caFile), options.limits, options.cancel})) {}

XmlRpcClient::XmlRpcClient(std::string url, std::unique_ptr<XmlRpcTransport> transport)
    : url_(std::move(url)), transport_(std::move(transport)) {}

std::string XmlRpcClient::BuildRequest(std::string_view method, const XmlRpcValue& params) {
    std::string body = "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>";
    body += method;
    body += "</methodName>\r\n";
    // An invalid params value leaves out <params> altogether. An array is spread into one <param>
    // per element, so a single array parameter has to be wrapped in another array.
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

CallResult XmlRpcClient::Execute(std::string_view method, const XmlRpcValue& params,
                                 XmlRpcValue& value) {
    // Checked before the guard is made, so a refused call leaves executing_ as the running call
    // set it.
    if (executing_ || url_.empty()) {
        return CallResult{.failure = CallFailure::NotStarted};
    }
    ExecutingGuard guard(executing_);
    try {
        // The request is built before value is cleared, so params and value may be the same
        // object.
        const std::string request = BuildRequest(method, params);
        value.Clear();
        std::string response;
        CallResult posted = transport_->Post(url_, request, response);
        if (!posted) {
            // value was just cleared to invalid, and operator[] with a name turns it into a struct
            // holding this one member.
            value["faultString"] = posted.detail;
            return posted;
        }
        CallResult parsed = ParseResponse(response, value);
        // ParseResponse has no status of its own, so the one the transport reported is carried
        // over.
        parsed.httpStatus = posted.httpStatus;
        return parsed;
    } catch (const std::bad_alloc& error) {
        // The only exception left: building the request or reading the answer ran out of memory.
        value.Clear();
        return CallResult{.failure = CallFailure::OutOfMemory, .detail = error.what()};
    }
}

CallResult XmlRpcClient::ParseResponse(std::string_view response, XmlRpcValue& value) {
    // Memoisation is off because each tag here is searched for only once.
    XmlScanner scanner(response, false);
    std::size_t offset = 0;
    if (!scanner.FindTag("<methodResponse>", offset)) {
        return NotXmlRpc(kNoMethodResponse, response);
    }
    CallResult result;
    // A "<params>" without "<param>" stays consumed before "<fault>" is looked for.
    if (!(scanner.NextTagIs("<params>", offset) && scanner.NextTagIs("<param>", offset))) {
        if (!scanner.NextTagIs("<fault>", offset)) {
            return NotXmlRpc(kNoParamOrFault, response);
        }
        // A fault's value is read from right after <fault>, just as a result's value is read from
        // right after <param>.
        result.fault = true;
    }
    // ReadXml expects <value> at offset, after optional white space; it does not search further
    // ahead.
    if (!value.ReadXml(response, offset) || !value.Valid()) {
        return NotXmlRpc(kInvalidValue, response);
    }
    return result;
}

}  // namespace zentrova

/*
 * Implements XmlRpcValue, a variant payload that is either invalid or holds one of the XML-RPC
 * types. It provides typed accessors, indexing, comparison, and conversion to and from the XML of
 * a <value> element. The non-const accessors turn an invalid value into the asked type, the const
 * ones read an invalid value as a default, and both throw XmlRpcException on any other mismatch.
 * Writing is a recursive WriteXml over the payload. Reading goes through XmlRpcReader, which
 * ReadXml creates for each top-level read, so its scanner memo, depth limit and failure memo serve
 * one document. Doubles are written and read in the C locale, so the decimal point never depends
 * on the program's locale.
 */
#include "xmlrpc/xmlrpc_value.h"

#include <locale.h>
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "otp/base64.h"
#include "xmlrpc/xml_text.h"

namespace zentrova {

namespace {

constexpr std::string_view kValueTag = "<value>";
constexpr std::string_view kValueEndTag = "</value>";

[[noreturn]] void ThrowTypeError() {
    throw XmlRpcException("type error");
}
[[noreturn]] void ThrowArrayExpected() {
    throw XmlRpcException("type error: expected an array");
}
[[noreturn]] void ThrowStructExpected() {
    throw XmlRpcException("type error: expected a struct");
}

// The stored alternative of the asked type; an invalid value first becomes that type with T's
// default.
template <typename T>
T& Access(auto& payload, void (*mismatch)()) {
    // Example: AsInt() on an invalid value stores int 0 and returns a reference to it, so
    // value.AsInt() = 5 makes an int value. AsInt() on a string calls mismatch, which throws.
    if (std::holds_alternative<std::monostate>(payload)) {
        payload = T{};
    } else if (!std::holds_alternative<T>(payload)) {
        mismatch();
    }
    return std::get<T>(payload);
}

template <typename T>
const T& AccessConst(const auto& payload, void (*mismatch)()) {
    // One shared default per type: reading an invalid value leaves it invalid and returns a
    // reference that stays valid for the program's life.
    static const T kDefault{};
    if (std::holds_alternative<std::monostate>(payload)) {
        return kDefault;
    }
    if (!std::holds_alternative<T>(payload)) {
        mismatch();
    }
    return std::get<T>(payload);
}

// The C locale, for numbers written and read alike whatever locale the program runs in; null
// when it cannot be had.
locale_t CLocale() {
    // Made once, on first use. newlocale returns a null locale_t on failure, which the callers
    // check before using it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c;
}

// "%f" of the C locale: this thread formats in it for the call. (std::to_chars would do the same,
// but its floating-point code needs libm, which zentrova-cli would then load at every start.)
void AppendFixed(double value, std::string& out) {
    char buffer[400];  // the longest "%f" of a double is 317 characters with its sign
    // uselocale changes only the calling thread's locale, and the previous one is restored
    // straight after the call. Without the C locale, the global one is used.
    const locale_t previous = uselocale(CLocale() != locale_t{} ? CLocale() : LC_GLOBAL_LOCALE);
    const int length = std::snprintf(buffer, sizeof buffer, "%f", value);
    uselocale(previous);
    if (length > 0) {
        // snprintf returns the length it wanted, which can exceed the buffer, so the append is
        // capped at the bytes actually written.
        out.append(buffer, std::min(static_cast<std::size_t>(length), sizeof buffer - 1));
    }
}

// strtod of the C locale on the bytes that a number can take, never reading past text.
std::size_t ParseDouble(std::string_view text, double& value) {
    std::size_t begin = 0;
    while (begin < text.size() && IsXmlSpace(text[begin])) {
        ++begin;
    }
    std::size_t end = begin;
    // Letters, '(', ')' and '_' let strtod see forms such as exponents, "inf", "nan(...)" and
    // hexadecimal. The candidate is copied so that strtod stops at its terminator instead of
    // reading on into the document.
    auto numberByte = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '.' || c == '+' || c == '-' || c == '(' || c == ')' || c == '_';
    };
    while (end < text.size() && numberByte(text[end])) {
        ++end;
    }
    const std::string candidate(text.substr(begin, end - begin));
    char* stop = nullptr;
    value = CLocale() != locale_t{} ? strtod_l(candidate.c_str(), &stop, CLocale())
                                    : std::strtod(candidate.c_str(), &stop);
    const std::size_t used = static_cast<std::size_t>(stop - candidate.c_str());
    // Example: "  3.5</double>" gives begin 2, candidate "3.5" and used 3, and returns 5. When
    // strtod reads nothing, the result is 0 even if white space was skipped.
    return used == 0 ? 0 : begin + used;
}

// One "%Nd" of sscanf: white space, then at most width characters of sign and digits.
bool ScanField(std::string_view text, std::size_t& at, int width, int& value) {
    while (at < text.size() && IsXmlSpace(text[at])) {
        ++at;
    }
    std::size_t end = at;
    // The width counts from after the skipped white space and includes the sign: width 4 on
    // "123456" reads 1234 and leaves at on the '5'.
    const std::size_t limit = std::min(text.size(), at + static_cast<std::size_t>(width));
    bool negative = false;
    if (end < limit && (text[end] == '+' || text[end] == '-')) {
        negative = text[end] == '-';
        ++end;
    }
    const std::size_t digits = end;
    int64_t number = 0;
    while (end < limit && text[end] >= '0' && text[end] <= '9') {
        // At most four digits are read, so number cannot overflow.
        number = number * 10 + (text[end] - '0');
        ++end;
    }
    // A lone sign is no number; at then stays just after the skipped white space.
    if (end == digits) {
        return false;
    }
    value = static_cast<int>(negative ? -number : number);
    at = end;
    return true;
}

// sscanf(text, "%4d%2d%2dT%2d:%2d:%2d") giving all six numbers.
bool ScanDateTime(std::string_view text, std::tm& time) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::size_t at = 0;
    auto literal = [&](char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    };
    // Each field skips white space first, as %d does, while 'T' and ':' must follow their fields
    // directly. Anything after the seconds is ignored.
    if (!ScanField(text, at, 4, year) || !ScanField(text, at, 2, month) ||
        !ScanField(text, at, 2, day) || !literal('T') || !ScanField(text, at, 2, hour) ||
        !literal(':') || !ScanField(text, at, 2, minute) || !literal(':') ||
        !ScanField(text, at, 2, second)) {
        return false;
    }
    time = std::tm{};
    // std::tm counts years from 1900 and months from 0. A tm_isdst of -1 leaves daylight saving
    // for mktime to determine.
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    time.tm_isdst = -1;
    return true;
}

bool SameTime(const std::tm& a, const std::tm& b) {
    // Only the six fields the XML carries are compared, so values whose weekday, day-of-year or
    // DST fields differ still match.
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

}  // namespace

// Reads values from one document; a scanner shared by all levels keeps every search cheap.
class XmlRpcReader {
public:
    explicit XmlRpcReader(std::string_view text) : scanner_(text) {}

    bool Read(XmlRpcValue& value, std::size_t& offset, int depth);

private:
    bool ReadTyped(XmlRpcValue& value, std::string_view tag, std::size_t valueStart,
                   std::size_t& offset, int depth);
    bool ReadArray(XmlRpcValue& value, std::size_t& offset, int depth);
    bool ReadStruct(XmlRpcValue& value, std::size_t& offset, int depth);
    // The text from offset to the next '<'; false when there is none.
    bool TextToNextTag(std::size_t offset, std::string_view& text);

    // Shared by every nesting level, so each needle's memo serves the whole document.
    XmlScanner scanner_;
    bool tooDeep_ = false;  // once set, every level fails and the document is refused
    // Where the last value failed. A value that never closes leaves every enclosing array at
    // its start, and each would read it again; the outcome at an offset never changes.
    std::size_t lastFailure_ = std::string_view::npos;
};

bool XmlRpcReader::TextToNextTag(std::size_t offset, std::string_view& text) {
    // Text that runs to the end without a '<' fails the value; the '<' itself is left for the
    // caller.
    const std::size_t lt = scanner_.Find("<", offset);
    if (lt == std::string_view::npos) {
        return false;
    }
    text = scanner_.Text().substr(offset, lt - offset);
    return true;
}

bool XmlRpcReader::Read(XmlRpcValue& value, std::size_t& offset, int depth) {
    const std::size_t saved = offset;
    value.Clear();
    // An offset equal to lastFailure_ fails at once, because the same bytes would fail the same
    // way. A start that is not <value> fails without setting lastFailure_.
    if (tooDeep_ || offset == lastFailure_ || !scanner_.NextTagIs(kValueTag, offset)) {
        return false;
    }
    const std::size_t valueStart = offset;
    // Returns empty when character data follows <value>, which ReadTyped then reads as an untyped
    // string.
    const std::string_view tag = scanner_.GetNextTag(offset);
    if (ReadTyped(value, tag, valueStart, offset, depth) && !tooDeep_) {
        // </value> is searched for, not required: when it is missing, the read still succeeds and
        // offset stays after the content. The search also skips whatever content the typed reader
        // left behind, such as the rest of an array cut short by a bad element.
        scanner_.FindTag(kValueEndTag, offset);
        return true;
    }
    value.Clear();
    // On failure offset returns to before <value>. That offset is remembered, so every enclosing
    // array that retries there fails at once.
    offset = saved;
    lastFailure_ = saved;
    return false;
}

bool XmlRpcReader::ReadTyped(XmlRpcValue& value, std::string_view tag, std::size_t valueStart,
                             std::size_t& offset, int depth) {
    const std::string_view text = scanner_.Text();
    if (tag == "<boolean>") {
        int64_t number = 0;
        // ParseDecimal accepts white space and a sign, so " +1" is true, while 2 or -1 refuse the
        // value.
        const std::size_t used = ParseDecimal(text.substr(offset), number);
        if (used == 0 || (number != 0 && number != 1)) {
            return false;
        }
        offset += used;
        value.payload_ = number == 1;
        return true;
    }
    if (tag == "<i4>" || tag == "<int>") {
        int64_t number = 0;
        const std::size_t used = ParseDecimal(text.substr(offset), number);
        if (used == 0) {
            return false;
        }
        offset += used;
        constexpr int64_t kLow = std::numeric_limits<int>::min();
        constexpr int64_t kHigh = std::numeric_limits<int>::max();
        // ParseDecimal saturates at 64 bits and the clamp then fits the result into int:
        // "3000000000" gives 2147483647.
        value.payload_ = static_cast<int>(std::clamp(number, kLow, kHigh));
        return true;
    }
    if (tag == "<double>") {
        double number = 0;
        const std::size_t used = ParseDouble(text.substr(offset), number);
        if (used == 0) {
            return false;
        }
        offset += used;
        value.payload_ = number;
        return true;
    }
    if (tag.empty() || tag == "<string>") {
        // Without a type tag the character data right after <value> is the string.
        std::string_view raw;
        if (!TextToNextTag(offset, raw)) {
            return false;
        }
        // The text is taken raw up to the next '<', leading white space included, and then
        // decoded. A closing </string> or </value> is left for Read's search.
        offset += raw.size();
        value.payload_ = XmlDecode(raw);
        return true;
    }
    if (tag == "<dateTime.iso8601>") {
        std::string_view raw;
        std::tm time{};
        // The date text runs up to the next '<'. ScanField lets white space come before each
        // number.
        if (!TextToNextTag(offset, raw) || !ScanDateTime(raw, time)) {
            return false;
        }
        offset += raw.size();
        value.payload_ = XmlRpcBox<std::tm>(time);
        return true;
    }
    if (tag == "<base64>") {
        std::string_view raw;
        if (!TextToNextTag(offset, raw)) {
            return false;
        }
        offset += raw.size();
        value.payload_ = *DecodeBase64(raw, Base64Input::Lenient);
        return true;
    }
    if (tag == "<array>") {
        return ReadArray(value, offset, depth);
    }
    if (tag == "<struct>") {
        return ReadStruct(value, offset, depth);
    }
    if (tag == kValueEndTag) {
        // An empty element is the empty string; go back so that </value> is found again.
        offset = valueStart;
        value.payload_ = std::string();
        return true;
    }
    // Any other tag, such as an unknown type, fails the value.
    return false;
}

bool XmlRpcReader::ReadArray(XmlRpcValue& value, std::size_t& offset, int depth) {
    // depth counts the containers above this one, and each element is read at depth + 1. So
    // containers can nest kMaxNesting deep, and the next one sets tooDeep_, which fails the whole
    // document.
    if (depth >= XmlRpcValue::kMaxNesting) {
        tooDeep_ = true;
        return false;
    }
    if (!scanner_.NextTagIs("<data>", offset)) {
        return false;
    }
    XmlRpcValue::Array elements;
    for (;;) {
        XmlRpcValue element;
        // The first element that fails ends the array and keeps the elements before it. offset is
        // back at that element, so the array still succeeds unless the depth was exceeded.
        if (!Read(element, offset, depth + 1)) {
            break;
        }
        elements.push_back(std::move(element));
    }
    if (tooDeep_) {
        return false;
    }
    // </data> is optional; when it is absent, offset stays where it is.
    scanner_.NextTagIs("</data>", offset);
    value.payload_ = XmlRpcBox<XmlRpcValue::Array>(std::move(elements));
    return true;
}

bool XmlRpcReader::ReadStruct(XmlRpcValue& value, std::size_t& offset, int depth) {
    if (depth >= XmlRpcValue::kMaxNesting) {
        tooDeep_ = true;
        return false;
    }
    XmlRpcValue::Struct members;
    while (scanner_.NextTagIs("<member>", offset)) {
        // ParseTag searches ahead, so a missing <name> takes one from further on, or else gives
        // the empty name and leaves offset where it is.
        const std::string_view name = scanner_.ParseTag("<name>", offset);
        XmlRpcValue member;
        // Unlike an array element, a member that fails fails the whole struct.
        if (!Read(member, offset, depth + 1)) {
            return false;
        }
        // The first of two members with one name wins. Members usually come in byte order, so
        // the end is the likely place.
        members.try_emplace(members.end(), std::string(name), std::move(member));
        scanner_.NextTagIs("</member>", offset);
    }
    value.payload_ = XmlRpcBox<XmlRpcValue::Struct>(std::move(members));
    return true;
}

bool& XmlRpcValue::AsBool() {
    return Access<bool>(payload_, ThrowTypeError);
}
int& XmlRpcValue::AsInt() {
    return Access<int>(payload_, ThrowTypeError);
}
double& XmlRpcValue::AsDouble() {
    return Access<double>(payload_, ThrowTypeError);
}
std::string& XmlRpcValue::AsString() {
    return Access<std::string>(payload_, ThrowTypeError);
}
std::tm& XmlRpcValue::AsDateTime() {
    return Access<XmlRpcBox<std::tm>>(payload_, ThrowTypeError).Get();
}
XmlRpcValue::Binary& XmlRpcValue::AsBinary() {
    return Access<Binary>(payload_, ThrowTypeError);
}
XmlRpcValue::Array& XmlRpcValue::AsArray() {
    return Access<XmlRpcBox<Array>>(payload_, ThrowArrayExpected).Get();
}
XmlRpcValue::Struct& XmlRpcValue::AsStruct() {
    return Access<XmlRpcBox<Struct>>(payload_, ThrowStructExpected).Get();
}

const bool& XmlRpcValue::AsBool() const {
    return AccessConst<bool>(payload_, ThrowTypeError);
}
const int& XmlRpcValue::AsInt() const {
    return AccessConst<int>(payload_, ThrowTypeError);
}
const double& XmlRpcValue::AsDouble() const {
    return AccessConst<double>(payload_, ThrowTypeError);
}
const std::string& XmlRpcValue::AsString() const {
    return AccessConst<std::string>(payload_, ThrowTypeError);
}
const std::tm& XmlRpcValue::AsDateTime() const {
    return AccessConst<XmlRpcBox<std::tm>>(payload_, ThrowTypeError).Get();
}
const XmlRpcValue::Binary& XmlRpcValue::AsBinary() const {
    return AccessConst<Binary>(payload_, ThrowTypeError);
}
const XmlRpcValue::Array& XmlRpcValue::AsArray() const {
    return AccessConst<XmlRpcBox<Array>>(payload_, ThrowArrayExpected).Get();
}
const XmlRpcValue::Struct& XmlRpcValue::AsStruct() const {
    return AccessConst<XmlRpcBox<Struct>>(payload_, ThrowStructExpected).Get();
}

XmlRpcValue& XmlRpcValue::operator[](std::size_t index) {
    // AsArray first turns an invalid value into an empty array; any other type throws.
    Array& elements = AsArray();
    // Grows with invalid values: index 2 on an empty array gives it three elements.
    if (elements.size() < index + 1) {
        elements.resize(index + 1);
    }
    return elements[index];
}

const XmlRpcValue& XmlRpcValue::operator[](std::size_t index) const {
    // Unlike the const AsArray, this throws for an invalid value instead of reading it as empty.
    const auto* box = std::get_if<XmlRpcBox<Array>>(&payload_);
    if (box == nullptr) {
        ThrowArrayExpected();
    }
    const Array& elements = box->Get();
    if (elements.size() < index + 1) {
        throw XmlRpcException("range error: array index too large");
    }
    return elements[index];
}

XmlRpcValue& XmlRpcValue::operator[](std::string_view name) {
    Struct& members = AsStruct();
    const auto it = members.find(name);
    if (it != members.end()) {
        return it->second;
    }
    // A missing name is added as an invalid member, which an assignment or a typed accessor then
    // fills.
    return members.emplace(std::string(name), XmlRpcValue()).first->second;
}

bool XmlRpcValue::HasMember(std::string_view name) const {
    const auto* box = std::get_if<XmlRpcBox<Struct>>(&payload_);
    // Returns false for any value that is not a struct, invalid ones included, and never throws.
    return box != nullptr && box->Get().find(name) != box->Get().end();
}

std::size_t XmlRpcValue::Size() const {
    switch (GetType()) {
        case Type::kString:
            return std::get<std::string>(payload_).size();
        case Type::kBase64:
            return std::get<Binary>(payload_).size();
        case Type::kArray:
            return std::get<XmlRpcBox<Array>>(payload_).Get().size();
        case Type::kStruct:
            return std::get<XmlRpcBox<Struct>>(payload_).Get().size();
        // Scalars and invalid values have no size and throw.
        default:
            ThrowTypeError();
    }
}

bool XmlRpcValue::operator==(const XmlRpcValue& other) const {
    // Values holding different alternatives are unequal, so an int 1 never equals a double 1.
    if (payload_.index() != other.payload_.index()) {
        return false;
    }
    if (GetType() == Type::kDateTime) {
        return SameTime(std::get<XmlRpcBox<std::tm>>(payload_).Get(),
                        std::get<XmlRpcBox<std::tm>>(other.payload_).Get());
    }
    return std::visit(
        [&](const auto& mine) {
            using T = std::decay_t<decltype(mine)>;
            // Two invalid values are equal. The date box was compared by SameTime above, and this
            // branch keeps == from being instantiated for it.
            if constexpr (std::is_same_v<T, std::monostate> ||
                          std::is_same_v<T, XmlRpcBox<std::tm>>) {
                return true;
            } else {
                return mine == std::get<T>(other.payload_);
            }
        },
        payload_);
}

std::string XmlRpcFormatDateTime(const std::tm& time) {
    char buffer[80];
    // %4d pads the year with spaces, not zeros, to four places, while the two-digit fields are
    // zero-padded. 80 bytes hold the text for any six ints.
    std::snprintf(buffer, sizeof buffer, "%4d%02d%02dT%02d:%02d:%02d", time.tm_year + 1900,
                  time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return buffer;
}

void XmlRpcValue::WriteXml(std::string& out) const {
    switch (GetType()) {
        // An invalid value writes nothing; inside an array, that drops the element.
        case Type::kInvalid:
            return;
        case Type::kBoolean:
            out += std::get<bool>(payload_) ? "<value><boolean>1</boolean></value>"
                                            : "<value><boolean>0</boolean></value>";
            return;
        case Type::kInt: {
            out += "<value><i4>";
            char buffer[16];
            // An int needs at most 11 characters, well within 16, so to_chars has room for any
            // value.
            const auto result =
                std::to_chars(buffer, buffer + sizeof buffer, std::get<int>(payload_));
            out.append(buffer, result.ptr);
            out += "</i4></value>";
            return;
        }
        case Type::kDouble:
            out += "<value><double>";
            AppendFixed(std::get<double>(payload_), out);
            out += "</double></value>";
            return;
        case Type::kString:
            // Strings are written without a <string> tag, in the untyped form the reader also
            // accepts.
            out += kValueTag;
            XmlEncodeAppend(std::get<std::string>(payload_), out);
            out += kValueEndTag;
            return;
        case Type::kDateTime:
            out += "<value><dateTime.iso8601>";
            out += XmlRpcFormatDateTime(std::get<XmlRpcBox<std::tm>>(payload_).Get());
            out += "</dateTime.iso8601></value>";
            return;
        case Type::kBase64: {
            const Binary& bytes = std::get<Binary>(payload_);
            out += "<value><base64>";
            // A line feed after every 72 characters of full groups.
            EncodeBase64Append(bytes.data(), bytes.size(), out, 18);
            out += "</base64></value>";
            return;
        }
        case Type::kArray:
            out += "<value><array><data>";
            for (const XmlRpcValue& element : std::get<XmlRpcBox<Array>>(payload_).Get()) {
                element.WriteXml(out);
            }
            out += "</data></array></value>";
            return;
        case Type::kStruct:
            out += "<value><struct>";
            // Members are written in the container's iteration order, with names escaped like
            // string values.
            for (const auto& [name, member] : std::get<XmlRpcBox<Struct>>(payload_).Get()) {
                out += "<member><name>";
                XmlEncodeAppend(name, out);
                out += "</name>";
                member.WriteXml(out);
                out += "</member>";
            }
            out += "</struct></value>";
            return;
    }
}

std::string XmlRpcValue::ToXml() const {
    std::string out;
    WriteXml(out);
    return out;
}

bool XmlRpcValue::ReadXml(std::string_view xml, std::size_t& offset) {
    // An offset past the end is refused before any view of the text is taken from it.
    if (offset > xml.size()) {
        Clear();
        return false;
    }
    // A fresh reader for each call, so memos and the failure mark never carry over between
    // documents.
    XmlRpcReader reader(xml);
    return reader.Read(*this, offset, 0);
}

}  // namespace zentrova

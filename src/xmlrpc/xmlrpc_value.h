#pragma once
// XmlRpcValue: one XML-RPC value of any of its nine types, with its XML wire form.
//
//   XmlRpcValue params;                 // invalid until used
//   params[0]["loginName"] = "alice";   // becomes an array holding a struct
//   std::string xml = params.ToXml();
//   std::size_t offset = 0;
//   XmlRpcValue back(xml, offset);      // invalid when the text does not hold a <value>
//
// Typed access turns an invalid value silently into the asked type with a default payload; a
// value of another type throws XmlRpcException. Copies are deep.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zentrova {

// The error of the XML-RPC layer: a message and a code (-1 for every type or range error).
class XmlRpcException : public std::exception {
public:
    explicit XmlRpcException(std::string message, int code = -1)
        : message_(std::move(message)), code_(code) {}

    const std::string& Message() const noexcept { return message_; }
    int Code() const noexcept { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
    int code_;
};

// A time, array or struct kept on the heap and copied deeply; keeps the value small (40 bytes)
// and its moves cheap. A moved-from box reads as empty.
template <typename T>
class XmlRpcBox {
public:
    XmlRpcBox() = default;
    explicit XmlRpcBox(T content) : content_(std::make_unique<T>(std::move(content))) {}
    XmlRpcBox(const XmlRpcBox& other)
        : content_(other.content_ ? std::make_unique<T>(*other.content_) : nullptr) {}
    XmlRpcBox(XmlRpcBox&&) noexcept = default;
    XmlRpcBox& operator=(const XmlRpcBox& other) {
        if (this != &other) {
            content_ = other.content_ ? std::make_unique<T>(*other.content_) : nullptr;
        }
        return *this;
    }
    XmlRpcBox& operator=(XmlRpcBox&&) noexcept = default;

    T& Get() {
        if (!content_) {
            content_ = std::make_unique<T>();
        }
        return *content_;
    }
    const T& Get() const {
        static const T kEmpty{};
        return content_ ? *content_ : kEmpty;
    }
    bool operator==(const XmlRpcBox& other) const { return Get() == other.Get(); }

private:
    std::unique_ptr<T> content_;
};

class XmlRpcValue {
public:
    // Numbered like the alternatives of the payload, so that its index is the type.
    enum class Type {
        kInvalid = 0,
        kBoolean = 1,
        kInt = 2,
        kDouble = 3,
        kString = 4,
        kDateTime = 5,
        kBase64 = 6,
        kArray = 7,
        kStruct = 8,
    };
    using Binary = std::vector<uint8_t>;
    using Array = std::vector<XmlRpcValue>;
    // Members ordered by byte-wise ascending name, each name once.
    using Struct = std::map<std::string, XmlRpcValue, std::less<>>;

    // The reader refuses a whole document whose arrays and structs nest deeper than this, so
    // that neither reading nor copying, comparing, writing or destroying what it built can run
    // out of stack.
    static constexpr int kMaxNesting = 100;

    XmlRpcValue() = default;
    XmlRpcValue(bool value) : payload_(value) {}
    XmlRpcValue(int value) : payload_(value) {}
    XmlRpcValue(double value) : payload_(value) {}
    XmlRpcValue(const char* value) : payload_(std::string(value != nullptr ? value : "")) {}
    XmlRpcValue(std::string value) : payload_(std::move(value)) {}
    // Only year, month, day, hours, minutes and seconds of the record go on the wire.
    XmlRpcValue(const std::tm& value) : payload_(XmlRpcBox<std::tm>(value)) {}
    XmlRpcValue(Binary value) : payload_(std::move(value)) {}
    // Reads one <value> element at offset (see ReadXml); invalid when that fails.
    XmlRpcValue(std::string_view xml, std::size_t& offset) { ReadXml(xml, offset); }

    Type GetType() const { return static_cast<Type>(payload_.index()); }
    bool Valid() const { return GetType() != Type::kInvalid; }
    void Clear() { payload_ = std::monostate{}; }

    // Typed access. An invalid value becomes the asked type (false, 0, 0.0, "", a zeroed time,
    // no bytes, no elements, no members); another type throws "type error" ("type error:
    // expected an array" / "... a struct" for AsArray and AsStruct). The const forms never
    // change the value: for an invalid one they return a shared default.
    bool& AsBool();
    int& AsInt();
    double& AsDouble();
    std::string& AsString();
    std::tm& AsDateTime();
    Binary& AsBinary();
    Array& AsArray();
    Struct& AsStruct();
    const bool& AsBool() const;
    const int& AsInt() const;
    const double& AsDouble() const;
    const std::string& AsString() const;
    const std::tm& AsDateTime() const;
    const Binary& AsBinary() const;
    const Array& AsArray() const;
    const Struct& AsStruct() const;

    // Writable element access: an invalid value becomes an array of index + 1 invalid elements,
    // a shorter array grows to that size; another type throws "type error: expected an array".
    XmlRpcValue& operator[](std::size_t index);
    // Read-only element access: "type error: expected an array" for a non-array, "range error:
    // array index too large" past the end.
    const XmlRpcValue& operator[](std::size_t index) const;
    // Member access: an invalid value becomes an empty struct, a missing member is inserted as
    // an invalid value; another type throws "type error: expected a struct".
    XmlRpcValue& operator[](std::string_view name);
    // True only for a struct holding the name; never throws.
    bool HasMember(std::string_view name) const;

    // Bytes of a string or base64 value, elements of an array, members of a struct; any other
    // type throws "type error".
    std::size_t Size() const;

    // Different types are unequal. Times compare their six wire fields (year to second).
    bool operator==(const XmlRpcValue& other) const;

    // The value's XML, without any white space outside base64 data; an invalid value writes
    // nothing. WriteXml appends to out.
    std::string ToXml() const;
    void WriteXml(std::string& out) const;

    // Parses one <value> element at offset (white space before it allowed). On success offset
    // moves past the element's "</value>" when one follows; on failure the value is invalid and
    // offset is where it was. Never reads outside xml. Strings are unescaped, member names are
    // taken as they stand; the first of two members with one name wins.
    bool ReadXml(std::string_view xml, std::size_t& offset);

private:
    friend class XmlRpcReader;

    // Alternatives in the order of the type codes.
    std::variant<std::monostate, bool, int, double, std::string, XmlRpcBox<std::tm>, Binary,
                 XmlRpcBox<Array>, XmlRpcBox<Struct>>
        payload_;
};

// Writes the broken-down time as "%4d%02d%02dT%02d:%02d:%02d" (year, month 1-12, day, ...).
std::string XmlRpcFormatDateTime(const std::tm& time);

}  // namespace zentrova

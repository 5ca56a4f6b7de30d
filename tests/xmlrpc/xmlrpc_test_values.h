#pragma once
// XML-RPC values for the tests, written as briefly as the documents they stand for.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "xmlrpc/xmlrpc_value.h"

namespace zentrova::test {

// A dateTime.iso8601 value's fields.
inline std::tm Time(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

// count bytes of a fixed pattern that covers every byte value.
inline XmlRpcValue::Binary Bytes(std::size_t count) {
    XmlRpcValue::Binary bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 7 + 3) % 256);
    }
    return bytes;
}

inline XmlRpcValue Array(std::vector<XmlRpcValue> elements) {
    XmlRpcValue value;
    value.AsArray() = std::move(elements);
    return value;
}

// Members in the order given.
inline XmlRpcValue Struct(std::vector<std::pair<std::string, XmlRpcValue>> members) {
    XmlRpcValue value;
    value.AsStruct();
    for (auto& [name, member] : members) {
        value[name] = std::move(member);
    }
    return value;
}

}  // namespace zentrova::test

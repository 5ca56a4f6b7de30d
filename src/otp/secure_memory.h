#pragma once
// Wiping secrets and comparing them. A plain memset or std::fill of a buffer that is not read
// again is a dead store the optimiser may delete; Wipe goes through explicit_bzero, which it
// keeps. Comparisons of secrets take a time that depends only on the length, so that a caller
// who can measure it learns nothing about where two values first differ.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zentrova {

// Zeroes size bytes at data (nothing for size 0, where data may be null).
void WipeBytes(void* data, std::size_t size) noexcept;

// Zeroes every byte of a plain object, array or struct of key material.
template <typename T>
requires std::is_trivially_copyable_v<T>
void Wipe(T& object) noexcept {
    WipeBytes(&object, sizeof object);
}

// Zeroes the whole buffer, spare capacity included, and leaves the text empty. The buffer is
// kept, so nothing of the secret goes back to the allocator.
void Wipe(std::string& text) noexcept;

template <typename T>
requires std::is_trivially_copyable_v<T>
void Wipe(std::vector<T>& values) noexcept {
    values.resize(values.capacity());  // within capacity: no reallocation, no copy left behind
    WipeBytes(values.data(), values.size() * sizeof(T));
    values.clear();
}

// The value of an optional (a record copied out of the store), when there is one.
template <typename T>
void Wipe(std::optional<T>& value) noexcept {
    if (value) {
        Wipe(*value);
    }
}

// Every text of a list (links read one per line), then the list itself.
void Wipe(std::vector<std::string>& texts) noexcept;

// Every value of a map of texts (the parameters of a link), then the map itself.
template <typename Key>
void Wipe(std::map<Key, std::string>& texts) noexcept {
    for (auto& [key, text] : texts) {
        Wipe(text);
    }
    texts.clear();
}

// Wipes an object (a text, a record, a key schedule, a list of them) with the Wipe above when the
// scope ends, on every path out, exceptions included. The one scoped wiper of the program:
//     std::string pin = ...;
//     ScopedWipe pinWipe(pin);
template <typename T>
class [[nodiscard]] ScopedWipe {
public:
    explicit ScopedWipe(T& object) noexcept : object_(object) {}
    ~ScopedWipe() { Wipe(object_); }
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;

private:
    T& object_;
};

// True when the two ranges hold the same bytes; the time depends on size alone.
[[nodiscard]] bool ConstantTimeEqual(const void* a, const void* b, std::size_t size) noexcept;

// Unequal at once when the lengths differ (a length is not secret); else as above.
[[nodiscard]] inline bool ConstantTimeEqual(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && ConstantTimeEqual(a.data(), b.data(), a.size());
}

}  // namespace zentrova

#pragma once
// Words read from and written to byte buffers in a fixed byte order, whatever the host's order.
// At run time a load is one unaligned memcpy plus a byte swap when the orders differ, which the
// compiler turns into a single (movbe or bswap) instruction; in constant evaluation the bytes are
// combined by shifts, so the same functions serve constexpr tables and tests.
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zentrova {

namespace byte_order_detail {

template <std::unsigned_integral Word>
constexpr Word ByteSwap(Word value) {
    if constexpr (sizeof(Word) == 1) {
        return value;
    } else if constexpr (sizeof(Word) == 2) {
        return __builtin_bswap16(value);
    } else if constexpr (sizeof(Word) == 4) {
        return __builtin_bswap32(value);
    } else {
        static_assert(sizeof(Word) == 8);
        return __builtin_bswap64(value);
    }
}

template <std::unsigned_integral Word, std::endian Order>
constexpr Word Load(const uint8_t* in) {
    if (std::is_constant_evaluated()) {
        Word value = 0;
        for (std::size_t i = 0; i < sizeof(Word); ++i) {
            const std::size_t shift = Order == std::endian::big ? sizeof(Word) - 1 - i : i;
            value |= static_cast<Word>(static_cast<Word>(in[i]) << (8 * shift));
        }
        return value;
    }
    Word value;
    std::memcpy(&value, in, sizeof value);
    if constexpr (std::endian::native != Order) {
        value = ByteSwap(value);
    }
    return value;
}

template <std::unsigned_integral Word, std::endian Order>
constexpr void Store(uint8_t* out, Word value) {
    if (std::is_constant_evaluated()) {
        for (std::size_t i = 0; i < sizeof(Word); ++i) {
            const std::size_t shift = Order == std::endian::big ? sizeof(Word) - 1 - i : i;
            out[i] = static_cast<uint8_t>(value >> (8 * shift));
        }
        return;
    }
    if constexpr (std::endian::native != Order) {
        value = ByteSwap(value);
    }
    std::memcpy(out, &value, sizeof value);
}

}  // namespace byte_order_detail

// Most significant byte first: the order of SHA, HMAC counters and the network.
constexpr uint16_t LoadBigEndian16(const uint8_t* in) {
    return byte_order_detail::Load<uint16_t, std::endian::big>(in);
}
constexpr uint32_t LoadBigEndian32(const uint8_t* in) {
    return byte_order_detail::Load<uint32_t, std::endian::big>(in);
}
constexpr uint64_t LoadBigEndian64(const uint8_t* in) {
    return byte_order_detail::Load<uint64_t, std::endian::big>(in);
}
constexpr void StoreBigEndian16(uint8_t* out, uint16_t value) {
    byte_order_detail::Store<uint16_t, std::endian::big>(out, value);
}
constexpr void StoreBigEndian32(uint8_t* out, uint32_t value) {
    byte_order_detail::Store<uint32_t, std::endian::big>(out, value);
}
constexpr void StoreBigEndian64(uint8_t* out, uint64_t value) {
    byte_order_detail::Store<uint64_t, std::endian::big>(out, value);
}

// Least significant byte first: the order of MD5.
constexpr uint16_t LoadLittleEndian16(const uint8_t* in) {
    return byte_order_detail::Load<uint16_t, std::endian::little>(in);
}
constexpr uint32_t LoadLittleEndian32(const uint8_t* in) {
    return byte_order_detail::Load<uint32_t, std::endian::little>(in);
}
constexpr uint64_t LoadLittleEndian64(const uint8_t* in) {
    return byte_order_detail::Load<uint64_t, std::endian::little>(in);
}
constexpr void StoreLittleEndian16(uint8_t* out, uint16_t value) {
    byte_order_detail::Store<uint16_t, std::endian::little>(out, value);
}
constexpr void StoreLittleEndian32(uint8_t* out, uint32_t value) {
    byte_order_detail::Store<uint32_t, std::endian::little>(out, value);
}
constexpr void StoreLittleEndian64(uint8_t* out, uint64_t value) {
    byte_order_detail::Store<uint64_t, std::endian::little>(out, value);
}

}  // namespace zentrova

// The version-3 key block parser on arbitrary bytes: it never reads past them, and a block it
// accepts is written back to exactly the bytes it was read from.
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz_driver.h"
#include "store/key_block.h"

ZENTROVA_FUZZ_TARGET(data, size) {
    const std::span<const uint8_t> bytes(data, size);
    const zentrova::KeyBlockReading reading = zentrova::ParseKeyBlock(bytes);
    if (reading.problem != zentrova::KeyBlockProblem::None &&
        reading.problem != zentrova::KeyBlockProblem::CostRefused) {
        return;
    }
    const std::vector<uint8_t> written = zentrova::SerializeKeyBlock(reading.block);
    FUZZ_CHECK(written.size() == reading.block.Length());
    FUZZ_CHECK(written.size() <= size);
    FUZZ_CHECK(std::memcmp(written.data(), data, written.size()) == 0);
}

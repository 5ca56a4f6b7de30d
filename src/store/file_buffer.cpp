#include "store/file_buffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace zentrova {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif
#else
constexpr bool kHeapOnly = false;
#endif

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From about a thousand tokens on, one large page costs less than the small pages' faults.
constexpr std::size_t kMappedFrom = std::size_t{512} << 10;

bool Mapped(std::size_t length) {
    return !kHeapOnly && length >= kMappedFrom;
}

std::size_t MappedLength(std::size_t length) {
    return (length + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

uint8_t* AllocateFileBytes(std::size_t length) {
    if (!Mapped(length)) {
        void* bytes = std::malloc(length == 0 ? 1 : length);
        if (bytes == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<uint8_t*>(bytes);
    }
    // Mapped with room to start on a large-page boundary; the room on either side is given back.
    const std::size_t mapped = MappedLength(length);
    if (mapped < length || mapped + kHugePage < mapped) {
        throw std::bad_alloc();
    }
    void* reserved = ::mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(reserved);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) {
        ::munmap(reserved, aligned - start);
    }
    if (const std::size_t after = start + kHugePage - aligned; after > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + mapped), after);
    }
    auto* bytes = reinterpret_cast<uint8_t*>(aligned);
    // Only a hint: without large pages the mapping works with small ones.
    (void)::madvise(bytes, mapped, MADV_HUGEPAGE);
    return bytes;
}

void FreeFileBytes(uint8_t* bytes, std::size_t length) noexcept {
    if (bytes == nullptr) {
        return;
    }
    if (!Mapped(length)) {
        std::free(bytes);
        return;
    }
    ::munmap(bytes, MappedLength(length));
}

}  // namespace zentrova

#pragma once
// The bytes of a whole store file, as read from disk and as written back.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace zentrova {

// Large buffers come from their own mapping in 2 MiB pages where the system allows it: a store of
// thousands of tokens filled 4 KiB page fault by page fault costs more than reading the file.
// Smaller ones (and every one in sanitizer builds, which watch the heap) come from the heap.
uint8_t* AllocateFileBytes(std::size_t length);
void FreeFileBytes(uint8_t* bytes, std::size_t length) noexcept;

// A read or a cipher overwrites these bytes at once: growing the buffer leaves them unset instead
// of zeroing them first.
template <typename T>
struct FileBufferAllocator {
    static_assert(sizeof(T) == 1, "file bytes only");
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = FileBufferAllocator<U>;
    };
    FileBufferAllocator() = default;
    template <typename U>
    FileBufferAllocator(const FileBufferAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return reinterpret_cast<T*>(AllocateFileBytes(n)); }
    void deallocate(T* bytes, std::size_t n) noexcept {
        FreeFileBytes(reinterpret_cast<uint8_t*>(bytes), n);
    }
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const FileBufferAllocator<U>&) const noexcept {
        return true;
    }
};

using FileBuffer = std::vector<uint8_t, FileBufferAllocator<uint8_t>>;

}  // namespace zentrova

// Fault injection for the file tests, loaded with LD_PRELOAD into a program under test: read()
// fails with EIO on any descriptor whose file name ends with $ZENTROVA_FAIL_READ_SUFFIX, as a
// failing disk would. Every other read goes to the C library.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool ShouldFail(int fd) {
    const char* suffix = std::getenv("ZENTROVA_FAIL_READ_SUFFIX");
    if (suffix == nullptr || suffix[0] == '\0') {
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) {
        return false;
    }
    target[length] = '\0';
    const std::size_t suffixLength = std::strlen(suffix);
    return static_cast<std::size_t>(length) >= suffixLength &&
           std::strcmp(target + length - suffixLength, suffix) == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    if (ShouldFail(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count);
}

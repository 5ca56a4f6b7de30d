#include "otp/random.h"

#include <sys/random.h>

#include <cerrno>

namespace zentrova {

bool RandomBytes(uint8_t* out, std::size_t count) {
    // getrandom blocks only until the kernel's pool is first seeded; large requests may come back
    // short or be interrupted by a signal, so keep asking until everything is filled.
    while (count != 0) {
        const ssize_t got = getrandom(out, count, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        out += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace zentrova

/*
 * A thin wrapper over dlopen and dlsym that keeps the loader's message, or its own, in error_.
 */
#include "otp/runtime_library.h"

#include <dlfcn.h>

namespace zentrova {

RuntimeLibrary::RuntimeLibrary(const char* name) {
    handle_ = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = ::dlerror();
        // dlerror can return null; the file name then stands as the reason.
        error_ = reason != nullptr ? reason : name;
    }
}

void* RuntimeLibrary::Find(const char* symbol) {
    if (handle_ == nullptr) {
        return nullptr;
    }
    void* found = ::dlsym(handle_, symbol);
    if (found == nullptr) {
        error_ = std::string(symbol) + " is missing";
    }
    return found;
}

}  // namespace zentrova

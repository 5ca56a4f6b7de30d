#pragma once
// A shared library opened at run time instead of linked. Mapping and relocating a large library
// (libcrypto, libcurl and the thirty-odd it brings, libxml2 with ICU) costs every start of the
// programs more than a one-time password takes, so the few callers that need one open it when
// first used. An opened library stays open for the rest of the run, whatever becomes of the object
// that opened it (it has no destructor to close it).
#include <string>

namespace zentrova {

class RuntimeLibrary {
public:
    // Opens the library by file name or path (resolved now, symbols kept local).
    explicit RuntimeLibrary(const char* name);
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    // Why the library could not be opened or lacks a symbol asked for (the loader's words).
    const std::string& Error() const { return error_; }

    // Sets function to the named symbol; false, with Error() naming the symbol, when it is missing.
    template <typename Pointer>
    bool Resolve(const char* symbol, Pointer& function) {
        function = reinterpret_cast<Pointer>(Find(symbol));
        return function != nullptr;
    }

private:
    void* Find(const char* symbol);

    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace zentrova

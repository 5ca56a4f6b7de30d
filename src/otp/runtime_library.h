#pragma once
// A shared library opened at run time instead of linked. Mapping and relocating a large library
// (libcrypto, libcurl and the thirty-odd it brings, libxml2 with ICU) costs every start of the
// programs more than a one-time password takes, so the few callers that need one open it when
// first used. An opened library stays open for the rest of the run, whatever becomes of the object
// that opened it (it has no destructor to close it).
#include <mutex>
#include <optional>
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

// A library whose functions a table holds, opened by the first use, once per process. `resolve`
// fills the table from the opened library (false when a function is missing).
template <typename Table>
class LibraryOnDemand {
public:
    using Resolver = bool (*)(RuntimeLibrary& library, Table& table);
    LibraryOnDemand(const char* soname, Resolver resolve) : soname_(soname), resolve_(resolve) {}

    // The table; null when the library cannot be used.
    const Table* Functions() {
        Open();
        return table_ ? &*table_ : nullptr;
    }
    // Why the library cannot be used, in the loader's words; empty when it can.
    const std::string& Problem() {
        Open();
        return problem_;
    }
    // For tests only: opens this file instead. False, changing nothing, once it was asked for.
    bool UseFileForTesting(const char* soname) {
        if (askedFor_) {
            return false;
        }
        soname_ = soname;
        return true;
    }

private:
    void Open() {
        std::call_once(once_, [this] {
            askedFor_ = true;
            RuntimeLibrary library(soname_);
            Table table{};
            if (library.IsOpen() && resolve_(library, table)) {
                table_ = table;
            } else {
                problem_ = library.Error();
            }
        });
    }

    const char* soname_;
    Resolver resolve_;
    std::once_flag once_;
    bool askedFor_ = false;
    std::optional<Table> table_;
    std::string problem_;
};

}  // namespace zentrova

#pragma once
// A test hook into TokenStore::Save: make one step of the atomic save fail, to check that the
// previous store file survives every failure. Not for production use; not thread-safe.
#include <functional>

namespace zentrova {

enum class SaveStep {
    RecordKey,        // drawing the fresh recordKey from the kernel's CSPRNG
    CreateTemporary,  // creating the temporary file beside the store file
    Write,            // writing it (a failing write has written about half of the bytes)
    Sync,             // flushing it to disk
    KeepAside,        // keeping a damaged store file aside
    Rename,           // renaming it over the store file
    SyncDirectory,    // flushing the directory after the rename (the new file is then in place)
};

// Called before each step; returning true makes that step fail as the system call would.
using SaveFaultHook = std::function<bool(SaveStep)>;

// Installs the hook for its lifetime.
class ScopedSaveFault {
public:
    explicit ScopedSaveFault(SaveFaultHook hook);
    ~ScopedSaveFault();
    ScopedSaveFault(const ScopedSaveFault&) = delete;
    ScopedSaveFault& operator=(const ScopedSaveFault&) = delete;

private:
    SaveFaultHook previous_;
};

}  // namespace zentrova

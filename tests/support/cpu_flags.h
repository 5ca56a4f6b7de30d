#pragma once
// The processor's features as the kernel reports them in /proc/cpuinfo: an oracle for the code
// paths chosen at run time that does not share their way of asking.
#include <string>

namespace zentrova::test {

class CpuFlags {
public:
    CpuFlags();
    // False when /proc/cpuinfo has no x86 "flags" line (another processor, or no /proc).
    bool Known() const { return !flags_.empty(); }
    bool Has(const char* flag) const;
    const std::string& Text() const { return flags_; }

private:
    std::string flags_;  // " flag flag ... ", blank on both ends
};

}  // namespace zentrova::test

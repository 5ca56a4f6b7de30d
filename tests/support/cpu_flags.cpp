/*
 * Keeps the first "flags" line of /proc/cpuinfo and answers feature queries by whole-word search.
 */
#include "support/cpu_flags.h"

#include <fstream>

namespace zentrova::test {

CpuFlags::CpuFlags() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) == 0) {
            flags_ = " " + line.substr(line.find(':') + 1) + " ";
            break;
        }
    }
}

bool CpuFlags::Has(const char* flag) const {
    // The blanks on both sides match whole words only, so "sse4" cannot match inside "sse4_1".
    return flags_.find(std::string(" ") + flag + " ") != std::string::npos;
}

}  // namespace zentrova::test

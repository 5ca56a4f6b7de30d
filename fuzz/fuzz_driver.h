#pragma once
// What every fuzz target shares: the input cap, a check that says what failed and on which input,
// and, in builds without libFuzzer (ZENTROVA_FUZZ_REPLAY), a main that runs the target once over
// each file it is given, or each file of a directory it is given: the seed corpora replayed by
// ctest under any compiler.
//
// A target is written as
//     ZENTROVA_FUZZ_TARGET(data, size) { ...; FUZZ_CHECK(condition); ... }
// and gets no input above kMaxInputBytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef ZENTROVA_FUZZ_REPLAY
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>
#endif

namespace zentrova::fuzz {

// Far above every file these targets read in real use (a store of sixty tokens is 59 KiB), and
// small enough that the fuzzer spends its time on structure rather than on length.
inline constexpr std::size_t kMaxInputBytes = 64 * 1024;
// The bytes of a failing input shown with the failure.
inline constexpr std::size_t kShownInputBytes = 64;

struct CurrentInput {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    const char* name = nullptr;  // the replayed file, when there is one
};

inline CurrentInput& Current() {
    static CurrentInput input;
    return input;
}

[[noreturn]] inline void CheckFailed(const char* expression, const char* file, int line) {
    const CurrentInput& input = Current();
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, expression);
    if (input.name != nullptr) {
        std::fprintf(stderr, "input file: %s\n", input.name);
    }
    const std::size_t shown = input.size < kShownInputBytes ? input.size : kShownInputBytes;
    std::fprintf(stderr, "input: %zu bytes, the first %zu:", input.size, shown);
    for (std::size_t i = 0; i < shown; ++i) {
        std::fprintf(stderr, "%s%02x", i % 16 == 0 ? "\n  " : " ", input.data[i]);
    }
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace zentrova::fuzz

#define FUZZ_CHECK(condition)           \
    ((condition) ? static_cast<void>(0) \
                 : ::zentrova::fuzz::CheckFailed(#condition, __FILE__, __LINE__))

// Defines libFuzzer's entry point around the target's body, which sees only inputs within the cap.
#define ZENTROVA_FUZZ_TARGET(data, size)                                           \
    static void ZentrovaFuzzOne(const uint8_t* data, std::size_t size);            \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) { \
        if (size > ::zentrova::fuzz::kMaxInputBytes) {                             \
            return 0;                                                              \
        }                                                                          \
        ::zentrova::fuzz::Current().data = data;                                   \
        ::zentrova::fuzz::Current().size = size;                                   \
        ZentrovaFuzzOne(data, size);                                               \
        return 0;                                                                  \
    }                                                                              \
    static void ZentrovaFuzzOne(const uint8_t* data, std::size_t size)

#ifdef ZENTROVA_FUZZ_REPLAY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace zentrova::fuzz {

// The files named, and the regular files of the directories named (sorted, not recursive).
inline bool CollectInputs(int argc, char** argv, std::vector<std::filesystem::path>& inputs) {
    namespace fs = std::filesystem;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        const fs::path argument = argv[i];
        if (!fs::is_directory(argument, error)) {
            inputs.push_back(argument);
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(argument, error)) {
            if (entry.is_regular_file(error)) {
                files.push_back(entry.path());
            }
        }
        if (error) {
            std::fprintf(stderr, "%s: cannot be listed: %s\n", argv[i], error.message().c_str());
            return false;
        }
        std::sort(files.begin(), files.end());
        inputs.insert(inputs.end(), files.begin(), files.end());
    }
    return true;
}

// Runs the target over every input; an input that cannot be read, or that is above the cap (the
// target would skip it), fails the replay, and so does a replay of nothing.
inline int ReplayMain(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    if (!CollectInputs(argc, argv, inputs)) {
        return 1;
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s FILE|DIRECTORY... (no inputs given or found)\n", argv[0]);
        return 2;
    }
    for (const auto& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "%s: cannot be read\n", input.c_str());
            return 1;
        }
        if (bytes.size() > kMaxInputBytes) {
            std::fprintf(stderr, "%s: %zu bytes, above the cap of %zu\n", input.c_str(),
                         bytes.size(), kMaxInputBytes);
            return 1;
        }
        const std::string name = input.string();
        Current().name = name.c_str();
        // A copy of exactly the input's size (never a null pointer, as under libFuzzer), so that
        // AddressSanitizer catches a read past its end.
        const std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), copy.get());
        LLVMFuzzerTestOneInput(copy.get(), bytes.size());
        Current() = CurrentInput{};
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}

}  // namespace zentrova::fuzz

int main(int argc, char** argv) {
    return zentrova::fuzz::ReplayMain(argc, argv);
}

#endif

// The OTP engine beside OpenSSL 3 in the same run: one whole HOTP value against OpenSSL's one-shot
// HMAC() over the same 8 bytes, HMAC-SHA256 over an OCRA-sized message, hash throughput on 64 KiB.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "otp/hmac.h"
#include "otp/hotp.h"
#include "otp/md5.h"
#include "otp/sha.h"

namespace {

using namespace zentrova;

constexpr std::array<uint8_t, 20> kKey = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
                                          0x38, 0x39, 0x30, 0x31, 0x32, 0x33, 0x34,
                                          0x35, 0x36, 0x37, 0x38, 0x39, 0x30};

void CounterBytes(uint64_t counter, uint8_t out[8]) {
    for (int i = 7; i >= 0; --i, counter >>= 8) {
        out[i] = static_cast<uint8_t>(counter);
    }
}

// HMAC-SHA1 over the 8-byte counter, truncation and 6-digit formatting.
void BM_Hotp_Zentrova(benchmark::State& state) {
    uint64_t counter = 0;
    uint8_t data[8];
    std::string value;
    for (auto _ : state) {
        CounterBytes(counter++, data);
        const bool ok = ComputeOtpSha1(kKey.data(), kKey.size(), data, 8, 6, false, value);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(value.data());
    }
}
BENCHMARK(BM_Hotp_Zentrova);

// OpenSSL's one-shot HMAC() alone, without truncation or formatting.
void BM_Hotp_OpenSslHmacOnly(benchmark::State& state) {
    uint64_t counter = 0;
    uint8_t data[8];
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    for (auto _ : state) {
        CounterBytes(counter++, data);
        benchmark::DoNotOptimize(
            HMAC(EVP_sha1(), kKey.data(), kKey.size(), data, 8, mac, &macLength));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Hotp_OpenSslHmacOnly);

std::vector<uint8_t> Message(std::size_t size) {
    std::vector<uint8_t> message(size);
    for (std::size_t i = 0; i < size; ++i) {
        message[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    return message;
}

// 162 bytes: the size of an OCRA message with a counter, a 128-byte question and a time step.
void BM_HmacSha256_162_Zentrova(benchmark::State& state) {
    const auto message = Message(162);
    uint8_t mac[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            HmacSha256(kKey.data(), kKey.size(), message.data(), message.size(), mac, 32));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HmacSha256_162_Zentrova);

void BM_HmacSha256_162_OpenSsl(benchmark::State& state) {
    const auto message = Message(162);
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HMAC(EVP_sha256(), kKey.data(), kKey.size(), message.data(),
                                      message.size(), mac, &macLength));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HmacSha256_162_OpenSsl);

constexpr std::size_t kBulk = 64 * 1024;

template <void (*Hash)(const void*, std::size_t, uint8_t*)>
void BM_Hash_Zentrova(benchmark::State& state) {
    const auto message = Message(kBulk);
    uint8_t digest[64];
    for (auto _ : state) {
        Hash(message.data(), message.size(), digest);
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulk));
}

void OurMd5(const void* data, std::size_t length, uint8_t* out) {
    Md5 md5;
    md5.Hash(data, length, out);
}

// The algorithm is fetched once so that only the hashing is timed.
void BM_Hash_OpenSsl(benchmark::State& state, const char* name) {
    const auto message = Message(kBulk);
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) {
        state.SkipWithError("digest not available");
        return;
    }
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            EVP_Digest(message.data(), message.size(), digest, &digestLength, md, nullptr));
        benchmark::ClobberMemory();
    }
    EVP_MD_free(md);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulk));
}

BENCHMARK(BM_Hash_Zentrova<Sha1>)->Name("BM_Sha1_64KiB_Zentrova");
BENCHMARK_CAPTURE(BM_Hash_OpenSsl, sha1, "SHA1")->Name("BM_Sha1_64KiB_OpenSsl");
BENCHMARK(BM_Hash_Zentrova<Sha256>)->Name("BM_Sha256_64KiB_Zentrova");
BENCHMARK_CAPTURE(BM_Hash_OpenSsl, sha256, "SHA256")->Name("BM_Sha256_64KiB_OpenSsl");
BENCHMARK(BM_Hash_Zentrova<Sha512>)->Name("BM_Sha512_64KiB_Zentrova");
BENCHMARK_CAPTURE(BM_Hash_OpenSsl, sha512, "SHA512")->Name("BM_Sha512_64KiB_OpenSsl");
BENCHMARK(BM_Hash_Zentrova<OurMd5>)->Name("BM_Md5_64KiB_Zentrova");
BENCHMARK_CAPTURE(BM_Hash_OpenSsl, md5, "MD5")->Name("BM_Md5_64KiB_OpenSsl");

// Every Zentrova row once more per block code, so that each code path the processor offers is
// measured on one machine ("/sha-ni" rows run SHA-512 with the BMI2 code, having no other); a
// path the processor lacks is reported as skipped.
const bool kRowsPerCodeAdded = [] {
    struct Row {
        const char* name;
        void (*bench)(benchmark::State&);
    };
    const Row rows[] = {
        {"BM_Hotp_Zentrova", BM_Hotp_Zentrova},
        {"BM_Sha1_64KiB_Zentrova", BM_Hash_Zentrova<Sha1>},
        {"BM_Sha256_64KiB_Zentrova", BM_Hash_Zentrova<Sha256>},
        {"BM_Sha512_64KiB_Zentrova", BM_Hash_Zentrova<Sha512>},
    };
    const std::pair<ShaCode, const char*> codes[] = {
        {ShaCode::kPortable, "portable"}, {ShaCode::kBmi2, "bmi2"}, {ShaCode::kShaNi, "sha-ni"}};
    for (const Row& row : rows) {
        for (const auto& [code, codeName] : codes) {
            const std::string name = std::string(row.name) + "/" + codeName;
            benchmark::RegisterBenchmark(
                name.c_str(), [bench = row.bench, code](benchmark::State& state) {
                    if (!SetShaCode(code)) {
                        state.SkipWithError("this processor lacks the block code");
                        return;
                    }
                    bench(state);
                    (void)SetShaCode(ShaCode::kAuto);
                });
        }
    }
    return true;
}();

// Records which block code the Zentrova rows used.
const bool kContextAdded = [] {
    benchmark::AddCustomContext("zentrova_sha_code", ShaCodeInUse());
    return true;
}();

}  // namespace

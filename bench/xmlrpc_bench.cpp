// XML-RPC encoding: writing and reading arrays and structs of 100 to 10,000 members, reading
// hostile documents of 100 kB, 1 MB and 10 MB, and base64 beside OpenSSL's encoder. Ten times
// the input should take about ten times the time everywhere.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <malloc.h>

#include <cstdio>
#include <string>

#include "otp/base64.h"
#include "xmlrpc/xmlrpc_client.h"
#include "xmlrpc/xmlrpc_value.h"

namespace zentrova {
namespace {

// Freed memory stays in the process: otherwise every iteration gets fresh pages from the
// kernel once a document outgrows malloc's thresholds, and the kernel's page clearing, not the
// code, decides how the large cases scale.
const bool kKeepFreedMemory = [] {
    mallopt(M_MMAP_THRESHOLD, 512 << 20);
    mallopt(M_TRIM_THRESHOLD, 1024 << 20);
    return true;
}();

std::string MemberName(int64_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "member%07lld", static_cast<long long>(i));
    return name;
}

XmlRpcValue MakeArray(int64_t count) {
    XmlRpcValue value;
    XmlRpcValue::Array& elements = value.AsArray();
    for (int64_t i = 0; i < count; ++i) {
        elements.emplace_back(i % 2 == 0 ? XmlRpcValue(static_cast<int>(i))
                                         : XmlRpcValue("text & <more> " + MemberName(i)));
    }
    return value;
}

XmlRpcValue MakeStruct(int64_t count) {
    XmlRpcValue value;
    // Inserted in reverse so that the writer's byte order has work to do.
    for (int64_t i = count - 1; i >= 0; --i) {
        value[MemberName(i)] = static_cast<int>(i);
    }
    return value;
}

void Write(benchmark::State& state, const XmlRpcValue& value) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string xml = value.ToXml();
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void Read(benchmark::State& state, const std::string& xml, bool expectSuccess) {
    for (auto _ : state) {
        std::size_t offset = 0;
        XmlRpcValue value;
        const bool ok = value.ReadXml(xml, offset);
        if (ok != expectSuccess) {
            state.SkipWithError("unexpected outcome");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(xml.size()) * state.iterations());
}

void BM_WriteArray(benchmark::State& state) {
    Write(state, MakeArray(state.range(0)));
}
void BM_WriteStruct(benchmark::State& state) {
    Write(state, MakeStruct(state.range(0)));
}
void BM_ReadArray(benchmark::State& state) {
    Read(state, MakeArray(state.range(0)).ToXml(), true);
}
void BM_ReadStruct(benchmark::State& state) {
    Read(state, MakeStruct(state.range(0)).ToXml(), true);
}
BENCHMARK(BM_WriteArray)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteStruct)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadArray)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadStruct)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Hostile documents of about state.range(0) bytes.
std::string Repeat(const std::string& prefix, const std::string& unit, int64_t bytes,
                   const std::string& suffix = "") {
    std::string text = prefix;
    while (static_cast<int64_t>(text.size()) < bytes) {
        text += unit;
    }
    return text + suffix;
}

// "&#" without ';' inside one string.
void BM_ReadEntitiesWithoutSemicolon(benchmark::State& state) {
    Read(state, Repeat("<value>", "&#", state.range(0), "</value>"), true);
}
// '<' without '>' where the type tag should be.
void BM_ReadLessThanWithoutGreaterThan(benchmark::State& state) {
    Read(state, Repeat("<value>", "<", state.range(0)), false);
}
// '<' without '>' after a whole response prefix, through ParseResponse.
void BM_ParseResponseLessThanWithoutGreaterThan(benchmark::State& state) {
    const std::string response =
        Repeat("<methodResponse><params><param><value><array><data>", "<", state.range(0));
    for (auto _ : state) {
        XmlRpcValue result;
        benchmark::DoNotOptimize(XmlRpcClient::ParseResponse(response, result));
    }
    state.SetBytesProcessed(static_cast<int64_t>(response.size()) * state.iterations());
}
// Array elements that never close: every element looks for a "</value>" that is not there.
void BM_ReadUnclosedIntElements(benchmark::State& state) {
    Read(state, Repeat("<value><array><data>", "<value><i4>1", state.range(0)), true);
}
void BM_ReadUnclosedStringElements(benchmark::State& state) {
    Read(state, Repeat("<value><array><data>", "<value>x", state.range(0)), true);
}
// Struct members without <name> or "</value>": every member searches for both.
void BM_ReadUnclosedMembers(benchmark::State& state) {
    Read(state, Repeat("<value><struct>", "<member><value>x", state.range(0), "</struct></value>"),
         true);
}
// Nesting to the limit, over and over, never closed: refused where it first goes too deep.
void BM_ReadUnclosedNesting(benchmark::State& state) {
    std::string unit;
    for (int i = 0; i < XmlRpcValue::kMaxNesting - 1; ++i) {
        unit += "<value><array><data>";
    }
    unit += "<value>x";
    Read(state, Repeat("<value><array><data>", unit, state.range(0)), false);
}
// A struct that fails after a long string, inside arrays nested to the limit and never closed:
// each enclosing array stays at the struct's start and would read it again.
void BM_ReadFailingValueInDeepArrays(benchmark::State& state) {
    std::string xml;
    for (int i = 0; i < XmlRpcValue::kMaxNesting - 1; ++i) {
        xml += "<value><array><data>";
    }
    xml += "<value><struct><member><name>a</name><value>";
    xml += Repeat("", "x&amp;", state.range(0));
    xml += "<member><value><bogus>";  // no "</value>" anywhere after the struct
    Read(state, xml, true);
}
BENCHMARK(BM_ReadEntitiesWithoutSemicolon)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLessThanWithoutGreaterThan)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseResponseLessThanWithoutGreaterThan)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadUnclosedIntElements)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadUnclosedStringElements)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadUnclosedMembers)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadUnclosedNesting)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadFailingValueInDeepArrays)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMicrosecond);

// Base64 of 1 MB, ours (with its line feeds) beside OpenSSL's block encoder.
void BM_Base64EncodeOurs(benchmark::State& state) {
    const std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeBase64(data.data(), data.size(), 18));
    }
    state.SetBytesProcessed(state.range(0) * state.iterations());
}
void BM_Base64EncodeOpenSsl(benchmark::State& state) {
    const std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    std::string out(data.size() / 3 * 4 + 8, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                 data.data(), static_cast<int>(data.size())));
    }
    state.SetBytesProcessed(state.range(0) * state.iterations());
}
void BM_Base64DecodeOurs(benchmark::State& state) {
    const std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    const std::string text = EncodeBase64(data.data(), data.size(), 18);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeBase64(text, Base64Input::Lenient));
    }
    state.SetBytesProcessed(state.range(0) * state.iterations());
}
BENCHMARK(BM_Base64EncodeOurs)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Base64EncodeOpenSsl)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Base64DecodeOurs)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zentrova

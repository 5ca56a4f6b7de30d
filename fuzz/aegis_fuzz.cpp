// Arbitrary bytes read as Aegis export: see import_check.h for what must hold.
#include "import_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return zentrova::fuzz::FuzzImport(data, size, zentrova::ImportFormat::Aegis);
}

// Arbitrary bytes read as a file of links, one a line: see import_check.h for what must hold.
#include "import_check.h"

ZENTROVA_FUZZ_TARGET(data, size) {
    zentrova::fuzz::FuzzImport(data, size, zentrova::ImportFormat::Links);
}

// Arbitrary bytes read as a Proton Authenticator export: see import_check.h for what must hold.
#include "import_check.h"

ZENTROVA_FUZZ_TARGET(data, size) {
    zentrova::fuzz::FuzzImport(data, size, zentrova::ImportFormat::Proton);
}

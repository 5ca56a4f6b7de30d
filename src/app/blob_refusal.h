#pragma once
// The message for a token refused because one of its fields would have had to be cut.
#include <string>

#include "app/strings.h"
#include "store/token_blob.h"

namespace zentrova {

// "The token was refused: its Serial Number is longer than the 31 bytes ..."; empty for None.
std::string BlobRefusalText(const StringTable& strings, BlobField field);

}  // namespace zentrova

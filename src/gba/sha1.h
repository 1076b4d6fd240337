#pragma once
// SHA-1 over a byte range; identifies cartridge and BIOS images (the code is common/sha1.h).
#include "common/sha1.h"

namespace gba {

using tolvane::digest_text_equal;
using tolvane::sha1;
using tolvane::Sha1Digest;

} // namespace gba

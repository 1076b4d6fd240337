#pragma once
// CRC-32 of ISO-HDLC / IEEE 802.3 (the code is common/crc32.h).
#include "common/crc32.h"

namespace gba {

using tolvane::crc32;
using tolvane::crc32_update;

} // namespace gba

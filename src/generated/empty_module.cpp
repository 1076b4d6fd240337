// The generated module with no translated functions: every guest address goes through the
// interpreter bridge. The tables keep the shape the dispatcher reads by name.
#include "runtime/guest/arm_runtime.h"

extern "C" {
// One all-zero entry that the counts exclude, so the arrays are never empty.
const DispatchEntry kDispatchTable[1] = {};
const uint32_t kDispatchTableLen = 0;
const DispatchEntry kBiosDispatchTable[1] = {};
const uint32_t kBiosDispatchTableLen = 0;
}

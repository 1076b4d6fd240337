// The cartridge image digest for a module that does not name one (a generated module defines
// it beside its table, and this one is then not linked).
#include "runtime/guest/arm_runtime.h"

extern "C" const char kDispatchTableSha1[] = "";

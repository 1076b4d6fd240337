// The BIOS table's image digest for a module that carries no BIOS code (a module of its own
// defines it beside its table, and this one is then not linked).
#include "runtime/guest/arm_runtime.h"

extern "C" const char kBiosDispatchTableSha1[] = "";

#pragma once
// What every translated unit of the game module includes: the runtime's C interface plus the
// few spellings the generated source text uses (tail transfers, trace test, carry flag).
//
// Units that include this header must be built with sibling calls kept (-O2
// -foptimize-sibling-calls -fno-stack-protector, see src/generated/CMakeLists.txt): a branch
// between generated functions is a host tail call, and only guest calls may grow the host stack.
#include <cstdint>

#include "armv4t/arm_cpu_state.h"
#include "runtime/guest/arm_runtime.h"

#include "generated/generated_spellings.h"

// The generated interface's one instance. Constant-initialised, so it holds the power-on wait
// table before any dynamic initialiser runs (a module registers its tables from those).
#include "runtime/guest/arm_runtime.h"

extern "C" {

constinit RuntimeInterface g_runtime_interface = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, {},
    gba::kPowerOnWaits, {}, {0, 0}, nullptr, 1, 0, {},
};

} // extern "C"

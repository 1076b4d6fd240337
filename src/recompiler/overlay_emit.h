#pragma once
// The translation unit of one self-heal overlay: one guest function found from its start
// address, its body in the generated module's form, and the three exports a module must have
// ("overlay_abi", "overlay_init" and "func_%08X").
#include <cstdint>
#include <string>
#include <unordered_set>

#include "generated/overlay_request.h"
#include "recompiler/function_records.h"

namespace tolvane {

// The whole unit for the function that starts at pc in the given set, image[0] lying at guest
// address image_base. Empty when discovery finds no function starting exactly there; *out_end
// (when given) receives the function's exclusive end only when one is found. An instruction at
// one of compare_sites takes its immediate from the runtime's override hook, as in the module.
// *out_span (when given) receives the range of guest bytes the body was translated from: the
// function and the side runs it reaches outside [pc, end).
std::string emit_overlay_c(uint32_t pc, bool thumb, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                           uint32_t* out_end, const std::unordered_set<uint32_t>* compare_sites = nullptr,
                           FunctionBlock* out_span = nullptr);

} // namespace tolvane

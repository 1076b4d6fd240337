#pragma once
// The translation unit of a self-heal overlay: a guest function found from its start address
// (or several, for a group), its body in the generated module's form, and the exports a module
// must have ("overlay_abi", "overlay_init" and a "func_%08X" for each function).
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "generated/overlay_request.h"
#include "recompiler/function_records.h"

namespace tolvane {

// One function of a unit: the head lines that record it ("// function 0x... mode=... end=0x..."
// and "// bytes 0x...-0x...") and its exported definition; both empty when discovery finds no
// function starting exactly at its address. end and span as emit_overlay_c gives them.
// loop_bodies: how many of the functions after it (cartridge or work RAM code) its loops run through;
// with loops, the unit takes those bodies in (the head then says so in a third line, "// loop
// bodies N"), and is empty when there are none.
struct OverlayFunctionText {
    std::string head, function;
    uint32_t end = 0;
    FunctionBlock span;
    uint32_t loop_bodies = 0;
};
OverlayFunctionText emit_overlay_function(uint32_t pc, bool thumb, const uint8_t* image, uint64_t image_size,
                                          uint32_t image_base, const std::unordered_set<uint32_t>* compare_sites,
                                          bool loops = false);

// The end of the function found at pc when it goes on into the bytes after it: its last
// instruction is no branch, return or PC write that always leaves, or a branch of it goes there
// (the finder starts a function at every branch target, so a test that skips the rest ends
// one), and the walk found a function that starts there. 0 otherwise, or when no function
// starts at pc.
uint32_t overlay_function_runs_into(uint32_t pc, bool thumb, const uint8_t* image, uint64_t image_size, uint32_t image_base);
// That end, and the functions besides its own the walk from pc found (in the order it found
// them, at most the walk's limit): both empty when no function starts at pc.
OverlayReach overlay_function_reach(uint32_t pc, bool thumb, const uint8_t* image, uint64_t image_size, uint32_t image_base);

// The first line of a unit of one function, and of a group's: several functions of one image
// in one module, their heads one after the other below the title.
extern const char* const kOverlayTitle;
extern const char* const kOverlayGroupTitle;
// The unit holding the functions, with the exports every module has.
std::string emit_overlay_unit(const char* title, const std::vector<const OverlayFunctionText*>& functions);

// The whole unit for the function that starts at pc in the given set, image[0] lying at guest
// address image_base. Empty when discovery finds no function starting exactly there; *out_end
// (when given) receives the function's exclusive end only when one is found. An instruction at
// one of compare_sites takes its immediate from the runtime's override hook, as in the module.
// *out_span (when given) receives the range of guest bytes the body was translated from: the
// function and the side runs it reaches outside [pc, end), and the copied bodies with loops.
std::string emit_overlay_c(uint32_t pc, bool thumb, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                           uint32_t* out_end, const std::unordered_set<uint32_t>* compare_sites = nullptr,
                           FunctionBlock* out_span = nullptr, bool loops = false, uint32_t* out_loop_bodies = nullptr);

} // namespace tolvane

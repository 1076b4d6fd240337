#pragma once
// One discovered guest function to the statement text of one native function body in the
// generated module's form (the head and braces belong to the caller).
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "armv4t/arm_codegen.h"
#include "recompiler/function_records.h"

namespace tolvane {

using FunctionNames = std::unordered_map<uint64_t, std::string>;  // function_key -> name

// image holds the code bytes, its first byte at guest address image_base. In native-RAM mode
// the body runs at a run-time base and re-checks each instruction against guest memory. A
// traced body records the instruction footprint, branches and writes as the runtime's trace
// switches ask.
std::string emit_function_body_str(const Function& fn, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                                   const FunctionNames& names,
                                   const std::unordered_set<uint32_t>* alu_imm_overrides = nullptr,
                                   const std::unordered_set<uint64_t>* hooked_keys = nullptr, bool native_ram = false,
                                   bool traced = false);
// The ordinary-mode text written to an open file.
void emit_function_body(FILE* out, const Function& fn, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                        const FunctionNames& names, const std::unordered_set<uint32_t>* alu_imm_overrides = nullptr,
                        const std::unordered_set<uint64_t>* hooked_keys = nullptr);

// Of the bodies that follow own back to back (in address order, of own's instruction set), the
// ones its loops run through: up to the last with a backward branch into own (a loop of
// another body there is that body's own), within a bound on their size. With cut, the last one ends after its last such branch
// (cut then says whether that is short of its body's end).
struct LoopCopies {
    std::vector<FunctionBlock> blocks;
    bool cut = false;
};
LoopCopies loop_copies_of(const FunctionBlock& own, const std::vector<FunctionBlock>& following, bool thumb,
                          const uint8_t* image, uint64_t image_size, uint32_t image_base, bool cut);

// The same, and where own takes none of them but runs into the next body, whose loops run
// through the ones after it, and jumps into those: that body and those, so that own's paths
// into them are jumps in one host function rather than entry stubs and resumes.
// Where none of those is taken and own ends in an ARM switch's dispatch through a word table,
// the body between (the default path) and the cases after the table, up to the last that jumps
// back into own or an earlier case: the switch then goes to them in the same host function.
// Only the first bodies of following count for the loops; all of them for the cases, which
// only a caller that asks for them (cases) gets.
LoopCopies loop_copies_through(const FunctionBlock& own, const std::vector<FunctionBlock>& following, bool thumb,
                               const uint8_t* image, uint64_t image_size, uint32_t image_base, bool cut,
                               bool cases = false);

// Where own or its copies (not cut; the first bodies of following) hold the dispatch of one of
// the Thumb switches, the copies go on through the bodies after them, back to back, up to the last that jumps back into own,
// its copies or an earlier case, within a bound: the switch then goes to its cases in the same
// host function. The switches whose dispatch the result holds.
std::vector<TableSwitch> take_switch_cases(const FunctionBlock& own, LoopCopies* copies,
                                          const std::vector<FunctionBlock>& following,
                                          const std::vector<TableSwitch>& switches, const uint8_t* image,
                                          uint64_t image_size, uint32_t image_base);

// Target address -> how many direct jumps (B, not BL) of the translated bodies go there.
using JumpCounts = std::unordered_map<uint32_t, uint32_t>;
void count_jumps(const FunctionBlock& body, bool thumb, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                 JumpCounts* out);
// Where own takes no copies, the bodies that follow it back to back that the run from own
// falls through into or jumps to, and no jump from elsewhere does (jumps: all of them), while
// the run has no loop or conditional return and each body no switch's dispatch or copies of
// its own, within a bound: the code after a call's return
// and an epilogue, which then run on in the same host function rather than by a tail call and
// another entry.
void take_run_on_bodies(const FunctionBlock& own, LoopCopies* copies, const std::vector<FunctionBlock>& following,
                        const std::vector<TableSwitch>& switches, const JumpCounts& jumps, bool thumb,
                        const uint8_t* image, uint64_t image_size, uint32_t image_base);

// The word table an ARM load into R15 reads at PC + 8 indexed by a register times four, as
// compilers dispatch a switch: the table's address, else 0.
uint32_t word_table_of(const armv4t::Instr& in);

// The whole function of a body that another function owns as a loop copy, resuming there at
// every instruction: at its start it does a function's entry (a mod's take-over, the entry
// hook), then it goes on in the owner, which resumes at the body's start past that entry.
std::string owned_body_str(uint32_t start, CpuMode mode, const std::string& owner);

// True when, on every path from target, LR is overwritten before it is read (the callee
// never needs the return address a BL would give it).
bool link_register_dead_at(const uint8_t* image, uint64_t image_size, uint32_t image_base, uint32_t target, bool thumb);

using armv4t::appendf;

} // namespace tolvane

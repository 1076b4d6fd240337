#pragma once
// The records function discovery produces and the code generator consumes. The finder fills
// them; the emitters only read them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

enum class CpuMode : uint8_t { ARM = 0, Thumb = 1 };

// Shared key of a guest function: address * 2, bit 0 set for Thumb.
inline uint64_t function_key(uint32_t address, CpuMode mode) {
    return (uint64_t(address) << 1) | (mode == CpuMode::Thumb ? 1u : 0u);
}

struct FunctionSeed {
    uint32_t address = 0;
    CpuMode mode = CpuMode::ARM;
    std::string name;          // empty: the walk names it
    uint32_t source = 0;       // image address of the entry's bytes; 0: derived from code copies
    bool speculative = false;  // a candidate only: dropped without a record if it hits data
    bool explicit_entry = false;
};

struct FunctionBlock {
    uint32_t start = 0;
    uint32_t end = 0;  // exclusive
};

// A switch through a word table in the cartridge: the instruction that dispatches and the case
// addresses the table's words name (for a BX, only the ones that stay in Thumb state).
struct TableSwitch {
    uint32_t site = 0;
    std::vector<uint32_t> targets;
};

struct Function {
    uint32_t start = 0;
    uint32_t source = 0;  // image address of start's bytes; 0: the same as start
    CpuMode mode = CpuMode::ARM;
    std::string name;
    uint32_t end = 0;       // exclusive end of the main body
    uint32_t walk_end = 0;  // end as the walk left it, before clipping and merging
    std::vector<uint32_t> branch_targets;
    bool has_indirect_branch = false;
    std::vector<uint32_t> internal_targets;  // entries and resume points inside the body
    std::vector<FunctionBlock> extra_ranges;
    // The bodies of the functions that follow this one, each its own function too, that a loop
    // of this one runs through: emitted here again, so that the loop stays in one host function.
    std::vector<FunctionBlock> loop_copies;
    // The last loop copy ends short of its body: leaving there, that body's function resumes.
    bool loop_copy_cut = false;
    // The Thumb switches that dispatch in the body or its copies, whose cases the copies take in.
    std::vector<TableSwitch> table_switches;
    bool absorbed = false;
};

}  // namespace tolvane

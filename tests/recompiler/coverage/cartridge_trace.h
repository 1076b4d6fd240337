#pragma once
// Runs a cartridge through the reference interpreter on the console and records which
// cartridge addresses it executed. The only place in the finder's tests that knows how a
// console is put together.
#include <cstdint>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

namespace finder_test {

struct CartridgeTrace {
    std::vector<uint8_t> rom;
    std::set<std::pair<uint32_t, bool>> rom_pcs;  // (address, Thumb) of every cartridge PC run
    std::set<uint32_t> irq_handlers;              // values the program stored at 0x03007FFC
    uint64_t steps = 0;  // instructions the step loop ran
    bool settled = false;  // ended in a loop on one instruction
};

// Boots past the BIOS intro into the cartridge entry and interprets at most max_steps
// instructions (and a few thousand frames of halted waiting), stopping early once the program
// spins on a single instruction.
CartridgeTrace trace_cartridge(const std::filesystem::path& rom, uint64_t max_steps);

}  // namespace finder_test

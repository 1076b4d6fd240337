#pragma once
// The words a test cartridge left in EWRAM, read back from a state the program dumped.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/session/snapshot.h"
#include "support/runtime_machine.h"

namespace program_test {

// count words from base, loaded into a machine of the test's own (named for its trace); the
// state must be of the cartridge whose SHA-1 is rom_sha1.
inline std::vector<uint32_t> ewram_words_of_state(const char* machine, const std::vector<uint8_t>& state,
                                                  const std::string& rom_sha1, uint32_t base, uint32_t count) {
    runtime_test::Machine m(machine);
    uint64_t steps = 0, cycles = 0, frame = 0;
    tolvane::debug::SnapshotContext ctx;
    ctx.bus = m.bus;
    ctx.ppu = m.ppu;
    ctx.rom_sha1 = rom_sha1.c_str();
    ctx.steps = &steps;
    ctx.cycles = &cycles;
    ctx.frame = &frame;
    std::string err;
    EXPECT_TRUE(tolvane::debug::load_state_bytes(state.data(), state.size(), ctx, &err)) << err;
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < count; ++i) words.push_back(m.ewram32(base + 4 * i));
    return words;
}

} // namespace program_test

#pragma once
// A bare machine for running a module's functions: bus, picture unit and runtime bound, the
// CPU in system mode with the usual stacks, the clock at 0. Two engines step it: native
// dispatch into the linked module, and the reference interpreter through the runtime's
// forced-interpretation step (both report through the same runtime_tick).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "gba/gba_console.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_state.h"

namespace module_test {

inline std::vector<uint8_t> read_image(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where a run stops: the entry hook sees the stop function entered and arms the break, so the
// native code yields before that function's first instruction, as the interpreter loop does.
inline uint32_t g_stop_pc = 0;
inline void (*g_entry_observer)(uint32_t pc) = nullptr;
inline void stop_hook(uint32_t pc) {
    if (g_entry_observer) g_entry_observer(pc);
    if (pc == g_stop_pc) g_runtime_break_pc = pc;
}

struct Snapshot {
    ArmCpuState cpu{};
    uint64_t cycles = 0;
    std::vector<uint8_t> ewram, iwram, io;
};

class Machine {
public:
    explicit Machine(std::vector<uint8_t> rom) {
        if (rom.size() < 0x200) rom.resize(0x200, 0);
        console_ = std::make_unique<gba::GbaConsole>(std::move(rom), gba::GbaBios{});
        bus_ = &console_->bus();
        tolvane::runtime_reset_state();
        tolvane::set_active_console(console_.get());
        runtime_init(bus_);
        g_cpu.cpsr = 0x1Fu; // system mode, ARM, interrupts enabled but none requested
        g_cpu.R[13] = 0x03007F00u;
        g_cpu.r13_bank[2] = 0x03007FA0u;
        g_cpu.r13_bank[3] = 0x03007FE0u;
        g_runtime_fn_entry_hook = stop_hook;
        g_stop_pc = 0;
        g_entry_observer = nullptr;
    }
    ~Machine() {
        g_runtime_fn_entry_hook = nullptr;
        g_runtime_break_pc = 0;
        g_entry_observer = nullptr;
        runtime_shutdown();
        tolvane::set_active_console(nullptr);
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    gba::GbaBus& bus() { return *bus_; }
    const std::vector<uint8_t>& rom() const { return console_->rom(); }

    void enter(uint32_t pc, bool thumb) {
        g_cpu.R[15] = pc;
        g_cpu.cpsr = thumb ? (g_cpu.cpsr | 0x20u) : (g_cpu.cpsr & ~0x20u);
    }

    // Steps with native dispatch until the stop function is reached; `yield_at`, when nonzero,
    // makes the first execution of that instruction yield once. Returns the host steps taken.
    uint64_t run_native(uint32_t stop_pc, uint32_t yield_at = 0, uint64_t max_steps = 100000) {
        g_stop_pc = stop_pc;
        g_runtime_break_pc = yield_at;
        tolvane::refresh_deadline();
        bool yielded = yield_at == 0;
        uint64_t steps = 0;
        while (steps < max_steps) {
            if (g_cpu.R[15] == stop_pc && g_runtime_break_pc == stop_pc) break;
            if (!yielded && g_cpu.R[15] == yield_at && g_runtime_break_pc == yield_at && steps > 0) {
                yielded = true;
                yielded_ = true;
                g_runtime_break_pc = 0;
                tolvane::refresh_deadline();
            }
            runtime_dispatch(g_cpu.R[15]);
            ++steps;
        }
        g_runtime_break_pc = 0;
        return steps;
    }

    // One reference-interpreter instruction per step until R15 reaches the stop address.
    uint64_t run_interpreter(uint32_t stop_pc, uint64_t max_steps = 1000000) {
        g_stop_pc = 0;
        uint64_t steps = 0;
        while (steps < max_steps && g_cpu.R[15] != stop_pc) {
            runtime_force_interp_step();
            ++steps;
        }
        return steps;
    }

    bool yielded() const { return yielded_; }

    // Writes bytes into work RAM (EWRAM or IWRAM) as a copy by the game would.
    void poke(uint32_t addr, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const uint32_t a = addr + uint32_t(i);
            if ((a >> 24) == 2) bus_->ewram[a & (gba::kEwramSize - 1)] = bytes[i];
            else if ((a >> 24) == 3) bus_->iwram[a & (gba::kIwramSize - 1)] = bytes[i];
            else ADD_FAILURE() << "poke outside work RAM";
        }
    }

    Snapshot snapshot() const {
        Snapshot s;
        s.cpu = g_cpu;
        s.cycles = g_runtime_cycles;
        s.ewram.assign(bus_->ewram, bus_->ewram + gba::kEwramSize);
        s.iwram.assign(bus_->iwram, bus_->iwram + gba::kIwramSize);
        s.io.assign(bus_->io.regs, bus_->io.regs + sizeof bus_->io.regs);
        return s;
    }

private:
    std::unique_ptr<gba::GbaConsole> console_;
    gba::GbaBus* bus_ = nullptr;
    bool yielded_ = false;
};

inline void expect_same_state(const Snapshot& a, const Snapshot& b, const char* what) {
    SCOPED_TRACE(what);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.cpu.R[i], b.cpu.R[i]) << "r" << i;
    EXPECT_EQ(a.cpu.cpsr, b.cpu.cpsr);
    const uint32_t* wa = reinterpret_cast<const uint32_t*>(&a.cpu);
    const uint32_t* wb = reinterpret_cast<const uint32_t*>(&b.cpu);
    for (size_t i = 17; i < sizeof a.cpu / 4; ++i)
        EXPECT_EQ(wa[i], wb[i]) << "word " << i << " of the CPU record (banks from word 17)";
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_TRUE(a.ewram == b.ewram) << "EWRAM differs";
    EXPECT_TRUE(a.iwram == b.iwram) << "IWRAM differs";
    EXPECT_TRUE(a.io == b.io) << "I/O registers differ";
}

} // namespace module_test

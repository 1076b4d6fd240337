#pragma once
// Runs a test cartridge through the reference interpreter until it settles in its final idle
// loop, with an instruction cap. The runner models the console's two-deep opcode prefetch, so
// code that rewrites the next instructions sees the old ones run, as on the console.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "armv4t/arm_decode.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decode.h"

namespace cpu_test {

inline std::vector<uint8_t> read_binary(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct RunOutcome {
    bool settled = false;
    armv4t::StepResult stop = armv4t::StepResult::Continue;  // what ended an unsettled run
    uint64_t steps = 0;
    uint32_t idle_lo = 0, idle_hi = 0;  // PC range of the final loop
};

// Cartridge entry state without a BIOS: system mode, ARM, stacks where the BIOS leaves them.
inline void cartridge_entry_state(armv4t::CPUState& s) {
    s = armv4t::CPUState{};
    s.cpsr.mode = 0x1F;
    s.r[13] = 0x03007F00;
    s.r13_bank[2] = 0x03007FA0;
    s.r13_bank[3] = 0x03007FE0;
    s.r[15] = 0x08000000;
}

class PrefetchRunner {
public:
    // Executes one instruction at R15; SWIs enter the BIOS vector like the console.
    armv4t::StepResult step(armv4t::CPUState& s, armv4t::Bus& bus) {
        const uint32_t pc = s.r[15];
        const bool thumb = s.thumb != 0;
        const uint32_t size = thumb ? 2 : 4;
        if (!valid_ || pc != next_pc_ || thumb != thumb_) {
            thumb_ = thumb;
            q_[0] = fetch(bus, pc);
            q_[1] = fetch(bus, pc + size);
            valid_ = true;
        }
        const uint32_t word = q_[0];
        q_[0] = q_[1];
        q_[1] = fetch(bus, pc + 2 * size);
        next_pc_ = pc + size;
        armv4t::Instr in = thumb ? armv4t::ThumbDecoder::decode(uint16_t(word), pc)
                                 : armv4t::ArmDecoder::decode(word, pc);
        armv4t::StepResult r = armv4t::Interpreter::step(s, bus, in, nullptr);
        if (r == armv4t::StepResult::Swi) armv4t::Interpreter::enter_swi(s, pc + size);
        return r;
    }

private:
    uint32_t fetch(armv4t::Bus& bus, uint32_t a) const {
        return thumb_ ? bus.read16(a & ~1u) : bus.read32(a & ~3u);
    }
    bool valid_ = false, thumb_ = false;
    uint32_t next_pc_ = 0;
    uint32_t q_[2] = {};
};

// Settled: two consecutive windows of steps whose PCs all lie in the same small range.
inline RunOutcome run_until_idle(armv4t::CPUState& s, armv4t::Bus& bus, uint64_t cap) {
    constexpr uint64_t kWindow = 50'000;
    constexpr uint32_t kLoopSpan = 0x100;
    RunOutcome out;
    PrefetchRunner runner;
    uint32_t lo = 0xFFFFFFFF, hi = 0, prev_lo = 1, prev_hi = 0;
    for (; out.steps < cap; ++out.steps) {
        const uint32_t pc = s.r[15];
        lo = pc < lo ? pc : lo;
        hi = pc > hi ? pc : hi;
        armv4t::StepResult r = runner.step(s, bus);
        if (r == armv4t::StepResult::Undefined || r == armv4t::StepResult::NotImplemented) {
            out.stop = r;
            out.idle_lo = out.idle_hi = pc;
            return out;
        }
        if ((out.steps + 1) % kWindow == 0) {
            if (hi - lo <= kLoopSpan && lo == prev_lo && hi == prev_hi) {
                out.settled = true;
                out.idle_lo = lo;
                out.idle_hi = hi;
                return out;
            }
            prev_lo = lo;
            prev_hi = hi;
            lo = 0xFFFFFFFF;
            hi = 0;
        }
    }
    return out;
}

} // namespace cpu_test

#pragma once
// Runs a test cartridge through the reference interpreter until it settles in its final idle
// loop (a branch to itself), with an instruction cap. The runner models the console's two-deep
// opcode prefetch, so code that rewrites the next instructions sees the old ones run, as on
// the console; no picture unit runs, so the display-status register is made to pass through
// vertical blank now and then, or the cartridges would wait for it forever.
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
    armv4t::set_mode(s, 0x1F);
    s.R[13] = 0x03007F00;
    s.r13_bank[2] = 0x03007FA0;
    s.r13_bank[3] = 0x03007FE0;
    s.R[15] = 0x08000000;
}

// Forwards to the bus under test; reads of DISPSTAT see the vertical-blank bit change every
// 16 reads.
class VblankTogglingBus final : public armv4t::Bus {
public:
    explicit VblankTogglingBus(armv4t::Bus& inner) : in_(inner) {}
    uint8_t read8(uint32_t a) override {
        if ((a & ~1u) == kDispstat) return uint8_t(a & 1 ? 0 : dispstat());
        return in_.read8(a);
    }
    uint16_t read16(uint32_t a) override {
        if ((a & ~1u) == kDispstat) return dispstat();
        return in_.read16(a);
    }
    uint32_t read32(uint32_t a) override {
        if ((a & ~3u) == kDispstat) return (in_.read32(a) & 0xFFFF0000u) | dispstat();
        return in_.read32(a);
    }
    void write8(uint32_t a, uint8_t v) override { in_.write8(a, v); }
    void write16(uint32_t a, uint16_t v) override { in_.write16(a, v); }
    void write32(uint32_t a, uint32_t v) override { in_.write32(a, v); }
    int access_cycles(uint32_t a, uint8_t size, bool seq) const override {
        return in_.access_cycles(a, size, seq);
    }
    int code_wait(uint32_t a, bool thumb, bool seq) const override { return in_.code_wait(a, thumb, seq); }
    int prefetch_stall(int cycles, uint32_t pc, bool thumb) override {
        return in_.prefetch_stall(cycles, pc, thumb);
    }

private:
    static constexpr uint32_t kDispstat = 0x04000004;
    uint16_t dispstat() { return uint16_t((++reads_ >> 4) & 1); }
    armv4t::Bus& in_;
    uint32_t reads_ = 0;
};

class PrefetchRunner {
public:
    // Executes one instruction at R15; SWIs enter the BIOS vector like the console.
    armv4t::StepResult step(armv4t::CPUState& s, armv4t::Bus& bus) {
        const uint32_t pc = s.R[15];
        const bool thumb = armv4t::flag(s, armv4t::kFlagT) != 0;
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

// Settled: two consecutive windows of steps that all ran the same single instruction.
inline RunOutcome run_until_idle(armv4t::CPUState& s, armv4t::Bus& inner, uint64_t cap) {
    constexpr uint64_t kWindow = 50'000;
    VblankTogglingBus bus(inner);
    RunOutcome out;
    PrefetchRunner runner;
    uint32_t lo = 0xFFFFFFFF, hi = 0, prev_lo = 1, prev_hi = 0;
    for (; out.steps < cap; ++out.steps) {
        const uint32_t pc = s.R[15];
        lo = pc < lo ? pc : lo;
        hi = pc > hi ? pc : hi;
        armv4t::StepResult r = runner.step(s, bus);
        if (r == armv4t::StepResult::Undefined || r == armv4t::StepResult::NotImplemented) {
            out.stop = r;
            out.idle_lo = out.idle_hi = pc;
            return out;
        }
        if ((out.steps + 1) % kWindow == 0) {
            if (hi == lo && lo == prev_lo && hi == prev_hi) {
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

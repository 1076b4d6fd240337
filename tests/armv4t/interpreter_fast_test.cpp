// The per-form step functions the runtime's decode cache keeps (interpreter_fast.h) against the
// general step: random ARM and Thumb encodings on random machine states, at addresses whose
// waits differ by region, must end with the same registers, CPSR and banks, the same result and
// cycles, and the same reads, writes and prefetch-buffer questions in the same order.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "armv4t/arm_decode.h"
#include "armv4t/interpreter_fast.h"
#include "armv4t/thumb_decode.h"

namespace {

using namespace armv4t;

// A memory port whose reads answer a hash of the address, whose waits depend on region, size
// and sequence, and whose prefetch buffer keeps a state of its own: every access with a side
// effect (reads, writes, prefetch questions) is logged.
struct Access {
    char kind;
    uint32_t a, v;
    bool operator==(const Access&) const = default;
};

struct LogPort {
    std::vector<Access> log;
    uint32_t stall_state = 0;

    static uint32_t value(uint32_t a) {
        uint32_t h = a * 0x9E3779B1u;
        h ^= h >> 15;
        return h * 0x85EBCA77u;
    }
    uint32_t read8(uint32_t a) { log.push_back({'b', a, 0}); return value(a) & 0xFF; }
    uint32_t read16(uint32_t a) { log.push_back({'h', a, 0}); return value(a) & 0xFFFF; }
    uint32_t read32(uint32_t a) { log.push_back({'w', a, 0}); return value(a); }
    void write8(uint32_t a, uint8_t v) { log.push_back({'B', a, v}); }
    void write16(uint32_t a, uint16_t v) { log.push_back({'H', a, v}); }
    void write32(uint32_t a, uint32_t v) { log.push_back({'W', a, v}); }
    int access(uint32_t a, uint8_t size, bool seq) const {
        const uint32_t r = (a >> 24) & 15;
        return int(1 + (r * 3 + size) % 7 + (seq ? 0 : r % 3));
    }
    int code(uint32_t a, bool thumb, bool seq) const {
        const uint32_t r = (a >> 24) & 15;
        return int((r * 5 + (thumb ? 1 : 3)) % 9 + (seq ? 0 : 2));
    }
    int stall(int cycles, uint32_t pc, bool thumb) {
        log.push_back({'p', pc, uint32_t(cycles) << 1 | (thumb ? 1 : 0)});
        stall_state = stall_state * 31 + uint32_t(cycles) + pc;
        return cycles - int(stall_state % 4);
    }
};

constexpr uint32_t kModes[] = {0x10, 0x1F, 0x12, 0x13, 0x11, 0x1B, 0x17};
constexpr uint32_t kRegions[] = {0x00000000, 0x02000000, 0x03000000, 0x04000000, 0x05000000,
                                 0x06000000, 0x07000000, 0x08000000, 0x0A000000, 0x0E000000};

struct Generator {
    std::mt19937 rng;
    explicit Generator(uint32_t seed) : rng(seed) {}
    uint32_t next() { return uint32_t(rng()); }
    uint32_t below(uint32_t n) { return next() % n; }

    // Registers that point into memory often, so loads and stores reach every region, and
    // small values for shift amounts and compares.
    uint32_t reg_value() {
        switch (below(4)) {
        case 0: return kRegions[below(10)] + (next() & 0xFFFF);
        case 1: return below(40);
        default: return next();
        }
    }

    CPUState state(bool thumb) {
        CPUState s{};
        for (uint32_t& r : s.R) r = reg_value();
        for (uint32_t& r : s.r13_bank) r = reg_value();
        for (uint32_t& r : s.r14_bank) r = reg_value();
        for (uint32_t& r : s.spsr_bank) r = (next() & 0xF00000E0u) | kModes[below(7)];
        for (uint32_t& r : s.usr_r8_r12) r = reg_value();
        for (uint32_t& r : s.fiq_r8_r12) r = reg_value();
        s.cpsr = (next() & 0xF00000C0u) | (thumb ? kFlagT : 0u) | kModes[below(7)];
        return s;
    }

    uint32_t address(bool thumb) { return (kRegions[below(10)] + (next() & 0xFFFFFF)) & (thumb ? ~1u : ~3u); }

    // Half the ARM words always execute; the rest carry a random condition.
    uint32_t arm_word() {
        const uint32_t w = next();
        return below(2) ? (w & 0x0FFFFFFFu) | 0xE0000000u : w;
    }
};

std::string describe(const Instr& in, bool thumb, uint32_t raw) {
    std::ostringstream o;
    o << (thumb ? "thumb " : "arm ") << std::hex << raw << " at " << in.address << ": " << format_ir(in);
    return o.str();
}

// Runs `in` through both and compares; false (with a message) on the first difference.
bool agree(const Instr& in, const CPUState& start, std::string* why) {
    CPUState a = start, b = start;
    LogPort pa, pb;
    uint32_t ca = 0;
    const StepResult ra = impl::step(a, pa, in, &ca);
    const fast::Step fb = fast::run(fast::pick<LogPort>(in), b, pb, in);
    std::ostringstream o;
    if (ra != fb.result()) o << "result " << int(ra) << " vs " << int(fb.result()) << "; ";
    // An instruction the runtime hands on (SWI, undefined) reports its cycles only.
    if (ca != fb.cycles()) o << "cycles " << ca << " vs " << fb.cycles() << "; ";
    if (std::memcmp(&a, &b, sizeof a) != 0) {
        for (int r = 0; r < 16; ++r)
            if (a.R[r] != b.R[r]) o << "r" << r << " " << std::hex << a.R[r] << " vs " << b.R[r] << std::dec << "; ";
        if (a.cpsr != b.cpsr) o << "cpsr " << std::hex << a.cpsr << " vs " << b.cpsr << std::dec << "; ";
        o << "banks differ? ";
    }
    if (pa.log != pb.log) o << "bus log differs (" << pa.log.size() << " vs " << pb.log.size() << " entries); ";
    *why = o.str();
    return why->empty();
}

TEST(InterpreterFast, ArmStepsMatchTheGeneralStep) {
    Generator g(0xA11CE);
    int failures = 0;
    for (int i = 0; i < 300000 && failures < 10; ++i) {
        const uint32_t raw = g.arm_word();
        const uint32_t pc = g.address(false);
        const Instr in = ArmDecoder::decode(raw, pc);
        CPUState s = g.state(false);
        s.R[15] = pc;
        std::string why;
        if (!agree(in, s, &why)) {
            ADD_FAILURE() << describe(in, false, raw) << ": " << why;
            ++failures;
        }
    }
}

TEST(InterpreterFast, ThumbStepsMatchTheGeneralStep) {
    Generator g(0x7B0B);
    int failures = 0;
    for (int i = 0; i < 300000 && failures < 10; ++i) {
        const uint16_t raw = uint16_t(g.next());
        const uint32_t pc = g.address(true);
        const Instr in = ThumbDecoder::decode(raw, pc);
        CPUState s = g.state(true);
        s.R[15] = pc;
        std::string why;
        if (!agree(in, s, &why)) {
            ADD_FAILURE() << describe(in, true, raw) << ": " << why;
            ++failures;
        }
    }
}

// The forms that have steps of their own, each with the registers and offsets at their
// edges (R15 as an operand or a destination, shifts by 0 and by 32 or more, a register shift
// amount above 255, base equal to the data register), so every step is reached.
TEST(InterpreterFast, EdgeFormsMatchTheGeneralStep) {
    const uint32_t kArm[] = {
        0xE1A00001,  // mov r0, r1
        0xE1B00211,  // movs r0, r1, lsl r2
        0xE1B00231,  // movs r0, r1, lsr r2
        0xE1B00251,  // movs r0, r1, asr r2
        0xE1B00271,  // movs r0, r1, ror r2
        0xE1B00061,  // movs r0, r1, rrx
        0xE1B00021,  // movs r0, r1, lsr #32
        0xE1B00041,  // movs r0, r1, asr #32
        0xE0910F82,  // adds r0, r1, r2, lsl #31
        0xE0B10002,  // adcs r0, r1, r2
        0xE0D10002,  // sbcs r0, r1, r2
        0xE0F10002,  // rscs r0, r1, r2
        0xE1510002,  // cmp r1, r2
        0xE1710002,  // cmn r1, r2
        0xE1110002,  // tst r1, r2
        0xE1310002,  // teq r1, r2
        0xE3B004FF,  // movs r0, #0xFF000000 (carry from the rotation)
        0xE08F0001,  // add r0, pc, r1
        0xE1A0F00E,  // mov pc, lr
        0xE1B0F00E,  // movs pc, lr
        0xE15F0001,  // cmp pc, r1
        0xE151F002,  // cmp r1, r2 with Rd = 15 (the flag-restoring form)
        0xE1A0001F,  // mov r0, pc, lsl r0 (pc with a register shift)
        0xE5910004,  // ldr r0, [r1, #4]
        0xE5110004,  // ldr r0, [r1, #-4]
        0xE7910002,  // ldr r0, [r1, r2]
        0xE7110002,  // ldr r0, [r1, -r2]
        0xE7910102,  // ldr r0, [r1, r2, lsl #2]
        0xE59F0008,  // ldr r0, [pc, #8]
        0xE51F0008,  // ldr r0, [pc, #-8]
        0xE5B10004,  // ldr r0, [r1, #4]!
        0xE4910004,  // ldr r0, [r1], #4
        0xE4D03001,  // ldrb r3, [r0], #1
        0xE4842004,  // str r2, [r4], #4
        0xE4900004,  // ldr r0, [r0], #4 (base and data register the same)
        0xE5200004,  // str r0, [r0, #-4]!
        0xE79EC283,  // ldr ip, [lr, r3, lsl #5]
        0xE7110F82,  // ldr r0, [r1, -r2, lsl #31]
        0xE7910122,  // ldr r0, [r1, r2, lsr #2]
        0xE591F000,  // ldr pc, [r1]
        0xE5811000,  // str r1, [r1]
        0xE581F000,  // str pc, [r1]
        0xE5C10001,  // strb r0, [r1, #1]
        0xE1C100B2,  // strh r0, [r1, #2]
        0xE19100B2,  // ldrh r0, [r1, r2]
        0xE1D100D1,  // ldrsb r0, [r1, #1]
        0xE1D100F3,  // ldrsh r0, [r1, #3]
        0xE8BD8001,  // ldmia sp!, {r0, pc}
        0xE92D4001,  // stmdb sp!, {r0, lr}
        0xE8910000,  // ldmia r1, {} (empty list)
        0xE0000291,  // mul r0, r1, r2
        0xE0300291,  // mlas r0, r1, r2, r0
        0xE0C10392,  // smull r0, r1, r2, r3
        0xEA000000,  // b
        0xEB000000,  // bl
        0xE12FFF11,  // bx r1
    };
    Generator g(0xED6E);
    for (uint32_t raw : kArm) {
        for (int i = 0; i < 2000; ++i) {
            const uint32_t pc = g.address(false);
            const Instr in = ArmDecoder::decode(raw, pc);
            CPUState s = g.state(false);
            s.R[15] = pc;
            if (i % 4 == 0) s.R[2] = 256 + g.below(64);  // register shift amounts of 256 and up
            if (i % 4 == 1) s.R[2] = 32 + g.below(3);
            std::string why;
            ASSERT_TRUE(agree(in, s, &why)) << describe(in, false, raw) << ": " << why;
        }
    }
}

} // namespace

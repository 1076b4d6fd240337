// Step-loop throughput of the reference interpreter on a CPU-bound snippet in work RAM:
// decode at R15 plus one step, as the interpreter fallback runs guest code.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "armv4t/arm_decode.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decode.h"

namespace {

class RamBus final : public armv4t::Bus {
public:
    RamBus() : ram_(0x8000) {}
    uint8_t read8(uint32_t a) override { return ram_[a & 0x7FFF]; }
    uint16_t read16(uint32_t a) override { uint16_t v; std::memcpy(&v, &ram_[a & 0x7FFE], 2); return v; }
    uint32_t read32(uint32_t a) override { uint32_t v; std::memcpy(&v, &ram_[a & 0x7FFC], 4); return v; }
    void write8(uint32_t a, uint8_t v) override { ram_[a & 0x7FFF] = v; }
    void write16(uint32_t a, uint16_t v) override { std::memcpy(&ram_[a & 0x7FFE], &v, 2); }
    void write32(uint32_t a, uint32_t v) override { std::memcpy(&ram_[a & 0x7FFC], &v, 4); }
    void put(uint32_t a, const uint32_t* words, size_t n) { std::memcpy(&ram_[a & 0x7FFF], words, 4 * n); }
    void put16(uint32_t a, const uint16_t* hws, size_t n) { std::memcpy(&ram_[a & 0x7FFF], hws, 2 * n); }

private:
    std::vector<uint8_t> ram_;
};

constexpr uint32_t kCode = 0x03000000;

// loop: add, eor with a shifted operand, a load and a store, a multiply, subs and a branch back.
const uint32_t kArmLoop[] = {
    0xE0811002,  // add r1, r1, r2
    0xE0222181,  // eor r2, r2, r1, lsl #3
    0xE5934000,  // ldr r4, [r3]
    0xE5831004,  // str r1, [r3, #4]
    0xE0050291,  // mul r5, r1, r2
    0xE2500001,  // subs r0, r0, #1
    0x1AFFFFF8,  // bne loop
    0xE3A00C01,  // mov r0, #256
    0xEAFFFFF6,  // b loop
};

const uint16_t kThumbLoop[] = {
    0x1889,  // adds r1, r1, r2
    0x404A,  // eors r2, r1
    0x681C,  // ldr r4, [r3]
    0x6059,  // str r1, [r3, #4]
    0x4351,  // muls r1, r2
    0x3801,  // subs r0, #1
    0xD1F8,  // bne loop
    0x20FF,  // movs r0, #255
    0xE7F6,  // b loop
};

void run(benchmark::State& state, bool thumb, bool with_cycles) {
    RamBus bus;
    if (thumb) bus.put16(kCode, kThumbLoop, sizeof kThumbLoop / 2);
    else bus.put(kCode, kArmLoop, sizeof kArmLoop / 4);
    armv4t::CPUState s{};
    armv4t::set_mode(s, 0x1F);
    armv4t::set_flag(s, armv4t::kFlagT, thumb);
    s.R[0] = 256;
    s.R[3] = 0x03004000;
    s.R[15] = kCode;
    uint64_t cycles_total = 0;
    uint64_t steps = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            const uint32_t pc = s.R[15];
            const armv4t::Instr in = thumb ? armv4t::ThumbDecoder::decode(bus.read16(pc), pc)
                                           : armv4t::ArmDecoder::decode(bus.read32(pc), pc);
            uint32_t cycles = 0;
            armv4t::Interpreter::step(s, bus, in, with_cycles ? &cycles : nullptr);
            cycles_total += cycles;
        }
        steps += 1000;
    }
    benchmark::DoNotOptimize(cycles_total);
    state.counters["instructions_per_second"] =
        benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}

void BM_ArmStepLoop(benchmark::State& state) { run(state, false, true); }
void BM_ArmStepLoopNoCycles(benchmark::State& state) { run(state, false, false); }
void BM_ThumbStepLoop(benchmark::State& state) { run(state, true, true); }

BENCHMARK(BM_ArmStepLoop);
BENCHMARK(BM_ArmStepLoopNoCycles);
BENCHMARK(BM_ThumbStepLoop);

} // namespace

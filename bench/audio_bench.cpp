// Sound unit speed: one emulated second of all four PSG channels and both FIFOs at each output
// resolution, and the mod sound mix of a drained block. Reports emulated seconds per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gba/gba_audio.h"
#include "gba/mod_audio.h"

namespace {

// Timers and sound DMA are played by the benchmark loop itself: it refills a FIFO when the unit
// asks, advances the clock, signals overflows and empties the finished blocks. The setup runs
// once, so the unit's state carries over from one timed pass to the next. The mod mix benchmark
// uses none of this and works on process-wide mixer state instead.
void busy_unit(gba::GbaAudio& a, uint16_t soundbias) {
    // Master enable goes first: on the hardware, PSG registers ignore writes while it is off.
    a.write_io16(0x84, 0x80);
    a.write_io16(0x80, 0xFF77);
    // 0x4000 gives FIFO B timer 1; FIFO A stays on timer 0.
    a.write_io16(0x82, 0x3302 | 0x4000);
    a.write_io16(0x88, soundbias);
    a.write_io16(0x62, 0xF780);
    a.write_io16(0x64, 0x8000 | 1750);
    a.write_io16(0x68, 0xA340);
    a.write_io16(0x6C, 0x8000 | 1200);
    for (int i = 0; i < 16; ++i) a.write_io8(0x90 + i, uint8_t(i * 37));
    a.write_io16(0x70, 0xA0);
    a.write_io16(0x72, 0x2000);
    a.write_io16(0x74, 0x8000 | 1900);
    a.write_io16(0x78, 0xF300);
    a.write_io16(0x7C, 0x8000 | 0x21);
}

void BM_SoundUnitSecond(benchmark::State& state) {
    const uint16_t bias = uint16_t(state.range(0) << 14 | 0x200);
    gba::GbaAudio a;
    busy_unit(a, bias);
    std::vector<int16_t> block(2048);
    for (auto _ : state) {
        // 16,384 events; timer 0 feeds FIFO A at about 13 kHz, timer 1 FIFO B.
        for (uint32_t e = 0; e < 16384; ++e) {
            if (a.fifo_needs_dma(0))
                for (int w = 0; w < 4; ++w) a.write_io32(0xA0, 0x10F020E0u + e);
            if (a.fifo_needs_dma(1))
                for (int w = 0; w < 4; ++w) a.write_io32(0xA4, 0x7F80017Fu ^ e);
            // Two ticks an event make 16,384 * 1,024 = 16,777,216 cycles, one second of the
            // console's clock.
            a.tick(512);
            a.timer_overflow(0);
            a.tick(512);
            // Odd events overflow timer 1, so FIFO B advances 8,192 times a second.
            a.timer_overflow(e & 1);
            uint32_t rate = 0;
            while (a.drain_sample_block(block.data(), block.size(), rate)) {
            }
        }
    }
    state.counters["emulated_s_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundUnitSecond)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_ModMixBlock(benchmark::State& state) {
    std::vector<int16_t> clip(65536);
    // The narrowing wraps into a sawtooth: sample 1057 is 32767, sample 1058 is -32738.
    for (size_t i = 0; i < clip.size(); ++i) clip[i] = int16_t(i * 31);
    gba_mod_audio_reset();
    const uint32_t id = gba_mod_audio_register_pcm_s16_mono(clip.data(), uint32_t(clip.size()), 65536);
    gba_mod_audio_set_enabled(id, 1);
    for (int v = 0; v < 8; ++v) gba_mod_audio_play(id, 60 + v, 1);
    std::vector<int16_t> block(2048, 1000);
    for (auto _ : state) {
        gba_mod_audio_mix_at_rate(block.data(), block.size(), uint32_t(state.range(0)));
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_ModMixBlock)->Arg(32768)->Arg(65536)->Arg(262144);

} // namespace

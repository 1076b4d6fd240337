#pragma once
// Small helpers for driving the sound unit by its registers in tests.
#include <cstdint>
#include <vector>

#include "gba/gba_audio.h"

namespace audio_test {

// I/O offsets of the sound registers.
enum : uint32_t {
    SOUND1CNT_L = 0x60,
    SOUND1CNT_H = 0x62,
    SOUND1CNT_X = 0x64,
    SOUND2CNT_L = 0x68,
    SOUND2CNT_H = 0x6C,
    SOUND3CNT_L = 0x70,
    SOUND3CNT_H = 0x72,
    SOUND3CNT_X = 0x74,
    SOUND4CNT_L = 0x78,
    SOUND4CNT_H = 0x7C,
    SOUNDCNT_L = 0x80,
    SOUNDCNT_H = 0x82,
    SOUNDCNT_X = 0x84,
    SOUNDBIAS = 0x88,
    WAVE_RAM = 0x90,
    FIFO_A = 0xA0,
    FIFO_B = 0xA4,
};

// Finish the event left open by reset and one more, so the next event starts at phase 0 and
// everything queued so far is thrown away.
inline void settle(gba::GbaAudio& a) {
    a.tick(a.cycles_until_next_sample());
    a.tick(a.cycles_until_next_sample());
    std::vector<int16_t> sink(gba::GbaAudio::kRingSize);
    a.drain_samples(sink.data(), sink.size());
}

// Sound on, every PSG channel on both sides at full master volume, PSG at 100 %.
inline void psg_on(gba::GbaAudio& a, uint16_t soundbias = 0x0200) {
    a.write_io16(SOUNDCNT_X, 0x80);
    a.write_io16(SOUNDCNT_L, 0xFF77);
    a.write_io16(SOUNDCNT_H, 0x0002);
    a.write_io16(SOUNDBIAS, soundbias);
    settle(a);
}

// Run whole events until `samples` more output samples exist; returns their capture records.
inline std::vector<gba::GbaAudio::CapSample> run_samples(gba::GbaAudio& a, uint64_t samples) {
    const uint64_t first = a.total_samples();
    std::vector<int16_t> sink(4096);
    while (a.total_samples() < first + samples) {
        a.tick(a.cycles_until_next_sample());
        if (a.queued_samples() > 8192) a.drain_samples(sink.data(), sink.size());
    }
    std::vector<gba::GbaAudio::CapSample> out(samples);
    uint64_t got_first = 0;
    const uint64_t n = a.query_capture(first, samples, out.data(), got_first);
    out.resize(n);
    return out;
}

inline std::vector<int16_t> channel(const std::vector<gba::GbaAudio::CapSample>& caps, int which) {
    std::vector<int16_t> v;
    v.reserve(caps.size());
    for (const auto& c : caps) {
        switch (which) {
        case 0: v.push_back(c.mixed); break;
        case 1: v.push_back(c.ch1); break;
        case 2: v.push_back(c.ch2); break;
        case 3: v.push_back(c.ch3); break;
        case 4: v.push_back(c.ch4); break;
        case 5: v.push_back(c.fifo_a); break;
        default: v.push_back(c.fifo_b); break;
        }
    }
    return v;
}

// Indices where the signal goes from <= 0 to > 0.
inline std::vector<size_t> rising_edges(const std::vector<int16_t>& v) {
    std::vector<size_t> e;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] <= 0 && v[i] > 0) e.push_back(i);
    return e;
}

} // namespace audio_test

#pragma once
// Re-renders the MP2K driver's sample voices at 65,536 Hz from the driver's own state in
// guest memory, and models what the driver itself feeds the FIFOs so the self-check can
// tell whether the re-rendering still matches.
#include <cstdint>
#include <string>
#include <vector>

#include "gba/audio_shadow.h"
#include "gba/mp2k_driver.h"

namespace gba {

class Mp2kShadow {
public:
    static constexpr uint32_t kVoices = 12;
    static constexpr uint32_t kReverbLen = 17552;
    static constexpr uint32_t kDefaultSamplesPerTick = 1097;
    static constexpr uint32_t kSoundInfoIdentLive = 0x68736D54;

    struct Voice {
        uint8_t active = 0;
        uint32_t data = 0;
        uint32_t size = 0;
        uint32_t loop_start = 0;
        uint8_t looping = 0;
        uint8_t compressed = 0;
        double position = 0;
        double step = 0;
        float cur_r = 0, cur_l = 0;
        float tgt_r = 0, tgt_l = 0;
        int32_t cached_block = -1;
        int8_t block[64] = {};
        float held = 0;
        double hold_countdown = 0;
        float smooth_r = 0, smooth_l = 0;
        uint8_t releasing = 0;
    };

    Mp2kShadow();

    void init(const std::vector<Mp2kSig>& sites);
    // One call of the driver's main routine.
    void frame_hook(const MemView& view, uint64_t rendered, uint32_t pc_thumb);
    // One output sample; fifo_a / fifo_b are what the hardware mix plays in this slot.
    void render(const MemView& view, int8_t fifo_a, int8_t fifo_b, float& left, float& right,
                std::string& message);

    bool note_on(Voice& v, const MemView& view, uint8_t type, uint32_t count, uint32_t wave);
    float fetch(Voice& v, const MemView& view, uint32_t index);
    float sample_voice(Voice& v, const MemView& view);

    uint32_t hooks[4] = {0, 0, 0, 0};
    uint8_t site_count = 0;
    uint8_t enabled = 0;
    uint8_t state_valid = 0;
    uint64_t driver_ticks = 0;
    uint64_t stale_ticks = 0;
    uint64_t unsupported_waves = 0;
    Voice voices[kVoices];
    uint32_t samples_since_tick = 0;
    uint32_t samples_per_tick = kDefaultSamplesPerTick;
    uint64_t count_at_last_tick = 0;
    uint8_t reverb = 0;
    uint8_t dma_period = 7;
    std::vector<float> reverb_ring;  // kReverbLen pairs: right, left
    uint64_t reverb_head = 0;
    ShadowVerifier verifier;
    uint8_t start_mode = 0;
    uint32_t mismatches = 0;
    double pcm_ratio = 65536.0 / 13379.0;

private:
    void release(Voice& v);
};

} // namespace gba

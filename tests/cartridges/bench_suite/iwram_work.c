// Code copied to IWRAM at start-up, as games keep their hot loops there: a run-length coder
// (Thumb) and decoder (ARM), a four-voice sample mixer, a fixed-point vertex transform that
// calls a Thumb helper per vertex, a sprite blitter with a transparent colour, and a hash
// table. Only the round's driver runs from ROM.
#include "suite.h"

// Exercises small hot loops on buffers in both memories and reduces each stage to a word of the
// round's checksum. iwram_work_init has to run first, because it builds the reciprocals, voices,
// vertices and sprite that the rounds only read. Within a round, the packer feeds the unpacker and
// transform leaves the screen positions that blit reads, so those pairs must keep their order. The
// buffers are static and shared, so rounds cannot overlap.
enum { RAW = 1536, SAMPLES = 512, MIX = 280, VERTICES = 64, CANVAS = 64, SLOTS = 512, KEYS = 300 };

WORK_EWRAM static uint8_t ew_raw[RAW];
// Twice the input is enough for any data: the costliest group is a single literal, two bytes for
// one.
WORK_EWRAM static uint8_t ew_packed[RAW * 2];
WORK_EWRAM static uint8_t ew_unpacked[RAW];
WORK_EWRAM static int8_t ew_voices[4][SAMPLES];
WORK_EWRAM static uint8_t ew_canvas[CANVAS * CANVAS];
static int16_t iw_mix[MIX];
static int32_t iw_vertices[VERTICES][3];
static int32_t iw_projected[VERTICES][2];
static uint8_t iw_sprite[16 * 16];
static uint32_t iw_slots[SLOTS];
// 1/z in Q16 for z = 64..127.
static uint16_t iw_reciprocals[64];

// Runs of 3 to 130 equal bytes as (0x80 | length - 3, byte), the rest as literal groups of up
// to 128 as (length - 1, bytes...).
WORK_IWRAM_THUMB static uint32_t pack(uint8_t* out, const uint8_t* in, uint32_t n) {
    uint32_t o = 0, i = 0;
    while (i < n) {
        uint32_t run = 1;
        while (i + run < n && run < 130 && in[i + run] == in[i]) ++run;
        if (run >= 3) {
            out[o++] = (uint8_t)(0x80 | (run - 3));
            out[o++] = in[i];
            i += run;
            continue;
        }
        uint32_t start = i, length = 0;
        while (i < n && length < 128 && !(i + 2 < n && in[i] == in[i + 1] && in[i] == in[i + 2])) ++i, ++length;
        out[o++] = (uint8_t)(length - 1);
        for (uint32_t k = 0; k < length; ++k) out[o++] = in[start + k];
    }
    return o;
}

// Output is not bounded here; ew_unpacked is large enough because pack's stream expands to exactly
// RAW bytes.
WORK_IWRAM_ARM static uint32_t unpack(uint8_t* out, const uint8_t* in, uint32_t n) {
    uint32_t o = 0, i = 0;
    while (i < n) {
        const uint32_t head = in[i++];
        if (head & 0x80) {
            const uint8_t v = in[i++];
            for (uint32_t k = 0; k < (head & 0x7F) + 3; ++k) out[o++] = v;
        } else {
            for (uint32_t k = 0; k <= head; ++k) out[o++] = in[i++];
        }
    }
    return o;
}

// Four voices stepped in Q12, scaled by their volumes and clipped to 16 bits.
WORK_IWRAM_ARM static uint32_t mix(int16_t* out, uint32_t n, uint32_t round) {
    static const uint32_t steps[4] = {4096, 5461, 6144, 7723};
    uint32_t pos[4] = {0, round * 37, round * 101, round * 13};
    uint32_t clipped = 0;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t acc = 0;
        for (uint32_t v = 0; v < 4; ++v) {
            // The integer part of pos wraps through the mask, so SAMPLES must stay a power of two.
            // A step of 6144 advances one and a half samples per output.
            acc += ew_voices[v][(pos[v] >> 12) & (SAMPLES - 1)] * (int32_t)(40 + v * 20 + (round & 7));
            pos[v] += steps[v];
        }
        // Clipping can really happen: at the highest volumes, 47 + 67 + 87 + 107, four samples of
        // -128 add up to -39424.
        if (acc > 32767) acc = 32767, ++clipped;
        if (acc < -32768) acc = -32768, ++clipped;
        out[i] = (int16_t)acc;
    }
    return clipped;
}

WORK_IWRAM_THUMB static int32_t project(int32_t coordinate, int32_t z) {
    // The mask keeps the table index within 0 to 63 by wrapping: z = 65535 gives depth 127, while
    // 65536 gives 64.
    const int32_t depth = 64 + ((z >> 10) & 63);
    return (coordinate * iw_reciprocals[depth - 64]) >> 16;
}

// A rotation about the vertical axis and a tilt, in Q12, then a perspective projection.
WORK_IWRAM_ARM static uint32_t transform(uint32_t round) {
    // A parabola and a straight ramp stand in for cosine and sine. At step 0 they are 4096 and 0;
    // at step 32 they are 3072 and 2048, which also shrinks the shape to about 0.9.
    const int32_t c = 4096 - (int32_t)((round & 63) * (round & 63)), s = (int32_t)(round & 63) * 64;
    uint32_t h = 0;
    for (uint32_t i = 0; i < VERTICES; ++i) {
        const int32_t x = iw_vertices[i][0], y = iw_vertices[i][1], z = iw_vertices[i][2];
        const int32_t rx = (x * c - z * s) >> 12, rz = (x * s + z * c) >> 12;
        const int32_t ty = (y * 3964 - rz * 1024) >> 12, tz = (y * 1024 + rz * 3964) >> 12;
        iw_projected[i][0] = project(rx, tz + 65536) + 120;
        iw_projected[i][1] = project(ty, tz + 65536) + 80;
        h = h * 31 + (uint32_t)iw_projected[i][0] * 7 + (uint32_t)iw_projected[i][1];
    }
    return h;
}

// The sprite at each projected vertex, colour 0 transparent, clipped to the canvas.
WORK_IWRAM_THUMB static uint32_t blit(uint8_t* canvas, const uint8_t* sprite) {
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < VERTICES; i += 4) {
        const int32_t ox = (iw_projected[i][0] & 127) - 32, oy = (iw_projected[i][1] & 127) - 32;
        for (int32_t y = 0; y < 16; ++y) {
            const int32_t cy = oy + y;
            if (cy < 0 || cy >= CANVAS) continue;
            for (int32_t x = 0; x < 16; ++x) {
                const int32_t cx = ox + x;
                const uint8_t p = sprite[y * 16 + x];
                if (p == 0 || cx < 0 || cx >= CANVAS) continue;
                canvas[cy * CANVAS + cx] = (uint8_t)(p + i);
                ++drawn;
            }
        }
    }
    return drawn;
}

// Open addressing with linear probing; a key of 0 marks a free slot.
WORK_IWRAM_THUMB static uint32_t hash_keys(uint32_t seed) {
    for (uint32_t i = 0; i < SLOTS; ++i) iw_slots[i] = 0;
    uint32_t probes = 0, found = 0, key = seed | 1;
    for (uint32_t i = 0; i < KEYS; ++i) {
        key = key * 2891336453u + 1;
        const uint32_t k = (key >> 8) | 1;
        // A shift by 23 leaves nine bits, 0 to 511, so it must change together with SLOTS.
        uint32_t at = (k * 2654435761u) >> 23;
        while (iw_slots[at] != 0 && iw_slots[at] != k) at = (at + 1) & (SLOTS - 1), ++probes;
        iw_slots[at] = k;
    }
    // Restarting from the same value replays the insertion sequence. Two steps per pass look up
    // every second key, and since nothing is removed all 150 are found.
    key = seed | 1;
    for (uint32_t i = 0; i < KEYS; i += 2) {
        key = key * 2891336453u + 1;
        key = key * 2891336453u + 1;
        const uint32_t k = (key >> 8) | 1;
        uint32_t at = (k * 2654435761u) >> 23;
        while (iw_slots[at] != 0 && iw_slots[at] != k) at = (at + 1) & (SLOTS - 1), ++probes;
        found += iw_slots[at] == k;
    }
    return probes << 16 | found;
}

// Depends on byte order as well as content. Starting from 0, leading zero bytes leave the result
// at 0.
static uint32_t fold(const uint8_t* p, uint32_t n) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; ++i) s = (s ^ p[i]) * 0x01000193u;
    return s;
}

void iwram_work_init(void) {
    // The numerator is 63 rather than 64 so that the largest entry, 64512 at z = 64, fits in 16
    // bits.
    for (uint32_t z = 64; z < 128; ++z) iw_reciprocals[z - 64] = (uint16_t)(65536u * 63u / z);
    uint32_t x = 12345;
    for (uint32_t v = 0; v < 4; ++v)
        for (uint32_t i = 0; i < SAMPLES; ++i) {
            x = x * 1103515245u + 12345u;
            // A sawtooth that climbs 5 per sample in the first voice and 20 in the last, plus
            // noise of 0 to 15. Sums above 127 wrap in the cast, so 142 becomes -114.
            ew_voices[v][i] = (int8_t)((i * (v + 1) * 5 & 0xFF) - 128 + (int32_t)(x >> 28));
        }
    for (uint32_t i = 0; i < VERTICES; ++i) {
        // The bits of i index a 4 by 4 by 4 grid with coordinates -9000, -3000, 3000 and 9000.
        iw_vertices[i][0] = (int32_t)((i & 3) * 6000) - 9000;
        iw_vertices[i][1] = (int32_t)((i >> 2 & 3) * 6000) - 9000;
        iw_vertices[i][2] = (int32_t)((i >> 4) * 6000) - 9000;
    }
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const int32_t dx = x - 8, dy = y - 8;
            // A disc around (8, 8) in colours 1 to 8; the 0 outside it is what blit skips.
            iw_sprite[y * 16 + x] = (uint8_t)(dx * dx + dy * dy < 40 ? 1 + ((x + y) & 7) : 0);
        }
}

WORK_ROM_THUMB uint32_t iwram_work_round(uint32_t round) {
    uint32_t x = round * 747796405u + 2891336453u;
    for (uint32_t i = 0; i < RAW; ++i) {
        x = x * 1664525u + 1013904223u;
        // About five bytes in eight hold a value that is constant over 32 positions, and the rest
        // are noise, so pack meets both runs and literals.
        ew_raw[i] = (x >> 29) < 5 ? (uint8_t)(i >> 5) : (uint8_t)(x >> 20);
    }
    const uint32_t packed = pack(ew_packed, ew_raw, RAW);
    const uint32_t unpacked = unpack(ew_unpacked, ew_packed, packed);
    uint32_t sum = suite_mix(round, packed << 16 ^ unpacked);
    sum = suite_mix(sum, fold(ew_unpacked, unpacked) ^ fold(ew_packed, packed));
    sum = suite_mix(sum, mix(iw_mix, MIX, round));
    sum = suite_mix(sum, fold((const uint8_t*)iw_mix, sizeof iw_mix));
    sum = suite_mix(sum, transform(round));
    // The canvas is repainted each round, so sprites from the previous round do not reach the
    // checksum.
    for (uint32_t i = 0; i < CANVAS * CANVAS; ++i) ew_canvas[i] = (uint8_t)(round + i / CANVAS);
    sum = suite_mix(sum, blit(ew_canvas, iw_sprite));
    sum = suite_mix(sum, fold(ew_canvas, sizeof ew_canvas));
    sum = suite_mix(sum, hash_keys(round * 7919));
    return sum;
}

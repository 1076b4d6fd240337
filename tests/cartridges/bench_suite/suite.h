// The benchmark suite: cartridges that run rounds of one kind of CPU work back to back and never
// wait, each over a picture and interrupts of its own. A round's checksum depends only on the
// round number, so every CPU path reaches the same results at the same frame, and the tests
// build each cartridge's work for the host to compute them too.
#pragma once
#include <stdint.h>

#include "../lib/work_places.h"

#ifdef __cplusplus
extern "C" {
#endif

// EWRAM offsets of the result block (magic, rounds done and their checksum, then as the last
// vertical blank found them: its number, rounds and checksum) and of the history, which keeps
// the pair each vertical blank found, two words by its number modulo 256.
enum { SUITE_RESULT_OFFSET = 0x3FF00, SUITE_HISTORY_OFFSET = 0x3F000 };

// Each cartridge's magic word in its result block.
enum {
    SUITE_THUMB_MAGIC = 0x42485442u,    // "BTHB"
    SUITE_ARM_MAGIC = 0x4D524142u,      // "BARM"
    SUITE_MEMORY_MAGIC = 0x4D454D42u,   // "BMEM"
    SUITE_BRANCHY_MAGIC = 0x48524242u,  // "BBRH"
    SUITE_IWRAM_MAGIC = 0x57524942u,    // "BIRW"
};

// Thumb code from ROM: ALU, shifts, loads and stores, small loops.
void thumb_work_init(void);
uint32_t thumb_work_round(uint32_t round);
// ARM code with block loads and stores: block copies and calls that save many registers.
void arm_work_init(void);
uint32_t arm_work_round(uint32_t round);
// Memory traffic: EWRAM and IWRAM copies, byte and halfword stores, strided and gathered access.
void memory_work_init(void);
uint32_t memory_work_round(uint32_t round);
// Branches: switch tables, many small calls, calls through pointers, recursion.
void branchy_work_init(void);
uint32_t branchy_work_round(uint32_t round);
// ARM and Thumb code copied to IWRAM: decoding, mixing, transforms, blits, hashing.
void iwram_work_init(void);
uint32_t iwram_work_round(uint32_t round);

static inline uint32_t suite_rotl(uint32_t v, uint32_t n) {
    n &= 31;
    return n ? (v << n) | (v >> (32 - n)) : v;
}

// Folds a round's checksum into the running one.
static inline uint32_t suite_mix(uint32_t total, uint32_t part) { return (suite_rotl(total, 7) ^ part) * 0x85EBCA6Bu; }

#ifdef __cplusplus
}
#endif

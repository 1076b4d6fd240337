// The never-idle cartridge's work: one round of CRC, copies, matrix multiply, long multiplies,
// division, sort, recursion, calls through pointers, a bytecode interpreter and loads and
// stores to every RAM. A round's checksum depends only on the round number, so the result
// after a number of rounds is the same on every CPU path, and a host build of this file
// computes it too.
#pragma once
#include <stdint.h>

#include "../lib/work_places.h"

#ifdef __cplusplus
extern "C" {
#endif

// The video memory a round writes and reads back: areas the picture does not show.
typedef struct {
    volatile uint16_t* vram;     // 4096 halfwords of object tiles no object uses
    volatile uint16_t* oam;      // object entries 64..127 (256 halfwords), kept hidden
    volatile uint16_t* palette;  // object palettes 8..15 (128 halfwords)
} WorkMemory;

enum { WORK_VRAM_HALFWORDS = 4096, WORK_OAM_HALFWORDS = 256, WORK_PALETTE_HALFWORDS = 128 };

void work_init(const WorkMemory* memory);
uint32_t work_round(uint32_t round);
// Folds a round's checksum into the running one.
uint32_t work_mix(uint32_t total, uint32_t part);

#ifdef __cplusplus
}
#endif

// What a suite cartridge gives the shared frame (frame.c): its work and its picture.
#pragma once
#include "suite.h"

#define IRQ_VBLANK 0x0001u
#define IRQ_HBLANK 0x0002u
#define IRQ_VCOUNT 0x0004u
#define IRQ_TIMER(n) (0x0008u << (n))

// Each cartridge defines these; the frame calls them directly, as a game's main loop calls its
// own code, so that the module generator finds them from the frame's calls.
extern const uint32_t suite_magic;
void suite_init(void);
uint32_t suite_round(uint32_t round);
// Sets up the picture, and the timers and interrupt enables beyond the vertical blank's.
void suite_start(void);
// Inside the interrupt handler (in IWRAM, so reached by long calls): the vertical blank's work,
// given its number from 1, and the work of the other interrupts among the flags.
__attribute__((long_call)) void suite_vblank(uint32_t frame);
__attribute__((long_call)) void suite_other(uint32_t flags);

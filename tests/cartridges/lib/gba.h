// Register names and small helpers for the project's own test cartridges.
#pragma once
#include <stdint.h>

// Volatile makes a polling loop reread the register on every pass.
#define REG16(a) (*(volatile uint16_t*)(a))
#define REG32(a) (*(volatile uint32_t*)(a))

#define REG_DISPCNT  REG16(0x04000000)
#define REG_DISPSTAT REG16(0x04000004)
#define REG_VCOUNT   REG16(0x04000006)
#define REG_BG0CNT   REG16(0x04000008)
#define REG_BG0HOFS  REG16(0x04000010)
#define REG_BG0VOFS  REG16(0x04000012)
#define REG_SOUND1CNT_L REG16(0x04000060)
#define REG_SOUND1CNT_H REG16(0x04000062)
#define REG_SOUND1CNT_X REG16(0x04000064)
#define REG_SOUNDCNT_L REG16(0x04000080)
#define REG_SOUNDCNT_H REG16(0x04000082)
#define REG_SOUNDCNT_X REG16(0x04000084)
#define REG_TM0CNT_L REG16(0x04000100)
#define REG_TM0CNT_H REG16(0x04000102)
#define REG_KEYINPUT REG16(0x04000130)
#define REG_IE       REG16(0x04000200)
// Writing 1 to a bit acknowledges that request, so a handler stores just the bits it served; an |=
// would also clear the others pending.
#define REG_IF       REG16(0x04000202)
#define REG_WAITCNT  REG16(0x04000204)
#define REG_IME      REG16(0x04000208)

#define IRQ_HANDLER  (*(void (* volatile*)(void))0x03007FFC)
#define BIOS_IF      REG16(0x03007FF8)

#define PALETTE_BG  ((volatile uint16_t*)0x05000000)
#define PALETTE_OBJ ((volatile uint16_t*)0x05000200)
#define VRAM        ((volatile uint16_t*)0x06000000)
#define OAM         ((volatile uint16_t*)0x07000000)
#define SRAM        ((volatile uint8_t*)0x0E000000)

// Channels are not masked, so each must be 0-31: RGB5(32, 0, 0) gives 0x0020, which is green 1.
#define RGB5(r, g, b) ((uint16_t)((r) | ((g) << 5) | ((b) << 10)))

// Returns once a handler has set bit 0 of BIOS_IF, so install the handler and enable the interrupt
// first. Call from Thumb code: in ARM state the BIOS takes the call number from bits 16-23.
static inline void vblank_intr_wait(void) { __asm__ volatile("swi 0x05" ::: "r0", "r1", "r2", "r3", "memory"); }

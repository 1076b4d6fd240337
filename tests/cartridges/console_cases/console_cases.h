/* Where the console-behaviour cartridge leaves what it measured: one 32-bit slot per value in
 * EWRAM from 0x02000000, shared by the cartridge and the tests that read it. */
#ifndef CONSOLE_CASES_H
#define CONSOLE_CASES_H

#define CASES_RESULT_BASE 0x02000000u

enum CaseSlot {
    SLOT_STAGE = 0,             /* the stage below the cartridge has reached */
    SLOT_SAVE_READS,            /* 0x0E000000, 0x0E001234 (16-bit), 0x0FFFFFFF, then 0x0E000000 after a write */
    SLOT_VRAM_HOLE,             /* mode 3: 0x06018000 read back after a write */
    SLOT_VRAM_HOLE_BELOW,       /* mode 3: 0x06010000 after that write (its tile-mode mirror) */
    SLOT_VRAM_HIGH_MIRROR,      /* mode 3: 0x06014000 after writing 0x0601C000 */
    SLOT_VRAM_TILE_MIRROR,      /* mode 0: 0x06010000 after writing 0x06018000 */
    SLOT_DMA_SELF_STOP,         /* 0x040000E0 after a transfer that cleared its own enable bit */
    SLOT_DMA_SELF_STOP_CNT,     /* DMA3CNT_H after it */
    SLOT_DMA_T0,                /* timer 1 read just before the enabling store */
    SLOT_DMA_UNIT0,             /* timer 1 as the four units of the transfer read it */
    SLOT_DMA_UNIT1,
    SLOT_DMA_UNIT2,
    SLOT_DMA_UNIT3,
    SLOT_DMA_AFTER,             /* timer 1 read by the instruction after the enabling store */
    SLOT_HBLANK_UNITS,          /* HBlank transfers over one whole frame */
    SLOT_TIMER_FIRST,           /* counter read right after the enabling store */
    SLOT_TIMER_BEFORE_STOP,     /* counter read just before the disabling store */
    SLOT_TIMER_AFTER_STOP,      /* counter read right after it */
    SLOT_TIMER_LATER,           /* and some cycles later */
    SLOT_PRESCALER_BEFORE,      /* counter at prescaler 1024 after about 800 cycles */
    SLOT_PRESCALER_AFTER,       /* counter right after switching the running timer to prescaler 1 */
    SLOT_IRQ_LATENCY,           /* timer 1 as the handler's first read sees it; timer 0 overflowed at 1024 */
    SLOT_IRQ_IE_CLEARED_AT_ONCE,/* handler entries when IE is cleared by the next instruction */
    SLOT_IRQ_IE_CLEARED_LATER,  /* handler entries when IE is cleared 16 instructions later */
    SLOT_CAPTURE_UNITS,         /* video-capture transfers before the channel turned itself off */
    SLOT_CAPTURE_ENABLE,        /* DMA3CNT_H when the wait for it ended */
    SLOT_HALT_IME_OFF_VCOUNT,   /* VCOUNT after a halt with IME = 0 and VBlank requested */
    SLOT_HALT_IME_OFF_ENTRIES,  /* handler entries during it */
    SLOT_HALT_MASKED_ENTRIES,   /* handler entries after a halt with the CPSR I bit set */
    SLOT_HALT_UNMASKED_ENTRIES, /* and after clearing the I bit */
    SLOT_KEYPAD_ENTRIES,        /* keypad interrupts while the cartridge waited for a key */
    SLOT_COUNT
};

enum CaseStage {
    STAGE_START = 1,
    STAGE_HALT,          /* reached the halt cases (they hang a console that cannot wake) */
    STAGE_KEYPAD_WAIT,   /* waiting up to 60 frames for key A to raise the keypad interrupt */
    STAGE_PICTURE        /* drawing the picture cases for good */
};

/* The picture stage: BG0 (x >= 64) with mosaic 3 x 3 over a one-pixel checkerboard, an 8 x 8
 * object with mosaic 3 x 3 at (201, 21), and BG1 (x < 64) switched on by the VCOUNT-80
 * interrupt every frame and off again at VBlank. */
#define PICTURE_BG1_ON_LINE 80
#define PICTURE_OBJ_X 201
#define PICTURE_OBJ_Y 21

#endif

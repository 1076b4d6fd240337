// Where the window-latch cartridge leaves its words, and the picture it draws, for the tests
// that run it.
#pragma once

#define WLATCH_RESULT_BASE 0x02000000u
#define WLATCH_MAGIC 0x544C4157u  // "WALT"

enum WlatchSlot {
    WLATCH_SLOT_MAGIC,
    WLATCH_SLOT_FRAMES,          // frames drawn so far
    WLATCH_SLOT_LATE_LINE,       // VCOUNT right after window 0's late write
    WLATCH_SLOT_EARLY_LINE,      // VCOUNT right after window 1's early write
    WLATCH_SLOT_LATE_OPEN_ROWS,  // rows window 0 opens after its late write: the figure expected
    WLATCH_SLOT_EARLY_OPEN_ROWS, // rows window 1 opens: its edges, written in time
    WLATCH_SLOT_COUNT
};

// Both windows take the edges top 40, bottom 120; window 0 covers columns 0-119 and gets them
// on line 80, window 1 covers columns 120-239 and gets them on line 10. Inside a window BG0
// shows green, outside lies the black backdrop.
#define WLATCH_TOP 40
#define WLATCH_BOTTOM 120
#define WLATCH_LATE_LINE 80
#define WLATCH_EARLY_LINE 10
#define WLATCH_SPLIT_X 120

// Where the mid-line cartridge leaves its words, and the picture it draws, for the tests that
// run it.
#pragma once

#define MIDL_RESULT_BASE 0x02000000u
#define MIDL_MAGIC 0x4C44494Du  // "MIDL"

enum MidlSlot {
    MIDL_SLOT_MAGIC,
    MIDL_SLOT_FRAMES,  // frames drawn so far
    MIDL_SLOT_LINES,   // VCOUNT right after each write, one slot per case from here
    MIDL_SLOT_COUNT = MIDL_SLOT_LINES + 4
};

// Lines 0-59 show mode 4, every pixel colour 1 (red); on MIDL_PALETTE_LINE colour 1 turns blue.
// From MIDL_MODE2_LINE on, mode 2: BG2 is a wrapping 128-pixel map one to one, texel columns
// 0-63 red and 64-127 blue; on MIDL_BG2X_LINE BG2X moves 64 pixels on. Four green 64x64 objects
// cover lines MIDL_OBJ_TOP to MIDL_OBJ_TOP + 63 across the screen; on MIDL_OAM_LINE all four are
// hidden. On MIDL_BLANK_LINE forced blank is entered (white). VBlank puts everything back.
#define MIDL_PALETTE_LINE 30
#define MIDL_MODE2_LINE 60
#define MIDL_OBJ_TOP 100
#define MIDL_BG2X_LINE 90
#define MIDL_OAM_LINE 110
#define MIDL_BLANK_LINE 140
// Loop passes after a line starts before its write: about a third of the line in.
#define MIDL_DELAY 12

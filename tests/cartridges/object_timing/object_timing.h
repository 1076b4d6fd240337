// Where the object-timing cartridge leaves its words, and the picture it draws, for the tests
// that run it.
#pragma once

#define OBJT_RESULT_BASE 0x02000000u
#define OBJT_MAGIC 0x544A424Fu  // "OBJT"

enum ObjtSlot {
    OBJT_SLOT_MAGIC,
    OBJT_SLOT_FRAMES,      // frames drawn so far
    OBJT_SLOT_OBJ_LINE,    // VCOUNT right after the objects are switched on
    OBJT_SLOT_BLANK_LINE,  // VCOUNT right after forced blank is entered
    OBJT_SLOT_PICTURE_LINE,// VCOUNT right after forced blank is left
    OBJT_SLOT_COUNT
};

// Every frame: nothing but the black backdrop from VBlank on; objects switched on at line
// OBJT_OBJ_LINE, forced blank entered at OBJT_BLANK_LINE and left at OBJT_PICTURE_LINE.
// Three 64x64 yellow objects cover columns 0-63 from line 0 down; an 8x8 object with 4x4
// mosaic lies at (OBJT_MOSAIC_X, OBJT_MOSAIC_Y), inside a block both ways. Its texels: red
// (columns 0-3) and green (4-7) on rows 0-3, blue and cyan on rows 4-7.
#define OBJT_OBJ_LINE 40
#define OBJT_BLANK_LINE 100
#define OBJT_PICTURE_LINE 110
#define OBJT_MOSAIC_X 130
#define OBJT_MOSAIC_Y 50
#define OBJT_MOSAIC_SIZE 4

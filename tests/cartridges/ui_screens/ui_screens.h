// The ui_screens cartridge's screens, shared with its tests.
#pragma once

// Frames each screen is shown, in this order; the last stays.
#define UI_TITLE_FRAMES 120       // the title needs 90 steady frames
#define UI_FILE_SELECT_FRAMES 40  // the other three 20
#define UI_PAUSE_FRAMES 40
#define UI_TITLE_BAND_ROWS 5      // the title: four bands of 5 tile rows (40 lines) each

// Colours (RGB555) of the palette entries each screen uses.
#define UI_TITLE_BAND(i) ((i) == 0 ? RGB5(31, 4, 4) : (i) == 1 ? RGB5(4, 31, 4) : (i) == 2 ? RGB5(4, 4, 31) : RGB5(31, 31, 4))
#define UI_CHECK(i) ((i) == 0 ? RGB5(30, 2, 2) : (i) == 1 ? RGB5(2, 2, 30) : (i) == 2 ? RGB5(2, 30, 2) : RGB5(30, 30, 30))
#define UI_OUTLINE RGB5(1, 1, 1)
#define UI_FILL RGB5(31, 31, 12)
#define UI_AROUND RGB5(4, 28, 4)

// The file select's BG3 (its top-left 32x32 becomes the launcher background): cell (cx, cy)
// in colour UI_CHECK((cx + cy) % 4).
// The pause menu's BG2 button: a one-pixel dark outline around [UI_BUTTON_X0, UI_BUTTON_X1] x
// [UI_BUTTON_Y0, UI_BUTTON_Y1] filled with UI_FILL, in UI_AROUND from x 0..31, y 88..135.
#define UI_BUTTON_X0 7
#define UI_BUTTON_X1 21
#define UI_BUTTON_Y0 93
#define UI_BUTTON_Y1 130

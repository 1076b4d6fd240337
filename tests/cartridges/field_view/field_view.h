// The field_view cartridge's layout, shared with its tests: the map, the camera and the HUD.
#pragma once

#define FIELD_W 40            // metatiles (640 pixels)
#define FIELD_H 24            // metatiles (384 pixels)
#define FIELD_CAM_X 200       // map pixel shown at native (0, 0)
#define FIELD_CAM_Y 64
#define FIELD_METATILES 0x02000000u  // 64 KiB: metatile m at byte 8 m
#define FIELD_MAP0 0x02010000u       // FIELD_W x FIELD_H byte offsets into the table

// Metatile of map cell (mx, my), and the tile of each of its quarters (q: 0 top-left,
// 1 top-right, 2 bottom-left, 3 bottom-right): tiles 1..8 are one colour each, index = tile.
#define FIELD_METATILE(mx, my) (((mx) * 7 + (my) * 3) % 64)
#define FIELD_QUARTER_TILE(m, q) (1 + ((m) + (q) * 3) % 8)

// HUD panels on BG2 (8x8 cells): left columns 0..5 on rows 2..4 in tile 9, right columns
// 26..29 on rows 10..12 in tile 10.
#define HUD_LEFT_COLS 6
#define HUD_LEFT_ROW0 2
#define HUD_LEFT_ROWS 3
#define HUD_RIGHT_COL0 26
#define HUD_RIGHT_ROW0 10
#define HUD_RIGHT_ROWS 3

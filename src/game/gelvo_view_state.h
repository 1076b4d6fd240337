#pragma once
// The wide view's state for one run: written at the start of every frame by the frame work, read
// by the picture-unit providers while the frame's lines are rendered. Emulation thread only.
#include <cstdint>
#include <vector>

namespace gba {
class GbaBus;
}

namespace gelvo::view {

// The metatile table is accepted only when this many bytes of it are readable.
constexpr uint32_t kMetatileTableBytes = 0x10000;

struct FieldMatch {
    uint8_t matched = 0;
    const uint8_t* metatiles = nullptr;  // kMetatileTableBytes readable
    const uint8_t* maps[3] = {};         // width x height little-endian u16 each; null = absent
    uint32_t width = 0, height = 0;      // in 16x16 metatiles
    int32_t map_of_bg[4] = {-1, -1, -1, -1};
    int32_t origin_x[4] = {}, origin_y[4] = {};  // map pixel under native (0, 0) at the match
    uint16_t base_hofs[4] = {}, base_vofs[4] = {};
};

struct EdgeFill {
    uint8_t valid[2] = {};             // 0 left margin, 1 right margin
    uint16_t entries[2][4][160] = {};  // side, BG, native line
};

struct HudSpans {
    uint8_t active = 0;
    int16_t left_width[160] = {};
    int16_t right_width[160] = {};
};

// Map cells whose tiles on screen differ from the map: bit 31 set, live entry in bits 0..15.
struct LiveEdits {
    const uint8_t* metatiles = nullptr;
    const uint8_t* maps[3] = {};
    uint32_t width = 0, height = 0;
    std::vector<int32_t> cells[3];  // width x height x 4 each, 2 x width 8x8 cells a row
};

struct ViewState {
    uint32_t obj_left = 0, obj_right = 0;    // sprite margins after clamping
    uint32_t view_left = 0, view_right = 0;  // this frame's view margins
    FieldMatch field;
    EdgeFill edge;
    HudSpans hud;
    LiveEdits live;
};

// Lowers the larger margin (the left one on a tie) until the two add up to at most 207.
void clamp_sprite_margins(uint32_t* left, uint32_t* right);

// The tilemap entry of map pixel (x, y) of a slot, 0 <= x < 16 x width, 0 <= y < 16 x height;
// false when the metatile's entry would lie past the metatile table.
bool map_entry(const FieldMatch& field, int slot, uint32_t x, uint32_t y, uint16_t* out);

// Per native line, a horizontally uniform tile at the left (side 0) or right (side 1) edge column
// of a text background; false when no line has one.
bool find_edge_entries(const gba::GbaBus& bus, const uint8_t* io, int bg, int side, uint16_t* out);

// The BG2 panels touching a native edge, per line; `out` starts all zero.
void detect_hud_spans(const gba::GbaBus& bus, const uint8_t* io, HudSpans* out);

} // namespace gelvo::view

// The providers and the compare-site override the wide view installs; ctx is its ViewState.
extern "C" {
int gelvo_tilemap_provider(void* ctx, int bg, int x, int y, uint16_t* entry);
int gelvo_bg_x_provider(void* ctx, int bg, int wide_x, int line, int* x);
int gelvo_obj_attr_x_provider(void* ctx, int obj, uint16_t attr0, uint16_t attr1, uint16_t attr2, int* x);
int gelvo_thumb_imm_override(void* ctx, uint32_t pc, uint32_t imm, uint32_t* out);
}

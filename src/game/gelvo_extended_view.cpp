// The game's side of the wide view: install, the three picture-unit providers and the compare
// override that widens the game's own sprite culling into the margins.
#include <cstdint>

#include "common/compare_sites.h"
#include "game/gelvo_guest_memory.h"
#include "game/gelvo_layer.h"
#include "game/gelvo_run.h"
#include "game/gelvo_view_state.h"
#include "gba/gba_bus.h"
#include "gba/gba_ppu_hooks.h"
#include "runtime/session/game_access.h"

namespace gelvo::view {

// Limits left + right to 207. With the 240 native columns and a sprite up to 64 wide that makes
// 511, which the 9-bit sprite X can still tell apart. For 200 and 100 the excess of 93 fits in the
// gap of 100, giving 107 and 100; 120 and 120 become 103 and 104.
void clamp_sprite_margins(uint32_t* left, uint32_t* right) {
    const int64_t l = *left, r = *right;
    const int64_t excess = l + r - 207;
    if (excess <= 0) return;
    const int64_t gap = l > r ? l - r : r - l;
    if (excess <= gap) {
        // Only the larger side loses columns.
        if (l > r) *left = uint32_t(l - excess);
        else *right = uint32_t(r - excess);
        return;
    }
    // Both come down to the smaller one, then alternate starting on the left: always 103 / 104.
    *left = 103;
    *right = 104;
}

// Each map cell holds a byte offset to four 2-byte entries, a metatile of 2 by 2 tiles. Pixel (24,
// 8) is cell 1 of row 0, right and lower tile, so 2 + 4 bytes are added.
bool map_entry(const FieldMatch& field, int slot, uint32_t x, uint32_t y, uint16_t* out) {
    const uint8_t* map = field.maps[slot];
    if (!map || !field.metatiles) return false;
    const uint64_t index = uint64_t(field.width) * (y >> 4) + (x >> 4);
    // This bounds the whole map, not one row: an x past the width would read the following row, so
    // callers limit x themselves.
    if (index >= uint64_t(field.width) * field.height) return false;
    const uint32_t offset = guest::le16(map + 2 * index) + 2 * ((x >> 3) & 1) + 4 * ((y >> 3) & 1);
    if (offset + 2 > kMetatileTableBytes) return false;
    *out = guest::le16(field.metatiles + offset);
    return true;
}

namespace {

// Scroll since the match as a signed 9-bit step, so 511 -> 0 is one pixel, not -511.
int32_t scroll_drift(uint16_t now, uint16_t base) {
    // With base 510 and now 2 the masked difference is 4; the other way round it is 508, which
    // becomes -4.
    const int32_t d = int32_t((now - base) & 0x1FF);
    return d >= 256 ? d - 512 : d;
}

} // namespace

} // namespace gelvo::view

using gelvo::view::ViewState;

extern "C" int gelvo_tilemap_provider(void* ctx, int bg, int x, int y, uint16_t* entry) {
    if (unsigned(bg) > 3) return 0;
    const ViewState& v = *static_cast<const ViewState*>(ctx);
    const gelvo::view::FieldMatch& f = v.field;
    if (!f.matched) {
        const int side = x < 0 ? 0 : 1;
        if (v.edge.valid[side] != 1 || unsigned(y) > 159) return 0;
        *entry = v.edge.entries[side][bg][y];
        return 1;
    }
    const int s = f.map_of_bg[bg];
    if (s < 0 || s > 2) return 0;
    // The origin holds for the scroll values of the match; a register changed since then shifts
    // the position by its drift.
    int32_t dh = 0, dv = 0;
    if (const gba::GbaBus* bus = tolvane::game_bus()) {
        const uint8_t* io = bus->io.regs;
        dh = gelvo::view::scroll_drift(gelvo::guest::io16(io, 0x10 + 4 * bg) & 0x1FF, f.base_hofs[bg]);
        dv = gelvo::view::scroll_drift(gelvo::guest::io16(io, 0x12 + 4 * bg) & 0x1FF, f.base_vofs[bg]);
    }
    const int64_t px = int64_t(x) + f.origin_x[bg] + dh;
    const int64_t py = int64_t(y) + f.origin_y[bg] + dv;
    const int64_t W = int64_t(f.width) * 16, H = int64_t(f.height) * 16;
    if (W <= 0 || py < 0 || py >= H) return 0;
    // The map's outermost metatile column repeats past its sides.
    int64_t mx = px;
    // Keeps the position inside its metatile: -1 becomes 15, and with W = 480 pixel 485 becomes
    // 469.
    if (px < 0) mx = px & 15;
    else if (px >= W) mx = (px & 15) + W - 16;
    uint16_t t = 0;
    if (!gelvo::view::map_entry(f, s, uint32_t(mx), uint32_t(py), &t)) return 0;
    // Repeated columns outside the map take no live edits. A negative cell is an edit, its low 16
    // bits the entry to show.
    if (px >= 0 && px < W) {
        const std::vector<int32_t>& cells = v.live.cells[s];
        const uint64_t i = uint64_t(py >> 3) * (2 * uint64_t(f.width)) + uint64_t(px >> 3);
        if (i < cells.size() && cells[i] < 0) t = uint16_t(cells[i] & 0xFFFF);
    }
    *entry = t;
    return 1;
}

// Moves the left HUD span to the far left of the wide picture and the right one to the far right.
// With margins of 40 and R = 50, nx 230 to 279 shows columns 190 to 239, and nx 190 to 229 returns
// -1 as vacated. The destination is tested first because the two ranges can overlap.
extern "C" int gelvo_bg_x_provider(void* ctx, int bg, int wide_x, int line, int* x) {
    const ViewState& v = *static_cast<const ViewState*>(ctx);
    const gelvo::view::HudSpans& h = v.hud;
    if (bg != 2 || h.active != 1 || unsigned(line) > 159) return 0;
    const int64_t nx = int64_t(wide_x) - v.view_left;
    const int64_t L = h.left_width[line], R = h.right_width[line];
    if (L > 0) {
        if (wide_x >= 0 && wide_x < L) {
            *x = wide_x;
            return 1;
        }
        if (nx >= 0 && nx < L) return -1;
    }
    if (R <= 0) return 0;
    const int64_t right = v.view_right;
    if (nx >= 240 + right - R && nx <= 239 + right) {
        *x = int(nx - right);
        return 1;
    }
    return nx >= 240 - R && nx <= 239 ? -1 : 0;
}

extern "C" int gelvo_obj_attr_x_provider(void* ctx, int, uint16_t, uint16_t attr1, uint16_t, int* x) {
    const ViewState& v = *static_cast<const ViewState*>(ctx);
    if (v.obj_left == 0 && v.obj_right == 0) return 0;
    // X is 9 bits wide and wraps: with a right margin of 60, 299 stays and 300 becomes -212.
    const int64_t X = attr1 & 0x1FF;
    *x = 239 + int64_t(v.obj_right) < X ? int(X - 512) : int(X);
    return 1;
}

extern "C" int gelvo_thumb_imm_override(void* ctx, uint32_t pc, uint32_t imm, uint32_t* out) {
    const ViewState& v = *static_cast<const ViewState*>(ctx);
    if (v.obj_left == 0 && v.obj_right == 0) return 0;
    for (const tolvane::GameCompareSite& site : tolvane::kGameCompareSites) {
        if (site.pc != pc) continue;
        // A listed site is changed only if its immediate agrees too. Zero becomes minus the left
        // margin, 40 giving 0xFFFFFFD8; another immediate becomes the last visible column.
        if (site.imm != imm) return 0;
        *out = imm == 0 ? 0u - v.obj_left : 239u + v.obj_right;
        return 1;
    }
    return 0;
}

namespace gelvo {

// The hooks and the override are given the address of the view, so the GameRun must stay in place
// while they are set. Without hooks only the compare override is installed.
void install_extended_view(void* game, gba::PpuHooks* hooks, uint32_t left, uint32_t right) {
    ViewState& v = static_cast<GameRun*>(game)->view;
    v.field = view::FieldMatch{};
    view::clamp_sprite_margins(&left, &right);
    v.obj_right = right;
    v.obj_left = left;
    if (hooks) {
        hooks->tilemap_provider = {gelvo_tilemap_provider, &v};
        hooks->authored_margin_layers = 1;
        hooks->window_clamp_margins = 1;
        hooks->pillarbox = 1;  // blank until the first frame's update
        hooks->obj_attr_x_provider = {gelvo_obj_attr_x_provider, &v};
        hooks->bg_x_provider = {gelvo_bg_x_provider, &v};
        hooks->bg_x_provider_layers = 4;
    }
    tolvane::set_compare_site_override(gelvo_thumb_imm_override, &v);
}

} // namespace gelvo

// The per-frame half of the wide view: find where each text background sits in the game's own
// field map (so the margins can be drawn from the map), keep the cells the game changed on
// screen, and elsewhere repeat uniform edge tiles across the margins or blank them.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "game/gelvo_guest_memory.h"
#include "game/gelvo_layer.h"
#include "game/gelvo_run.h"
#include "game/gelvo_view_state.h"
#include "gba/gba_bus.h"
#include "gba/gba_ppu_hooks.h"
#include "platform/platform.h"
#include "runtime/session/game_access.h"

namespace gelvo::view {

namespace {

// Where the game keeps its field descriptor and camera (IWRAM).
constexpr uint32_t kMetatileTablePointer = 0x03007210;
constexpr uint32_t kMapWidth = 0x0300721C;
constexpr uint32_t kMapHeight = 0x0300721E;
constexpr uint32_t kMapLayerPointers[3] = {0x03007224, 0x03007228, 0x0300722C};
constexpr uint32_t kCameraX = 0x03002D94;
constexpr uint32_t kCameraY = 0x03002FD0;

// Candidate offsets in 8-pixel steps, nearest first, reaching 32 pixels either way.
constexpr int kOrder[9] = {0, -1, 1, -2, 2, -3, 3, -4, 4};
constexpr int kMaxSamples = 16;

struct Sample {
    int32_t sx, sy;
    uint16_t e;
};

// The live screen-block entry under scroll-space pixel (x, y).
uint16_t live_entry(const uint8_t* vram, uint32_t block, uint32_t x, uint32_t y) {
    return guest::screen_block_entry(vram, block, x >> 3, y >> 3);
}

uint16_t map_or_empty(const FieldMatch& f, int slot, int64_t x, int64_t y) {
    uint16_t e = 0;
    return map_entry(f, slot, uint32_t(x), uint32_t(y), &e) ? e : 0;
}

// Fills n only when the size is plausible and the metatile table resolves; otherwise n is left as
// it came and the frame goes on unmatched. The smallest size, 15 by 10 metatiles, is one 240 by
// 160 screen, and the upper limit also bounds the arrays of update_live_edits.
void read_descriptor(const gba::GbaBus& bus, FieldMatch* n) {
    const uint32_t w = guest::iwram16(bus, kMapWidth), h = guest::iwram16(bus, kMapHeight);
    if (w < 15 || w > 512 || h < 10 || h > 512) return;
    const uint32_t table = guest::iwram32(bus, kMetatileTablePointer);
    const uint8_t* metatiles = guest::resolve(bus, table, kMetatileTableBytes, guest::kEwram | guest::kRom);
    if (!metatiles) return;
    n->metatiles = metatiles;
    n->width = w;
    n->height = h;
    const uint64_t size = uint64_t(w) * h * 2;
    for (int s = 0; s < 3; ++s)
        n->maps[s] = guest::resolve(bus, guest::iwram32(bus, kMapLayerPointers[s]), size,
                                    guest::kEwram | guest::kIwram | guest::kRom);
}

// `run` holds the previous frame's match, which the search starts from.
void match_bg(const GameRun& run, const gba::GbaBus& bus, const uint8_t* io, uint64_t frame, int b, int64_t cam_x,
              int64_t cam_y, FieldMatch* n) {
    // Samples of the screen first throw out wrong positions cheaply, then a comparison of all 30
    // by 20 tiles scores the survivors. n gets a slot for this background only when the best score
    // passes the last test.
    const uint16_t cnt = guest::io16(io, 0x08 + 2 * b);
    const uint16_t hofs = guest::io16(io, 0x10 + 4 * b) & 0x1FF, vofs = guest::io16(io, 0x12 + 4 * b) & 0x1FF;
    const uint32_t block = (cnt >> 8) & 31;
    const uint8_t* vram = bus.vram;

    Sample samples[kMaxSamples];
    int count = 0;
    // Takes up to 16 nonempty tiles, stepping 40 pixels after a hit and 8 after a miss. A full
    // screen gives 6, 6 and 4 from the first three sampled rows; a layer with no tile found cannot
    // be placed.
    for (int32_t sy = 4; sy <= 148 && count < kMaxSamples; sy += 24) {
        for (int32_t sx = 4; sx <= 239 && count < kMaxSamples;) {
            const uint16_t e = live_entry(vram, block, hofs + sx, vofs + sy);
            if (e != 0) {
                samples[count++] = {sx, sy, e};
                sx += 40;
            } else {
                sx += 8;
            }
        }
    }
    if (count == 0) return;

    // A background matched in the previous frame gets the full 9 by 9 search. An unmatched one
    // gets it every fourth frame, staggered by b so the four do not all pay in the same frame, and
    // otherwise tries only the predicted position.
    const int p = run.view.field.map_of_bg[b];
    const int window = p >= 0 || (frame + uint64_t(b)) % 4 == 0 ? 9 : 1;
    int slots[3];
    int slot_count = 0;
    // The previous slot goes first, followed by the higher ones: p = 1 gives 1, 2. With no usable
    // previous slot the others are all tried.
    if (p >= 0 && p <= 2 && n->maps[p]) {
        for (int s = p; s <= 2; ++s) slots[slot_count++] = s;
    } else {
        for (int s = 0; s <= 2; ++s)
            if (s != p) slots[slot_count++] = s;
    }

    // The position nearest the camera, within -8 to 7 pixels, that agrees with the scroll register
    // modulo 16. Camera 1000 and scroll 491: (491 - 1000 + 8) & 15 is 11, so the result is 1003,
    // and both 1003 and 491 leave 11.
    const int64_t px0 = cam_x + ((int64_t(hofs) - cam_x + 8) & 15) - 8;
    const int64_t py0 = cam_y + ((int64_t(vofs) - cam_y + 8) & 15) - 8;
    const int64_t W = int64_t(n->width) * 16, H = int64_t(n->height) * 16;
    int best = -1, best_slot = -1;
    int64_t best_ox = 0, best_oy = 0;

    for (int k = 0; k < slot_count && best <= 99; ++k) {
        const int s = slots[k];
        if (!n->maps[s]) continue;
        for (int i = 0; i < window && best <= 99; ++i) {
            for (int j = 0; j < window && best <= 99; ++j) {
                const int64_t oy = py0 + 8 * kOrder[i], ox = px0 + 8 * kOrder[j];
                int misses = 0;
                // One miss is allowed, since the game may have changed a tile on screen; the
                // second drops the candidate. The bounds come before the lookup because
                // map_or_empty would turn a negative coordinate into a huge unsigned one.
                for (int q = 0; q < count && misses < 2; ++q) {
                    const int64_t X = ox + samples[q].sx, Y = oy + samples[q].sy;
                    if (X < 0 || Y < 0 || X >= W || Y >= H || map_or_empty(*n, s, X, Y) != samples[q].e) ++misses;
                }
                if (misses >= 2) continue;
                // Tiles empty on both sides do not count, so blank space cannot raise the score,
                // while a tile present on one side only counts against it. Parts of the screen
                // beyond the map are left out.
                int counted = 0, matches = 0;
                for (int r = 0; r < 20; ++r) {
                    const int64_t Y = oy + 4 + 8 * r;
                    if (Y < 0 || Y >= H) continue;
                    for (int c = 0; c < 30; ++c) {
                        const int64_t X = ox + 4 + 8 * c;
                        if (X < 0 || X >= W) continue;
                        const uint16_t se = live_entry(vram, block, hofs + 4 + 8 * c, vofs + 4 + 8 * r);
                        const uint16_t me = map_or_empty(*n, s, X, Y);
                        if (se != 0) {
                            ++counted;
                            if (se == me) ++matches;
                        } else if (me != 0) {
                            ++counted;
                        }
                    }
                }
                if (counted < 12) continue;
                const int pct = matches * 100 / counted;
                // On a tie the candidate tried earlier stays.
                if (pct > best) {
                    best = pct;
                    best_slot = s;
                    best_ox = ox;
                    best_oy = oy;
                }
            }
        }
    }
    if (run.ws_debug)
        std::fprintf(stderr, "gelvo_ws match bg%d best=%d slot=%d cam=%d,%d\n", b, best, best_slot, int(best_ox),
                     int(best_oy));
    // Percentages are cut down to whole numbers: of 600 tiles 570 give 95 and pass, 569 give 94
    // and fail. The scroll values are stored with the origin so that the tilemap provider can
    // follow later changes.
    if (best > 94) {
        n->map_of_bg[b] = best_slot;
        n->origin_x[b] = int32_t(best_ox);
        n->origin_y[b] = int32_t(best_oy);
        n->base_hofs[b] = hofs;
        n->base_vofs[b] = vofs;
    }
}

// Records where the screen differs from the map under the current match, so view.field must be set
// first. Cells off the screen keep their last value, which is how a changed tile stays changed
// once it scrolls into the margin.
void update_live_edits(ViewState& view, const gba::GbaBus& bus, const uint8_t* io) {
    const FieldMatch& f = view.field;
    LiveEdits& live = view.live;
    // Edits belong to one map: a new table, size or layer pointer discards those of all three
    // slots. There are four cells to a metatile, and 0 means no edit.
    if (live.metatiles != f.metatiles || live.width != f.width || live.height != f.height ||
        live.maps[0] != f.maps[0] || live.maps[1] != f.maps[1] || live.maps[2] != f.maps[2]) {
        live.metatiles = f.metatiles;
        live.width = f.width;
        live.height = f.height;
        for (int s = 0; s < 3; ++s) {
            live.maps[s] = f.maps[s];
            live.cells[s].assign(std::size_t(f.width) * f.height * 4, 0);
        }
    }
    const int64_t W = int64_t(f.width) * 16, H = int64_t(f.height) * 16;
    for (int b = 0; b < 4; ++b) {
        const int s = f.map_of_bg[b];
        if (s < 0 || s > 2) continue;
        std::vector<int32_t>& cells = live.cells[s];
        const uint32_t block = (guest::io16(io, 0x08 + 2 * b) >> 8) & 31;
        const uint32_t hofs = f.base_hofs[b], vofs = f.base_vofs[b];
        // Tiles near the screen border are not compared, so they neither set nor clear an edit.
        for (int32_t y = 16; y <= 136; y += 8) {
            const int64_t Y = int64_t(f.origin_y[b]) + y;
            if (Y < 0 || Y >= H) continue;
            for (int32_t x = 16; x <= 216; x += 8) {
                const int64_t X = int64_t(f.origin_x[b]) + x;
                if (X < 0 || X >= W) continue;
                const uint64_t i = uint64_t(Y >> 3) * (2 * uint64_t(f.width)) + uint64_t(X >> 3);
                if (i >= cells.size()) continue;
                const uint16_t me = map_or_empty(f, s, X, Y);
                const uint16_t se = live_entry(bus.vram, block, hofs + x, vofs + y);
                // Bit 31 marks the edit, so a tile the game emptied is stored as 0x80000000 and
                // differs from no edit. A tile that agrees with the map again clears its cell.
                cells[i] = se != me ? int32_t(uint32_t(se) | 0x80000000u) : 0;
            }
        }
    }
}

int count_edits(const std::vector<int32_t>& cells) {
    int n = 0;
    for (int32_t c : cells) n += c < 0;
    return n;
}

// Fills the edge entries and returns the edge-fill flag of the picture unit.
int32_t compute_edge_fill(const gba::GbaBus& bus, const uint8_t* io, EdgeFill* edge) {
    *edge = EdgeFill{};
    const uint16_t d = guest::io16(io, 0x00);
    const bool blank = d & 0x80;
    int32_t fill = 0;
    int text_layers = 0;
    if (d & 6) return 1;
    // In mode 1 only backgrounds 0 and 1 are text, and the flag follows the enable bit of
    // background 2.
    if ((d & 7) == 1) {
        fill = (d & 0x400) ? 1 : 0;
        if (blank) return fill;
        text_layers = 2;
    } else {
        if (blank) return 0;
        text_layers = 4;
    }
    uint8_t valid[2] = {1, 1};
    for (int b = 0; b < 4; ++b) {
        if (!(d & (0x100 << b))) continue;
        // An enabled background that is not text has no edge tiles to repeat, so neither side can
        // be filled.
        if (b >= text_layers) {
            valid[0] = valid[1] = 0;
            break;
        }
        for (int side = 0; side < 2; ++side)
            if (valid[side] == 1 && !find_edge_entries(bus, io, b, side, edge->entries[side][b])) valid[side] = 0;
    }
    if (!(valid[0] == 1 && valid[1] == 1)) valid[0] = valid[1] = 0;
    edge->valid[0] = valid[0];
    edge->valid[1] = valid[1];
    return fill;
}

// True when each of the 8 rows has a single colour, though rows may differ; such a tile repeats
// sideways without a seam. A tile reaching past the 64 KiB of background memory counts as not
// uniform.
bool tile_rows_uniform(const uint8_t* vram, uint16_t cnt, uint16_t entry) {
    const bool colours256 = cnt & 0x80;
    const uint32_t size = colours256 ? 64 : 32;
    const uint32_t start = ((cnt >> 2) & 3u) * 16384 + (entry & 0x3FFu) * size;
    if (start + size > 0x10000) return false;
    const uint8_t* t = vram + start;
    const uint32_t row_bytes = size / 8;
    for (uint32_t r = 0; r < 8; ++r) {
        const uint8_t* row = t + r * row_bytes;
        for (uint32_t i = 1; i < row_bytes; ++i)
            if (row[i] != row[0]) return false;
        // At 4 bits a pixel, equal bytes are not enough: a row of 0x34 alternates two colours, a
        // row of 0x33 does not.
        if (!colours256 && (row[0] & 15) != (row[0] >> 4)) return false;
    }
    return true;
}

} // namespace

// Fills all 160 entries of out from the tiles under screen column 0 or 239, or returns false
// without touching out if no line has a uniform tile.
bool find_edge_entries(const gba::GbaBus& bus, const uint8_t* io, int bg, int side, uint16_t* out) {
    const uint16_t cnt = guest::io16(io, 0x08 + 2 * bg);
    const uint32_t X = (guest::io16(io, 0x10 + 4 * bg) & 0x1FFu) + (side == 1 ? 239u : 0u);
    const uint32_t vofs = guest::io16(io, 0x12 + 4 * bg) & 0x1FFu;
    bool found[160] = {};
    bool any = false;
    for (uint32_t y = 0; y < 160; ++y) {
        // Lines in the same tile row share one lookup: with vofs = 5 a new row starts at y = 3.
        if (y > 0 && ((vofs + y - 1) >> 3) == ((vofs + y) >> 3)) {
            found[y] = found[y - 1];
            if (found[y]) out[y] = out[y - 1];
        } else {
            const uint16_t e = guest::text_bg_entry(bus.vram, cnt, X, vofs + y);
            found[y] = tile_rows_uniform(bus.vram, cnt, e);
            if (found[y]) out[y] = e;
        }
        any = any || found[y];
    }
    if (!any) return false;
    // Lines without a uniform tile borrow the entry that covers the most lines, the topmost on a
    // tie.
    uint16_t most = 0;
    int most_count = 0;
    for (uint32_t y = 0; y < 160; ++y) {
        if (!found[y]) continue;
        int n = 0;
        for (uint32_t z = 0; z < 160; ++z) n += found[z] && out[z] == out[y];
        if (n > most_count) {
            most_count = n;
            most = out[y];
        }
    }
    for (uint32_t y = 0; y < 160; ++y)
        if (!found[y]) out[y] = most;
    return true;
}

} // namespace gelvo::view

namespace gelvo {

// match_bg reads the previous match through run.view.field, so the new one is built in n and
// stored only after all backgrounds are done. The edge fill, HUD spans and pillarbox flags then
// follow from whether anything matched.
void extended_view_frame(void* game, const tolvane::ExtendedViewFrameInfo* info) {
    using namespace view;
    GameRun& run = *static_cast<GameRun*>(game);
    ViewState& v = run.view;
    if (info && info->io) ui_capture_frame(run.capture, info->io);

    FieldMatch n;
    const gba::GbaBus* bus = tolvane::game_bus();
    // The record's hooks, else the bound console's; with neither the writes go nowhere.
    gba::PpuHooks scratch;
    gba::PpuHooks* bound = info && info->hooks ? info->hooks : tolvane::game_ppu_hooks();
    gba::PpuHooks& hooks = bound ? *bound : scratch;
    const bool wide = info && info->view_width > 240;
    if (wide) {
        // Only the sprite margins are clamped; view_left and view_right below keep the full width.
        uint32_t l = info->left, r = info->right;
        clamp_sprite_margins(&l, &r);
        v.obj_left = l;
        v.obj_right = r;
    } else {
        v.obj_left = v.obj_right = 0;
    }
    const auto start = std::chrono::steady_clock::now();
    auto timing_line = [&] {
        if (!run.ws_time) return;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        std::fprintf(stderr, "gelvo_ws match_us=%lld\n", (long long)us.count());
    };

    const bool active = wide && bus && info->io;
    if (active) {
        read_descriptor(*bus, &n);
        const uint16_t dispcnt = guest::io16(info->io, 0x00);
        // The search needs the first layer map and mode 0, and below only backgrounds of one 32 by
        // 32 screen block, as live_entry reads a single block.
        if (n.maps[0] && (dispcnt & 7) == 0) {
            const int64_t cam_x = guest::iwram32(*bus, kCameraX) >> 8, cam_y = guest::iwram32(*bus, kCameraY) >> 8;
            for (int b = 0; b < 4; ++b) {
                const uint16_t cnt = guest::io16(info->io, 0x08 + 2 * b);
                if ((dispcnt & (0x100 << b)) && (cnt & 0xC000) == 0)
                    match_bg(run, *bus, info->io, info->frame, b, cam_x, cam_y, &n);
            }
        }
    }
    n.matched = 0;
    for (int b = 0; b < 4; ++b) n.matched = n.matched || n.map_of_bg[b] >= 0;
    v.field = n;

    if (!active) {
        timing_line();
        v.edge = EdgeFill{};
        hooks.pillarbox_edge_fill = 0;
        v.hud = HudSpans{};
    } else if (v.field.matched) {
        update_live_edits(v, *bus, info->io);
        if (run.ws_debug)
            std::fprintf(stderr, "gelvo_ws live_edits slot0=%d slot1=%d slot2=%d\n", count_edits(v.live.cells[0]),
                         count_edits(v.live.cells[1]), count_edits(v.live.cells[2]));
        timing_line();
        v.edge = EdgeFill{};
        hooks.pillarbox_edge_fill = 0;
        HudSpans spans;
        // Background 2 is the layer gelvo_bg_x_provider moves, so spans are sought only while it
        // is enabled.
        if (guest::io16(info->io, 0x00) & 0x400) detect_hud_spans(*bus, info->io, &spans);
        v.hud = spans;
    } else {
        timing_line();
        hooks.pillarbox_edge_fill = compute_edge_fill(*bus, info->io, &v.edge);
        v.hud = HudSpans{};
    }

    v.view_left = wide ? info->left : 0;
    v.view_right = wide ? info->right : 0;
    if (run.ws_debug && info) {
        const FieldMatch& f = v.field;
        std::fprintf(stderr, "gelvo_ws f=%llu field=%d map[bg0..3]=%d,%d,%d,%d edge=%d/%d\n",
                     (unsigned long long)info->frame, f.matched, f.map_of_bg[0], f.map_of_bg[1], f.map_of_bg[2],
                     f.map_of_bg[3], v.edge.valid[0], v.edge.valid[1]);
    }
    // Lifts the blanking set at install. After a match the map fills the margins; otherwise a side
    // is blanked unless it has edge tiles.
    hooks.pillarbox = 0;
    if (v.field.matched) {
        hooks.pillarbox_left = hooks.pillarbox_right = 0;
    } else {
        hooks.pillarbox_left = v.edge.valid[0] == 1 ? 0 : 1;
        hooks.pillarbox_right = v.edge.valid[1] == 1 ? 0 : 1;
    }
}

} // namespace gelvo

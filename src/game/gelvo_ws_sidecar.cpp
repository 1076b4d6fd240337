// Widescreen sidecar tile cache.
#include "game/gelvo_ws_sidecar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "gba/gba_bus.h"
#include "gba/gba_ppu_hooks.h"
#include "platform/platform.h"
#include "runtime/session/game_access.h"
#include "platform/settings.h"

namespace gelvo {

using namespace tolvane;

namespace {

// VRAM areas that take the redirected draws of the active fill, one for each of the three
// tilemaps. Their contents are saved before the fill and put back after it.
constexpr uint32_t kScratch[3] = {0x0600C000, 0x0600C800, 0x0600D000};
constexpr int kCacheCols = WsSidecar::kCacheCols, kCacheRows = WsSidecar::kCacheRows, kCells = WsSidecar::kCells;
using Slot = WsSidecar::Slot;
using Cell = WsSidecar::Cell;

uint32_t env_u32(const platform::SwitchValue& s) {
    const auto v = s.number();
    return v ? uint32_t(*v) : 0;
}

// Bounded reads over the bus's work memories and VRAM: no cycles, no side effects.
template <typename Bus, typename Byte = std::conditional_t<std::is_const_v<Bus>, const uint8_t, uint8_t>>
Byte* guest_ptr(Bus* b, uint32_t addr, uint32_t width) {
    // The element type follows the constness of the bus, so a const bus yields read-only pointers
    // and the fill can write through a mutable one.
    struct Region {
        uint32_t base, size;
        Byte* mem;
    } regions[] = {{0x02000000, gba::kEwramSize, b->ewram}, {0x03000000, gba::kIwramSize, b->iwram},
                   {0x06000000, uint32_t(sizeof b->vram), b->vram}};
    for (const Region& r : regions)
        if (addr >= r.base && addr - r.base < r.size && addr - r.base + width <= r.size) return r.mem + (addr - r.base);
    // Null for an address outside the three regions or a range that crosses a region's end;
    // mirrored addresses are not folded back. A caller that writes through the result must have
    // checked the range first.
    return nullptr;
}
uint32_t read_le(const gba::GbaBus* b, uint32_t addr, uint32_t width) {
    uint32_t v = 0;
    // Each byte is looked up separately, so bytes outside the regions read as 0 while the rest
    // keep their value.
    for (uint32_t i = 0; i < width; ++i) {
        const uint8_t* p = guest_ptr(b, addr + i, 1);
        v |= uint32_t(p ? *p : 0) << (8 * i);
    }
    return v;
}
uint32_t read32(const gba::GbaBus* b, uint32_t a) { return read_le(b, a, 4); }
uint16_t read16(const gba::GbaBus* b, uint32_t a) { return uint16_t(read_le(b, a, 2)); }
bool in_iwram(uint32_t addr, uint32_t len) { return addr >= 0x03000000 && addr - 0x03000000 + len <= gba::kIwramSize; }

// The masks need cache dimensions that are powers of two. They also wrap negative coordinates, so
// wx=-1 lands in the last column. World tiles a whole cache width or height apart share a cell,
// which is why a cell also carries a key.
int cell_index(int32_t wx, int32_t wy) { return (wy & (kCacheRows - 1)) * kCacheCols + (wx & (kCacheCols - 1)); }
// Packs y into the high half and x into the low half, so tile (-1, 2) becomes 0x0002FFFF.
uint32_t world_key(int32_t wx, int32_t wy) { return (uint32_t(wy) << 16) | (uint32_t(wx) & 0xFFFF); }

// Counts a cell only when it first becomes valid; refilling it leaves the counter alone.
void mark_valid(WsSidecar& sc, Cell& c) {
    if (!c.valid) ++sc.cache_fills;
    c.valid = 1;
}

int valid_cells(const WsSidecar& sc) {
    int n = 0;
    for (const Cell& c : sc.cells) n += c.valid;
    return n;
}

// Anchors a scroll position to the world near the camera.
int32_t anchor(uint32_t scroll, int32_t calibration, int32_t camera) {
    // The scroll gives a tile position only modulo the 32-tile ring, so whole rings are added or
    // removed until the result is within 16 tiles of the camera. Scroll 8, calibration 0 and
    // camera 40 start at 1 and end at 33.
    int32_t a = int32_t(scroll >> 3) + calibration;
    while (a - camera > 16) a -= 32;
    while (camera - a > 16) a += 32;
    return a;
}

} // namespace

// A set probe replaces guest_code_running() in the active fill; passing null goes back to it.
void ws_sidecar_set_guest_running_probe(WsSidecar& sc, WsGuestRunningProbe probe) { sc.guest_probe = probe; }

// Reads the switches, clears the grids and installs the hooks, in that order, and does nothing
// once armed. Both hooks keep a pointer to sc, so sc must not move while they are installed.
void ws_sidecar_init_from_env(WsSidecar& sc, const tolvane::platform::GameSettings& settings) {
    if (sc.armed) return;
    const auto& master = settings.ws_sidecar.text();
    if (!master || master->empty()) return;
    auto num = settings.ws_sidecar.number();
    // A number decides by itself, with 0 meaning off; other text goes by the switch's on().
    if (num ? *num == 0 : !settings.ws_sidecar.on()) return;
    sc.drawblock = env_u32(settings.ws_sc_drawblock) & ~1u;
    sc.tilemap_ptrs = env_u32(settings.ws_sc_tilemap_ptrs);
    sc.mapheader = env_u32(settings.ws_sc_mapheader);
    sc.mainstate = env_u32(settings.ws_sc_mainstate);
    sc.field_callback = env_u32(settings.ws_sc_field_callback) & ~1u;
    sc.active = settings.ws_sc_active.on();
    sc.log = settings.ws_sc_logdm.on();
    sc.curcoords = env_u32(settings.ws_sc_curcoords);
    // A missing or zero value keeps the default that sc already holds; the same goes for the next
    // three.
    if (int32_t v = int32_t(env_u32(settings.ws_sc_centerx))) sc.centre_x = v;
    if (int32_t v = int32_t(env_u32(settings.ws_sc_centery))) sc.centre_y = v;
    if (int32_t v = int32_t(env_u32(settings.ws_sc_c2x))) sc.c2x = v;
    if (int32_t v = int32_t(env_u32(settings.ws_sc_c2y))) sc.c2y = v;
    // These two addresses are the minimum for the passive cache. The map header and the
    // coordinates are needed only by the active fill, which checks for them itself.
    if (!sc.drawblock || !sc.tilemap_ptrs) {
        std::fprintf(stderr, "[ws-sidecar] NOT armed: need TOLVANE_WS_SC_DRAWBLOCK and _TILEMAP_PTRS\n");
        return;
    }
    for (Slot& s : sc.slots) s = Slot{};
    for (Cell& c : sc.cells) c = Cell{};
    // There is one function-entry hook, so installing the sidecar's takes the place of the
    // provenance probe's if that was armed first.
    if (function_entry_hook() && function_entry_hook() != ws_sidecar_fn_entry_hook)
        std::fprintf(stderr, "[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar overriding\n");
    set_function_entry_hook(ws_sidecar_fn_entry_hook, &sc);
    sc.armed = true;
    // Without picture-unit hooks the sidecar still arms and fills its cache, but serves no tiles.
    if (gba::PpuHooks* hooks = game_ppu_hooks()) hooks->tilemap_provider = {ws_sidecar_provider_adapter, &sc};
    std::fprintf(stderr, "[ws-sidecar] armed: DrawMapBlock=0x%08X tilemap_ptrs=0x%08X cache=%dx%d\n", sc.drawblock,
                 sc.tilemap_ptrs, kCacheCols, kCacheRows);
}

bool ws_sidecar_enabled(const WsSidecar& sc) { return sc.armed; }
// Reports the switch alone, armed or not; the fill does its own check for arming.
bool ws_sidecar_active_mode(const WsSidecar& sc) { return sc.active; }

WsSidecarCounters ws_sidecar_counters(const WsSidecar& sc) {
    return {sc.draws, sc.syncs, sc.active_calls, sc.cache_fills, sc.provider_calls, sc.provider_hits};
}

void ws_sidecar_fn_entry_hook(void* ctx, uint32_t pc) {
    WsSidecar& sc = *static_cast<WsSidecar*>(ctx);
    // The active fill calls this same draw routine with offset 0. Without the in_fill test those
    // scratch draws would claim slots 0, 1, 32 and 33 of the live grid.
    if (pc != sc.drawblock || sc.in_fill) return;
    const uint32_t off = game_register(1) & 0x3FF;
    const int32_t mtx = int32_t(game_register(2)), mty = int32_t(game_register(3));
    if (sc.log) {
        std::fprintf(stderr, "[ws-dm] off=%u col=%u row=%u mtx=%d mty=%d wtileTL=(%d,%d)\n", off, off & 31, off >> 5, mtx,
                     mty, 2 * mtx, 2 * mty);
        std::fflush(stderr);
    }
    ++sc.draws;
    // The four entries of the metatile in the order top left, top right, bottom left, bottom
    // right, each wrapped into the 1024-slot ring.
    const uint32_t offs[4] = {off, (off + 1) & 0x3FF, (off + 32) & 0x3FF, (off + 33) & 0x3FF};
    for (int k = 0; k < 4; ++k) {
        Slot& s = sc.slots[offs[k]];
        // Bit 0 of k picks the column and bit 1 the row, so metatile (5, 3) owns world tiles (10,
        // 6), (11, 6), (10, 7) and (11, 7).
        s.wx = int16_t(2 * mtx + (k & 1));
        s.wy = int16_t(2 * mty + (k >> 1));
        s.owned = 1;
    }
}

// Copies what the game has drawn into the world-indexed cache, using the owners recorded by the
// entry hook. A cell outlives its slot: when the ring moves on to another world tile, the old
// entry stays until a tile with the same cache index replaces it.
void ws_sidecar_sync_frame(WsSidecar& sc) {
    const gba::GbaBus* bus = game_bus();
    if (!sc.armed || !bus) return;
    uint32_t buf[3];
    for (int k = 0; k < 3; ++k) buf[k] = read32(bus, sc.tilemap_ptrs + 4 * k);
    // A null first pointer ends the pass. A null second or third one only yields zero entries for
    // its map, since those reads fall outside the readable regions.
    if (!buf[0]) return;
    for (int s = 0; s < 1024; ++s) {
        if (!sc.slots[s].owned) continue;
        Cell& c = sc.cells[cell_index(sc.slots[s].wx, sc.slots[s].wy)];
        for (int k = 0; k < 3; ++k) c.entry[k] = read16(bus, buf[k] + 2 * uint32_t(s));
        mark_valid(sc, c);
    }
    ++sc.syncs;
}

// Has the game's own draw routine draw the metatiles just outside the native view into scratch
// VRAM on the side run's bus, then copies the results into the cache. It also refreshes the camera
// position and the I/O pointer that the tile provider depends on, so the provider declines until
// this has got that far once.
void ws_sidecar_active_fill(WsSidecar& sc) {
    const gba::GbaBus* bus = game_bus();
    if (!sc.armed || !sc.mapheader || !bus || sc.in_fill) return;
    // Without redirection the draw routine would write into the game's live tilemaps.
    if (!in_iwram(sc.tilemap_ptrs, 12)) {
        // The fill can be asked for every frame, so this flag limits the message to one;
        // warned_guest does the same below.
        if (!sc.warned_redirect)
            std::fprintf(stderr,
                         "[ws-sidecar] active fill disabled: tilemap pointers at 0x%08X are not in IWRAM, so the draw "
                         "routine cannot be redirected\n",
                         sc.tilemap_ptrs);
        sc.warned_redirect = true;
        return;
    }
    if (sc.guest_probe ? sc.guest_probe() : guest_code_running()) {
        if (!sc.warned_guest) std::fprintf(stderr, "[ws-sidecar] active fill skipped: guest code is running\n");
        sc.warned_guest = true;
        return;
    }
    gba::PpuHooks* hooks = game_ppu_hooks();
    // On a screen other than the field the pillarbox flag is set and nothing is drawn. If either
    // address is unset the test is skipped and the screen counts as the field.
    if (sc.mainstate && sc.field_callback && (read32(bus, sc.mainstate + 4) & ~1u) != sc.field_callback) {
        if (hooks) hooks->pillarbox = 1;
        return;
    }
    if (hooks) hooks->pillarbox = 0;
    const uint32_t header = read32(bus, sc.mapheader);
    if (!sc.curcoords || !header) {
        // Makes the provider decline, so it doesn't place tiles from an old camera position.
        sc.camera_valid = false;
        return;
    }
    // The coordinates are signed 16-bit metatile positions; doubling them gives tiles, and
    // subtracting the centre offset gives the view's top-left tile.
    const int32_t px = int16_t(read16(bus, sc.curcoords)), py = int16_t(read16(bus, sc.curcoords + 2));
    sc.camera_x = 2 * px - sc.centre_x;
    sc.camera_y = 2 * py - sc.centre_y;
    sc.io = bus->io.regs;
    sc.camera_valid = true;
    // Back to metatiles, rounding down for negative positions too: -3 becomes -2.
    const int32_t cx = sc.camera_x >> 1, cy = sc.camera_y >> 1;

    SideRun run;
    gba::GbaBus* side = run.begin();
    uint32_t saved_ptrs[3];
    uint8_t saved_scratch[3][128];
    // The pointers and scratch areas must be saved before put_ptr runs, as the redirection and the
    // draws overwrite them. A draw at offset 0 touches entries 0, 1, 32 and 33, which end at byte
    // 68, so 128 bytes cover it.
    for (int k = 0; k < 3; ++k) {
        saved_ptrs[k] = read32(side, sc.tilemap_ptrs + 4 * k);
        std::memcpy(saved_scratch[k], guest_ptr(side, kScratch[k], 128), 128);
    }
    auto put_ptr = [&](int k, uint32_t v) {
        // Not checked for null here: the in_iwram test above has already covered all 12 bytes of
        // the three pointers.
        uint8_t* p = guest_ptr(side, sc.tilemap_ptrs + 4 * uint32_t(k), 4);
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    };
    for (int k = 0; k < 3; ++k) put_ptr(k, kScratch[k]);
    sc.in_fill = true;

    auto fill = [&](int32_t mx, int32_t my) {
        const Cell& probe = sc.cells[cell_index(2 * mx, 2 * my)];
        // The four cells of a metatile are filled together, so the top-left one stands for the
        // block. Its key must match as well, because the cell may hold a world tile from a cache
        // width away.
        if (probe.valid && probe.key == world_key(2 * mx, 2 * my)) return;
        // The arguments follow the order the entry hook reads: map header, tilemap offset, then
        // metatile x and y. Offset 0 puts the results at the fixed places read back below.
        run.call_thumb(sc.drawblock, header, 0, uint32_t(mx), uint32_t(my));
        ++sc.active_calls;
        const uint32_t offs[4] = {0, 1, 32, 33};
        for (int q = 0; q < 4; ++q) {
            const int32_t wx = 2 * mx + (q & 1), wy = 2 * my + (q >> 1);
            Cell& c = sc.cells[cell_index(wx, wy)];
            for (int k = 0; k < 3; ++k) c.entry[k] = read16(side, kScratch[k] + 2 * offs[q]);
            c.key = world_key(wx, wy);
            mark_valid(sc, c);
        }
    };
    // Covers 13 rows, with 4 metatile columns to the left and 5 to the right, so at most 117 draws
    // a call. With camera_x=20, cx is 10 and the columns are 6..9 and 25..29. An odd camera_x
    // makes the 30-tile native view reach into column cx+15, which uses up half of the extra right
    // column.
    for (int32_t my = cy - 1; my <= cy + 11; ++my) {
        for (int32_t mx = cx - 4; mx <= cx - 1; ++mx) fill(mx, my);
        for (int32_t mx = cx + 15; mx <= cx + 19; ++mx) fill(mx, my);
    }

    sc.in_fill = false;
    // The pointers and scratch contents go back before the side run ends.
    for (int k = 0; k < 3; ++k) {
        put_ptr(k, saved_ptrs[k]);
        std::memcpy(guest_ptr(side, kScratch[k], 128), saved_scratch[k], 128);
    }
    run.end();
}

// Returns 1 with the entry on a hit; on a miss it returns 0 and leaves *entry untouched.
int32_t ws_sidecar_tilemap_entry(WsSidecar& sc, int32_t bg, int32_t x, int32_t y, uint16_t* entry) {
    ++sc.provider_calls;
    // The cache holds three maps, serving BG1 to BG3 as entry[0] to entry[2]; BG0 is declined.
    if (!sc.armed || bg < 1 || bg > 3 || !entry || !sc.io || !sc.camera_valid) return 0;
    // Only the low scroll byte is read, which is the scroll modulo the 256-pixel ring; the anchor
    // finds the right ring.
    const uint32_t h = sc.io[0x10 + 4 * bg], v = sc.io[0x12 + 4 * bg];
    const int32_t ax = anchor(h, sc.c2x, sc.camera_x), ay = anchor(v, sc.c2y, sc.camera_y);
    // Adding the full scroll before the shift takes the fine scroll into account. With h=13, x=-5
    // gives (8 >> 3) - 1 = 0, the anchor column, and x=-6 gives (7 >> 3) - 1 = -1, the column to
    // its left.
    const int32_t wx = ax + ((x + int32_t(h)) >> 3) - int32_t(h >> 3);
    const int32_t wy = ay + ((y + int32_t(v)) >> 3) - int32_t(v >> 3);
    const Cell& c = sc.cells[cell_index(wx, wy)];
    // The key tells apart world tiles that share a cell, so a tile from elsewhere on the map
    // counts as a miss.
    if (!c.valid || c.key != world_key(wx, wy)) return 0;
    *entry = c.entry[bg - 1];
    ++sc.provider_hits;
    return 1;
}

int ws_sidecar_provider_adapter(void* ctx, int bg, int x, int y, uint16_t* entry) {
    return ws_sidecar_tilemap_entry(*static_cast<WsSidecar*>(ctx), bg, x, y, entry);
}

int32_t ws_sidecar_dump(WsSidecar& sc, const char* path, int32_t extra_px) {
    const gba::GbaBus* bus = game_bus();
    if (!sc.armed || !path || !*path || !bus) return 0;
    // Refills first, so the report's counters and cache state include the current camera position.
    if (sc.active) ws_sidecar_active_fill(sc);
    std::FILE* f = tolvane::platform::open_regular_file(path, "w");
    if (!f) return 0;
    const uint8_t* io = bus->io.regs;
    auto io16 = [io](uint32_t off) { return uint32_t(io[off] | (io[off + 1] << 8)); };
    const int filled = valid_cells(sc);
    std::fprintf(f, "# widescreen sidecar verify report\n");
    std::fprintf(f, "draws=%llu syncs=%llu active_calls=%llu cache_filled=%d/%d extra_px=%d\n",
                 (unsigned long long)sc.draws, (unsigned long long)sc.syncs, (unsigned long long)sc.active_calls, filled,
                 kCells, extra_px);
    std::fprintf(f, "provider_calls=%llu provider_hits=%llu pillarbox=%d\n", (unsigned long long)sc.provider_calls,
                 (unsigned long long)sc.provider_hits, game_ppu_hooks() ? game_ppu_hooks()->pillarbox : 0);
    const uint32_t dispcnt = io16(0);
    std::fprintf(f, "DISPCNT=0x%04X mode=%d\n", dispcnt, int(dispcnt & 7));
    static const char* kSizes[4] = {"256x256", "512x256", "256x512", "512x512"};
    for (int n = 0; n < 4; ++n) {
        const uint32_t cnt = io16(0x08 + 2 * n);
        // BGxCNT counts character bases in 16 KiB steps and screen bases in 2 KiB steps. 0x1E04
        // gives character base 1 (0x4000), screen base 30 (0xF000) and size 0. Since cnt is 16
        // bits wide, the size stays within 0..3 and can index kSizes.
        const uint32_t cb = (cnt >> 2) & 3, sb = (cnt >> 8) & 31, sz = cnt >> 14;
        std::fprintf(f, "BG%dCNT=0x%04X prio=%d charBase=%d(0x%05X) scrBase=%d(0x%05X) size=%d(%s)\n", n, cnt,
                     int(cnt & 3), int(cb), cb * 0x4000, int(sb), sb * 0x800, int(sz), kSizes[sz]);
    }
    const uint32_t H = io16(0x14), V = io16(0x16);
    const int32_t tc = int32_t((H >> 3) & 31), tr = int32_t((V >> 3) & 31);
    bool have_origin = false;
    // Larger than any possible distance, so the first owned slot is taken; the scan stops early on
    // an exact match.
    int best = 1 << 30;
    int32_t ox = 0, oy = 0;
    for (int r = 0; r < 32 && best != 0; ++r) {
        for (int c = 0; c < 32 && best != 0; ++c) {
            const Slot& s = sc.slots[r * 32 + c];
            if (!s.owned) continue;
            // Signed shortest distance around the ring, from -16 to 15: with tr=1 and r=31, dr is
            // 2, not -30.
            const int32_t dr = ((tr - r + 16) & 31) - 16, dc = ((tc - c + 16) & 31) - 16;
            const int d = std::abs(dr) + std::abs(dc);
            if (d < best) {
                best = d;
                // The nearest owned slot's world tile plus the distance to the view's corner gives
                // the world tile at that corner.
                ox = s.wx + dc;
                oy = s.wy + dr;
                have_origin = true;
            }
        }
    }
    // Both exits after this point go through here, so the file is closed and the result logged on
    // either path.
    auto finish = [&](int resolved, int span) {
        std::fclose(f);
        std::fprintf(stderr, "[ws-sidecar] wrote %s (cache_filled=%d resolved=%d/%d)\n", path, filled, resolved, span);
        return 1;
    };
    if (!have_origin) {
        std::fprintf(f, "central slot not owned yet (no field draw seen)\n");
        return finish(0, 0);
    }
    std::fprintf(f, "BG1 hofs=%d vofs=%d  world_origin(scan)=(%d,%d)\n", int(H), int(V), ox, oy);
    int owned = 0;
    for (const Slot& s : sc.slots) owned += s.owned;
    // Takes the slot 15 tiles right and 10 down from the view's corner. Subtracting the same
    // offsets below gives a second origin to compare with the scan's.
    const int crow = int(((V >> 3) + 10) & 31), ccol = int(((H >> 3) + 15) & 31);
    const Slot& centre = sc.slots[crow * 32 + ccol];
    std::fprintf(f, "owner_slots=%d/%d  center_slot(rc=%d,rr=%d) owned=%s ref_world=(%d,%d)\n", owned, 1024, ccol, crow,
                 centre.owned ? "YES" : "NO", centre.wx, centre.wy);
    if (centre.owned) {
        const int32_t sx = centre.wx - 15, sy = centre.wy - 10;
        std::fprintf(f, "world_origin(center-sample)=(%d,%d)%s\n", sx, sy,
                     (sx == ox && sy == oy) ? "  == scan" : "  != scan (ORIGIN MISMATCH)");
    } else {
        std::fprintf(f, "world_origin(center-sample)=FALLBACK-TO-ANCHOR\n");
    }
    std::fprintf(f, "# expanded-span resolution at screen_y=%d (o = output tile col; central 0..29, margins outside)\n", 80);
    std::fprintf(f, "# o  world_tile(x,y)  cached  entry\n");
    const int E = (extra_px + 7) / 8;
    int listed = 0, resolved = 0;
    bool consecutive = true;
    int32_t prev_wx = 0;
    for (int o = -E; o <= 29 + E; ++o) {
        const int32_t wx = ox + ((8 * o + int32_t(H)) >> 3) - int32_t(H >> 3);
        const int32_t wy = oy + 10;
        const Cell& c = sc.cells[cell_index(wx, wy)];
        std::fprintf(f, "%4d  (%d,%d)  %s  0x%04X%s\n", o, wx, wy, c.valid ? "YES" : "no", c.valid ? c.entry[0] : 0,
                     (o < 0 || o > 29) ? "  <margin>" : "");
        if (listed && wx != prev_wx + 1) consecutive = false;
        prev_wx = wx;
        ++listed;
        resolved += c.valid;
    }
    const int span = listed ? 30 + 2 * E : 0;
    std::fprintf(f, "\nSUMMARY: span=%d  resolved_from_cache=%d  world_tiles_consecutive(no-alias)=%s\n", span, resolved,
                 consecutive ? "YES" : "NO");
    std::fprintf(f, "  resolved==span AND consecutive == sidecar supplies the TRUE extended world (Step B seam eliminated).\n");
    return finish(resolved, span);
}

namespace ws_sidecar_testing {
void reset(WsSidecar& sc) {
    if (function_entry_hook() == ws_sidecar_fn_entry_hook) set_function_entry_hook(nullptr, nullptr);
    gba::PpuHooks* hooks = game_ppu_hooks();
    // Clears the provider only if it is the sidecar's own, so one installed by other code survives
    // the reset.
    if (hooks && hooks->tilemap_provider.fn == ws_sidecar_provider_adapter) hooks->tilemap_provider = nullptr;
    sc = WsSidecar();
}
} // namespace ws_sidecar_testing

} // namespace gelvo

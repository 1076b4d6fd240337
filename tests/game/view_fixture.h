#pragma once
// Synthetic guest memory for the wide-view tests: a bus bound as the runtime's active bus, and a
// field world (map layer, metatile table, camera) laid into it the way the game lays its own.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/settings.h"
#include "game/gelvo_layer.h"
#include "game/gelvo_run.h"
#include "game/gelvo_view_state.h"
#include "gba/gba_bus.h"
#include "gba/gba_console.h"
#include "gba/gba_ppu_hooks.h"
#include "runtime/guest/runtime_control.h"

namespace view_test {

constexpr uint32_t kDescriptor = 0x03007210;
constexpr uint32_t kCameraX = 0x03002D94, kCameraY = 0x03002FD0;

// A console without cartridge or BIOS, bound as the runtime's machine; tests that need a ROM
// image point the bus at one of their own.
struct Machine {
    std::unique_ptr<gba::GbaConsole> console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{});
    gba::GbaBus* bus = &console->bus();
    // The game's state for this machine's run, and its wide view.
    std::unique_ptr<gelvo::GameRun> run = std::make_unique<gelvo::GameRun>(tolvane::platform::read_settings().game);
    gelvo::view::ViewState& view = run->view;
    Machine() { tolvane::set_active_console(console.get()); }
    ~Machine() { tolvane::set_active_console(nullptr); }
    // The console's picture-unit hooks, which the game's work sets.
    gba::PpuHooks& hooks() { return console->ppu().hooks(); }

    static void put16(uint8_t* p, uint16_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
    static void put32(uint8_t* p, uint32_t v) {
        put16(p, uint16_t(v));
        put16(p + 2, uint16_t(v >> 16));
    }
    void io(uint32_t offset, uint16_t v) { put16(bus->io.regs + offset, v); }
    uint16_t io(uint32_t offset) const { return uint16_t(bus->io.regs[offset] | bus->io.regs[offset + 1] << 8); }
    void iwram16(uint32_t a, uint16_t v) { put16(bus->iwram + (a - 0x03000000), v); }
    void iwram32(uint32_t a, uint32_t v) { put32(bus->iwram + (a - 0x03000000), v); }
    void vram16(uint32_t offset, uint16_t v) { put16(bus->vram + offset, v); }
    // Entry of a text background's 32x32 screen block at (column, row).
    void screen_entry(uint32_t block, uint32_t column, uint32_t row, uint16_t e) {
        vram16(block * 2048 + 2 * (32 * (row & 31) + (column & 31)), e);
    }
    // One 16-colour tile whose every byte is `fill` (8 one-colour rows when both nibbles match).
    void tile16(uint32_t char_base, uint32_t tile, uint8_t fill) {
        std::memset(bus->vram + char_base * 16384 + tile * 32, fill, 32);
    }

    // The per-frame record the session hands the game for a view `left + 240 + right` wide.
    tolvane::ExtendedViewFrameInfo frame_info(uint64_t frame, uint32_t left, uint32_t right) const {
        tolvane::ExtendedViewFrameInfo info;
        info.frame = frame;
        info.left = left;
        info.right = right;
        info.view_width = 240 + left + right;
        info.io = bus->io.regs;
        info.io_size = 1024;
        info.hooks = &console->ppu().hooks();
        return info;
    }
    void frame(uint64_t n, uint32_t left = 22, uint32_t right = 22) {
        const tolvane::ExtendedViewFrameInfo info = frame_info(n, left, right);
        gelvo::extended_view_frame(run.get(), &info);
    }
};

// A field map whose every 16x16 metatile is its own, so each 8x8 cell of the map can be set
// alone: metatile i sits at byte 8 i of the table and holds the map's four cells under it.
struct World {
    uint32_t width, height;      // metatiles
    std::vector<uint16_t> cells; // (2 height) rows of (2 width) cell entries
    World(uint32_t w, uint32_t h, uint32_t seed) : width(w), height(h), cells(size_t(4) * w * h) {
        uint32_t x = seed * 2654435761u + 1;
        for (uint16_t& c : cells) {
            x = x * 1664525u + 1013904223u;
            c = uint16_t(((x >> 16) & 0x3FF) | 0x1000) + 1;  // never 0
        }
    }
    uint16_t& cell(uint32_t cx, uint32_t cy) { return cells[size_t(cy) * 2 * width + cx]; }
    uint16_t at_pixel(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= int64_t(width) * 16 || y >= int64_t(height) * 16) return 0;
        return cells[size_t(y >> 3) * 2 * width + size_t(x >> 3)];
    }

    // Writes the table at guest `table` and the map layer at guest `map` (both in EWRAM).
    void write(Machine& m, uint32_t table, uint32_t map) const {
        for (uint32_t my = 0; my < height; ++my)
            for (uint32_t mx = 0; mx < width; ++mx) {
                const uint32_t i = my * width + mx;
                uint8_t* t = m.bus->ewram + (table - 0x02000000) + 8 * i;
                const uint32_t cx = 2 * mx, cy = 2 * my;
                Machine::put16(t + 0, cells[size_t(cy) * 2 * width + cx]);
                Machine::put16(t + 2, cells[size_t(cy) * 2 * width + cx + 1]);
                Machine::put16(t + 4, cells[size_t(cy + 1) * 2 * width + cx]);
                Machine::put16(t + 6, cells[size_t(cy + 1) * 2 * width + cx + 1]);
                Machine::put16(m.bus->ewram + (map - 0x02000000) + 2 * i, uint16_t(8 * i));
            }
    }
};

// The field descriptor with three layer addresses (0 = absent) and the camera in 1/256 pixel.
inline void describe(Machine& m, uint32_t table, uint32_t w, uint32_t h, uint32_t map0, uint32_t map1, uint32_t map2) {
    m.iwram32(kDescriptor, table);
    m.iwram16(kDescriptor + 0x0C, uint16_t(w));
    m.iwram16(kDescriptor + 0x0E, uint16_t(h));
    m.iwram32(kDescriptor + 0x14, map0);
    m.iwram32(kDescriptor + 0x18, map1);
    m.iwram32(kDescriptor + 0x1C, map2);
}

inline void camera(Machine& m, int64_t x, int64_t y) {
    m.iwram32(kCameraX, uint32_t(x << 8));
    m.iwram32(kCameraY, uint32_t(y << 8));
}

// Shows map pixel (ox, oy) at native (0, 0) on text background bg (screen block `block`),
// scrolled the way the game scrolls: HOFS/VOFS are the origin's low 9 bits.
inline void show(Machine& m, const World& w, int bg, uint32_t block, int64_t ox, int64_t oy) {
    const uint16_t hofs = uint16_t(ox & 0x1FF), vofs = uint16_t(oy & 0x1FF);
    m.io(0x08 + 2 * bg, uint16_t(block << 8));
    m.io(0x10 + 4 * bg, hofs);
    m.io(0x12 + 4 * bg, vofs);
    for (int64_t sy = 0; sy < 256; sy += 8)
        for (int64_t sx = 0; sx < 256; sx += 8)
            m.screen_entry(block, uint32_t((hofs + sx) >> 3), uint32_t((vofs + sy) >> 3), w.at_pixel(ox + sx, oy + sy));
}

} // namespace view_test

#pragma once
// Small picture-memory fixture for renderer tests: I/O bytes, VRAM, OAM and palette RAM with
// helpers to place tiles, map entries and objects, and to read rendered pixels back as BGR555.
#include <cstdint>
#include <cstring>
#include <vector>

#include "gba/gba_ppu.h"

namespace ppu_test {

struct PpuMem {
    std::vector<uint8_t> io = std::vector<uint8_t>(0x400, 0);
    std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000, 0);
    std::vector<uint8_t> oam = std::vector<uint8_t>(0x400, 0);
    std::vector<uint8_t> pal = std::vector<uint8_t>(0x400, 0);
    uint16_t dispcnt = 0;
    gba::PpuHooks hooks;  // what the renders consult

    PpuMem() {
        for (int n = 0; n < 128; ++n) obj(n, 0x0200, 0, 0);  // every object hidden
    }

    static void put16(std::vector<uint8_t>& m, uint32_t off, uint32_t v) {
        m[off] = uint8_t(v);
        m[off + 1] = uint8_t(v >> 8);
    }
    void io16(uint32_t off, uint32_t v) { put16(io, off, v); }
    void io32(uint32_t off, uint32_t v) {
        put16(io, off, v & 0xFFFF);
        put16(io, off + 2, v >> 16);
    }
    void bg_colour(uint32_t i, uint16_t c) { put16(pal, i * 2, c); }
    void obj_colour(uint32_t i, uint16_t c) { put16(pal, 0x200 + i * 2, c); }
    void obj(int n, uint32_t a0, uint32_t a1, uint32_t a2) {
        put16(oam, n * 8, a0);
        put16(oam, n * 8 + 2, a1);
        put16(oam, n * 8 + 4, a2);
    }
    void obj_matrix(int g, int16_t pa, int16_t pb, int16_t pc, int16_t pd) {
        put16(oam, g * 32 + 6, uint16_t(pa));
        put16(oam, g * 32 + 14, uint16_t(pb));
        put16(oam, g * 32 + 22, uint16_t(pc));
        put16(oam, g * 32 + 30, uint16_t(pd));
    }
    // 16-colour tile: every texel takes f(x, y) (0..15).
    template <class F>
    void tile4(uint32_t addr, F f) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; x += 2) vram[addr + y * 4 + x / 2] = uint8_t((f(x, y) & 15) | ((f(x + 1, y) & 15) << 4));
    }
    template <class F>
    void tile8(uint32_t addr, F f) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) vram[addr + y * 8 + x] = uint8_t(f(x, y));
    }
    void solid4(uint32_t addr, int v) {
        tile4(addr, [v](int, int) { return v; });
    }
    void solid8(uint32_t addr, int v) {
        tile8(addr, [v](int, int) { return v; });
    }
    // Fills a whole 32x32 screen block with one entry.
    void fill_map(uint32_t screen_block, uint16_t entry) {
        for (int i = 0; i < 1024; ++i) put16(vram, screen_block * 0x800 + i * 2, entry);
    }
    void map_entry(uint32_t screen_block, int col, int row, uint16_t entry) {
        put16(vram, screen_block * 0x800 + (row * 32 + col) * 2, entry);
    }

    // Renders one native line; returns the frame buffer.
    std::vector<uint8_t> native(uint32_t line) const {
        std::vector<uint8_t> out(240 * 160 * 3, 0x11);
        gba::PpuLineCache cache;
        gba::render_scanline_internal(cache, out.data(), line, dispcnt, io.data(), vram.data(), oam.data(), pal.data(),
                                      gba::kWindowVFromEdges, hooks);
        return out;
    }
    // BGR555 of pixel x on `line` of a native render.
    uint16_t native_px(uint32_t line, int x) const { return to555(native(line).data() + (line * 240 + x) * 3); }

    std::vector<uint8_t> wide(int line, uint32_t width, uint32_t left, uint32_t top, uint32_t height,
                              gba::GbaHighResolutionFrame* frame = nullptr) const {
        std::vector<uint8_t> out(std::size_t(width) * height * 3, 0x11);
        gba::render_scanline_wide(out.data(), line, dispcnt, io.data(), vram.data(), oam.data(), pal.data(), width, left,
                                  top, frame, gba::kWindowVFromEdges, hooks);
        return out;
    }

    static uint16_t to555(const uint8_t* p) { return uint16_t((p[0] >> 3) | ((p[1] >> 3) << 5) | ((p[2] >> 3) << 10)); }
};

inline uint16_t rgb(int r, int g, int b) { return uint16_t(r | (g << 5) | (b << 10)); }

} // namespace ppu_test

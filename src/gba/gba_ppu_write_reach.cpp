// Where a write of palette, VRAM or OAM can show: the displayed backgrounds' maps and tiles
// from the registers, the objects' tiles, banks and affine groups from a summary of OAM.
#include "gba/gba_ppu_write_reach.h"

#include "gba/gba_ppu_render_internal.h"

namespace gba {

using namespace ppu_render;

namespace {

bool overlaps(uint32_t a_from, uint32_t a_to, uint32_t b_from, uint32_t b_to) { return a_from < b_to && b_from < a_to; }

bool bitmap_mode(uint32_t mode) { return mode >= 3 && mode <= 5; }

// Whether background n of tile mode `mode`, with BGnCNT `cnt`, may read VRAM bytes [from, to):
// its whole map and the tiles every map entry can name.
bool tile_background_reads(uint32_t from, uint32_t to, uint32_t mode, uint32_t n, uint32_t cnt) {
    const uint32_t screen = ((cnt >> 8) & 31) * 0x800, chars = ((cnt >> 2) & 3) * 0x4000;
    const uint32_t size = cnt >> 14;
    uint32_t map = 0, tiles = 0;
    if ((mode == 1 && n == 2) || mode == 2) {
        const uint32_t side = 16u << size;  // map entries a row
        map = side * side;
        tiles = 256 * 64;
    } else {
        constexpr uint32_t kScreenBlocks[4] = {1, 2, 2, 4};
        map = kScreenBlocks[size] * 0x800;
        tiles = (cnt & 0x80) ? 1024 * 64 : 1024 * 32;
    }
    return overlaps(from, to, screen, screen + map) || overlaps(from, to, chars, chars + tiles);
}

// Whether the backgrounds `dispcnt` displays may read VRAM bytes [from, to).
bool backgrounds_read(uint32_t from, uint32_t to, uint16_t dispcnt, const uint8_t* io) {
    const uint32_t mode = dispcnt & 7;
    const uint32_t shown = (dispcnt >> 8) & mode_backgrounds(mode);
    if (bitmap_mode(mode)) {
        if (!(shown & 4)) return false;
        const uint32_t page = mode != 3 && (dispcnt & 0x10) ? 0xA000u : 0u;
        const uint32_t bytes = mode == 3 ? 240 * 160 * 2 : mode == 4 ? 240 * 160 : 160 * 128 * 2;
        return overlaps(from, to, page, page + bytes);
    }
    for (uint32_t n = 0; n < 4; ++n)
        if (((shown >> n) & 1) && tile_background_reads(from, to, mode, n, rd16(io + 8 + 2 * n))) return true;
    return false;
}

// Whether an object on lines [top, bottom) and columns [left, right) takes part in `where`.
bool in_columns(int top, int bottom, uint32_t left, uint32_t right, bool window, uint16_t dispcnt,
                const PpuColumns& where) {
    if (!(dispcnt & (window ? 0x8000 : 0x1000))) return false;
    if (where.line < 0) return true;
    return where.line >= top && where.line < bottom && left < where.to && right > where.from;
}

// The bytes a write stores: aligned to its width, a byte as both halves of its halfword.
void stored_bytes(const PpuWrite& w, uint32_t* from, uint32_t* to) {
    *from = w.offset & ~(w.width == 1 ? 1u : w.width - 1u);
    *to = *from + (w.width == 1 ? 2u : w.width);
}

} // namespace

bool PpuWriteReach::coarse_shows(const PpuWrite& w, uint16_t dispcnt, const uint8_t* io) {
    if (w.region != 6) return true;
    const uint32_t mode = dispcnt & 7;
    const uint32_t objects_from = bitmap_mode(mode) ? 0x14000u : 0x10000u;
    if (w.offset >= objects_from)
        return (dispcnt & 0x9000) || (!bitmap_mode(mode) && backgrounds_read(w.offset, w.offset + 4, dispcnt, io));
    if (mode != 4 && mode != 5) return true;
    // The page DISPCNT shows; the other one is drawn into unseen.
    return (w.offset >= 0xA000u) == ((dispcnt & 0x10) != 0);
}

bool PpuWriteReach::register_shows(uint32_t offset, uint16_t dispcnt) {
    if (offset < 4) return true;
    if (dispcnt & 0x80) return false;  // forced blank: nothing but DISPCNT counts
    const uint32_t mode = dispcnt & 7;
    const uint32_t shown = (dispcnt >> 8) & mode_backgrounds(mode);
    if (offset < 0x10) return (shown >> ((offset - 8) / 2)) & 1;  // BGnCNT
    if (offset < 0x20) {                                          // BGnHOFS, BGnVOFS: text layers
        const uint32_t n = (offset - 0x10) / 4;
        return ((shown >> n) & 1) && (mode == 0 || (mode == 1 && n < 2));
    }
    if (offset < 0x40) return ((shown >> (offset < 0x30 ? 2 : 3)) & 1) && mode != 0;  // affine parameters
    if (offset < 0x4C) return (dispcnt & 0xE000) != 0;               // window edges and contents
    return true;                                                      // mosaic and colour effects
}

void PpuWriteReach::refresh(const uint8_t* oam, uint16_t dispcnt, uint64_t period) {
    if (summary_current(dispcnt, period)) return;
    const uint32_t mode = dispcnt & 7;
    const uint32_t bits = summary_bits(dispcnt);
    valid_ = true;
    scene_valid_ = false;
    period_ = period;
    built_for_ = bits;
    count_ = 0;
    banks_ = 0;
    any_bank_ = false;
    groups_ = 0;
    tiles_from_ = kVramBytes;
    tiles_to_ = 0;
    for (uint32_t n = 0; n < 128; ++n) {
        const uint32_t a0 = rd16(oam + n * 8), a1 = rd16(oam + n * 8 + 2), a2 = rd16(oam + n * 8 + 4);
        ObjectExtent e;
        if (!object_extent(a0, a1, a2, mode, &e)) continue;
        const uint32_t w = kSpriteWH[(a0 >> 14) * 4 + (a1 >> 14)][0] / 8u, h = kSpriteWH[(a0 >> 14) * 4 + (a1 >> 14)][1] / 8u;
        const bool colour256 = a0 & 0x2000;
        const uint32_t k = colour256 ? 2 : 1;
        // Tile slots from the first: one run in 1D mapping, rows 32 slots apart in 2D.
        const uint32_t slots = (dispcnt & 0x40) ? w * h * k : (h - 1) * 32 + w * k;
        const uint32_t from = std::min(0x10000u + (a2 & 0x3FF) * 32, kVramBytes);
        const uint32_t to = std::min(from + slots * 32, kVramBytes);
        Object& o = objects_[count_++];
        o = Object{from, to, uint8_t(e.top), uint8_t(e.bottom), uint8_t(e.left), uint8_t(e.right),
                   colour256 ? kAnyBank : uint8_t(a2 >> 12), (a0 & 0x100) ? uint8_t((a1 >> 9) & 31) : kNoGroup, e.window};
        if (!e.window && colour256) any_bank_ = true;
        if (!e.window && !colour256) banks_ = uint16_t(banks_ | (1u << (a2 >> 12)));
        if (o.group != kNoGroup) groups_ |= 1u << o.group;
        tiles_from_ = std::min(tiles_from_, from);
        tiles_to_ = std::max(tiles_to_, to);
    }
}

namespace {

// Sets bits [from, to) of `bits`, `to` clipped to `size`.
void set_bits(uint64_t* bits, uint32_t from, uint32_t to, uint32_t size) {
    to = std::min(to, size);
    for (uint32_t i = from; i < to;) {
        if ((i & 63) == 0 && to - i >= 64) {
            bits[i >> 6] = ~uint64_t(0);
            i += 64;
        } else {
            bits[i >> 6] |= uint64_t(1) << (i & 63);
            ++i;
        }
    }
}

// VRAM bytes [from, to) as 32-byte blocks.
void set_blocks(uint64_t* blocks, uint32_t from, uint32_t to) {
    set_bits(blocks, from / 32, (std::min(to, kVramBytes) + 31) / 32, kVramBytes / 32);
}

// The bytes every displayed background may read, as backgrounds_read() takes them.
void background_blocks(uint64_t* blocks, uint16_t dispcnt, const uint8_t* io) {
    const uint32_t mode = dispcnt & 7;
    const uint32_t shown = (dispcnt >> 8) & mode_backgrounds(mode);
    if (bitmap_mode(mode)) {
        if (!(shown & 4)) return;
        const uint32_t page = mode != 3 && (dispcnt & 0x10) ? 0xA000u : 0u;
        set_blocks(blocks, page, page + (mode == 3 ? 240 * 160 * 2 : mode == 4 ? 240 * 160 : 160 * 128 * 2));
        return;
    }
    for (uint32_t n = 0; n < 4; ++n) {
        if (!((shown >> n) & 1)) continue;
        const uint32_t cnt = rd16(io + 8 + 2 * n);
        const uint32_t screen = ((cnt >> 8) & 31) * 0x800, chars = ((cnt >> 2) & 3) * 0x4000;
        const uint32_t size = cnt >> 14;
        constexpr uint32_t kScreenBlocks[4] = {1, 2, 2, 4};
        const bool affine = (mode == 1 && n == 2) || mode == 2;
        const uint32_t map = affine ? (16u << size) * (16u << size) : kScreenBlocks[size] * 0x800;
        const uint32_t tiles = affine ? 256 * 64 : (cnt & 0x80) ? 1024 * 64 : 1024 * 32;
        set_blocks(blocks, screen, screen + map);
        set_blocks(blocks, chars, chars + tiles);
    }
}

} // namespace

void PpuWriteReach::build_scene(uint16_t dispcnt, const uint8_t* io, const uint8_t* oam, uint64_t period) {
    std::memset(vram_blocks_, 0, sizeof vram_blocks_);
    std::memset(palette_entries_, 0, sizeof palette_entries_);
    scene_objects_ = false;
    if (!(dispcnt & 0x80)) {
        background_blocks(vram_blocks_, dispcnt, io);
        const uint32_t mode = dispcnt & 7;
        palette_entries_[0] = 1;  // the backdrop
        if (mode != 3 && mode != 5 && ((dispcnt >> 8) & mode_backgrounds(mode))) set_bits(palette_entries_, 1, 256, 512);
        scene_objects_ = (dispcnt & 0x9000) != 0;
    }
    if (scene_objects_) {
        refresh(oam, dispcnt, period);
        const uint32_t objects_from = bitmap_mode(dispcnt & 7) ? 0x14000u : 0x10000u;
        for (uint32_t i = 0; i < count_; ++i) {
            const Object& o = objects_[i];
            if (reaches(o, dispcnt, PpuColumns{-1, 0, 0})) set_blocks(vram_blocks_, std::max(o.tiles_from, objects_from), o.tiles_to);
        }
        if (dispcnt & 0x1000) {
            // Index 0 of a bank is transparent.
            for (uint32_t bank = 0; bank < 16; ++bank)
                if ((banks_ >> bank) & 1) set_bits(palette_entries_, 256 + bank * 16 + 1, 256 + bank * 16 + 16, 512);
            if (any_bank_) set_bits(palette_entries_, 257, 512, 512);
        }
    }
    std::memcpy(&scene_controls_, io + 8, sizeof scene_controls_);
    scene_dispcnt_ = uint16_t(dispcnt & kSceneBits);
    scene_valid_ = true;
}

bool PpuWriteReach::reaches(const Object& o, uint16_t dispcnt, const PpuColumns& where) const {
    return in_columns(o.top, o.bottom, o.left, o.right, o.window, dispcnt, where);
}

bool PpuWriteReach::shows(const PpuWrite& w, uint16_t dispcnt, const uint8_t* io, const uint8_t* oam, uint64_t period,
                          const PpuColumns& where) {
    // Object memory first: a change to an entry some line shows outdates the summary even
    // where nothing is displayed.
    if (w.region == 7) return oam_shows(w, dispcnt, oam, period, where);
    if (dispcnt & 0x80) return false;  // forced blank: every line white
    uint32_t from = 0, to = 0;
    stored_bytes(w, &from, &to);
    if (w.region == 5) {
        for (uint32_t entry = from / 2; entry < to / 2; ++entry)
            if (palette_shows(entry, dispcnt, oam, period, where)) return true;
        return false;
    }
    const uint32_t objects_from = bitmap_mode(dispcnt & 7) ? 0x14000u : 0x10000u;
    if (w.width == 1 && from >= objects_from) return false;  // object tiles ignore byte writes
    if (backgrounds_read(from, to, dispcnt, io)) return true;
    return to > objects_from && object_tiles_show(from, to, dispcnt, oam, period, where);
}

namespace {

// An OAM entry before and after a write of it, and where it lands on the screen each time.
struct EntryChange {
    uint16_t before[4], after[4];
    bool attributes = false;  // attributes 0-2 change
    bool was_on = false, is_on = false;
    ObjectExtent was{}, is{};
};

EntryChange entry_change(const PpuWrite& w, uint16_t dispcnt, const uint8_t* oam) {
    EntryChange c;
    const uint32_t from = w.offset & ~(w.width - 1u) & 0x3FEu;
    const uint8_t* entry = oam + (from & ~7u);
    for (uint32_t h = 0; h < 4; ++h) c.before[h] = c.after[h] = uint16_t(rd16(entry + 2 * h));
    for (uint32_t i = 0; i < w.width; i += 2) c.after[((from + i) >> 1) & 3] = uint16_t(w.value >> (8 * i));
    c.attributes = c.before[0] != c.after[0] || c.before[1] != c.after[1] || c.before[2] != c.after[2];
    if (!c.attributes) return c;
    const uint32_t mode = dispcnt & 7;
    c.was_on = object_extent(c.before[0], c.before[1], c.before[2], mode, &c.was);
    c.is_on = object_extent(c.after[0], c.after[1], c.after[2], mode, &c.is);
    return c;
}

bool extent_in(const ObjectExtent& e, uint16_t dispcnt, const PpuColumns& where) {
    return in_columns(e.top, e.bottom, uint32_t(e.left), uint32_t(e.right), e.window, dispcnt, where);
}

} // namespace

void PpuWriteReach::note_oam_write(const PpuWrite& w, uint16_t dispcnt, const uint8_t* oam) {
    const EntryChange c = entry_change(w, dispcnt, oam);
    if (c.was_on || c.is_on) valid_ = false;
}

bool PpuWriteReach::oam_shows(const PpuWrite& w, uint16_t dispcnt, const uint8_t* oam, uint64_t period,
                              const PpuColumns& where) {
    const EntryChange c = entry_change(w, dispcnt, oam);
    // An entry some line shows, before or after: the summary has it as it was, or not at all.
    const bool outdated = c.was_on || c.is_on;
    if (outdated) valid_ = false;
    if (dispcnt & 0x80) return false;
    if ((c.was_on && extent_in(c.was, dispcnt, where)) || (c.is_on && extent_in(c.is, dispcnt, where))) return true;
    if (c.before[3] == c.after[3]) return false;
    // The summary cannot be rebuilt before this write lands: its entry would be the old one.
    if (outdated) return true;
    const uint32_t group = (w.offset & 0x3FFu) >> 5;
    refresh(oam, dispcnt, period);
    if (!((groups_ >> group) & 1)) return false;
    for (uint32_t i = 0; i < count_; ++i)
        if (objects_[i].group == group && reaches(objects_[i], dispcnt, where)) return true;
    return false;
}

bool PpuWriteReach::palette_shows(uint32_t entry, uint16_t dispcnt, const uint8_t* oam, uint64_t period,
                                  const PpuColumns& where) {
    if (entry < 256) {
        if (entry == 0) return true;  // the backdrop
        const uint32_t mode = dispcnt & 7;
        if (mode == 3 || mode == 5) return false;  // direct colours
        return ((dispcnt >> 8) & mode_backgrounds(mode)) != 0;
    }
    if (!(dispcnt & 0x1000)) return false;
    const uint32_t index = entry - 256, bank = index / 16;
    // Index 0 of a 16-colour bank and of the 256 colours is transparent.
    const bool in_bank = index % 16 != 0, in_all = index != 0;
    refresh(oam, dispcnt, period);
    if (!(in_bank && ((banks_ >> bank) & 1)) && !(in_all && any_bank_)) return false;
    for (uint32_t i = 0; i < count_; ++i) {
        const Object& o = objects_[i];
        if (o.window) continue;
        if (((o.bank == bank && in_bank) || (o.bank == kAnyBank && in_all)) && reaches(o, dispcnt, where)) return true;
    }
    return false;
}

bool PpuWriteReach::object_tiles_show(uint32_t from, uint32_t to, uint16_t dispcnt, const uint8_t* oam,
                                      uint64_t period, const PpuColumns& where) {
    if (!(dispcnt & 0x9000)) return false;
    refresh(oam, dispcnt, period);
    if (!overlaps(from, to, tiles_from_, tiles_to_)) return false;
    for (uint32_t i = 0; i < count_; ++i) {
        const Object& o = objects_[i];
        if (overlaps(from, to, o.tiles_from, o.tiles_to) && reaches(o, dispcnt, where)) return true;
    }
    return false;
}

} // namespace gba

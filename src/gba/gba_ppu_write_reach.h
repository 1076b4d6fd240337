#pragma once
// Whether a write of the picture's memory can change what the picture shows: on any line, or in
// given columns of one line. The line renderer reads what it reads from the registers, except
// for the objects, whose tiles, palette banks and affine groups come from a summary of object
// memory built when a write first asks and rebuilt once object memory has changed in an entry
// some line shows.
#include <cstdint>
#include <cstring>

namespace gba {

// A write of palette (region 5), VRAM (6) or OAM (7): `offset` into that memory (VRAM's after
// its mirrors), `width` bytes of `value`.
struct PpuWrite {
    uint32_t region;
    uint32_t offset;
    uint32_t width;
    uint32_t value;
};

// Columns [from, to) of visible line `line`; line -1 stands for every column of every line.
struct PpuColumns {
    int line;
    uint32_t from, to;
};

class PpuWriteReach {
public:
    // Whether `w`, which changes the bytes it writes (`oam` still holds them as they were), can
    // change what `where` shows, the picture drawn from `dispcnt` and the registers at `io`.
    // `period` counts the stretches of lines from one line 227 to the next: video memory may
    // change behind the bus's back only between line 160 and line 227, where no write asks.
    bool shows(const PpuWrite& w, uint16_t dispcnt, const uint8_t* io, const uint8_t* oam, uint64_t period,
               const PpuColumns& where);
    // What holds when the renderer reads beyond the registers (view margins, foreign
    // presentation hooks): VRAM the displayed backgrounds cannot read, object tiles while no
    // object is on, and the bitmap page not displayed show nothing; everything else may. It
    // holds wherever shows() does.
    static bool coarse_shows(const PpuWrite& w, uint16_t dispcnt, const uint8_t* io);
    // Whether a change of the picture register byte at I/O offset `offset` (0-3, 8-0x55) can
    // change the picture `dispcnt` displays: a layer's registers only while it is displayed,
    // the windows' only while one is on.
    static bool register_shows(uint32_t offset, uint16_t dispcnt);
    // Brings the scene hidden() tests up to `dispcnt`, the registers at `io` and object memory.
    // Where objects are on, it waits for a summary shows() has brought up: a scene rebuilt at
    // every write after an object changed would cost more than it saves.
    void keep_scene(uint16_t dispcnt, const uint8_t* io, const uint8_t* oam, uint64_t period) {
        if (scene_current(dispcnt, io, period)) return;
        if ((dispcnt & 0x9000) && !(dispcnt & 0x80) && !summary_current(dispcnt, period)) return;
        build_scene(dispcnt, io, oam, period);
    }
    // A write of OAM that asks nothing of where it shows (no part of a line to draw ahead): the
    // summary is outdated all the same when the entry lands on the screen before or after.
    void note_oam_write(const PpuWrite& w, uint16_t dispcnt, const uint8_t* oam);
    // Object memory may have changed without a write asking (a state loaded, the console reset).
    void forget() { valid_ = false; }
    // Whether a write of palette (region 5) or VRAM (6) at `offset`, `width` bytes, shows on no
    // line: shows() would answer false for it whatever the columns. One bit test of the scene
    // keep_scene() last built; false when DISPCNT, a BGnCNT or the object summary has changed
    // since, or a bit is set: shows() must answer then.
    bool hidden(uint32_t region, uint32_t offset, uint32_t width, uint16_t dispcnt, const uint8_t* io,
                uint64_t period) const {
        if (!scene_current(dispcnt, io, period)) return false;
        if (region == 6) return !((vram_blocks_[offset >> 11] >> ((offset >> 5) & 63)) & 1);
        const uint32_t entry = (offset >> 1) & ~(width == 4 ? 1u : 0u);
        const uint64_t entries = width == 4 ? 3u : 1u;
        return !((palette_entries_[(entry >> 6) & 7] >> (entry & 63)) & entries);
    }

private:
    struct Object {
        uint32_t tiles_from, tiles_to;  // the VRAM bytes its tiles take
        uint8_t top, bottom, left, right;
        uint8_t bank;   // 16-colour palette bank, kAnyBank for 256 colours
        uint8_t group;  // affine parameter group, kNoGroup for a regular object
        bool window;
    };
    static constexpr uint8_t kAnyBank = 16;
    static constexpr uint8_t kNoGroup = 0xFF;

    void refresh(const uint8_t* oam, uint16_t dispcnt, uint64_t period);
    static uint32_t summary_bits(uint16_t dispcnt) {
        const uint32_t mode = dispcnt & 7;
        return (mode >= 3 && mode <= 5 ? 1u : 0u) | (dispcnt & 0x40u);
    }
    bool summary_current(uint16_t dispcnt, uint64_t period) const {
        return valid_ && period_ == period && built_for_ == summary_bits(dispcnt);
    }
    // The DISPCNT bits the scene depends on: mode, page, mapping, forced blank, the layers and
    // the object window.
    static constexpr uint16_t kSceneBits = 0x9FD7;
    bool scene_current(uint16_t dispcnt, const uint8_t* io, uint64_t period) const {
        uint64_t controls;
        std::memcpy(&controls, io + 8, sizeof controls);
        return scene_valid_ && scene_dispcnt_ == (dispcnt & kSceneBits) && scene_controls_ == controls &&
               (!scene_objects_ || (valid_ && period_ == period));
    }
    void build_scene(uint16_t dispcnt, const uint8_t* io, const uint8_t* oam, uint64_t period);
    bool reaches(const Object& o, uint16_t dispcnt, const PpuColumns& where) const;
    bool oam_shows(const PpuWrite& w, uint16_t dispcnt, const uint8_t* oam, uint64_t period, const PpuColumns& where);
    bool palette_shows(uint32_t entry, uint16_t dispcnt, const uint8_t* oam, uint64_t period, const PpuColumns& where);
    bool object_tiles_show(uint32_t from, uint32_t to, uint16_t dispcnt, const uint8_t* oam, uint64_t period,
                           const PpuColumns& where);

    Object objects_[128];
    uint32_t count_ = 0;
    uint16_t banks_ = 0;      // the 16-colour banks of drawn objects
    bool any_bank_ = false;   // a drawn 256-colour object
    uint32_t groups_ = 0;     // the affine groups in use
    uint32_t tiles_from_ = 0, tiles_to_ = 0;  // the span of every object's tiles
    uint32_t built_for_ = 0;  // the DISPCNT bits the summary depends on
    uint64_t period_ = 0;
    bool valid_ = false;

    // The scene: a bit for each 32 VRAM bytes and each palette entry that some line may read,
    // kept for DISPCNT and BG0CNT-BG3CNT as they were and, where objects are on, for the
    // summary it was built from (a rebuilt summary clears scene_valid_).
    uint64_t vram_blocks_[0x18000 / 32 / 64] = {};
    uint64_t palette_entries_[512 / 64] = {};
    uint64_t scene_controls_ = 0;
    uint16_t scene_dispcnt_ = 0;
    bool scene_objects_ = false;
    bool scene_valid_ = false;
};

} // namespace gba

#pragma once
// Whether a write of the picture's memory can change what the picture shows: on any line, or in
// given columns of one line. The line renderer reads what it reads from the registers, except
// for the objects, whose tiles, palette banks and affine groups come from a summary of object
// memory built when a write first asks and rebuilt once object memory has changed in an entry
// some line shows.
#include <cstdint>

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
    // A write of OAM that asks nothing of where it shows (no part of a line to draw ahead): the
    // summary is outdated all the same when the entry lands on the screen before or after.
    void note_oam_write(const PpuWrite& w, uint16_t dispcnt, const uint8_t* oam);
    // Object memory may have changed without a write asking (a state loaded, the console reset).
    void forget() { valid_ = false; }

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
};

} // namespace gba

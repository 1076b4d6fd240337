#pragma once
// The console's whole memory system: work memories, memory control, wait states, open bus,
// BIOS protection, and every device behind the bus (I/O unit, sound, save memory, page
// mapper, GPIO port with clock, gyro and light sensor). BIOS and cartridge images are
// borrowed from the caller.
#include <cstdint>

#include "common/bytes.h"
#include "gba/device_switches.h"
#include "gba/gba_audio.h"
#include "gba/gba_bios.h"
#include "gba/gba_gpio.h"
#include "gba/gba_gyro.h"
#include "gba/gba_io.h"
#include "gba/gba_matrix_memory.h"
#include "gba/gba_memory.h"
#include "gba/gba_ppu.h"
#include "gba/gba_rtc.h"
#include "gba/gba_save.h"
#include "gba/gba_solar.h"
#include "gba/gba_waitstates.h"
#include "gba/snapshot_codec.h"


namespace gba {

// Large (about 400 KiB of memories): allocate it on the heap.
class GbaBus : public MemoryBus {
public:
    GbaBus();
    ~GbaBus() override;
    GbaBus(const GbaBus&) = delete;
    GbaBus& operator=(const GbaBus&) = delete;

    // ---- guest accesses ------------------------------------------------------------------------
    uint8_t read8(uint32_t address) override;
    uint16_t read16(uint32_t address) override;
    uint32_t read32(uint32_t address) override;
    void write8(uint32_t address, uint8_t value) override;
    void write16(uint32_t address, uint16_t value) override;
    void write32(uint32_t address, uint32_t value) override;

    // ---- timing ----------------------------------------------------------------------------------
    int access_cycles(uint32_t address, uint8_t width, bool sequential) const override {
        return waits_access_cycles(*waits, address, width, sequential);
    }
    int code_wait(uint32_t address, bool thumb, bool sequential) const override {
        return waits_code(*waits, address, thumb, sequential);
    }
    int prefetch_stall(int cycles, uint32_t pc, bool thumb) override {
        return waits_prefetch_stall(*waits, cycles, pc, thumb);
    }
    virtual void log_unmapped(uint32_t address, uint32_t value, bool write, uint8_t width);

    // ---- wait-table binding ------------------------------------------------------------------
    void bind_wait_table(RuntimeWaitTable* table);
    static GbaBus* wait_table_owner();
    void refresh_waitstates();

    // ---- open bus and code views ---------------------------------------------------------------
    uint32_t prefetch_word(uint32_t pc, bool thumb) const;
    // A view that wraps or crosses mapper pages is a copy, valid until the next such view.
    const uint8_t* native_code_view(uint32_t address, uint32_t length) const;
    // The cartridge image and work RAM read directly: looking through it never reaches a
    // device (no EEPROM bits consumed, no unmapped reads counted).
    MemView memory_view() const;

    // ---- memory control and WAITCNT --------------------------------------------------------------
    uint32_t memctl_read(uint32_t offset, uint8_t width) const;
    void memctl_write(uint32_t offset, uint32_t value, uint8_t width);
    void note_io_write(uint32_t offset, uint8_t width);

    // Whether a write of `width` bytes at `address` of palette, VRAM or OAM would change the
    // bytes there (false for any other address and for writes the memory ignores).
    bool video_write_changes(uint32_t address, uint32_t width, uint32_t value) const;
    // Whether such a write may change the picture: video_timed set, the bytes changed, and
    // the picture unit finds something on some line that reads them (the unit's position is
    // not looked at, so a caller whose devices run behind may ask before bringing them up).
    bool video_write_may_split(uint32_t address, uint32_t width, uint32_t value) const {
        PpuWrite w;
        if (!video_write_may_show(address, width, value, &w)) return false;
        return !io.ppu || io.ppu->write_may_show(w, io.load16(0), io.regs, oam);
    }

    // A value as write8/16/32 take it: the low W bytes.
    template <unsigned W>
    static uint32_t narrowed(uint32_t value) {
        if constexpr (W == 1) return value & 0xFFu;
        else if constexpr (W == 2) return value & 0xFFFFu;
        else return value;
    }
    // What write8/16/32 do to palette, VRAM or OAM, and nothing more: for a caller that has
    // found the write shows on no line (video_write_may_split false) and no observer is set.
    template <unsigned W>
    void store_video(uint32_t address, uint32_t value) {
        value = narrowed<W>(value);
        const uint32_t region = address >> 24;
        if (region == 0x05) {
            if constexpr (W == 1) tolvane::store_le16(palette + (address & (kPaletteSize - 2)), uint16_t(value * 0x0101u));
            else if constexpr (W == 2) tolvane::store_le16(palette + (address & (kPaletteSize - 2)), uint16_t(value));
            else tolvane::store_le32(palette + (address & (kPaletteSize - 4)), value);
            ++memory_counts.palette;
        } else if (region == 0x06) {
            const int32_t v = vram_index(address);
            if (v < 0) return;
            if constexpr (W == 1) vram_write8(uint32_t(v), uint8_t(value));
            else if constexpr (W == 2) tolvane::store_le16(vram + (uint32_t(v) & ~1u), uint16_t(value));
            else tolvane::store_le32(vram + (uint32_t(v) & ~3u), value);
        } else if (region == 0x07) {
            if constexpr (W == 2) tolvane::store_le16(oam + (address & (kOamSize - 2)), uint16_t(value));
            else if constexpr (W == 4) tolvane::store_le32(oam + (address & (kOamSize - 4)), value);
            ++memory_counts.oam;
        }
    }

    // A write of palette, VRAM or OAM that video_write_may_split found may show: what
    // write8/16/32 do, the scene not asked again.
    template <unsigned W>
    void write_video_may_show(uint32_t address, uint32_t value) {
        value = narrowed<W>(value);
        if (write_observer && observe_write(address, W, value)) return;
        if (io.ppu) split_for_video_write(address, W, value);
        store_video<W>(address, value);
    }

    // A write of palette or VRAM that shows on no line, or made while no write can split a
    // line: stored as write8/16/32 store it, nothing asked of the picture unit but one bit of
    // its scene. False, nothing stored, where the whole write must run (an observer, a mirror
    // nothing answers, a write that may show).
    template <unsigned W>
    bool store_unseen_video(uint32_t address, uint32_t value) {
        if (write_observer) return false;
        if (video_timed && io.ppu && !video_write_hidden(address, W)) return false;
        store_video<W>(address, value);
        return true;
    }

    // Palette or object memory set in place, not by a store (a debugger's write): the picture
    // unit's caches compare their copies again.
    void note_memories_set() {
        ++memory_counts.palette;
        ++memory_counts.oam;
    }

    // Work-RAM to work-RAM copy; false (and nothing copied) unless both ranges lie inside
    // EWRAM/IWRAM, do not overlap and no observer is installed.
    bool dma_copy_ram(uint32_t source, uint32_t destination, uint32_t length);

    // Hands the bus, I/O unit, sound unit and capture ring their diagnostics switches (the
    // cartridge devices get theirs when they are configured).
    void apply_switches(const DeviceSwitches& switches);

    // ---- snapshots ("BUS0") --------------------------------------------------------------------
    void serialize(tolvane::debug::SnapshotWriter& w) const;
    // Accepts the older forms that end after the unmapped count or the clock. A payload too
    // short for any form changes nothing; a bad clock, mapper or wait value clears r.ok.
    // WAITCNT comes from the I/O unit as it stands; the loader refreshes the waits again
    // once the I/O payload is in.
    void deserialize(tolvane::debug::SnapshotReader& r);

    GbaBios* bios = nullptr;
    const uint8_t* rom = nullptr;
    uint64_t rom_size = 0;
    bool bios_readable = true;
    uint32_t bios_latch = 0;
    uint32_t open_bus_pc = 0;
    bool open_bus_thumb = false;
    RuntimeWaitTable own_waits{};
    RuntimeWaitTable* waits = &own_waits;
    uint32_t memctl = 0x0D000020;
    alignas(4) uint8_t ewram[kEwramSize] = {};
    alignas(4) uint8_t iwram[kIwramSize] = {};
    alignas(4) uint8_t palette[kPaletteSize] = {};
    alignas(4) uint8_t vram[kVramSize] = {};
    alignas(4) uint8_t oam[kOamSize] = {};
    // Moved by every store into palette and object memory once it has landed, and by a loaded
    // state: whatever sets those bytes otherwise calls note_memories_set().
    PpuMemoryCounts memory_counts;
    GbaIo io;
    GbaAudio audio;
    GbaSave save;
    GbaMatrixMemory mapper;
    GbaRtc rtc;
    GbaGyro gyro;
    GpioPort gpio;
    GbaSolarSensor solar;
    uint32_t last_bios_word = 0;
    uint64_t unmapped_count = 0;
    bool log_unmapped_accesses = false;  // DeviceSwitches::log_unmapped
    BusWriteObserver* write_observer = nullptr;
    // Nonzero while a write of palette, VRAM or OAM may land in the visible part of a line
    // being drawn (the console keeps it, from line 0 to line 159's HBlank at least): it then
    // draws the part of the line before it, and whoever writes must have brought the clock to
    // the write first. Translated code writes video memory in place only while it is 0.
    uint32_t video_timed = 1;
    // Cartridge read overrides of this bus; null unless a caller installs them. A non-zero
    // result makes the bus return *replacement (halfword and word reads only).
    int (*rom_read16_override)(uint32_t address, uint16_t value, uint16_t* replacement) = nullptr;
    int (*rom_read32_override)(uint32_t address, uint32_t value, uint32_t* replacement) = nullptr;

private:
    uint32_t rom_read(uint32_t address, uint8_t width);
    void rom_write(uint32_t address, uint32_t value, uint8_t width);
    uint32_t save_read(uint32_t address, uint8_t width);
    void save_write(uint32_t address, uint32_t value, uint8_t width);
    uint32_t open_bus_read(uint32_t address, uint8_t width);
    uint32_t bios_read(uint32_t address, uint8_t width);
    bool observe_write(uint32_t address, uint8_t width, uint32_t value);
    void apply_waitcnt_after_write();
    void vram_write8(uint32_t offset, uint8_t value);
    // A change of the picture's memory or registers is about to land.
    void before_picture_write() {
        if (io.ppu) io.ppu->split_line(io.load16(0), io.regs, vram, oam, palette);
    }
    void before_video_write(uint32_t address, uint32_t width, uint32_t value) {
        if (!io.ppu || !video_timed || video_write_hidden(address, width)) return;
        split_for_video_write(address, width, value);
    }
    // The same, the scene passed: the line is split where the write can show in it.
    void split_for_video_write(uint32_t address, uint32_t width, uint32_t value) {
        PpuWrite w;
        if (video_write_may_show(address, width, value, &w))
            io.ppu->split_line_for(w, io.load16(0), io.regs, vram, oam, palette);
    }
    // video_timed set, the bytes changed and the coarse check passed: the write as the picture
    // unit takes it. The coarse check is cheap and holds whenever the exact one does.
    bool video_write_may_show(uint32_t address, uint32_t width, uint32_t value, PpuWrite* w) const {
        return video_timed && video_write_changes(address, width, value) && picture_write(address, width, value, w) &&
               PpuWriteReach::coarse_shows(*w, io.load16(0), io.regs);
    }
    // Whether a write of palette or VRAM shows on no line, by the picture unit's scene (false
    // for OAM, where it cannot tell, and without a picture unit).
    bool video_write_hidden(uint32_t address, uint32_t width) const {
        if (!io.ppu) return false;
        if ((address >> 24) == 0x05) return io.ppu->write_hidden(5, address & 0x3FF, width, io.load16(0), io.regs);
        if ((address >> 24) != 0x06) return false;
        const int32_t v = vram_index(address);
        return v >= 0 && io.ppu->write_hidden(6, uint32_t(v), width, io.load16(0), io.regs);
    }
    // The write as the picture unit takes it; false where nothing answers.
    bool picture_write(uint32_t address, uint32_t width, uint32_t value, PpuWrite* w) const {
        const uint32_t region = address >> 24;
        int32_t offset = int32_t(address & 0x3FF);
        if (region == 0x06) offset = vram_index(address);
        if (offset < 0) return false;
        *w = PpuWrite{region, uint32_t(offset), width, value};
        return true;
    }
    // The picture registers: DISPCNT and green swap, BG0CNT up to BLDY, where they can change
    // the picture.
    void before_io_write(uint32_t offset, uint32_t width, uint32_t value) {
        if (offset > 0x55) return;
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t o = offset + i;
            if ((o < 4 || (o >= 8 && o <= 0x55)) && io.regs[o] != uint8_t(value >> (8 * i)) &&
                PpuWriteReach::register_shows(o, io.load16(0))) {
                before_picture_write();
                return;
            }
        }
    }
    // VRAM offset of an address, or -1 where nothing answers: in the bitmap modes the
    // mirror at 0x06018000-0x0601BFFF would reach the bitmap, and it is cut off there.
    int32_t vram_index(uint32_t address) const {
        uint32_t off = address & 0x1FFFF;
        if (off < kVramSize) return int32_t(off);
        if (off < 0x1C000 && bitmap_mode()) return -1;
        return int32_t(off - 0x8000);
    }
    bool bitmap_mode() const { return (io.regs[0] & 7) >= 3; }

    // The copies native_code_view hands out for runs that are not contiguous in memory.
    mutable uint8_t view_buffer_[64] = {};
};

} // namespace gba

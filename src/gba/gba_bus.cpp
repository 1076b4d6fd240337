/*
 * Decodes a guest address by its top byte and routes the access to work RAM, video memory, I/O,
 * cartridge, save chip or open bus. Writes are offered to the observer first, which may swallow
 * them; I/O and video writes are then announced before they are stored. Writes that touch the wait
 * registers also update the wait table, which lives either in the bus itself or in an outside
 * table bound to one bus at a time. Snapshots store the memories first and rebuild the wait table
 * last.
 */
#include "gba/gba_bus.h"

#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "platform/platform.h"

namespace gba {
namespace {

// Process-wide by nature: the generated code reads one wait table by name, so one bus at a
// time is bound to it.
GbaBus* g_wait_owner = nullptr;

constexpr auto& get16 = tolvane::load_le16;
constexpr auto& get32 = tolvane::load_le32;
constexpr auto& put16 = tolvane::store_le16;
constexpr auto& put32 = tolvane::store_le32;

// Any width other than 1 or 2 reads four bytes; the caller must have checked that they lie inside
// the memory.
inline uint32_t load(const uint8_t* p, uint8_t width) {
    return width == 1 ? p[0] : width == 2 ? get16(p) : get32(p);
}

// Only the low 16 bits are compared, so the register repeats every 64 KiB: offset 0x10800 matches
// like 0x800.
inline bool is_memctl(uint32_t io_offset) { return (io_offset & 0xFFFF) >= 0x800 && (io_offset & 0xFFFF) <= 0x803; }

// Last GPIO offset an access of this width may start at.
inline uint32_t gpio_last(uint8_t width) { return width == 1 ? 0xC9 : width == 2 ? 0xC8 : 0xC6; }

} // namespace

// The I/O block and its DMA keep pointers into this object, so a bus must stay at the address
// where it was built.
GbaBus::GbaBus() {
    waits_reset(own_waits);
    io.audio = &audio;
    io.dma.save = &save;
    io.dma.system_bus = this;
    io.dma.bus = this;
}

GbaBus::~GbaBus() {
    // Without this, the next bind_wait_table would reach through a pointer to a destroyed bus.
    if (g_wait_owner == this) g_wait_owner = nullptr;
}

// ---- wait table ----------------------------------------------------------------------------

void GbaBus::bind_wait_table(RuntimeWaitTable* table) {
    if (table) {
        // The table is about to be overwritten, so the bus that used it first takes its values
        // back into its own copy and carries on from there.
        if (g_wait_owner && g_wait_owner != this) {
            GbaBus* other = g_wait_owner;
            if (other->waits != &other->own_waits) {
                other->own_waits = *other->waits;
                other->waits = &other->own_waits;
            }
        }
        if (waits != table) {
            // The table's own count goes on: code that read it before must see a change.
            const uint32_t generation = table->generation;
            *table = *waits;
            // The struct copy also brought this bus's own count along. With the table at 7 and the
            // own count at 3, it would fall back to 3; it becomes 8 instead.
            table->generation = generation + 1u;
            waits = table;
        }
        g_wait_owner = this;
        return;
    }
    // A null table unbinds: the current timings are copied home first, so they carry over
    // unchanged.
    if (waits != &own_waits) {
        own_waits = *waits;
        waits = &own_waits;
    }
    if (g_wait_owner == this) g_wait_owner = nullptr;
}

GbaBus* GbaBus::wait_table_owner() { return g_wait_owner; }

void GbaBus::refresh_waitstates() {
    waits_apply_waitcnt(*waits, uint16_t(io.load16(0x204) & 0x5FFF));
    // The EWRAM nibble is taken from n16[2], not from memctl: an entry of 3 gives nibble 12,
    // passed as 0x0C000000. deserialize relies on this and sets n16[2] beforehand.
    waits_apply_memctl(*waits, uint32_t((15u - waits->n16[2]) & 0xF) << 24);
}

void GbaBus::apply_switches(const DeviceSwitches& switches) {
    log_unmapped_accesses = switches.log_unmapped;
    io.verbose_warnings = switches.verbose_io_warnings;
    io.dma.watch = switches.dma_watch;
    audio.set_fifo_trace(switches.audio_fifo_trace);
    io.write_capture.reset(switches.mmio_capture);
}

// ---- unmapped -----------------------------------------------------------------------------

void GbaBus::log_unmapped(uint32_t address, uint32_t value, bool write, uint8_t width) {
    // The count rises even with logging off, and it is part of the snapshot.
    unmapped_count += 1;
    if (log_unmapped_accesses) {
        std::fprintf(stderr, "[gba:bus] UNMAPPED %s%u @ 0x%08x = 0x%x\n", write ? "W" : "R", unsigned(width), address,
                     value);
    }
}

// ---- open bus -------------------------------------------------------------------------------

uint32_t GbaBus::prefetch_word(uint32_t pc, bool thumb) const {
    if (!thumb) {
        // Open bus shows the word the CPU has prefetched, two instructions ahead: 8 bytes in ARM
        // state, 4 in Thumb. Code running outside the BIOS and the cartridge gives 0 here.
        const uint32_t a = pc + 8;
        if (a <= 0x3FFF) return bios ? bios->read32(a) : 0;
        // The limits on pc place the prefetch address itself between 0x08000000 and 0x0DFFFFFF.
        if (rom && pc >= 0x07FFFFF8u && pc <= 0x0DFFFFF7u) {
            uint64_t t = 0;
            return mapper.translate(a & 0x1FFFFFF, 4, &t) ? get32(rom + t) : 0;
        }
        return 0;
    }
    const uint32_t a = pc + 4;
    // A Thumb prefetch is one halfword, which appears on both halves of the bus: 0x4770 gives
    // 0x47704770.
    if (a <= 0x3FFF) return bios ? bios->read16(a) * 0x00010001u : 0;
    if (rom && pc >= 0x07FFFFFCu && pc <= 0x0DFFFFFBu) {
        uint64_t t = 0;
        return mapper.translate(a & 0x1FFFFFF, 2, &t) ? get16(rom + t) * 0x00010001u : 0;
    }
    return 0;
}

uint32_t GbaBus::open_bus_read(uint32_t address, uint8_t width) {
    const uint32_t v = prefetch_word(open_bus_pc, open_bus_thumb);
    log_unmapped(address, v, false, width);
    // Narrow reads take the lane their address selects. With 0x11223344 on the bus, a byte read at
    // an address ending in 1 gives 0x33 and a halfword read at one ending in 2 gives 0x1122.
    if (width == 1) return uint8_t(v >> (8 * (address & 3)));
    if (width == 2) return uint16_t(v >> (16 * ((address >> 1) & 1)));
    return v;
}

uint32_t GbaBus::bios_read(uint32_t address, uint8_t width) {
    // With the BIOS closed to reads, or none attached, the caller gets a lane of bios_latch
    // instead of ROM contents. Only a word read updates last_bios_word.
    if (bios && bios_readable) {
        if (width == 1) return bios->read8(address);
        if (width == 2) return bios->read16(address);
        last_bios_word = bios->read32(address);
        return last_bios_word;
    }
    if (width == 1) return uint8_t(bios_latch >> (8 * (address & 3)));
    if (width == 2) return uint16_t(bios_latch >> (16 * ((address >> 1) & 1)));
    return bios_latch;
}

// The view points at the live memories, so it shows later writes and must not outlive the bus.
MemView GbaBus::memory_view() const {
    MemView v;
    v.rom = rom;
    v.rom_size = rom ? rom_size : 0;
    v.ewram = ewram;
    v.ewram_size = sizeof ewram;
    v.iwram = iwram;
    v.iwram_size = sizeof iwram;
    return v;
}

// ---- cartridge ------------------------------------------------------------------------------

uint32_t GbaBus::rom_read(uint32_t address, uint8_t width) {
    // This comes first so that reads answered by GPIO or EEPROM are noted too.
    io.dma.note_cpu_cartridge_read(open_bus_pc, address, width);
    // The mask folds the three 32 MiB cartridge windows together: 0x0A0000C4 and 0x080000C4 both
    // become offset 0xC4.
    const uint32_t offset = address & 0x1FFFFFF;
    // The port covers ROM bytes 0xC4 to 0xC9 only while its reads are enabled; otherwise the ROM
    // shows through. The last allowed start keeps a wide read inside: a word at 0xC6 ends at 0xC9.
    if (offset >= 0xC4 && offset <= gpio_last(width) && gpio.read_enable && gpio.active()) {
        uint32_t v = 0;
        for (uint8_t i = 0; i < width; ++i) v |= uint32_t(gpio.read(offset + i)) << (8 * i);
        return v;
    }
    // EEPROM is tested before ROM, so while it is enabled the whole 0x0D page answers with its
    // serial bit.
    if (save.eeprom_enabled && (address >> 24) == 0x0D) return save.eeprom_read_bit();
    uint64_t t = 0;
    if (rom && mapper.translate(offset, width, &t)) {
        const uint8_t* p = rom + t;
        if (width == 1) return p[0];
        if (width == 2) {
            uint16_t v = get16(p);
            // The replacement counts only if the hook returns true. Byte reads have already
            // returned and never reach a hook.
            if (rom_read16_override) {
                uint16_t repl = v;
                if (rom_read16_override(address, v, &repl)) v = repl;
            }
            return v;
        }
        uint32_t v = get32(p);
        if (rom_read32_override) {
            uint32_t repl = v;
            if (rom_read32_override(address, v, &repl)) v = repl;
        }
        return v;
    }
    // An empty cartridge bus returns the low address lines it last drove.
    const uint32_t h = (offset >> 1) & 0xFFFF;
    // Each halfword reads as its own halfword address. At offset 0x104 that is 0x0082, a word read
    // gives 0x00830082, and an odd byte gets the upper half.
    if (width == 1) return (offset & 1) ? (h >> 8) : (h & 0xFF);
    if (width == 2) return h;
    return h | ((((offset >> 1) + 1) & 0xFFFF) << 16);
}

void GbaBus::rom_write(uint32_t address, uint32_t value, uint8_t width) {
    // Mapper registers go ahead of GPIO and EEPROM. They take halfwords and words; a byte write is
    // only logged.
    if (mapper.enabled && GbaMatrixMemory::is_register_address(address)) {
        if (width == 2) {
            mapper.write16(address, uint16_t(value));
        } else if (width == 4) {
            mapper.write32(address, value);
        } else {
            log_unmapped(address, value, true, width);
        }
        return;
    }
    const uint32_t offset = address & 0x1FFFFFF;
    // Unlike the read path this does not ask for read_enable, so the port accepts writes while its
    // reads are switched off.
    if (offset >= 0xC4 && offset <= gpio_last(width) && gpio.active()) {
        gpio.write(offset, uint8_t(value));
        return;
    }
    if (save.eeprom_enabled && (address >> 24) == 0x0D) {
        save.eeprom_write_bit(uint16_t(value));
        return;
    }
    log_unmapped(address, value, true, width);
}

// ---- save area ------------------------------------------------------------------------------

uint32_t GbaBus::save_read(uint32_t address, uint8_t width) {
    const uint32_t offset = address - 0x0E000000u;
    uint8_t b;
    if (save.sram_enabled) {
        b = save.sram_read(offset);
    } else if (save.flash_enabled) {
        b = save.flash_read(offset);
    } else {
        // Nothing drives the save bus: it floats high.
        log_unmapped(address, 0xFF, false, width);
        b = 0xFF;
    }
    // The 8-bit save bus repeats its byte on every lane.
    if (width == 1) return b;
    // A byte of 0xAB reads as 0xABAB or 0xABABABAB, whatever the low address bits are.
    if (width == 2) return uint32_t(b) * 0x0101u;
    return uint32_t(b) * 0x01010101u;
}

void GbaBus::save_write(uint32_t address, uint32_t value, uint8_t width) {
    const uint32_t offset = address - 0x0E000000u;
    if (save.sram_enabled) {
        save.sram_write(offset, uint8_t(value));
    } else if (save.flash_enabled) {
        save.flash_write(offset, uint8_t(value));
    } else {
        log_unmapped(address, value, true, width);
    }
}

// ---- memory control ---------------------------------------------------------------------------

uint32_t GbaBus::memctl_read(uint32_t offset, uint8_t width) const {
    // Bits past the end of the register read as 0. With memctl at 0x0D000020, a byte read at
    // offset 3 gives 0x0D and a halfword at offset 2 gives 0x0D00.
    const uint32_t v = memctl >> (8 * (offset & 3));
    if (width == 1) return v & 0xFF;
    if (width == 2) return v & 0xFFFF;
    return v;
}

void GbaBus::memctl_write(uint32_t offset, uint32_t value, uint8_t width) {
    const unsigned shift = 8 * (offset & 3);
    const uint64_t base_mask = width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    // Bits shifted past the register fall away. A halfword 0xABCD written at offset 3 changes only
    // the top byte, to 0xCD.
    const uint32_t mask = uint32_t(base_mask << shift);
    memctl = (memctl & ~mask) | (uint32_t(uint64_t(value) << shift) & mask);
    // Only the EWRAM wait nibble (bits 24-27) has an effect.
    if (width == 4 || (mask & 0xFF000000u)) waits_apply_memctl(*waits, memctl);
}

void GbaBus::note_io_write(uint32_t offset, uint8_t width) {
    // The lower limit depends on the width, so a write that starts earlier but reaches 0x204 is
    // caught: a halfword at 0x203 or a word at 0x201. The register is read back from io, so this
    // must run after the store.
    const uint32_t first = width == 1 ? 0x204 : width == 2 ? 0x203 : 0x201;
    if (offset < first || offset > 0x205) return;
    const uint16_t w = io.load16(0x204);
    // Bits 13 and 15 do not exist in the register and always read back as 0.
    if (w & 0xA000) io.write16(0x204, uint16_t(w & 0x5FFF));
    waits_apply_waitcnt(*waits, uint16_t(w & 0x5FFF));
}

// ---- observer ---------------------------------------------------------------------------------

bool GbaBus::observe_write(uint32_t address, uint8_t width, uint32_t value) {
    const Region region = classify(address);
    const uint32_t offset = resolve_offset(address, region);
    uint8_t code = BusWriteObserver::kOther;
    const uint8_t* mem = nullptr;
    uint32_t size = 0;
    switch (region) {
    case Region::EWRAM: code = BusWriteObserver::kEwram, mem = ewram, size = kEwramSize; break;
    case Region::IWRAM: code = BusWriteObserver::kIwram, mem = iwram, size = kIwramSize; break;
    case Region::PAL: code = BusWriteObserver::kPalette, mem = palette, size = kPaletteSize; break;
    case Region::VRAM: code = BusWriteObserver::kVram, mem = vram, size = kVramSize; break;
    case Region::OAM: code = BusWriteObserver::kOam, mem = oam, size = kOamSize; break;
    default: break;
    }
    // The old value has to be fetched before the store. It is 0 for regions without plain memory
    // here and for an access that runs past the end. A true result makes the caller drop the
    // write.
    const uint32_t old = mem && offset + width <= size ? load(mem + offset, width) : 0;
    return write_observer->on_bus_write(code, offset, address, width, old, value);
}

// ---- reads ------------------------------------------------------------------------------------

uint8_t GbaBus::read8(uint32_t address) {
    if (address > 0x0FFFFFFF) return uint8_t(open_bus_read(address, 1));
    switch (address >> 24) {
    case 0x00:
        // Only the start of page 0x00 is BIOS; the rest of it is open bus.
        if (address < kBiosSize) return uint8_t(bios_read(address, 1));
        return uint8_t(open_bus_read(address, 1));
    case 0x02: return ewram[address & (kEwramSize - 1)];
    case 0x03: return iwram[address & (kIwramSize - 1)];
    case 0x04: {
        // The observer hears of an I/O read before it happens; reads of other regions are not
        // reported.
        if (write_observer) write_observer->on_bus_read(address);
        const uint32_t offset = address - 0x04000000u;
        if (is_memctl(offset)) return uint8_t(memctl_read(offset, 1));
        return io.read8(offset);
    }
    case 0x05: return palette[address & (kPaletteSize - 1)];
    case 0x06: {
        // A negative index marks an address with no VRAM behind it, which reads as 0.
        const int32_t v = vram_index(address);
        return v < 0 ? 0 : vram[v];
    }
    case 0x07: return oam[address & (kOamSize - 1)];
    case 0x0E:
    case 0x0F: return uint8_t(save_read(address, 1));
    case 0x01: return uint8_t(open_bus_read(address, 1));
    // The cases above leave exactly pages 0x08 to 0x0D for the cartridge.
    default: return uint8_t(rom_read(address, 1));
    }
}

uint16_t GbaBus::read16(uint32_t address) {
    if (address > 0x0FFFFFFF) return uint16_t(open_bus_read(address, 2));
    switch (address >> 24) {
    case 0x00:
        if (address < kBiosSize) return uint16_t(bios_read(address, 2));
        return uint16_t(open_bus_read(address, 2));
    // One mask folds the mirrors and clears bit 0, so an odd address reads the halfword it lies
    // in. This needs region sizes that are powers of two.
    case 0x02: return get16(ewram + (address & (kEwramSize - 2)));
    case 0x03: return get16(iwram + (address & (kIwramSize - 2)));
    case 0x04: {
        if (write_observer) write_observer->on_bus_read(address);
        const uint32_t offset = address - 0x04000000u;
        if (is_memctl(offset)) return uint16_t(memctl_read(offset, 2));
        return io.read16(offset);
    }
    case 0x05: return get16(palette + (address & (kPaletteSize - 2)));
    case 0x06: {
        const int32_t v = vram_index(address);
        // VRAM's 96 KiB is no power of two, so a mask cannot fold it: vram_index does that and
        // alignment is a separate step.
        return v < 0 ? 0 : get16(vram + (uint32_t(v) & ~1u));
    }
    case 0x07: return get16(oam + (address & (kOamSize - 2)));
    case 0x0E:
    case 0x0F: return uint16_t(save_read(address, 2));
    case 0x01: return uint16_t(open_bus_read(address, 2));
    default: return uint16_t(rom_read(address, 2));
    }
}

uint32_t GbaBus::read32(uint32_t address) {
    if (address > 0x0FFFFFFF) return open_bus_read(address, 4);
    switch (address >> 24) {
    case 0x00:
        if (address < kBiosSize) return bios_read(address, 4);
        return open_bus_read(address, 4);
    // A misaligned word read returns the aligned word unrotated: an address ending in 2 reads from
    // the one ending in 0.
    case 0x02: return get32(ewram + (address & (kEwramSize - 4)));
    case 0x03: return get32(iwram + (address & (kIwramSize - 4)));
    case 0x04: {
        if (write_observer) write_observer->on_bus_read(address);
        const uint32_t offset = address - 0x04000000u;
        if (is_memctl(offset)) return memctl_read(offset, 4);
        return io.read32(offset);
    }
    case 0x05: return get32(palette + (address & (kPaletteSize - 4)));
    case 0x06: {
        const int32_t v = vram_index(address);
        return v < 0 ? 0 : get32(vram + (uint32_t(v) & ~3u));
    }
    case 0x07: return get32(oam + (address & (kOamSize - 4)));
    case 0x0E:
    case 0x0F: return save_read(address, 4);
    case 0x01: return open_bus_read(address, 4);
    default: return rom_read(address, 4);
    }
}

// ---- writes -----------------------------------------------------------------------------------

void GbaBus::vram_write8(uint32_t offset, uint8_t value) {
    // Byte writes reach background VRAM as the byte on both halves of the halfword; the
    // object area ignores them. Bitmap modes (3-5) widen the background area to 80 KiB.
    const uint32_t bg_end = bitmap_mode() ? 0x14000u : 0x10000u;
    if (offset >= bg_end) return;
    // Writing 0x5A at offset 0x101 stores 0x5A5A at offset 0x100.
    put16(vram + (offset & ~1u), uint16_t(value * 0x0101u));
}

void GbaBus::write8(uint32_t address, uint8_t value) {
    // This precedes all decoding, so a swallowed write leaves no store, no register effect and no
    // unmapped entry.
    if (write_observer && observe_write(address, 1, value)) return;
    if (address > 0x0FFFFFFF) {
        log_unmapped(address, value, true, 1);
        return;
    }
    switch (address >> 24) {
    case 0x00:
        // Writes to the BIOS range itself are dropped without being counted as unmapped.
        if (address >= kBiosSize) log_unmapped(address, value, true, 1);
        return;
    case 0x01: log_unmapped(address, value, true, 1); return;
    case 0x02: ewram[address & (kEwramSize - 1)] = value; return;
    case 0x03: iwram[address & (kIwramSize - 1)] = value; return;
    case 0x04: {
        const uint32_t offset = address - 0x04000000u;
        if (is_memctl(offset)) {
            memctl_write(offset, value, 1);
            return;
        }
        // The order matters: the hook runs while the registers still hold their old values, and
        // note_io_write needs the new ones in place.
        before_io_write(offset, 1, value);
        io.write8(offset, value);
        note_io_write(offset, 1);
        return;
    }
    case 0x05:
    case 0x06:
        // OAM has its own case below because it ignores bytes; the wider writes send it through
        // the video path as well.
        before_video_write(address, 1, value);
        store_video<1>(address, value);
        return;
    case 0x07: return;  // OAM ignores byte writes
    case 0x0E:
    case 0x0F: save_write(address, value, 1); return;
    default: rom_write(address, value, 1); return;
    }
}

void GbaBus::write16(uint32_t address, uint16_t value) {
    if (write_observer && observe_write(address, 2, value)) return;
    if (address > 0x0FFFFFFF) {
        log_unmapped(address, value, true, 2);
        return;
    }
    switch (address >> 24) {
    case 0x00:
        if (address >= kBiosSize) log_unmapped(address, value, true, 2);
        return;
    case 0x01: log_unmapped(address, value, true, 2); return;
    case 0x02: put16(ewram + (address & (kEwramSize - 2)), value); return;
    case 0x03: put16(iwram + (address & (kIwramSize - 2)), value); return;
    case 0x04: {
        const uint32_t offset = address - 0x04000000u;
        if (is_memctl(offset)) {
            memctl_write(offset, value, 2);
            return;
        }
        before_io_write(offset, 2, value);
        io.write16(offset, value);
        note_io_write(offset, 2);
        return;
    }
    case 0x05:
    case 0x06:
    case 0x07:
        // As in write8, the hook must precede the store, since afterwards the old contents are
        // gone.
        before_video_write(address, 2, value);
        store_video<2>(address, value);
        return;
    case 0x0E:
    case 0x0F: save_write(address, value, 2); return;
    default: rom_write(address, value, 2); return;
    }
}

void GbaBus::write32(uint32_t address, uint32_t value) {
    if (write_observer && observe_write(address, 4, value)) return;
    if (address > 0x0FFFFFFF) {
        log_unmapped(address, value, true, 4);
        return;
    }
    switch (address >> 24) {
    case 0x00:
        if (address >= kBiosSize) log_unmapped(address, value, true, 4);
        return;
    case 0x01: log_unmapped(address, value, true, 4); return;
    case 0x02: put32(ewram + (address & (kEwramSize - 4)), value); return;
    case 0x03: put32(iwram + (address & (kIwramSize - 4)), value); return;
    case 0x04: {
        const uint32_t offset = address - 0x04000000u;
        if (is_memctl(offset)) {
            memctl_write(offset, value, 4);
            return;
        }
        // memctl writes have returned above, so neither the hook nor note_io_write sees them.
        before_io_write(offset, 4, value);
        io.write32(offset, value);
        note_io_write(offset, 4);
        return;
    }
    case 0x05:
    case 0x06:
    case 0x07:
        before_video_write(address, 4, value);
        store_video<4>(address, value);
        return;
    case 0x0E:
    case 0x0F: save_write(address, value, 4); return;
    default: rom_write(address, value, 4); return;
    }
}

// Compares a pending write with what memory holds, so it is meaningful only before the store.
// Addresses outside palette, VRAM and OAM count as no change.
bool GbaBus::video_write_changes(uint32_t address, uint32_t width, uint32_t value) const {
    if (address > 0x07FFFFFF) return false;
    const uint8_t* p = nullptr;
    switch (address >> 24) {
    case 0x05: p = palette + (address & (kPaletteSize - 1)); break;
    case 0x06: {
        const int32_t v = vram_index(address);
        if (v < 0) return false;
        p = vram + v;
        break;
    }
    case 0x07:
        if (width == 1) return false;  // OAM ignores byte writes
        p = oam + (address & (kOamSize - 1));
        break;
    default: return false;
    }
    // As the writes store them: aligned to the width, a byte as both halves of its halfword.
    const std::size_t misalign = std::size_t(address & (width == 1 ? 1u : width - 1u));
    // A halfword at 0x05000003 has a misalignment of 1, so the comparison starts at byte 2, where
    // the store would land.
    p -= misalign;
    if (width == 1) {
        // Both halves count: writing 0x12 over 0x3412 is a change although the low byte already
        // matches.
        const uint16_t both = uint16_t((value & 0xFFu) * 0x0101u);
        return get16(p) != both;
    }
    return width == 2 ? get16(p) != uint16_t(value) : get32(p) != value;
}

// ---- code views and RAM copies -----------------------------------------------------------------

const uint8_t* GbaBus::native_code_view(uint32_t address, uint32_t length) const {
    // The result points either straight into memory or at view_buffer_. A buffered view is a copy:
    // it misses later writes and is overwritten by the next call that needs the buffer. Null means
    // no view can be given.
    if (length == 0) return nullptr;
    // The range must stay inside one 16 MiB page: 0x02FFFFFC with length 8 would run into page 3
    // and is refused. The 64-bit sum cannot wrap.
    if (uint64_t(address) + length > (uint64_t((address >> 24) + 1) << 24)) return nullptr;
    const uint32_t top = address >> 24;
    if (top == 2 || top == 3) {
        const uint8_t* mem = top == 2 ? ewram : iwram;
        const uint32_t m = top == 2 ? kEwramSize - 1 : kIwramSize - 1;
        const uint32_t off = address & m;
        // A range that crosses the end of a mirror is not contiguous in memory. In the 32 KiB
        // IWRAM, 8 bytes at offset 0x7FFC take 4 from the end and 4 from the start, joined in the
        // buffer.
        if (m + 1 - off >= length) return mem + off;
        if (length > sizeof view_buffer_) return nullptr;
        for (uint32_t i = 0; i < length; ++i) view_buffer_[i] = mem[(off + i) & m];
        return view_buffer_;
    }
    if (top >= 0x08 && top <= 0x0D) {
        // Cartridge views exist only with the mapper on and only for a start address within the
        // first 8 KiB of a window.
        if (!mapper.enabled || !rom || (address & 0x1FFE000u) != 0) return nullptr;
        const uint32_t off = address & 0x1FFFFFF;
        const uint32_t last_off = off + length - 1;
        uint64_t first = 0, last = 0;
        if (!mapper.translate(off, 1, &first) || !mapper.translate(last_off, 1, &last)) return nullptr;
        // Both ends lie in one 512-byte page, so the bytes between them are contiguous in the ROM.
        if ((off >> 9) == (last_off >> 9)) return rom + first;
        if (length > GbaMatrixMemory::kPageSize) return nullptr;
        // Neighbouring pages may happen to be mapped to consecutive ROM, in which case no copy is
        // needed.
        if (last == first + length - 1) return rom + first;
        if (length > sizeof view_buffer_) return nullptr;
        for (uint32_t i = 0; i < length; ++i) {
            uint64_t t = 0;
            if (!mapper.translate(off + i, 1, &t)) return nullptr;
            view_buffer_[i] = rom[t];
        }
        return view_buffer_;
    }
    return nullptr;
}

bool GbaBus::dma_copy_ram(uint32_t source, uint32_t destination, uint32_t length) {
    // False means nothing was copied and the caller has to do the transfer another way. A block
    // copy would hide the single writes from an observer, so it is refused while one is set.
    if (write_observer || length == 0) return false;
    struct Span {
        uint8_t* base;
        uint32_t offset;
    };
    auto locate = [&](uint32_t address, Span* out) {
        const uint32_t top = address >> 24;
        if (top != 2 && top != 3) return false;
        const uint32_t size = top == 2 ? kEwramSize : kIwramSize;
        const uint32_t off = address & (size - 1);
        // A block that would wrap at the end of a mirror is refused. Subtracting from the size
        // avoids an overflow that offset plus length could have.
        if (length > size - off) return false;
        out->base = top == 2 ? ewram : iwram;
        out->offset = off;
        return true;
    };
    Span s{}, d{};
    if (!locate(source, &s) || !locate(destination, &d)) return false;
    // memcpy needs separate ranges, and a forward copy by units would give another result: from
    // offset 0 to 4 it repeats the first word.
    if (s.base == d.base && s.offset < d.offset + length && d.offset < s.offset + length) return false;
    std::memcpy(d.base + d.offset, s.base + s.offset, length);
    return true;
}

// ---- snapshots ----------------------------------------------------------------------------------

void GbaBus::serialize(tolvane::debug::SnapshotWriter& w) const {
    // The order and widths here are the snapshot format, and deserialize must read them in the
    // same sequence.
    w.raw(ewram, sizeof ewram);
    w.raw(iwram, sizeof iwram);
    w.raw(palette, sizeof palette);
    w.raw(vram, sizeof vram);
    w.raw(oam, sizeof oam);
    w.u32(last_bios_word);
    w.flag(bios_readable);
    w.u64(unmapped_count);
    rtc.serialize(w);
    mapper.serialize(w);
    w.u32(memctl);
    w.u32(waits->n16[2]);
    w.u32(waits->prefetch_head);
}

void GbaBus::deserialize(tolvane::debug::SnapshotReader& r) {
    // This covers the part through unmapped_count: the five memories, then 4 bytes of BIOS word, 1
    // flag and 8 of count. What follows may be absent.
    constexpr std::size_t kFixed = kEwramSize + kIwramSize + kPaletteSize + kVramSize + kOamSize + 4 + 1 + 8;
    if (r.remaining() < kFixed) {
        // Too short for even the oldest form: change nothing.
        r.cur = r.end;
        r.ok = false;
        return;
    }
    r.raw(ewram, sizeof ewram);
    r.raw(iwram, sizeof iwram);
    r.raw(palette, sizeof palette);
    r.raw(vram, sizeof vram);
    r.raw(oam, sizeof oam);
    // The memories were filled without going through before_video_write, so the change is reported
    // here once for all of them.
    note_memories_set();
    last_bios_word = r.u32();
    bios_readable = r.flag();
    unmapped_count = r.u64();
    // A snapshot that ends here leaves the clock and the mapper in their current state.
    if (r.remaining() > 0) {
        rtc.deserialize(r);
        if (r.ok && r.remaining() > 0) mapper.deserialize(r);
    }
    // The memories are already replaced at this point, but the wait table is still untouched.
    if (!r.ok) return;

    // Defaults come first, so a snapshot without the wait words gets reset timings instead of
    // those in use before the load.
    waits_reset(*waits);
    memctl = 0x0D000020;
    if (r.remaining() > 0) {
        // The tail is three 32-bit words, so a shorter remainder is an error, not an older form.
        if (r.remaining() < 12) {
            r.cur = r.end;
            r.ok = false;
        } else {
            memctl = r.u32();
            const uint32_t ewram_wait = r.u32();
            const uint32_t head = r.u32();
            if (ewram_wait >= 1 && ewram_wait <= 15) {
                waits->n16[2] = uint8_t(ewram_wait);
            } else {
                r.ok = false;  // no register value produces it
            }
            waits->prefetch_head = head;
        }
    }
    // This runs last because it works from the n16[2] just restored. It also uses register 0x204
    // as io holds it now, so it must be called again if the I/O registers are loaded later.
    refresh_waitstates();
}

} // namespace gba

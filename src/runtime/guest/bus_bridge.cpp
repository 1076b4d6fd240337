// Guest memory access for generated code, overlays and the interpreter fallback: device
// catch-up before I/O, direct work-RAM paths, BIOS access state and side-effect evidence.
#include "common/bytes.h"
#include "gba/gba_console.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/runtime_session.h"

namespace {

inline void tell_bios_state(gba::GbaBus* bus) {
    const uint32_t pc = tolvane::machine().cpu().R[15];
    bus->open_bus_pc = pc;
    bus->open_bus_thumb = (tolvane::machine().cpu().cpsr >> 5) & 1u;
    bus->bios_readable = pc < 0x4000u;
}

inline uint32_t apply_override(uint32_t addr, uint32_t width, uint32_t value) {
    if (g_runtime_bus_read_override) {
        uint32_t replacement = value;
        if (g_runtime_bus_read_override(tolvane::machine().cpu().R[15], addr, width, value, &replacement)) return replacement;
    }
    return value;
}

// Side runs and session execution leave the devices where they are.
inline bool clock_is_live() { return g_runtime_shadow_tick == 0 && !tolvane::detail::g_session.on; }

template <unsigned W>
inline uint32_t slow_read(gba::GbaBus* bus, uint32_t addr) {
    tell_bios_state(bus);
    if constexpr (W == 1) return bus->read8(addr);
    else if constexpr (W == 2) return bus->read16(addr);
    else return bus->read32(addr);
}

// Work-RAM offset of an access, aligned to its width as the bus aligns it, so the direct
// path and the bus always agree.
template <unsigned W>
inline uint32_t ram_offset(uint32_t addr, uint32_t size) {
    return addr & (size - 1) & ~uint32_t(W - 1);
}

template <unsigned W>
inline uint32_t load_le(const uint8_t* p) {
    if constexpr (W == 1) return p[0];
    else if constexpr (W == 2) return tolvane::load_le16(p);
    else return tolvane::load_le32(p);
}

template <unsigned W>
inline void store_le(uint8_t* p, uint32_t v) {
    if constexpr (W == 1) p[0] = uint8_t(v);
    else if constexpr (W == 2) tolvane::store_le16(p, uint16_t(v));
    else tolvane::store_le32(p, v);
}

// Whether a cartridge read is the image's bytes as they lie, as the bus would read them: no
// port, EEPROM, page mapper or read override stands between (constant pools are read often).
template <unsigned W>
inline bool plain_rom(const gba::GbaBus* bus, uint32_t region, uint32_t off) {
    if (off <= 0xCB || region == 0x0D || !bus->rom || bus->mapper.enabled) return false;
    if ((W == 2 && bus->rom_read16_override) || (W == 4 && bus->rom_read32_override)) return false;
    return uint64_t(off) + W <= bus->mapper.image_size;
}

template <unsigned W>
uint32_t read_any(uint32_t addr) {
    gba::GbaConsole* console = tolvane::machine().console();
    if (!console) return 0;
    gba::GbaBus* bus = &console->bus();
    const uint32_t region = addr >> 24;
    uint32_t value;
    switch (region) {
    case 0x04:
        if (clock_is_live()) runtime_mmio_catch_up();
        tolvane::g_clock.last_mmio_read_addr = addr;
        tolvane::g_clock.last_mmio_read_width = W;
        tolvane::g_clock.last_mmio_read_pc = tolvane::machine().cpu().R[15];
        ++tolvane::g_clock.idle_disturb_epoch;
        value = slow_read<W>(bus, addr);
        break;
    case 0x02: {
        const uint32_t off = ram_offset<W>(addr, gba::kEwramSize);
        value = off + W <= gba::kEwramSize ? load_le<W>(bus->ewram + off) : slow_read<W>(bus, addr);
        break;
    }
    case 0x03: {
        const uint32_t off = ram_offset<W>(addr, gba::kIwramSize);
        value = off + W <= gba::kIwramSize ? load_le<W>(bus->iwram + off) : slow_read<W>(bus, addr);
        break;
    }
    case 0x00:
        if (addr <= 0x3FFFu) {
            value = slow_read<W>(bus, addr);
            break;
        }
        ++tolvane::g_clock.idle_disturb_epoch;
        value = slow_read<W>(bus, addr);
        break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: {
        const uint32_t off = addr & 0x01FFFFFFu;
        if (off >= 0xC0 && off <= 0xCB) ++tolvane::g_clock.idle_disturb_epoch;
        if (plain_rom<W>(bus, region, off)) {
            bus->io.dma.note_cpu_cartridge_read(tolvane::machine().cpu().R[15], addr, W);  // as the bus's own read does
            value = load_le<W>(bus->rom + off);
        } else {
            value = slow_read<W>(bus, addr);
        }
        break;
    }
    default:
        ++tolvane::g_clock.idle_disturb_epoch;
        value = slow_read<W>(bus, addr);
        if (addr >= 0x0E000000u && g_runtime_trace_enabled)
            runtime_trace_event(RUNTIME_TRACE_MEM_READ, tolvane::machine().cpu().R[15], addr, value, W);
        break;
    }
    return apply_override(addr, W, value);
}

// A write of video memory that may split the line being drawn: the devices are brought to it
// first, as for I/O.
template <unsigned W>
void video_write_in_step(gba::GbaBus* bus, uint32_t addr, uint32_t value) {
    runtime_mmio_catch_up();
    tell_bios_state(bus);
    // Video memory moves no event, request or transfer: the deadline the catch-up left
    // stands (one it passed still ends the instruction). Cycles a transfer took on the
    // way are collected now, as the instruction's next access must see them, and an
    // observer may act.
    const bool settle = bus->write_observer != nullptr || bus->io.dma.cycles_pending != 0;
    bus->write_video_may_show<W>(addr, value);
    if (settle) runtime_resync_horizon();
}

template <unsigned W>
__attribute__((noinline)) void write_any_slow(uint32_t addr, uint32_t value) {
    ++tolvane::g_clock.idle_disturb_epoch;
    gba::GbaConsole* console = tolvane::machine().console();
    if (!console) return;
    gba::GbaBus* bus = &console->bus();
    const uint32_t region = addr >> 24;
    if (region == 0x04) {
        const bool live = clock_is_live();
        if (live) runtime_mmio_catch_up();
        tell_bios_state(bus);
        if constexpr (W == 1) bus->write8(addr, uint8_t(value));
        else if constexpr (W == 2) bus->write16(addr, uint16_t(value));
        else bus->write32(addr, value);
        if (live) runtime_resync_horizon();
        return;
    }
    // Video memory: a write that may split the line being drawn brings the devices to it; one
    // that shows on no line (the common case: work in memory the picture does not read) goes
    // in place, asked once.
    if (region - 0x05u < 3u && clock_is_live()) {
        if (bus->video_write_may_split(addr, W, value)) {
            video_write_in_step<W>(bus, addr, value);
            return;
        }
        if (!bus->write_observer) {
            tell_bios_state(bus);
            bus->store_video<W>(addr, value);
            return;
        }
    }
    if ((region == 0x02 || region == 0x03) && !bus->write_observer) {
        const uint32_t size = region == 0x02 ? gba::kEwramSize : gba::kIwramSize;
        uint8_t* mem = region == 0x02 ? bus->ewram : bus->iwram;
        const uint32_t off = ram_offset<W>(addr, size);
        if (off + W <= size) {
            store_le<W>(mem + off, value);
            return;
        }
    }
    tell_bios_state(bus);
    if constexpr (W == 1) bus->write8(addr, uint8_t(value));
    else if constexpr (W == 2) bus->write16(addr, uint16_t(value));
    else bus->write32(addr, value);
}

// Palette and VRAM stores no line shows, the common case (work in memory the picture does not
// read), take the short way; every other store the whole one.
template <unsigned W>
void write_any(uint32_t addr, uint32_t value) {
    if constexpr (W > 1) {
        if ((addr & (W - 1)) != 0) {
            // The save memory has an 8-bit bus: an unaligned halfword or word store lands as the
            // one byte on the addressed lane, as the interpreter stores it. Elsewhere the bus
            // drops the low bits.
            if ((addr >> 25) == 0x07) return write_any<1>(addr, value >> (8 * (addr & (W - 1))));
            addr &= ~(W - 1);
        }
    }
    gba::GbaConsole* console = tolvane::machine().console();
    if (console && (addr >> 24) - 0x05u < 2u) {
        gba::GbaBus* bus = &console->bus();
        if (bus->store_unseen_video<W>(addr, value)) {
            ++tolvane::g_clock.idle_disturb_epoch;
            tell_bios_state(bus);
            return;
        }
    }
    write_any_slow<W>(addr, value);
}

// Translated code's store of palette, VRAM or OAM (addr in 0x05-0x07): made as write_any makes
// it where the picture shows it on no line, or while no store can split one; else nothing (0),
// the scene not asked for more, and the caller takes the whole path with the clock committed.
template <unsigned W>
uint32_t store_video_in_place(uint32_t addr, uint32_t value) {
    addr &= ~(W - 1);
    gba::GbaConsole* console = tolvane::machine().console();
    if (!console) return 0;
    gba::GbaBus* bus = &console->bus();
    if (!bus->store_unseen_video<W>(addr, value)) return 0;
    ++tolvane::g_clock.idle_disturb_epoch;
    tell_bios_state(bus);
    return 1;
}

// Flattened: the scene's test in line, as write_any has it.
__attribute__((flatten)) uint32_t video_store(uint32_t addr, uint32_t value, uint32_t width) {
    if (width == 2) return store_video_in_place<2>(addr, value);
    if (width == 4) return store_video_in_place<4>(addr, value);
    return store_video_in_place<1>(addr, value);
}

} // namespace

extern "C" {

uint32_t bus_read_u32(uint32_t addr) { return read_any<4>(addr); }
uint32_t bus_read_u16(uint32_t addr) { return read_any<2>(addr); }
uint32_t bus_read_u8(uint32_t addr) { return read_any<1>(addr); }
void bus_write_u32(uint32_t addr, uint32_t value) { write_any<4>(addr, value); }
void bus_write_u16(uint32_t addr, uint32_t value) { write_any<2>(addr, value); }
void bus_write_u8(uint32_t addr, uint32_t value) { write_any<1>(addr, value); }

uint32_t runtime_mem_cycles(uint32_t addr, uint32_t width, uint32_t sequential) {
    gba::GbaBus* bus = tolvane::active_bus();
    if (!bus) return 1;
    return uint32_t(bus->access_cycles(addr, uint8_t(width), sequential != 0));
}

int32_t runtime_prefetch_stall_delta(int32_t cycles, uint32_t pc, uint32_t thumb) {
    if (g_runtime_shadow_tick) {
        RuntimeWaitTable copy = g_runtime_waits;
        return gba::waits_prefetch_stall(copy, cycles, pc, thumb != 0) - cycles;
    }
    return gba::waits_prefetch_stall(g_runtime_waits, cycles, pc, thumb != 0) - cycles;
}

} // extern "C"

namespace tolvane {

void sync_bios_access() {
    if (gba::GbaBus* bus = active_bus()) tell_bios_state(bus);
}

void trace_unmapped_read(uint32_t addr, uint32_t value, uint32_t width) {
    if (should_trace_unmapped_read(addr) && g_runtime_trace_enabled)
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, tolvane::machine().cpu().R[15], addr, value, width);
}

namespace detail {

void bind_direct_memory(gba::GbaBus* bus) {
    g_runtime_direct_memory = bus ? RuntimeDirectMemory{bus->ewram,
                                                        bus->iwram,
                                                        reinterpret_cast<void* const*>(&bus->write_observer),
                                                        &bus->video_timed,
                                                        &bus->rom,
                                                        &bus->mapper.image_size,
                                                        &bus->mapper.enabled,
                                                        &bus->rom_read16_override,
                                                        &bus->rom_read32_override,
                                                        video_store}
                                  : RuntimeDirectMemory{};
    note_direct_access_changed();
}

bool cpu_halted() {
    gba::GbaBus* bus = active_bus();
    return bus && bus->io.halted;
}

void set_bios_readable_from_pc(uint32_t pc) {
    if (gba::GbaBus* bus = active_bus()) bus->bios_readable = pc <= 0x3FFFu;
}

void refresh_bios_latch(uint32_t pc, bool thumb) {
    if (gba::GbaBus* bus = active_bus()) bus->bios_latch = bus->prefetch_word(pc, thumb);
}

} // namespace detail
} // namespace tolvane

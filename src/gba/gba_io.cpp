#include "gba/gba_io.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gba/gba_io_internal.h"
#include "gba/gba_serial_device.h"

namespace gba {
namespace {

const uint64_t* g_cycle_source = nullptr;
uint32_t (*g_pc_source)() = nullptr;

bool is_serial_offset(uint32_t o) { return (o >= 0x120 && o <= 0x12B) || (o >= 0x134 && o <= 0x135); }

bool is_dma_control(uint32_t o) { return o == 0x0BA || o == 0x0C6 || o == 0x0D2 || o == 0x0DE; }

// POSTFLG and HALTCNT answer only code running in the BIOS; writes from anywhere else are
// dropped. Without a PC source (tests of the unit alone) every write counts as the BIOS's.
bool system_control_writable() { return guest_pc() <= 0x3FFFu; }

// Distinct unhandled accesses reported so far, for the whole process.
constexpr uint32_t kMaxWarnings = 64;
uint64_t g_warned_keys[kMaxWarnings];
uint32_t g_warned_count = 0;
bool g_warned_suppressed = false;

} // namespace

void set_guest_clock_sources(const uint64_t* cycles, uint32_t (*current_pc)()) {
    g_cycle_source = cycles;
    g_pc_source = current_pc;
}

uint64_t guest_cycles() { return g_cycle_source ? *g_cycle_source : 0; }
uint32_t guest_pc() { return g_pc_source ? g_pc_source() : 0; }

GbaIo::GbaIo() {
    store16(0x130, 0x03FF);
    store16(0x088, 0x0200);
}

GbaIo::~GbaIo() { set_serial_device(nullptr); }

// ---- reads ------------------------------------------------------------------------------------

uint8_t GbaIo::read8(uint32_t o) {
    if (serial && is_serial_offset(o)) {
        const uint16_t v = serial->read16(o & ~1u);
        return uint8_t((o & 1) ? v >> 8 : v);
    }
    if (o > 0x3FF) {
        warn_unhandled(o, 0, false, 1);
        return 0;
    }
    if (o == 0x300) return regs[0x300] & 1;
    if (o == 0x004 && ppu) return uint8_t(read16(0x004));
    if (o == 0x006 && ppu) return uint8_t(ppu->vcount);
    return regs[o];
}

uint16_t GbaIo::read16(uint32_t o) {
    if (serial && is_serial_offset(o)) return serial->read16(o & ~1u);
    if (o > 0x3FE) {
        warn_unhandled(o, 0, false, 2);
        return 0;
    }
    if (o == 0x004 && ppu) {
        const uint16_t stored = load16(0x004);
        const bool vblank = ppu->line > 159;
        const bool hblank = ppu->in_hblank();
        const bool vmatch = regs[0x005] == ppu->vcount;
        return uint16_t((stored & ~7u) | (vblank ? 1u : 0u) | (hblank ? 2u : 0u) | (vmatch ? 4u : 0u));
    }
    if (o == 0x006) return ppu ? ppu->vcount : 0;
    if (o >= 0x100 && o <= 0x10C && (o & 3) == 0) return timer_counter[(o - 0x100) >> 2];
    return load16(o);
}

uint32_t GbaIo::read32(uint32_t o) {
    if (o > 0x3FC) {
        warn_unhandled(o, 0, false, 4);
        return 0;
    }
    return uint32_t(read16(o)) | (uint32_t(read16(o + 2)) << 16);
}

// ---- writes -------------------------------------------------------------------------------------

void GbaIo::write8(uint32_t o, uint8_t v) {
    ++schedule_changes;
    if (serial && is_serial_offset(o)) {
        const unsigned s = 8 * (o & 1);
        serial->write16(o & ~1u, uint16_t(v << s), uint16_t(0xFF << s));
        return;
    }
    if (o == 0x410) {
        capture(o, v, 1);
        return;
    }
    if (o > 0x3FF) {
        warn_unhandled(o, v, true, 1);
        return;
    }
    capture(o, v, 1);
    if (o >= 0x060 && o <= 0x0AF) {
        if (audio) audio->write_io8(o, v);
        regs[o] = v;
        return;
    }
    if (o <= 0x12F) {
        const uint32_t even = o & ~1u;
        const unsigned shift = 8 * (o & 1);
        const uint16_t merged = uint16_t((load16(even) & ~(0xFFu << shift)) | (uint32_t(v) << shift));
        if (is_dma_control(even)) {
            // A byte write to a control register acts like the halfword it lands in.
            dma_control_write(int((even - 0x0BA) / 12), merged);
            return;
        }
        if (o >= 0x100 && o <= 0x10F) {
            const int n = int((o - 0x100) >> 2);
            if ((o & 2) == 0) {
                const uint16_t reload = timer_reload_in[n] ? timer_reload_next[n] : timer_reload[n];
                timer_reload_next[n] = uint16_t((reload & ~(0xFFu << shift)) | (uint32_t(v) << shift));
                timer_reload_in[n] = kTimerReloadDelay;
                regs[o] = v;
            } else {
                const uint16_t control =
                    uint16_t((timer_control[n] & ~(0xFFu << shift)) | (uint32_t(v) << shift));
                timer_write(0x102 + 4u * uint32_t(n), control);
            }
            return;
        }
        const uint16_t dispcnt = load16(0);
        const uint8_t lyc = regs[0x005];
        if (ppu && o >= 0x044 && o <= 0x047) ppu->note_window_edge_write(regs);
        regs[o] = v;
        if (o == 0x005) lyc_written(lyc);
        if (ppu) {
            if (o <= 0x001) ppu->note_dispcnt_write(dispcnt, load16(0));
            if (o >= 0x028 && o <= 0x02F) ppu->note_affine_reference_write(2, o > 0x02B);
            if (o >= 0x038 && o <= 0x03F) ppu->note_affine_reference_write(3, o > 0x03B);
        }
        return;
    }
    switch (o) {
    case 0x130:
    case 0x131: return;
    case 0x132:
    case 0x133:
        regs[o] = v;
        keypad_check();
        return;
    case 0x200:
    case 0x201:
        regs[o] = v;
        irq_line_changed();
        return;
    case 0x202:
    case 0x203:
        regs[o] = uint8_t(regs[o] & ~v);
        irq_line_changed();
        return;
    case 0x208: {
        const bool before = (regs[o] & 1) != 0;
        regs[o] = v;
        ime_changed(before);
        return;
    }
    case 0x300:
        if (system_control_writable()) regs[o] = v & 1;
        return;
    case 0x301:
        if (!system_control_writable()) return;
        // A request the CPU already sees lets the halt end at once.
        halted = !irq_requested();
        regs[o] = v;
        return;
    default: regs[o] = v; return;
    }
}

void GbaIo::write16_commit(uint32_t o, uint16_t v, bool capture_write) {
    ++schedule_changes;
    if (serial && is_serial_offset(o)) {
        serial->write16(o, v, 0xFFFF);
        return;
    }
    if (o > 0x3FE) {
        warn_unhandled(o, v, true, 2);
        return;
    }
    if (capture_write) capture(o, v, 2);
    if (o >= 0x060 && o <= 0x0AF) {
        if (audio) audio->write_io16(o, v);
        // The FIFO reset bits of SOUNDCNT_H act once and never read back.
        store16(o, o == 0x082 ? uint16_t(v & 0x77FF) : v);
        return;
    }
    if (o >= 0x100 && o <= 0x10E) {
        timer_write(o, v);
        return;
    }
    if (is_dma_control(o)) {
        dma_control_write(int((o - 0x0BA) / 12), v);
        return;
    }
    switch (o) {
    case 0x004: {
        const uint8_t lyc = regs[0x005];
        store16(o, uint16_t((load16(o) & 7u) | (v & ~7u)));
        lyc_written(lyc);
        return;
    }
    case 0x006:
    case 0x130: return;
    case 0x128: sio_control_write(v); return;
    case 0x132:
        store16(o, v);
        keypad_check();
        return;
    case 0x200:
        store16(o, v);
        irq_line_changed();
        return;
    case 0x202:
        store16(o, uint16_t(load16(o) & ~v));
        irq_line_changed();
        return;
    case 0x208: {
        const bool before = (regs[o] & 1) != 0;
        store16(o, v);
        ime_changed(before);
        return;
    }
    case 0x300:
        // A halfword write stores POSTFLG and HALTCNT without halting.
        if (system_control_writable()) store16(o, v);
        return;
    default: break;
    }
    const uint16_t dispcnt = load16(0);
    if (ppu && (o == 0x044 || o == 0x046)) ppu->note_window_edge_write(regs);
    store16(o, v);
    if (ppu) {
        if (o == 0x000) ppu->note_dispcnt_write(dispcnt, v);
        if (o >= 0x028 && o <= 0x02E) ppu->note_affine_reference_write(2, o > 0x02B);
        if (o >= 0x038 && o <= 0x03E) ppu->note_affine_reference_write(3, o > 0x03B);
    }
}

void GbaIo::write32(uint32_t o, uint32_t v) {
    if (o > 0x3FC) {
        warn_unhandled(o, v, true, 4);
        return;
    }
    capture(o, v, 4);
    if (audio && o >= 0x060 && o <= 0x0AF) {
        audio->write_io32(o, v);
        if (o == 0x080) {
            store16(0x080, uint16_t(v));
            store16(0x082, uint16_t((v >> 16) & 0x77FF));
        } else {
            store16(o, uint16_t(v));
            store16(o + 2, uint16_t(v >> 16));
        }
        return;
    }
    write16_commit(o, uint16_t(v), false);
    write16_commit(o + 2, uint16_t(v >> 16), false);
}

// ---- interrupts and keypad ---------------------------------------------------------------------

// The V-counter flag follows LYC at once: a new LYC that matches the current line raises
// the request then (when it is enabled), not at the next line.
void GbaIo::lyc_written(uint8_t old_lyc) {
    if (!ppu || regs[0x005] == old_lyc || !(regs[0x004] & 0x20)) return;
    if (regs[0x005] == ppu->vcount && old_lyc != ppu->vcount) request_irq(0x0004);
}

void GbaIo::ime_changed(bool before) {
    ++schedule_changes;
    // A change back within the window leaves what the CPU sees as it was.
    if (ime_sync_left || before == ((regs[0x208] & 1) != 0)) return;
    ime_before = before;
    ime_sync_left = uint8_t(kIrqSyncCycles);
}

void GbaIo::irq_line_changed() {
    ++schedule_changes;
    const bool line = (load16(0x200) & load16(0x202)) != 0;
    if (line && !irq_line) irq_sync_left = kIrqSyncCycles;
    if (!line) irq_sync_left = 0;
    irq_line = line;
}

// KEYCNT bit 14 asks for the keypad interrupt: any selected key pressed (bit 15 clear) or
// all of them (bit 15 set). Looked at when KEYCNT is written and whenever the keys are set
// (the host does so every frame), so a held condition requests again once a frame.
void GbaIo::keypad_check() {
    const uint16_t cnt = load16(0x132);
    if (!(cnt & 0x4000)) return;
    const uint16_t pressed = uint16_t(~load16(0x130) & 0x3FF);
    const uint16_t selected = cnt & 0x3FF;
    const bool met = (cnt & 0x8000) ? (pressed & selected) == selected : (pressed & selected) != 0;
    if (met && !(load16(0x202) & 0x1000)) request_irq(0x1000);
}

void GbaIo::set_keyinput(uint16_t bits) {
    keys_physical = bits & 0x3FF;
    store16(0x130, uint16_t(keys_physical & keys_synthesized));
    keypad_check();
}

void GbaIo::set_synthesized_keyinput(uint16_t bits) {
    keys_synthesized = bits & 0x3FF;
    store16(0x130, uint16_t(keys_physical & keys_synthesized));
    keypad_check();
}

// ---- diagnostics ------------------------------------------------------------------------------

void GbaIo::warn_unhandled(uint32_t offset, uint32_t value, bool write, uint8_t width) {
    io_unhandled += 1;
    if (!verbose_warnings) return;
    const uint64_t key = (uint64_t(offset) << 16) | (uint64_t(width) << 8) | (write ? 1u : 0u);
    for (uint32_t i = 0; i < g_warned_count; ++i) {
        if (g_warned_keys[i] == key) return;
    }
    if (g_warned_count >= kMaxWarnings) {
        if (!g_warned_suppressed) {
            g_warned_suppressed = true;
            std::fprintf(stderr, "[gba:io] further unhandled-I/O warnings suppressed; the aggregate io_unhandled "
                                 "counter remains available\n");
        }
        return;
    }
    g_warned_keys[g_warned_count++] = key;
    std::fprintf(stderr, "[gba:io] unhandled %s%u @ 0x%08x = 0x%x pc=0x%08x cycles=%llu\n", write ? "W" : "R",
                 unsigned(width), 0x04000000u + offset, write ? value : 0u, guest_pc(),
                 static_cast<unsigned long long>(guest_cycles()));
}

uint64_t GbaIo::cosim_hash() const {
    uint64_t h = 0x14650FB0739D0383ull;
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 0x100000001B3ull; };
    for (uint8_t b : regs) mix(b);
    mix(halted ? 1 : 0);
    auto mix16 = [&](uint16_t v) {
        mix(uint8_t(v));
        mix(uint8_t(v >> 8));
    };
    auto mix32 = [&](uint32_t v) {
        mix16(uint16_t(v));
        mix16(uint16_t(v >> 16));
    };
    for (uint16_t v : timer_reload) mix16(v);
    for (uint16_t v : timer_counter) mix16(v);
    for (uint16_t v : timer_control) mix16(v);
    for (uint32_t v : timer_prescale_acc) mix32(v);
    for (uint32_t v : dma_next_source) mix32(v);
    for (uint32_t v : dma_next_dest) mix32(v);
    return h;
}

namespace {

// Appends as the bounded formatter does; len keeps counting past the buffer's end. Each
// format is checked against its arguments.
[[gnu::format(printf, 4, 5)]] void append_bounded(char* buffer, int size, int& len, const char* fmt, ...) {
    const std::size_t room = len < size ? std::size_t(size - len) : 0;
    std::va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(room ? buffer + len : nullptr, room, fmt, args);
    va_end(args);
    if (n > 0) len += n;
}

} // namespace

int GbaIo::cosim_dump(char* buffer, int size) const {
    if (!buffer || size < 0) size = 0;
    int len = 0;
    append_bounded(buffer, size, len, "ie %04x if %04x ime %d dispstat %04x waitcnt %04x halted %d", unsigned(ie()),
                   unsigned(if_reg()), int(ime()), unsigned(dispstat()), unsigned(load16(0x204)), halted ? 1 : 0);
    for (int n = 0; n < 4 && len < size; ++n) {
        append_bounded(buffer, size, len, " t%d_cnt %04x t%d_rld %04x t%d_ctl %04x t%d_acc %08x", n,
                       unsigned(timer_counter[n]), n, unsigned(timer_reload[n]), n, unsigned(timer_control[n]), n,
                       unsigned(timer_prescale_acc[n]));
    }
    for (int n = 0; n < 4 && len < size; ++n) {
        append_bounded(buffer, size, len, " d%d_src %08x d%d_dst %08x", n, unsigned(dma_next_source[n]), n,
                       unsigned(dma_next_dest[n]));
    }
    if (len < size) append_bounded(buffer, size, len, "\n");
    return len;
}

// ---- snapshots ------------------------------------------------------------------------------

void GbaIo::serialize(tolvane::debug::SnapshotWriter& w) const {
    w.raw(regs, sizeof regs);
    w.flag(halted);
    w.u64(io_unhandled);
    for (uint64_t v : dma_runs) w.u64(v);
    for (uint64_t v : dma_words) w.u64(v);
    for (uint16_t v : timer_reload) w.u16(v);
    for (uint16_t v : timer_counter) w.u16(v);
    for (uint16_t v : timer_control) w.u16(v);
    for (uint32_t v : timer_prescale_acc) w.u32(v);
    for (uint32_t v : dma_next_source) w.u32(v);
    for (uint32_t v : dma_next_dest) w.u32(v);
    serialize_in_flight(w);
}

void GbaIo::serialize_in_flight(tolvane::debug::SnapshotWriter& w) const {
    w.flag(irq_line);
    w.u32(irq_sync_left);
    for (int n = 0; n < 4; ++n) {
        w.u8(timer_start_in[n]);
        w.u8(timer_stop_in[n]);
        w.u16(timer_stop_control[n]);
    }
    w.u8(dma_.triggered);
    w.u8(dma_.started);
    w.u8(uint8_t(dma_.finishing + 1));
    w.u32(dma_.stall_owed);
    for (const DmaRun& d : dma_.run) {
        w.u8(uint8_t(d.timed_mode + 1));
        w.u16(d.cnt_h);
        for (uint32_t v : {d.count, d.done, d.source, d.dest, d.initial_dest, uint32_t(d.src_step), uint32_t(d.dst_step),
                           d.first_cost, d.unit_cost, d.start_in})
            w.u32(v);
        w.flag(d.io_side);
    }
    w.flag(ime_before);
    w.u8(ime_sync_left);
    w.u8(0);
    for (uint8_t v : timer_reload_in) w.u8(v);
    for (uint16_t v : timer_reload_next) w.u16(v);
    for (uint32_t v : dma_.latch) w.u32(v);
}

// Reads into this (scratch) unit; false for anything the unit could not have been in.
bool GbaIo::deserialize_in_flight(tolvane::debug::SnapshotReader& r) {
    if (r.remaining() < kInFlightSizeOlder) return false;
    irq_line = r.flag();
    irq_sync_left = r.u32();
    bool ok = irq_sync_left <= kIrqSyncCycles;
    for (int n = 0; n < 4; ++n) {
        timer_start_in[n] = r.u8();
        timer_stop_in[n] = r.u8();
        timer_stop_control[n] = r.u16();
        ok = ok && timer_start_in[n] <= kTimerStartDelay && timer_stop_in[n] <= kTimerStopDelay;
    }
    dma_.triggered = r.u8();
    dma_.started = r.u8();
    dma_.finishing = int8_t(int(r.u8()) - 1);
    dma_.stall_owed = r.u32();
    ok = ok && dma_.triggered < 16 && (dma_.started & ~dma_.triggered) == 0 && dma_.finishing >= -1 &&
         dma_.finishing < 4 && (dma_.finishing < 0 || (dma_.started & (1u << dma_.finishing))) &&
         dma_.stall_owed <= kMaxDmaStall;
    for (int n = 0; n < 4; ++n) {
        DmaRun& d = dma_.run[n];
        d.timed_mode = int(r.u8()) - 1;
        d.cnt_h = r.u16();
        uint32_t* fields[] = {&d.count, &d.done, &d.source, &d.dest, &d.initial_dest, nullptr, nullptr,
                              &d.first_cost, &d.unit_cost, &d.start_in};
        uint32_t steps[2] = {};
        for (int i = 0; i < 10; ++i) *(fields[i] ? fields[i] : &steps[i - 5]) = r.u32();
        d.src_step = int32_t(steps[0]);
        d.dst_step = int32_t(steps[1]);
        d.io_side = r.flag();
        if (!(dma_.triggered & (1u << n))) {
            d = DmaRun{};
            continue;
        }
        const bool started = dma_.started & (1u << n);
        auto step_ok = [](int32_t v) { return v == 0 || v == 2 || v == -2 || v == 4 || v == -4; };
        ok = ok && (d.timed_mode == -1 || (d.timed_mode >= 1 && d.timed_mode <= 3)) && d.count >= 1 &&
             d.count <= 0x10000 && d.done <= d.count && (d.done < d.count || dma_.finishing == n) &&
             d.start_in <= kDmaStartDelay && started == (d.start_in == 0) && step_ok(d.src_step) &&
             step_ok(d.dst_step) && d.first_cost <= kMaxDmaUnitCost && d.unit_cost <= kMaxDmaUnitCost;
    }
    if (r.remaining() == 0) return ok && r.ok;
    if (r.remaining() < kInFlightSize - kInFlightSizeOlder) return false;
    ime_before = r.flag();
    ime_sync_left = r.u8();
    const uint8_t pad = r.u8();
    ok = ok && ime_sync_left <= kIrqSyncCycles && pad == 0;
    for (uint8_t& v : timer_reload_in) {
        v = r.u8();
        ok = ok && v <= kTimerReloadDelay;
    }
    for (uint16_t& v : timer_reload_next) v = r.u16();
    for (uint32_t& v : dma_.latch) v = r.u32();
    return ok && r.ok;
}

void GbaIo::deserialize(tolvane::debug::SnapshotReader& r) {
    ++schedule_changes;
    if (r.remaining() < kPayloadSize) {
        r.cur = r.end;
        r.ok = false;
        return;
    }
    uint8_t next_regs[1024];
    r.raw(next_regs, sizeof next_regs);
    const bool next_halted = r.flag();
    const uint64_t next_unhandled = r.u64();
    uint64_t runs[4], words[4];
    uint16_t reload[4], counter[4], control[4];
    uint32_t acc[4], src[4], dst[4];
    for (auto& v : runs) v = r.u64();
    for (auto& v : words) v = r.u64();
    for (auto& v : reload) v = r.u16();
    for (auto& v : counter) v = r.u16();
    for (auto& v : control) v = r.u16();
    for (auto& v : acc) v = r.u32();
    for (auto& v : src) v = r.u32();
    for (auto& v : dst) v = r.u32();
    if (!r.ok) return;
    // A prescaler accumulator never reaches the slowest prescaler's period.
    for (uint32_t v : acc) {
        if (v >= 1024) {
            r.ok = false;
            return;
        }
    }
    GbaIo in_flight;  // nothing in flight unless the payload says otherwise
    if (r.remaining() > 0 && !in_flight.deserialize_in_flight(r)) {
        r.ok = false;
        return;
    }
    std::memcpy(regs, next_regs, sizeof regs);
    halted = next_halted;
    dma_ = in_flight.dma_;
    irq_line = (load16(0x200) & load16(0x202)) != 0;
    irq_sync_left = irq_line ? in_flight.irq_sync_left : 0;
    ime_before = in_flight.ime_before;
    ime_sync_left = in_flight.ime_sync_left;
    io_unhandled = next_unhandled;
    for (int n = 0; n < 4; ++n) {
        dma_runs[n] = runs[n];
        dma_words[n] = words[n];
        timer_reload[n] = reload[n];
        timer_counter[n] = counter[n];
        timer_control[n] = control[n];
        timer_prescale_acc[n] = acc[n];
        timer_start_in[n] = in_flight.timer_start_in[n];
        timer_stop_in[n] = in_flight.timer_stop_in[n];
        timer_stop_control[n] = in_flight.timer_stop_control[n];
        timer_reload_in[n] = in_flight.timer_reload_in[n];
        timer_reload_next[n] = in_flight.timer_reload_next[n];
        dma_next_source[n] = src[n];
        dma_next_dest[n] = dst[n];
    }
}

} // namespace gba

/*
 * Routes guest reads and writes of I/O registers to the unit behind each one, and keeps plain
 * registers as bytes in regs. Byte and halfword accesses are offered to an attached serial device
 * first, then range-checked, then dispatched by offset; most word accesses are split into two
 * halfwords. Writes that affect timers, DMA, interrupts or the picture unit also notify that unit,
 * and the order of store and notice matters. Snapshots are loaded into scratch units and committed
 * only after the checks have passed.
 */
#include "gba/gba_io.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gba/gba_audio.h"
#include "gba/gba_ppu.h"
#include "gba/gba_serial_device.h"

namespace gba {
namespace {

// The four control registers lie 12 bytes apart, so callers get the channel as (o - 0x0BA) / 12:
// 0x0DE gives 36 / 12 = 3.
bool is_dma_control(uint32_t o) { return o == 0x0BA || o == 0x0C6 || o == 0x0D2 || o == 0x0DE; }

// POSTFLG and HALTCNT answer only code running in the BIOS; writes from anywhere else are
// dropped. Without a PC source (tests of the unit alone) every write counts as the BIOS's.
bool system_control_writable(const GbaIo& io) { return io.guest_pc() <= 0x3FFFu; }

// One byte of POSTFLG (0x300) or HALTCNT (0x301), whatever the width of the store it came in.
void system_control_write(GbaIo& io, uint32_t o, uint8_t v) {
    if (!system_control_writable(io)) return;
    if (o == 0x300) {
        io.regs[o] = v & 1;
        return;
    }
    // A request the CPU already sees lets the halt end at once.
    io.halted = !io.irq_requested();
    io.regs[o] = v;
}

} // namespace

// Key bits are active low, so 0x03FF means that no key is held. The values are stored directly
// because the guest write path drops writes to 0x130.
GbaIo::GbaIo() {
    store16(0x130, 0x03FF);
    store16(0x088, 0x0200);
}

GbaIo::~GbaIo() { set_serial_device(nullptr); }

void GbaIo::attach_schedule(EventSchedule* schedule) {
    schedule_ = schedule;
    post_all();
}

// ---- reads ------------------------------------------------------------------------------------

uint8_t GbaIo::read8(uint32_t o) {
    // The device answers in halfwords, so a byte read fetches the even offset and picks its half:
    // the low byte at an even address, the high byte at an odd one.
    if (sio.device && SerialPort::is_device_offset(o)) {
        const uint16_t v = sio.device->read16(o & ~1u);
        return uint8_t((o & 1) ? v >> 8 : v);
    }
    if (o > 0x3FF) {
        warn_unhandled(o, 0, false, 1);
        return 0;
    }
    if (o == 0x300) return regs[0x300] & 1;
    // Only the low byte of DISPSTAT has live flags. The high byte is LYC, which is read from regs
    // as stored.
    if (o == 0x004 && ppu) return uint8_t(read16(0x004));
    if (o == 0x006 && ppu) return uint8_t(ppu->vcount);
    // A counter's bytes: the store at its offset holds the reload last written until the next
    // count moves it.
    if (o >= 0x100 && o <= 0x10D && (o & 2) == 0) {
        // For example 0x105 reads the halfword at 0x104, counter 1, and returns its high byte.
        // Offsets with bit 1 set are timer controls and come from regs.
        const uint16_t v = read16(o & ~1u);
        return uint8_t((o & 1) ? v >> 8 : v);
    }
    return regs[o];
}

uint16_t GbaIo::read16(uint32_t o) {
    if (sio.device && SerialPort::is_device_offset(o)) return sio.device->read16(o & ~1u);
    if (o > 0x3FE) {
        warn_unhandled(o, 0, false, 2);
        return 0;
    }
    if (o == 0x004 && ppu) {
        const uint16_t stored = load16(0x004);
        const bool vblank = ppu->vblank_flag();
        const bool hblank = ppu->hblank_flag();
        const bool vmatch = regs[0x005] == ppu->match_flag_line();
        // The three status flags come from the picture unit at the time of the read, whatever the
        // stored bits hold. With 0xA020 stored, in vertical blank but not horizontal blank and
        // with the match line at 0xA0, the result is 0xA025.
        return uint16_t((stored & ~7u) | (vblank ? 1u : 0u) | (hblank ? 2u : 0u) | (vmatch ? 4u : 0u));
    }
    if (o == 0x006) return ppu ? ppu->vcount : 0;
    if (o >= 0x100 && o <= 0x10C && (o & 3) == 0) {
        // Settling must come before the counter is used, since counters are not advanced on every
        // cycle.
        settle_timers();
        return timers.counter[(o - 0x100) >> 2];
    }
    return load16(o);
}

uint32_t GbaIo::read32(uint32_t o) {
    if (o > 0x3FC) {
        warn_unhandled(o, 0, false, 4);
        return 0;
    }
    // Each half goes through read16, so live registers work in word reads too: 0x100 gives counter
    // 0 in the low half and its control in the high half.
    return uint32_t(read16(o)) | (uint32_t(read16(o + 2)) << 16);
}

// ---- writes -------------------------------------------------------------------------------------

void GbaIo::write8(uint32_t o, uint8_t v) {
    if (sio.device && SerialPort::is_device_offset(o)) {
        const unsigned s = 8 * (o & 1);
        // The mask tells the device which half is being written: 0x12 at an odd offset arrives as
        // value 0x1200 with mask 0xFF00.
        sio.device->write16(o & ~1u, uint16_t(v << s), uint16_t(0xFF << s));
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
    // Captured before the dispatch, so writes that are dropped further down, such as those to
    // 0x130, are captured as well.
    capture(o, v, 1);
    if (o >= 0x060 && o <= 0x0AF) {
        if (audio) audio->write_io8(o, v);
        regs[o] = v;
        return;
    }
    if (o <= 0x12F) {
        const uint32_t even = o & ~1u;
        const unsigned shift = 8 * (o & 1);
        // Puts the byte into the stored halfword and keeps its other half: 0xAB written to the odd
        // byte of 0x1234 gives 0xAB34.
        const uint16_t merged = uint16_t((load16(even) & ~(0xFFu << shift)) | (uint32_t(v) << shift));
        if (is_dma_control(even)) {
            // A byte write to a control register acts like the halfword it lands in.
            dma.control_write(*this, int((even - 0x0BA) / 12), merged);
            post_dma_start();
            // Only channel 3 can run video capture, so only its control can change the line
            // requests.
            if (even == 0x0DE) update_line_requests();
            return;
        }
        if (o >= 0x100 && o <= 0x10F) {
            // Time already passed has to be counted under the old settings before the write
            // changes them. Posting afterwards moves the timer events to match the new ones.
            settle_timers();
            timers.write8(*this, o, v);
            post_timers();
            return;
        }
        const uint16_t dispcnt = load16(0);
        const uint8_t lyc = regs[0x005];
        // Must come before the store: the picture unit is handed regs while they still hold the
        // old window edges.
        if (ppu && o >= 0x044 && o <= 0x047) ppu->note_window_edge_write(regs);
        regs[o] = v;
        if (o == 0x004 || o == 0x005) dispstat_written(lyc);
        if (ppu) {
            if (o <= 0x001) ppu->note_dispcnt_write(dispcnt, load16(0));
            // Each background has a four-byte X reference followed by a four-byte Y reference; the
            // second argument is true for Y.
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
        keypad.check(*this);
        return;
    case 0x200:
    case 0x201:
        regs[o] = v;
        irq_line_changed();
        return;
    case 0x202:
    case 0x203:
        // Writing a one acknowledges a request and a zero leaves it alone: 0x05 stored and 0x01
        // written leaves 0x04.
        regs[o] = uint8_t(regs[o] & ~v);
        irq_line_changed();
        return;
    case 0x208: {
        // The old bit is read before the store because the interrupt controller keeps showing it
        // to the CPU for a few cycles.
        const bool before = (regs[o] & 1) != 0;
        regs[o] = v;
        ime_written(before);
        return;
    }
    case 0x300:
    case 0x301: system_control_write(*this, o, v); return;
    default: regs[o] = v; return;
    }
}

// Handles one halfword with its side effects. capture_write is false when called from write32,
// which has already captured the whole word; capturing again would record the same store more than
// once.
void GbaIo::write16_commit(uint32_t o, uint16_t v, bool capture_write) {
    if (sio.device && SerialPort::is_device_offset(o)) {
        sio.device->write16(o, v, 0xFFFF);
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
        settle_timers();
        timers.write(*this, o, v);
        post_timers();
        return;
    }
    if (is_dma_control(o)) {
        dma.control_write(*this, int((o - 0x0BA) / 12), v);
        post_dma_start();
        if (o == 0x0DE) update_line_requests();
        return;
    }
    switch (o) {
    case 0x004: {
        const uint8_t lyc = regs[0x005];
        // The guest can't change the three status bits: 0x0005 stored and 0xA03F written gives
        // 0xA03D.
        store16(o, uint16_t((load16(o) & 7u) | (v & ~7u)));
        dispstat_written(lyc);
        return;
    }
    case 0x006:
    case 0x130: return;
    case 0x128:
        sio.control_write(*this, v);
        post_serial();
        return;
    case 0x132:
        store16(o, v);
        keypad.check(*this);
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
        ime_written(before);
        return;
    }
    case 0x300:
        // Both bytes, in address order: a BIOS routine may halt this way.
        system_control_write(*this, 0x300, uint8_t(v));
        system_control_write(*this, 0x301, uint8_t(v >> 8));
        return;
    case 0x000: {
        const uint16_t dispcnt = load16(0);
        store16(o, v);
        if (ppu) ppu->note_dispcnt_write(dispcnt, v);
        return;
    }
    default: store_plain16(o, v); return;
    }
}

// Window edges are announced before the store, while the old ones are still in regs, but reference
// points after it, once the new value is in place.
void GbaIo::store_plain16(uint32_t o, uint16_t v) {
    if (ppu && (o == 0x044 || o == 0x046)) ppu->note_window_edge_write(regs);
    store16(o, v);
    if (ppu) {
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
    // The audio unit gets the word in one call instead of two halves. Without an audio unit the
    // word falls through to the halfword path, which masks 0x082 in the same way.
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
    // Clearing bits 2 and 4 maps exactly 0x028, 0x02C, 0x038 and 0x03C to 0x028, the four affine
    // reference points. Storing both halves first means the picture unit is told once, never with
    // half of the new value.
    if ((o & ~0x14u) == 0x028) {
        store_reference_point(o, v);
        return;
    }
    // The low half must go first. A word at 0x0B8 stores the DMA count before the control at 0x0BA
    // can start the channel with it.
    write16_commit(o, uint16_t(v), false);
    write16_commit(o + 2, uint16_t(v >> 16), false);
}

void GbaIo::store_reference_point(uint32_t o, uint32_t v) {
    store16(o, uint16_t(v));
    store16(o + 2, uint16_t(v >> 16));
    if (ppu) ppu->note_affine_reference_write(o < 0x038 ? 2 : 3, (o & 4) != 0);
}

// A short path that skips the dispatch and the range check. It must only be given registers whose
// side effects store_plain16 covers, so not DISPCNT, DISPSTAT or a DMA control. Any width other
// than 4 stores a halfword.
void GbaIo::write_picture_register(uint32_t o, uint32_t v, uint32_t width) {
    if (write_capture.enabled()) capture(o, v, width);
    if (width == 4 && (o & ~0x14u) == 0x028) {
        store_reference_point(o, v);
        return;
    }
    store_plain16(o, uint16_t(v));
    if (width == 4) store_plain16(o + 2, uint16_t(v >> 16));
}

// ---- interrupts and keypad ---------------------------------------------------------------------

// The picture unit keeps an event at the VCount request point only for a line that can
// request. The V-counter flag follows LYC at once: a new LYC that matches the line the flag
// compares with raises the request then (when it is enabled), not at the next line.
void GbaIo::update_line_requests() {
    if (!ppu) return;
    // Channel 3 enabled with start timing 3: its video capture starts as lines begin.
    const bool capture = (regs[0x0DF] & 0xB0) == 0xB0;
    // The mask 0xB0 takes the enable bit and both timing bits, so a high byte of 0xB6 counts as
    // capture and 0xA0 does not.
    ppu->set_request_points(vcount_request_line(), (regs[0x004] & 0x10) != 0, capture);
}

void GbaIo::dispstat_written(uint8_t old_lyc) {
    if (!ppu) return;
    // Runs before the early return below, because a write may change the interrupt enables and
    // leave LYC as it was.
    update_line_requests();
    if (regs[0x005] == old_lyc || !(regs[0x004] & 0x20)) return;
    const uint32_t line = ppu->match_flag_line();
    // Only a change of LYC onto the current match line requests. With that line at 100 and bit 5
    // set, going from 90 to 100 does; writing 100 again does not.
    if (regs[0x005] == line && old_lyc != line) request_irq(0x0004);
}

// ---- diagnostics ------------------------------------------------------------------------------

void GbaIo::warn_unhandled(uint32_t offset, uint32_t value, bool write, uint8_t width) {
    // Counted before the verbosity and duplicate checks, so the total includes accesses that print
    // nothing.
    io_unhandled += 1;
    if (!verbose_warnings) return;
    // Offset, width and direction together identify a warning, so a read and a write of one offset
    // each print once. A halfword write at 0x800 has the key 0x08000201.
    const uint64_t key = (uint64_t(offset) << 16) | (uint64_t(width) << 8) | (write ? 1u : 0u);
    for (uint32_t i = 0; i < warned_count_; ++i) {
        if (warned_keys_[i] == key) return;
    }
    if (warned_count_ >= kMaxWarnings) {
        if (!warned_suppressed_) {
            warned_suppressed_ = true;
            std::fprintf(stderr, "[gba:io] further unhandled-I/O warnings suppressed; the aggregate io_unhandled "
                                 "counter remains available\n");
        }
        return;
    }
    warned_keys_[warned_count_++] = key;
    std::fprintf(stderr, "[gba:io] unhandled %s%u @ 0x%08x = 0x%x pc=0x%08x cycles=%llu\n", write ? "W" : "R",
                 unsigned(width), 0x04000000u + offset, write ? value : 0u, guest_pc(),
                 static_cast<unsigned long long>(guest_cycles()));
}

// The result depends on the order in which values are mixed, so two hashes compare only if both
// sides use this sequence. Wider values go in low byte first, whatever the host's byte order.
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
    for (uint16_t v : timers.reload) mix16(v);
    for (uint16_t v : timers.counter) mix16(v);
    for (uint16_t v : timers.control) mix16(v);
    for (uint32_t v : timers.prescale_acc) mix32(v);
    for (uint32_t v : dma.next_source) mix32(v);
    for (uint32_t v : dma.next_dest) mix32(v);
    return h;
}

namespace {

// Appends as the bounded formatter does; len keeps counting past the buffer's end. Each
// format is checked against its arguments.
[[gnu::format(printf, 4, 5)]] void append_bounded(char* buffer, int size, int& len, const char* fmt, ...) {
    const std::size_t room = len < size ? std::size_t(size - len) : 0;
    std::va_list args;
    va_start(args, fmt);
    // vsnprintf returns the full length even when it truncates. With size 10 and len 8, a
    // five-character text writes one character and the terminator, len becomes 13, and later calls
    // have no room.
    const int n = std::vsnprintf(room ? buffer + len : nullptr, room, fmt, args);
    va_end(args);
    if (n > 0) len += n;
}

} // namespace

int GbaIo::cosim_dump(char* buffer, int size) const {
    // A null buffer or negative size is treated as no room, so nothing is written.
    if (!buffer || size < 0) size = 0;
    int len = 0;
    append_bounded(buffer, size, len, "ie %04x if %04x ime %d dispstat %04x waitcnt %04x halted %d", unsigned(ie()),
                   unsigned(if_reg()), int(ime()), unsigned(dispstat()), unsigned(load16(0x204)), halted ? 1 : 0);
    for (int n = 0; n < 4 && len < size; ++n) {
        append_bounded(buffer, size, len, " t%d_cnt %04x t%d_rld %04x t%d_ctl %04x t%d_acc %08x", n,
                       unsigned(timers.counter[n]), n, unsigned(timers.reload[n]), n, unsigned(timers.control[n]), n,
                       unsigned(timers.prescale_acc[n]));
    }
    for (int n = 0; n < 4 && len < size; ++n) {
        append_bounded(buffer, size, len, " d%d_src %08x d%d_dst %08x", n, unsigned(dma.next_source[n]), n,
                       unsigned(dma.next_dest[n]));
    }
    if (len < size) append_bounded(buffer, size, len, "\n");
    // A result of size or more means the text was cut. It is not the size needed, because the
    // loops stop once the buffer is full.
    return len;
}

// ---- snapshots ------------------------------------------------------------------------------
// The section's layout interleaves the units' parts; each unit writes and checks its own.

void GbaIo::serialize(tolvane::debug::SnapshotWriter& w) {
    // The readers take the parts in exactly this order. Payloads of different ages are told apart
    // by length alone, so a new part can only go at the end.
    w.raw(settled_regs(), sizeof regs);
    w.flag(halted);
    w.u64(io_unhandled);
    dma.write_totals(w);
    timers.write_counters(w);
    dma.write_next_addresses(w);
    // In flight.
    irq.write_line(w);
    timers.write_delays(w);
    dma.write_runs(w);
    irq.write_ime(w);
    timers.write_reload_delays(w);
    dma.write_latches(w);
    dma.write_capture(w);
    dma.write_cartridge(w);
}

// Reads into the scratch units (their in-flight parts cleared); false for anything they
// could not have been in.
bool GbaIo::read_in_flight(tolvane::debug::SnapshotReader& r, InterruptController& irq_next, Timers& timers_next,
                           DmaController& dma_next) const {
    // Three lengths are accepted: up to the DMA runs, up to the latches, or up to the cartridge
    // part. A payload that stops between those points is rejected.
    if (r.remaining() < kInFlightSizeOlder) return false;
    bool ok = irq_next.read_line(r);
    // The read stands before "&& ok" so that it runs even after a failure and the reader stays in
    // step with the layout.
    ok = timers_next.read_delays(r) && ok;
    ok = dma_next.read_runs(r) && ok;
    if (r.remaining() == 0) return ok && r.ok;
    if (r.remaining() < kInFlightSizeLatches - kInFlightSizeOlder) return false;
    ok = irq_next.read_ime(r) && ok;
    ok = timers_next.read_reload_delays(r) && ok;
    dma_next.read_latches(r);
    if (r.remaining() == 0) return ok && r.ok;
    if (r.remaining() < kInFlightSize - kInFlightSizeLatches) return false;
    dma_next.read_capture(r);
    dma_next.read_cartridge(r);
    // ok reports values out of range, while r.ok reports trouble in the reader itself.
    return ok && r.ok;
}

void GbaIo::deserialize(tolvane::debug::SnapshotReader& r) {
    if (r.remaining() < kPayloadSize) {
        // Moves the reader to its end, so nothing further is taken from a payload too short to
        // hold the fixed part.
        r.cur = r.end;
        r.ok = false;
        return;
    }
    uint8_t next_regs[kIoRegisterBytes];
    r.raw(next_regs, sizeof next_regs);
    const bool next_halted = r.flag();
    const uint64_t next_unhandled = r.u64();
    // Nothing in flight unless the payload says otherwise.
    InterruptController irq_next;
    Timers timers_next;
    // Copied from the live controller, so that members the payload does not carry keep their
    // values; the timers and interrupt controller start from defaults instead.
    DmaController dma_next = dma;
    dma_next.clear_in_flight();
    dma_next.read_totals(r);
    const bool counters_ok = timers_next.read_counters(r);
    dma_next.read_next_addresses(r);
    if (!r.ok) return;
    if (!counters_ok) {
        r.ok = false;
        return;
    }
    if (r.remaining() > 0 && !read_in_flight(r, irq_next, timers_next, dma_next)) {
        r.ok = false;
        return;
    }
    // From here on nothing can fail. Every earlier return leaves registers and units as they were
    // before the load.
    std::memcpy(regs, next_regs, sizeof regs);
    halted = next_halted;
    io_unhandled = next_unhandled;
    irq = irq_next;
    irq.loaded(regs);
    timers = timers_next;
    // The loaded counters are valid as of now; without this mark, the next settling could add time
    // that passed before the load.
    if (schedule_) timers.mark_settled(schedule_->now());
    dma = dma_next;
    // Reads the registers just loaded, so it has to follow the copy. Events are posted last, when
    // all units hold their new state.
    update_line_requests();
    post_all();
}

} // namespace gba

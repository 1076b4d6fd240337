// The four DMA channels of the I/O unit. Units move through the DMA bus's ordinary
// accesses, so transfers see the same memory map and side effects as the CPU. A triggered
// transfer starts a couple of cycles later and then moves while the console's other devices
// run with the cycles it takes.
#include <cstdio>

#include "gba/gba_io.h"
#include "gba/gba_io_internal.h"
#include "gba/gba_save.h"

namespace gba {
namespace {

using io_link::dma_base;
using io_link::kDmaDestMask;
using io_link::kDmaSourceMask;

uint32_t unit_count(int n, uint16_t cnt_l) {
    if (n == 3) return cnt_l ? cnt_l : 0x10000u;
    const uint32_t c = cnt_l & 0x3FFFu;
    return c ? c : 0x4000u;
}

// Address step of one unit for a control value; `fixed_on_3` gives the timed-source column.
int32_t step_for(uint32_t control, uint32_t unit, bool fixed_on_3) {
    switch (control) {
    case 0: return int32_t(unit);
    case 1: return -int32_t(unit);
    case 2: return 0;
    default: return fixed_on_3 ? 0 : int32_t(unit);
    }
}

uint32_t saturated(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

} // namespace

const char* dma_ram_implementation() { return "LLE (per-unit DMA bus service)"; }

void GbaIo::add_dma_cycles(uint32_t cycles) { dma_cycles_pending = saturated(uint64_t(dma_cycles_pending) + cycles); }

void GbaIo::dma_control_write(int n, uint16_t value) {
    const uint32_t base = dma_base(n);
    const uint16_t old = load16(base + 10);
    store16(base + 10, value);
    if (!(value & 0x8000)) {
        // Turned off before its transfer started: it never does.
        if ((dma_.triggered & ~dma_.started) & (1u << n)) dma_.triggered = uint8_t(dma_.triggered & ~(1u << n));
        return;
    }
    if (old & 0x8000) return;
    dma_next_source[n] = load32(base) & kDmaSourceMask[n];
    dma_next_dest[n] = load32(base + 4) & kDmaDestMask[n];
    if (((value >> 12) & 3) == 0) trigger_dma(n, -1);
}

void GbaIo::observe_eeprom_request(int n, uint32_t destination, uint32_t count) {
    // The save memory announces a size change itself.
    if (n == 3 && (destination >> 24) == 0x0D && save && dma_bus && dma_bus == system_bus) {
        save->eeprom_observe_request_length(count);
    }
}

// An address of the same region that starts no 128 KiB cartridge block: what a sequential
// unit costs there away from a block's start.
static uint32_t inside_block(uint32_t address) { return address | 4u; }

// A unit whose address left the 128 KiB block of the previous one (either way) is
// non-sequential on the cartridge bus.
static bool crossed_block(uint32_t before, uint32_t now) { return ((before ^ now) >> 17) != 0; }

uint32_t GbaIo::dma_transfer_cost(uint32_t source, uint32_t destination, bool word, uint32_t count) const {
    if (!dma_bus || count == 0) return 0;
    // With the base bus's cost of 1 for everything this is exactly 2 x count + 2.
    const uint8_t w = word ? 4 : 2;
    const uint64_t first = uint64_t(dma_bus->access_cycles(source, w, false)) +
                           uint64_t(dma_bus->access_cycles(destination, w, false)) + 2;
    const uint64_t rest = uint64_t(dma_bus->access_cycles(inside_block(source), w, true)) +
                          uint64_t(dma_bus->access_cycles(inside_block(destination), w, true));
    return saturated(first + uint64_t(count - 1) * rest);
}

uint32_t GbaIo::dma_unit_cost(DmaRun& r) const {
    if (r.done == 0) return r.first_cost;
    const uint32_t src_before = r.source - uint32_t(r.src_step), dst_before = r.dest - uint32_t(r.dst_step);
    const bool src_cross = crossed_block(src_before, r.source), dst_cross = crossed_block(dst_before, r.dest);
    if (!src_cross && !dst_cross) return r.unit_cost;
    const uint8_t w = (r.cnt_h & 0x0400) ? 4 : 2;
    // A run that left its region (the end of a mirror) goes on at the new region's cost.
    r.unit_cost = saturated(uint64_t(dma_bus->access_cycles(inside_block(r.source), w, true)) +
                            dma_bus->access_cycles(inside_block(r.dest), w, true));
    return saturated(uint64_t(dma_bus->access_cycles(r.source, w, !src_cross)) +
                     uint64_t(dma_bus->access_cycles(r.dest, w, !dst_cross)));
}

// Sets up channel n's run from the registers (immediate) or from its internal addresses
// (timed); the units start moving kDmaStartDelay cycles later.
void GbaIo::trigger_dma(int n, int timed_mode) {
    if (!dma_bus || (dma_.triggered & (1u << n))) return;
    const uint32_t base = dma_base(n);
    DmaRun& r = dma_.run[n];
    r = DmaRun{};
    r.timed_mode = timed_mode;
    r.cnt_h = load16(base + 10);
    const bool word = (r.cnt_h & 0x0400) != 0;
    const uint32_t unit = word ? 4 : 2;
    r.count = unit_count(n, load16(base + 8));
    if (timed_mode < 0) {
        r.initial_dest = load32(base + 4) & kDmaDestMask[n];
        r.source = (load32(base) & kDmaSourceMask[n]) & ~(unit - 1);
    } else {
        r.initial_dest = dma_next_dest[n];
        r.source = dma_next_source[n] & ~(unit - 1);
    }
    r.dest = r.initial_dest & ~(unit - 1);
    r.src_step = step_for((r.cnt_h >> 7) & 3, unit, timed_mode >= 0);
    r.dst_step = step_for((r.cnt_h >> 5) & 3, unit, false);
    const uint8_t w = uint8_t(unit);
    r.first_cost = dma_transfer_cost(r.source, r.dest, word, 1);
    r.unit_cost = saturated(uint64_t(dma_bus->access_cycles(inside_block(r.source), w, true)) +
                            dma_bus->access_cycles(inside_block(r.dest), w, true));
    r.io_side = (r.source >> 24) == 0x04 || (r.dest >> 24) == 0x04;
    r.start_in = kDmaStartDelay;
    dma_runs[n] += 1;
    dma_words[n] += r.count;
    observe_eeprom_request(n, r.initial_dest, r.count);
    dma_.triggered = uint8_t(dma_.triggered | (1u << n));
    ++schedule_changes;  // a start is due: the console's kept horizon is stale
}

void GbaIo::trigger_timed_dma(int mode) {
    for (int n = 0; n < 4; ++n) {
        const uint16_t cnt_h = load16(dma_base(n) + 10);
        if (!(cnt_h & 0x8000) || int((cnt_h >> 12) & 3) != mode) continue;
        // Timing 3 is the sound FIFOs' on channels 1 and 2 and means nothing on channel 0.
        if (mode == 3 && n != 3) continue;
        trigger_dma(n, mode);
    }
}

void GbaIo::end_video_capture() {
    const uint32_t cnt = dma_base(3) + 10;
    const uint16_t cnt_h = load16(cnt);
    if ((cnt_h & 0xB000) == 0xB000) store16(cnt, uint16_t(cnt_h & 0x7FFF));
}

void GbaIo::tick_dma(uint32_t cycles) {
    const uint8_t waiting = uint8_t(dma_.triggered & ~dma_.started);
    if (!waiting) return;
    for (int n = 0; n < 4; ++n) {
        if (!(waiting & (1u << n))) continue;
        DmaRun& r = dma_.run[n];
        r.start_in = cycles >= r.start_in ? 0 : r.start_in - cycles;
        if (r.start_in == 0) dma_.started = uint8_t(dma_.started | (1u << n));
    }
}

uint32_t GbaIo::cycles_until_dma_start() const {
    uint32_t best = 0xFFFFFFFFu;
    const uint8_t waiting = uint8_t(dma_.triggered & ~dma_.started);
    for (int n = 0; n < 4; ++n)
        if ((waiting & (1u << n)) && dma_.run[n].start_in < best) best = dma_.run[n].start_in;
    return best;
}

// The BIOS and the unused space above it do not answer the DMA controller: a unit read
// from there gives what the channel itself moved last.
static bool dma_readable(uint32_t source) { return (source >> 24) >= 0x02; }

uint32_t GbaIo::dma_read(int n, uint32_t source, bool word) {
    uint32_t& latch = dma_.latch[n];
    if (!dma_readable(source)) return word ? latch : uint16_t(latch >> (16 * ((source >> 1) & 1)));
    if (word) return latch = dma_bus->read32(source);
    const uint16_t v = dma_bus->read16(source);
    latch = uint32_t(v) * 0x00010001u;
    return v;
}

void GbaIo::move_unit(int n, DmaRun& r) {
    const bool word = (r.cnt_h & 0x0400) != 0;
    if (word) {
        dma_bus->write32(r.dest, dma_read(n, r.source, true));
    } else {
        dma_bus->write16(r.dest, uint16_t(dma_read(n, r.source, false)));
    }
    if (dma_watch && r.dest == *dma_watch) {
        const uint32_t back = word ? dma_bus->read32(r.dest) : dma_bus->read16(r.dest);
        const uint32_t size = word ? 4 : 2;
        if (r.timed_mode < 0)
            std::fprintf(stderr,
                         "[dma-watch] ch=%d dad=0x%08X (hit 0x%08X) src=0x%08X val=0x%08X size=%u word=%u/%u "
                         "cnt_h=0x%04X\n",
                         n, r.initial_dest, r.dest, r.source, back, size, r.done, r.count, unsigned(r.cnt_h));
        else
            std::fprintf(stderr,
                         "[dma-watch:timed] mode=%d ch=%d dad=0x%08X src=0x%08X val=0x%08X size=%u word=%u/%u "
                         "cnt_h=0x%04X\n",
                         r.timed_mode, n, r.dest, r.source, back, size, r.done, r.count, unsigned(r.cnt_h));
    }
    r.source += uint32_t(r.src_step);
    r.dest += uint32_t(r.dst_step);
    r.done += 1;
}

// The end of a run: internal addresses, the enable bit and the interrupt.
void GbaIo::finish_dma(int n) {
    const DmaRun& r = dma_.run[n];
    const uint32_t base = dma_base(n);
    const bool repeat = (r.cnt_h & 0x0200) != 0;
    if (r.timed_mode >= 0) {
        dma_next_source[n] = r.source;
        dma_next_dest[n] = repeat && ((r.cnt_h >> 5) & 3) == 3 ? (load32(base + 4) & kDmaDestMask[n]) : r.dest;
    }
    // With repeat an immediate channel stays enabled, though nothing starts it again.
    if (!repeat) store16(base + 10, uint16_t(load16(base + 10) & 0x7FFF));
    if (r.cnt_h & 0x4000) request_irq(uint16_t(0x100u << n));
}

uint32_t GbaIo::fetch_after_dma_cycles() const {
    if (halted || !dma_bus) return 0;
    const uint32_t pc = guest_pc();
    const uint32_t region = pc >> 24;
    if (region < 0x08 || region > 0x0D) return 0;
    // Halfword or word fetches differ by the same non-sequential extra. Where the sequential
    // wait is the longer one (wait state 2 at power-on) nothing is given back.
    const int extra = dma_bus->code_wait(pc, false, false) - dma_bus->code_wait(pc, false, true);
    return extra > 0 ? uint32_t(extra) : 0u;
}

uint32_t GbaIo::settle_fetch() {
    if (!dma_.fetch_broken || dma_.started || dma_.stall_owed) return 0;
    dma_.fetch_broken = false;
    const uint32_t refetch = fetch_after_dma_cycles();
    add_dma_cycles(refetch);
    return refetch;
}

uint32_t GbaIo::run_dma(uint32_t budget) {
    if (dma_.finishing >= 0) {
        // The last unit's cycles are spent: the end of the run, and its interrupt, now.
        const int n = dma_.finishing;
        dma_.finishing = -1;
        const uint8_t bit = uint8_t(1u << n);
        dma_.triggered = uint8_t(dma_.triggered & ~bit);
        dma_.started = uint8_t(dma_.started & ~bit);
        finish_dma(n);
        return settle_fetch();
    }
    if (dma_.stall_owed) {
        const uint32_t spend = budget == 0 ? 1 : (dma_.stall_owed < budget ? dma_.stall_owed : budget);
        dma_.stall_owed -= spend;
        dma_.fetch_broken = true;
        return spend + settle_fetch();
    }
    if (!dma_.started) return settle_fetch();
    if (!dma_bus) {  // a loaded state on a unit with no bus: nothing can move
        dma_ = DmaState{};
        return 0;
    }
    int n = 0;
    while (!(dma_.started & (1u << n))) ++n;
    DmaRun& r = dma_.run[n];
    const uint32_t cnt = dma_base(n) + 10;
    uint64_t spent = 0;
    bool stopped = false;
    do {
        // A unit that cleared the channel's enable bit (its own, or one of a channel that
        // preempted it) ends the transfer there.
        if (!(load16(cnt) & 0x8000)) {
            stopped = true;
            break;
        }
        spent += dma_unit_cost(r);
        move_unit(n, r);
        dma_.fetch_broken = true;
    } while (r.done < r.count && !r.io_side && spent + dma_unit_cost(r) <= budget);
    stopped = stopped || !(load16(cnt) & 0x8000);
    const uint32_t took = saturated(spent);
    add_dma_cycles(took);
    if (stopped) {
        const uint8_t bit = uint8_t(1u << n);
        dma_.triggered = uint8_t(dma_.triggered & ~bit);
        dma_.started = uint8_t(dma_.started & ~bit);
    } else if (r.done == r.count) {
        dma_.finishing = int8_t(n);  // ends at the next call, once the owner spent `took`
    }
    return took;
}

void GbaIo::run_sound_fifo_dma(int n) {
    if (!dma_bus || (n != 1 && n != 2)) return;
    const uint32_t base = dma_base(n);
    const uint16_t cnt_h = load16(base + 10);
    if ((cnt_h & 0xB400) != 0xB400) return;
    uint32_t source = dma_next_source[n] ? dma_next_source[n] : (load32(base) & kDmaSourceMask[n]);
    uint32_t dest = dma_next_dest[n] ? dma_next_dest[n] : (load32(base + 4) & kDmaDestMask[n]);
    source &= ~3u;
    dest &= ~3u;
    dma_runs[n] += 1;
    dma_words[n] += 4;
    const uint32_t cost = dma_transfer_cost(source, dest, true, 4);
    add_dma_cycles(cost);
    dma_.stall_owed = saturated(uint64_t(dma_.stall_owed) + cost);
    const int32_t src_step = step_for((cnt_h >> 7) & 3, 4, false);
    for (int i = 0; i < 4; ++i) {
        dma_bus->write32(dest, dma_read(n, source, true));
        source += uint32_t(src_step);
    }
    dma_next_source[n] = source;
    dma_next_dest[n] = dest;
    if (cnt_h & 0x4000) request_irq(uint16_t(0x100u << n));
}

} // namespace gba

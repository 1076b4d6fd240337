// The four DMA channels of the I/O unit. Units move through the DMA bus's ordinary
// accesses, so transfers see the same memory map and side effects as the CPU.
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

} // namespace

const char* dma_ram_implementation() { return "LLE (per-unit DMA bus service)"; }

void GbaIo::add_dma_cycles(uint32_t cycles) {
    const uint64_t sum = uint64_t(dma_cycles_pending) + cycles;
    dma_cycles_pending = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(sum);
}

void GbaIo::dma_control_write(int n, uint16_t value) {
    const uint32_t base = dma_base(n);
    const uint16_t old = load16(base + 10);
    store16(base + 10, value);
    if (!(value & 0x8000) || (old & 0x8000)) return;
    dma_next_source[n] = load32(base) & kDmaSourceMask[n];
    dma_next_dest[n] = load32(base + 4) & kDmaDestMask[n];
    if (((value >> 12) & 3) == 0) run_immediate_dma(n);
}

void GbaIo::observe_eeprom_request(int n, uint32_t destination, uint32_t count) {
    // The save memory announces a size change itself.
    if (n == 3 && (destination >> 24) == 0x0D && save && dma_bus && dma_bus == system_bus) {
        save->eeprom_observe_request_length(count);
    }
}

uint32_t GbaIo::dma_transfer_cost(uint32_t source, uint32_t destination, bool word, uint32_t count) const {
    if (!dma_bus || count == 0) return 0;
    // With the base bus's cost of 1 for everything this is exactly 2 x count + 2.
    const uint8_t w = word ? 4 : 2;
    const uint64_t first = uint64_t(dma_bus->access_cycles(source, w, false)) +
                           uint64_t(dma_bus->access_cycles(destination, w, false)) + 2;
    const uint64_t rest = uint64_t(dma_bus->access_cycles(source, w, true)) +
                          uint64_t(dma_bus->access_cycles(destination, w, true));
    const uint64_t total = first + uint64_t(count - 1) * rest;
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
}

// The one copy loop of immediate and timed transfers: units through the DMA bus, the watched
// destination reported as each transfer kind words it.
void GbaIo::copy_units(const DmaCopy& c, uint32_t& source, uint32_t& dest) {
    const bool word = (c.cnt_h & 0x0400) != 0;
    const uint32_t unit = word ? 4 : 2;
    for (uint32_t i = 0; i < c.count; ++i) {
        if (word) {
            dma_bus->write32(dest, dma_bus->read32(source));
        } else {
            dma_bus->write16(dest, dma_bus->read16(source));
        }
        if (dma_watch && dest == *dma_watch) {
            const uint32_t back = word ? dma_bus->read32(dest) : dma_bus->read16(dest);
            if (c.timed_mode < 0)
                std::fprintf(stderr,
                             "[dma-watch] ch=%d dad=0x%08X (hit 0x%08X) src=0x%08X val=0x%08X size=%u word=%u/%u "
                             "cnt_h=0x%04X\n",
                             c.channel, c.initial_dest, dest, source, back, unit, i, c.count, unsigned(c.cnt_h));
            else
                std::fprintf(stderr,
                             "[dma-watch:timed] mode=%d ch=%d dad=0x%08X src=0x%08X val=0x%08X size=%u word=%u/%u "
                             "cnt_h=0x%04X\n",
                             c.timed_mode, c.channel, dest, source, back, unit, i, c.count, unsigned(c.cnt_h));
        }
        source += uint32_t(c.src_step);
        dest += uint32_t(c.dst_step);
    }
}

void GbaIo::run_immediate_dma(int n) {
    if (!dma_bus || n < 0 || n > 3) return;
    const uint32_t base = dma_base(n);
    const uint16_t cnt_h = load16(base + 10);
    const bool word = (cnt_h & 0x0400) != 0;
    const uint32_t unit = word ? 4 : 2;
    const uint32_t initial_dest = load32(base + 4) & kDmaDestMask[n];
    uint32_t source = (load32(base) & kDmaSourceMask[n]) & ~(unit - 1);
    uint32_t dest = initial_dest & ~(unit - 1);
    const uint32_t count = unit_count(n, load16(base + 8));
    dma_runs[n] += 1;
    dma_words[n] += count;
    observe_eeprom_request(n, initial_dest, count);

    const uint32_t start_source = source;
    const uint32_t start_dest = dest;
    const int32_t src_step = step_for((cnt_h >> 7) & 3, unit, false);
    const int32_t dst_step = step_for((cnt_h >> 5) & 3, unit, false);
    copy_units(DmaCopy{n, -1, initial_dest, cnt_h, count, src_step, dst_step}, source, dest);
    add_dma_cycles(dma_transfer_cost(start_source, start_dest, word, count));
    if (!(cnt_h & 0x0200)) store16(base + 10, uint16_t(load16(base + 10) & 0x7FFF));
    if (cnt_h & 0x4000) request_irq(uint16_t(0x100u << n));
}

void GbaIo::run_timed_dma(int mode) {
    if (!dma_bus) return;
    for (int n = 0; n < 4; ++n) {
        const uint32_t base = dma_base(n);
        const uint16_t cnt_h = load16(base + 10);
        if (!(cnt_h & 0x8000) || int((cnt_h >> 12) & 3) != mode) continue;
        const bool word = (cnt_h & 0x0400) != 0;
        const uint32_t unit = word ? 4 : 2;
        const uint32_t count = unit_count(n, load16(base + 8));
        uint32_t source = dma_next_source[n] & ~(unit - 1);
        uint32_t dest = dma_next_dest[n] & ~(unit - 1);
        observe_eeprom_request(n, dma_next_dest[n], count);
        add_dma_cycles(dma_transfer_cost(source, dest, word, count));
        const uint32_t dst_control = (cnt_h >> 5) & 3;
        const int32_t src_step = step_for((cnt_h >> 7) & 3, unit, true);
        const int32_t dst_step = step_for(dst_control, unit, false);
        copy_units(DmaCopy{n, mode, dma_next_dest[n], cnt_h, count, src_step, dst_step}, source, dest);
        dma_runs[n] += 1;
        dma_words[n] += count;
        dma_next_source[n] = source;
        if (cnt_h & 0x0200) {
            dma_next_dest[n] = dst_control == 3 ? (load32(base + 4) & kDmaDestMask[n]) : dest;
        } else {
            dma_next_dest[n] = dest;
            store16(base + 10, uint16_t(load16(base + 10) & 0x7FFF));
        }
        if (cnt_h & 0x4000) request_irq(uint16_t(0x100u << n));
    }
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
    add_dma_cycles(dma_transfer_cost(source, dest, true, 4));
    const int32_t src_step = step_for((cnt_h >> 7) & 3, 4, false);
    for (int i = 0; i < 4; ++i) {
        dma_bus->write32(dest, dma_bus->read32(source));
        source += uint32_t(src_step);
    }
    dma_next_source[n] = source;
    dma_next_dest[n] = dest;
    if (cnt_h & 0x4000) request_irq(uint16_t(0x100u << n));
}

} // namespace gba

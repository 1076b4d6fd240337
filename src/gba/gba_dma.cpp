// Units move through the DMA bus's ordinary accesses, so transfers see the same memory map
// and side effects as the CPU. A triggered transfer starts a couple of cycles later and then
// moves while the console's other devices run with the cycles it takes.
#include "gba/gba_dma.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "gba/gba_bus.h"
#include "gba/gba_io.h"
#include "gba/gba_save.h"

namespace gba {
namespace {

// Per-channel address widths (27 or 28 bits).
constexpr uint32_t kDmaSourceMask[4] = {0x07FFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF};
constexpr uint32_t kDmaDestMask[4] = {0x07FFFFFF, 0x07FFFFFF, 0x07FFFFFF, 0x0FFFFFFF};

uint32_t dma_base(int n) { return 0x0B0u + 12u * uint32_t(n); }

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

bool in_cartridge(uint32_t address) { return (address >> 24) - 8u < 6u; }

// The source's step: a cartridge source counts up whatever the control says, as the
// cartridge's own counter does between the addresses it is given.
int32_t source_step(uint32_t control, uint32_t unit, bool fixed_on_3, uint32_t source) {
    return in_cartridge(source) ? int32_t(unit) : step_for(control, unit, fixed_on_3);
}

uint32_t saturated(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

// The line that ends channel 3's video capture.
constexpr uint16_t kCaptureEnd = 162;

} // namespace

const char* dma_ram_implementation() { return "LLE (per-unit DMA bus service)"; }

void DmaController::add_cycles(uint32_t cycles) { cycles_pending = saturated(uint64_t(cycles_pending) + cycles); }

void DmaController::control_write(GbaIo& io, int n, uint16_t value) {
    const uint32_t base = dma_base(n);
    const uint16_t old = io.load16(base + 10);
    io.store16(base + 10, value);
    if (!(value & 0x8000)) {
        // Turned off before its transfer started: it never does.
        if ((state_.triggered & ~state_.started) & (1u << n)) state_.triggered = uint8_t(state_.triggered & ~(1u << n));
        return;
    }
    if (old & 0x8000) return;
    next_source[n] = io.load32(base) & kDmaSourceMask[n];
    next_dest[n] = io.load32(base + 4) & kDmaDestMask[n];
    // A video capture enabled once this frame's capture lines came waits for the next frame's.
    if (n == 3 && ((value >> 12) & 3) == 3) capture_waits_ = io.read16(0x006) < kCaptureEnd;
    if (((value >> 12) & 3) == 0) trigger(io, n, -1);
}

void DmaController::observe_eeprom_request(int n, uint32_t destination, uint32_t count) {
    // The save memory announces a size change itself.
    if (n == 3 && (destination >> 24) == 0x0D && save && bus && bus == system_bus) {
        save->eeprom_observe_request_length(count);
    }
}

// An address of the same region that starts no 128 KiB cartridge block: what a sequential
// unit costs there away from a block's start.
static uint32_t inside_block(uint32_t address) { return address | 4u; }

// A unit whose address left the 128 KiB block of the previous one (either way) is
// non-sequential on the cartridge bus.
static bool crossed_block(uint32_t before, uint32_t now) { return ((before ^ now) >> 17) != 0; }

// The system bus's costs asked without the virtual call, as a transfer sets up and ends.
int DmaController::access_cycles(uint32_t address, uint8_t width, bool sequential) const {
    if (bus == system_bus) return static_cast<const GbaBus*>(bus)->GbaBus::access_cycles(address, width, sequential);
    return bus->access_cycles(address, width, sequential);
}

int DmaController::code_wait(uint32_t address, bool thumb, bool sequential) const {
    if (bus == system_bus) return static_cast<const GbaBus*>(bus)->GbaBus::code_wait(address, thumb, sequential);
    return bus->code_wait(address, thumb, sequential);
}

uint32_t DmaController::transfer_cost(uint32_t source, uint32_t destination, bool word, uint32_t count) const {
    if (!bus || count == 0) return 0;
    // With the base bus's cost of 1 for everything this is exactly 2 x count + 2.
    const uint8_t w = word ? 4 : 2;
    const uint64_t first = uint64_t(access_cycles(source, w, false)) +
                           uint64_t(access_cycles(destination, w, false)) + 2;
    const uint64_t rest = uint64_t(access_cycles(inside_block(source), w, true)) +
                          uint64_t(access_cycles(inside_block(destination), w, true));
    return saturated(first + uint64_t(count - 1) * rest);
}

uint32_t DmaController::unit_cost(Run& r) const {
    if (r.done == 0) return r.first_cost;
    const uint32_t src_before = r.source - uint32_t(r.src_step), dst_before = r.dest - uint32_t(r.dst_step);
    const bool src_cross = crossed_block(src_before, r.source), dst_cross = crossed_block(dst_before, r.dest);
    // Another channel moved the cartridge's counter away (a cartridge source counts up, so
    // within one run it always continues it).
    const bool src_moved = in_cartridge(r.source) && r.source != cart_next;
    if (!src_cross && !dst_cross && !src_moved) return r.unit_cost;
    const uint8_t w = (r.cnt_h & 0x0400) ? 4 : 2;
    // A run that left its region (the end of a mirror) goes on at the new region's cost.
    if (src_cross || dst_cross)
        r.unit_cost = saturated(uint64_t(access_cycles(inside_block(r.source), w, true)) +
                                access_cycles(inside_block(r.dest), w, true));
    return saturated(uint64_t(access_cycles(r.source, w, !src_cross && !src_moved)) +
                     uint64_t(access_cycles(r.dest, w, !dst_cross)));
}

// A run's first and following unit costs, from `cycles` (the bus's access cost): asked of the
// system bus in place, as every line's HBlank transfer sets one up.
template <class Run, class Cycles>
static void price(Run& r, uint8_t w, bool continues, Cycles cycles) {
    r.first_cost = saturated(uint64_t(cycles(r.source, w, continues)) + cycles(r.dest, w, false));
    r.unit_cost = saturated(uint64_t(cycles(inside_block(r.source), w, true)) + cycles(inside_block(r.dest), w, true));
}

// Whether a cartridge access at `address` continues the cartridge's own counter. Code
// running from the cartridge has moved it with its fetches since.
bool DmaController::continues_cartridge(const GbaIo& io, uint32_t address) const {
    return in_cartridge(address) && address == cart_next && !in_cartridge(io.guest_pc());
}

// The wait-table entries a run's costs come from where both its regions lie below the
// cartridge (no block starts, no counter to continue, no 8-bit bus): the non-sequential and
// sequential entries of each for the run's width.
static uint32_t wait_entries(const RuntimeWaitTable& t, uint32_t src_region, uint32_t dst_region, bool word) {
    const uint8_t* n = word ? t.n32 : t.n16;
    const uint8_t* s = word ? t.s32 : t.s16;
    return uint32_t(n[src_region]) | uint32_t(s[src_region]) << 8 | uint32_t(n[dst_region]) << 16 |
           uint32_t(s[dst_region]) << 24;
}

// Sets up channel n's run from the registers (immediate) or from its internal addresses
// (timed): a timed run starts now, an immediate one after the start delay.
void DmaController::trigger(GbaIo& io, int n, int timed_mode) {
    if (!bus || (state_.triggered & (1u << n))) return;
    const uint8_t* regs = io.regs + dma_base(n);
    const uint16_t cnt_h = tolvane::load_le16(regs + 10);
    const uint32_t unit = (cnt_h & 0x0400) ? 4 : 2;
    const uint32_t control = uint32_t(cnt_h) << 16 | tolvane::load_le16(regs + 8);
    uint32_t source, initial_dest;
    if (timed_mode < 0) {
        initial_dest = tolvane::load_le32(regs + 4) & kDmaDestMask[n];
        source = (tolvane::load_le32(regs) & kDmaSourceMask[n]) & ~(unit - 1);
    } else {
        initial_dest = next_dest[n];
        source = next_source[n] & ~(unit - 1);
    }
    Run& r = state_.run[n];
    // A repeating channel sets up the same run every time but for its addresses: what it set up
    // last is taken again while its control, its regions and their wait entries hold.
    Setup& kept = setups_[n];
    const uint32_t src_region = source >> 24, dst_region = initial_dest >> 24;
    const bool keepable = bus == system_bus && src_region < 8 && dst_region < 8;
    const uint32_t where = src_region | dst_region << 8 | uint32_t(timed_mode + 1) << 16;
    const uint32_t waits =
        keepable ? wait_entries(*static_cast<const GbaBus*>(bus)->waits, src_region, dst_region, unit == 4) : 0;
    if (keepable && kept.control == control && kept.where == where && kept.waits == waits) {
        r = kept.run;
        r.source = source;
        r.initial_dest = initial_dest;
        r.dest = initial_dest & ~(unit - 1);
    } else {
        set_up(io, n, timed_mode, control, source, initial_dest);
        if (keepable) kept = Setup{control, where, waits, r};
    }
    runs[n] += 1;
    words[n] += r.count;
    observe_eeprom_request(n, r.initial_dest, r.count);
    state_.triggered = uint8_t(state_.triggered | (1u << n));
    if (r.start_in == 0) begin_run(n);
    else io.post_dma_start();
}

void DmaController::set_up(const GbaIo& io, int n, int timed_mode, uint32_t control, uint32_t source,
                           uint32_t initial_dest) {
    Run& r = state_.run[n];
    r = Run{};
    r.timed_mode = timed_mode;
    r.cnt_h = uint16_t(control >> 16);
    const uint32_t unit = (r.cnt_h & 0x0400) ? 4 : 2;
    r.count = unit_count(n, uint16_t(control));
    r.initial_dest = initial_dest;
    r.source = source;
    r.dest = r.initial_dest & ~(unit - 1);
    r.src_step = source_step((r.cnt_h >> 7) & 3, unit, timed_mode >= 0, r.source);
    r.dst_step = step_for((r.cnt_h >> 5) & 3, unit, false);
    const bool continues = continues_cartridge(io, r.source);
    if (bus == system_bus) {
        const GbaBus& sys = *static_cast<const GbaBus*>(bus);
        price(r, uint8_t(unit), continues, [&sys](uint32_t a, uint8_t width, bool seq) {
            return sys.GbaBus::access_cycles(a, width, seq);
        });
    } else {
        price(r, uint8_t(unit), continues,
              [this](uint32_t a, uint8_t width, bool seq) { return bus->access_cycles(a, width, seq); });
    }
    r.io_side = (r.source >> 24) == 0x04 || (r.dest >> 24) == 0x04;
    r.start_in = timed_mode < 0 ? kStartDelay : 0;
}

// The channel takes the bus: its internal start-up cycles come before its first unit, owed
// as stall (the CPU's and the devices') like a FIFO refill's.
void DmaController::begin_run(int n) {
    state_.started = uint8_t(state_.started | (1u << n));
    add_cycles(kLeadIn);
    state_.stall_owed = saturated(uint64_t(state_.stall_owed) + kLeadIn);
}

void DmaController::trigger_timed(GbaIo& io, int mode) {
    // Asked at every line: a channel answers when enabled with this timing, CNT_H's bits 15
    // and 12-13 (its high byte's 7 and 4-5).
    const uint8_t want = uint8_t(0x80u | (uint32_t(mode) << 4));
    const uint8_t* hi = io.regs + dma_base(0) + 11;
    // Timing 3 is the sound FIFOs' on channels 1 and 2 and means nothing on channel 0: only
    // channel 3's video capture starts here.
    if (mode == 3) {
        if ((hi[36] & 0xB0) == want && !capture_waits_) trigger(io, 3, mode);
        return;
    }
    for (int n = 0; n < 4; ++n)
        if ((hi[12 * n] & 0xB0) == want) trigger(io, n, mode);
}

void DmaController::end_video_capture(GbaIo& io) {
    const uint32_t cnt = dma_base(3) + 10;
    const uint16_t cnt_h = io.load16(cnt);
    if ((cnt_h & 0xB000) != 0xB000) return;
    if (capture_waits_) capture_waits_ = false;  // its frame comes next
    else io.store16(cnt, uint16_t(cnt_h & 0x7FFF));
}

void DmaController::count_down(uint32_t cycles) {
    const uint8_t waiting = uint8_t(state_.triggered & ~state_.started);
    for (int n = 0; n < 4; ++n) {
        if (!(waiting & (1u << n))) continue;
        Run& r = state_.run[n];
        r.start_in = cycles >= r.start_in ? 0 : r.start_in - cycles;
        if (r.start_in == 0) begin_run(n);
    }
}

uint32_t DmaController::cycles_until_start() const {
    uint32_t best = 0xFFFFFFFFu;
    const uint8_t waiting = uint8_t(state_.triggered & ~state_.started);
    for (int n = 0; n < 4; ++n)
        if ((waiting & (1u << n)) && state_.run[n].start_in < best) best = state_.run[n].start_in;
    return best;
}

// The BIOS and the unused space above it do not answer the DMA controller: a unit read
// from there gives what the channel itself moved last.
static bool dma_readable(uint32_t source) { return (source >> 24) >= 0x02; }

// Where the system bus keeps the work-RAM unit at `address` (nullptr: not work RAM), as its
// reads and writes of EWRAM and IWRAM mask it.
static uint8_t* work_ram_at(GbaBus& bus, uint32_t address, uint32_t unit) {
    switch (address >> 24) {
    case 0x02: return bus.ewram + (address & (kEwramSize - unit));
    case 0x03: return bus.iwram + (address & (kIwramSize - unit));
    default: return nullptr;
    }
}

uint32_t DmaController::read_in_place(int n, const uint8_t* at, bool word) {
    if (word) return state_.latch[n] = tolvane::load_le32(at);
    const uint16_t v = tolvane::load_le16(at);
    state_.latch[n] = uint32_t(v) * 0x00010001u;
    return v;
}

// There the halfword comes from the half of the latch that the destination's lane takes.
uint32_t DmaController::read_unit(int n, uint32_t source, uint32_t dest, bool word) {
    uint32_t& latch = state_.latch[n];
    if (!dma_readable(source)) return word ? latch : uint16_t(latch >> (16 * ((dest >> 1) & 1)));
    if (in_cartridge(source)) note_cartridge_access(source, word ? 4 : 2);
    GbaBus* sys = bus == system_bus ? static_cast<GbaBus*>(bus) : nullptr;
    // Work RAM read in place, as the system bus reads it.
    if (const uint8_t* at = sys ? work_ram_at(*sys, source, word ? 4 : 2) : nullptr) return read_in_place(n, at, word);
    if (word) return latch = sys ? sys->GbaBus::read32(source) : bus->read32(source);
    const uint16_t v = sys ? sys->GbaBus::read16(source) : bus->read16(source);
    latch = uint32_t(v) * 0x00010001u;
    return v;
}

void DmaController::move_unit(int n, Run& r) {
    const bool word = (r.cnt_h & 0x0400) != 0;
    // The system bus without the virtual call, as most units go.
    GbaBus* sys = bus == system_bus ? static_cast<GbaBus*>(bus) : nullptr;
    if (word) {
        const uint32_t v = read_unit(n, r.source, r.dest, true);
        sys ? sys->GbaBus::write32(r.dest, v) : bus->write32(r.dest, v);
    } else {
        const uint16_t v = uint16_t(read_unit(n, r.source, r.dest, false));
        sys ? sys->GbaBus::write16(r.dest, v) : bus->write16(r.dest, v);
    }
    if (in_cartridge(r.dest)) note_cartridge_access(r.dest, word ? 4 : 2);
    if (watch && r.dest == *watch) {
        const uint32_t back = word ? bus->read32(r.dest) : bus->read16(r.dest);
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
    step_on(r);
}

// move_unit for a unit from work RAM through the system bus into a picture register, where no
// line can be split by it.
void DmaController::move_picture_unit(GbaIo& io, int n, Run& r) {
    if (watch) {
        move_unit(n, r);
        return;
    }
    const bool word = (r.cnt_h & 0x0400) != 0;
    const uint8_t* at = work_ram_at(*static_cast<GbaBus*>(bus), r.source, word ? 4 : 2);
    io.write_picture_register(r.dest - 0x04000000u, read_in_place(n, at, word), word ? 4 : 2);
    step_on(r);
}

// Units between work RAM through the system bus with no observer: the generic loop would move
// each one at the run's unit cost with nothing else to see (no block left, the enable bit
// untouched), so they are copied in place. Returns the cycles spent so far.
// The run's caller has checked that it goes through the system bus with no observer or watch.
uint64_t DmaController::move_work_ram_units(int n, Run& r, uint32_t budget, uint64_t spent) {
    GbaBus& sys = *static_cast<GbaBus*>(bus);
    const uint32_t unit = (r.cnt_h & 0x0400) ? 4 : 2;
    if (r.src_step == int32_t(unit) && r.dst_step == int32_t(unit)) spent = copy_work_ram_units(n, r, budget, spent);
    while (r.done < r.count && spent + r.unit_cost <= budget) {
        if (crossed_block(r.source - uint32_t(r.src_step), r.source) || crossed_block(r.dest - uint32_t(r.dst_step), r.dest))
            break;
        const uint8_t* from = work_ram_at(sys, r.source, unit);
        uint8_t* to = work_ram_at(sys, r.dest, unit);
        if (!from || !to) break;
        if (unit == 4) {
            const uint32_t v = tolvane::load_le32(from);
            state_.latch[n] = v;
            tolvane::store_le32(to, v);
        } else {
            const uint16_t v = tolvane::load_le16(from);
            state_.latch[n] = uint32_t(v) * 0x00010001u;
            tolvane::store_le16(to, v);
        }
        r.source += uint32_t(r.src_step);
        r.dest += uint32_t(r.dst_step);
        r.done += 1;
        spent += r.unit_cost;
    }
    return spent;
}

// Units from the one at `address` on, counting up by `unit`, that stay in the 128 KiB block of
// the unit before it and in one mirror of its work RAM.
static uint32_t units_in_stretch(uint32_t address, uint32_t unit) {
    const uint32_t block_end = ((address - unit) | 0x1FFFFu) + 1;
    const uint32_t size = (address >> 24) == 0x02 ? kEwramSize : kIwramSize;
    const uint32_t mirror_left = size - (address & (size - 1));
    const uint32_t block_left = block_end > address ? block_end - address : 0;
    return (block_left < mirror_left ? block_left : mirror_left) / unit;
}

// The loop below for units that count up on both sides, as one copy: as many as the budget,
// the run and both stretches allow, unless the copy would read units it wrote itself.
uint64_t DmaController::copy_work_ram_units(int n, Run& r, uint32_t budget, uint64_t spent) {
    const uint32_t unit = uint32_t(r.src_step);
    if (r.unit_cost == 0 || spent + r.unit_cost > budget) return spent;
    uint64_t k = std::min<uint64_t>(r.count - r.done, (budget - spent) / r.unit_cost);
    k = std::min<uint64_t>(k, std::min(units_in_stretch(r.source, unit), units_in_stretch(r.dest, unit)));
    if (k < 2) return spent;
    GbaBus& sys = *static_cast<GbaBus*>(bus);
    const uint8_t* from = work_ram_at(sys, r.source, unit);
    uint8_t* to = work_ram_at(sys, r.dest, unit);
    const std::size_t bytes = std::size_t(k) * unit;
    if (!from || !to || (to > from && to < from + bytes)) return spent;
    std::memmove(to, from, bytes);
    const uint8_t* last = to + bytes - unit;
    state_.latch[n] = unit == 4 ? tolvane::load_le32(last) : uint32_t(tolvane::load_le16(last)) * 0x00010001u;
    r.source += uint32_t(bytes);
    r.dest += uint32_t(bytes);
    r.done += uint32_t(k);
    return spent + k * r.unit_cost;
}

// The end of a run: internal addresses, the enable bit and the interrupt.
void DmaController::finish(GbaIo& io, int n) {
    const Run& r = state_.run[n];
    const uint32_t base = dma_base(n);
    const bool repeat = (r.cnt_h & 0x0200) != 0;
    if (r.timed_mode >= 0) {
        next_source[n] = r.source;
        next_dest[n] = repeat && ((r.cnt_h >> 5) & 3) == 3 ? (io.load32(base + 4) & kDmaDestMask[n]) : r.dest;
    }
    // With repeat an immediate channel stays enabled, though nothing starts it again.
    if (!repeat) io.store16(base + 10, uint16_t(io.load16(base + 10) & 0x7FFF));
    if (r.cnt_h & 0x4000) io.request_irq(uint16_t(0x100u << n));
}

uint32_t DmaController::fetch_after_dma_cycles(const GbaIo& io) const {
    if (io.halted || !bus) return 0;
    const uint32_t pc = io.guest_pc();
    const uint32_t region = pc >> 24;
    if (region < 0x08 || region > 0x0D) return 0;
    // Halfword or word fetches differ by the same non-sequential extra. Where the sequential
    // wait is the longer one (wait state 2 at power-on) nothing is given back.
    const int extra = code_wait(pc, false, false) - code_wait(pc, false, true);
    return extra > 0 ? uint32_t(extra) : 0u;
}

uint32_t DmaController::settle_fetch(const GbaIo& io) {
    if (!state_.fetch_broken || state_.started || state_.stall_owed) return 0;
    state_.fetch_broken = false;
    const uint32_t refetch = fetch_after_dma_cycles(io);
    add_cycles(refetch);
    return refetch;
}

uint32_t DmaController::run(GbaIo& io, uint32_t budget) {
    if (state_.finishing >= 0) {
        // The last unit's cycles are spent: the end of the run, and its interrupt, now.
        const int n = state_.finishing;
        state_.finishing = -1;
        const uint8_t bit = uint8_t(1u << n);
        state_.triggered = uint8_t(state_.triggered & ~bit);
        state_.started = uint8_t(state_.started & ~bit);
        finish(io, n);
        return settle_fetch(io);
    }
    if (state_.stall_owed) {
        if (const uint32_t took = stall_with_unit(io, budget)) return took;
        const uint32_t spend = budget == 0 ? 1 : (state_.stall_owed < budget ? state_.stall_owed : budget);
        state_.stall_owed -= spend;
        state_.fetch_broken = true;
        return spend + settle_fetch(io);
    }
    if (!state_.started) return settle_fetch(io);
    if (!bus) {  // a loaded state on a unit with no bus: nothing can move
        state_ = State{};
        io.post_dma_start();
        return 0;
    }
    return move_units(io, budget);
}

// The stall owed and the next unit in one call, where the unit cannot tell the devices' cycles
// between: one unit from work RAM into a picture register (BG0CNT to BLDY, which only the
// picture unit reads, and only as a line is drawn) while the line on screen has been drawn
// whole, with no device event due before both are spent. 0: the stall goes first on its own.
uint32_t DmaController::stall_with_unit(GbaIo& io, uint32_t budget) {
    const uint8_t started = state_.started;
    if (started == 0 || state_.triggered != started || (started & (started - 1)) || !io.ppu) return 0;
    const int n = std::countr_zero(unsigned(started));
    Run& r = state_.run[n];
    const uint32_t unit = (r.cnt_h & 0x0400) ? 4 : 2;
    const uint32_t offset = r.dest - 0x04000000u;
    if (!r.io_side || (r.source >> 24) - 2u >= 2u || offset < 0x008 || offset + unit > 0x056) return 0;
    if (bus != system_bus || static_cast<const GbaBus*>(bus)->write_observer || !io.ppu->line_drawn_whole()) return 0;
    const uint32_t stall = state_.stall_owed;
    if (!(io.load16(dma_base(n) + 10) & 0x8000)) return 0;
    const uint32_t cost = unit_cost(r);
    if (uint64_t(stall) + cost >= budget) return 0;
    // move_units' one unit, whose write cannot reach the enable bit nor move an event: the
    // horizon stays `budget`, and a last unit may end the run at once.
    state_.stall_owed = 0;
    move_picture_unit(io, n, r);
    state_.fetch_broken = true;
    add_cycles(cost);
    uint32_t took = stall + cost;
    if (r.done == r.count) {
        state_.finishing = int8_t(n);
        end_with_last_unit(io, budget, took);
    }
    return took;
}

uint32_t DmaController::move_units(GbaIo& io, uint32_t budget) {
    int n = 0;
    while (!(state_.started & (1u << n))) ++n;
    Run& r = state_.run[n];
    const uint32_t cnt = dma_base(n) + 10;
    uint64_t spent = 0;
    bool stopped = false;
    auto work_ram = [](uint32_t address) { return (address >> 24) - 2u < 2u; };
    const bool in_place = !r.io_side && !watch && bus == system_bus && !static_cast<GbaBus*>(bus)->write_observer &&
                          work_ram(r.source) && work_ram(r.dest);
    do {
        // A unit that cleared the channel's enable bit (its own, or one of a channel that
        // preempted it) ends the transfer there.
        if (!(io.load16(cnt) & 0x8000)) {
            stopped = true;
            break;
        }
        spent += unit_cost(r);
        move_unit(n, r);
        state_.fetch_broken = true;
        if (in_place) spent = move_work_ram_units(n, r, budget, spent);
    } while (r.done < r.count && !r.io_side && spent + unit_cost(r) <= budget);
    stopped = stopped || !(io.load16(cnt) & 0x8000);
    const uint32_t took = saturated(spent);
    add_cycles(took);
    if (stopped) {
        const uint8_t bit = uint8_t(1u << n);
        state_.triggered = uint8_t(state_.triggered & ~bit);
        state_.started = uint8_t(state_.started & ~bit);
    } else if (r.done == r.count) {
        state_.finishing = int8_t(n);  // ends at the next call, once the owner spent `took`
    }
    return took;
}

// Where nothing could tell the run's end came before its last unit's cycles were spent: they
// and the refetch after the end reach no device event (`horizon`, asked after the unit), no
// interrupt is asked for, no other channel waits or moves.
bool DmaController::end_with_last_unit(GbaIo& io, uint32_t horizon, uint32_t& took) {
    const int n = state_.finishing;
    const uint8_t bit = uint8_t(1u << n);
    if (took >= horizon || (state_.run[n].cnt_h & 0x4000) || state_.triggered != bit || state_.stall_owed) return false;
    const uint32_t refetch = fetch_after_dma_cycles(io);
    if (uint64_t(took) + refetch >= horizon) return false;
    state_.finishing = -1;
    state_.triggered = 0;
    state_.started = 0;
    finish(io, n);
    state_.fetch_broken = false;
    add_cycles(refetch);
    took += refetch;
    return true;
}

void DmaController::run_sound_fifo(GbaIo& io, int n) {
    if (!bus || (n != 1 && n != 2)) return;
    const uint32_t base = dma_base(n);
    const uint16_t cnt_h = io.load16(base + 10);
    if ((cnt_h & 0xB400) != 0xB400) return;
    uint32_t source = next_source[n] ? next_source[n] : (io.load32(base) & kDmaSourceMask[n]);
    uint32_t dest = next_dest[n] ? next_dest[n] : (io.load32(base + 4) & kDmaDestMask[n]);
    source &= ~3u;
    dest &= ~3u;
    runs[n] += 1;
    words[n] += 4;
    const uint32_t cost = transfer_cost(source, dest, true, 4);
    add_cycles(cost);
    state_.stall_owed = saturated(uint64_t(state_.stall_owed) + cost);
    const int32_t src_step = source_step((cnt_h >> 7) & 3, 4, false, source);
    for (int i = 0; i < 4; ++i) {
        bus->write32(dest, read_unit(n, source, dest, true));
        source += uint32_t(src_step);
    }
    next_source[n] = source;
    next_dest[n] = dest;
    if (cnt_h & 0x4000) io.request_irq(uint16_t(0x100u << n));
}

// ---- snapshots ------------------------------------------------------------------------------

void DmaController::write_totals(tolvane::debug::SnapshotWriter& w) const {
    for (uint64_t v : runs) w.u64(v);
    for (uint64_t v : words) w.u64(v);
}

void DmaController::read_totals(tolvane::debug::SnapshotReader& r) {
    for (uint64_t& v : runs) v = r.u64();
    for (uint64_t& v : words) v = r.u64();
}

void DmaController::write_next_addresses(tolvane::debug::SnapshotWriter& w) const {
    for (uint32_t v : next_source) w.u32(v);
    for (uint32_t v : next_dest) w.u32(v);
}

void DmaController::read_next_addresses(tolvane::debug::SnapshotReader& r) {
    for (uint32_t& v : next_source) v = r.u32();
    for (uint32_t& v : next_dest) v = r.u32();
}

void DmaController::write_runs(tolvane::debug::SnapshotWriter& w) const {
    w.u8(state_.triggered);
    w.u8(state_.started);
    w.u8(uint8_t(state_.finishing + 1));
    w.u32(state_.stall_owed);
    for (const Run& d : state_.run) {
        w.u8(uint8_t(d.timed_mode + 1));
        w.u16(d.cnt_h);
        for (uint32_t v : {d.count, d.done, d.source, d.dest, d.initial_dest, uint32_t(d.src_step), uint32_t(d.dst_step),
                           d.first_cost, d.unit_cost, d.start_in})
            w.u32(v);
        w.flag(d.io_side);
    }
}

// False for anything the controller could not have been in.
bool DmaController::read_runs(tolvane::debug::SnapshotReader& r) {
    State& st = state_;
    st.triggered = r.u8();
    st.started = r.u8();
    st.finishing = int8_t(int(r.u8()) - 1);
    st.stall_owed = r.u32();
    bool ok = st.triggered < 16 && (st.started & ~st.triggered) == 0 && st.finishing >= -1 && st.finishing < 4 &&
              (st.finishing < 0 || (st.started & (1u << st.finishing))) && st.stall_owed <= kMaxStall;
    for (int n = 0; n < 4; ++n) {
        Run& d = st.run[n];
        d.timed_mode = int(r.u8()) - 1;
        d.cnt_h = r.u16();
        uint32_t* fields[] = {&d.count, &d.done, &d.source, &d.dest, &d.initial_dest, nullptr, nullptr,
                              &d.first_cost, &d.unit_cost, &d.start_in};
        uint32_t steps[2] = {};
        for (int i = 0; i < 10; ++i) *(fields[i] ? fields[i] : &steps[i - 5]) = r.u32();
        d.src_step = int32_t(steps[0]);
        d.dst_step = int32_t(steps[1]);
        d.io_side = r.flag();
        if (!(st.triggered & (1u << n))) {
            d = Run{};
            continue;
        }
        const bool started = st.started & (1u << n);
        auto step_ok = [](int32_t v) { return v == 0 || v == 2 || v == -2 || v == 4 || v == -4; };
        ok = ok && (d.timed_mode == -1 || (d.timed_mode >= 1 && d.timed_mode <= 3)) && d.count >= 1 &&
             d.count <= 0x10000 && d.done <= d.count && (d.done < d.count || st.finishing == n) &&
             d.start_in <= kStartDelay && started == (d.start_in == 0) && step_ok(d.src_step) &&
             step_ok(d.dst_step) && d.first_cost <= kMaxUnitCost && d.unit_cost <= kMaxUnitCost;
    }
    return ok;
}

void DmaController::write_latches(tolvane::debug::SnapshotWriter& w) const {
    for (uint32_t v : state_.latch) w.u32(v);
}

void DmaController::read_latches(tolvane::debug::SnapshotReader& r) {
    for (uint32_t& v : state_.latch) v = r.u32();
}

void DmaController::write_capture(tolvane::debug::SnapshotWriter& w) const { w.flag(capture_waits_); }

void DmaController::read_capture(tolvane::debug::SnapshotReader& r) { capture_waits_ = r.flag(); }

void DmaController::write_cartridge(tolvane::debug::SnapshotWriter& w) const { w.u32(cart_next); }

void DmaController::read_cartridge(tolvane::debug::SnapshotReader& r) { cart_next = r.u32(); }

} // namespace gba

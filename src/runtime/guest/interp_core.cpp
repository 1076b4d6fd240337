// The runtime's interpreter core: prefetch queue, decode cache and the memory port.
#include "runtime/guest/interp_core.h"

#include <cstring>

#include "armv4t/arm_decode.h"
#include "armv4t/interpreter_fast.h"
#include "armv4t/thumb_decode.h"
#include "common/bytes.h"
#include "gba/gba_bus.h"
#include "gba/gba_console.h"
#include "gba/gba_memory.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/runtime_compare_sites.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/runtime_session.h"

namespace tolvane::interp {
namespace {

// Guest memory through the runtime's bus functions (device catch-up, I/O side effects), with
// the work RAMs and the cartridge image read and written here as those functions would, when
// `direct` is the active bus; cycles straight from the bound wait table.
struct GuestPort {
    RuntimeWaitTable& w;
    gba::GbaBus* direct;  // the active bus, or null: every access through the bus functions

    template <unsigned W>
    [[gnu::always_inline]] uint8_t* ram_at(uint32_t a) const {
        const uint32_t r = a >> 24;
        if (r == 0x02) return direct->ewram + (a & (gba::kEwramSize - 1) & ~(W - 1));
        return direct->iwram + (a & (gba::kIwramSize - 1) & ~(W - 1));
    }
    // A read of a work RAM needs nothing but its bytes unless a read override is set.
    [[gnu::always_inline]] bool plain_read(uint32_t a) const {
        return ((a >> 24) - 2u) < 2u && direct && !g_runtime_bus_read_override;
    }
    // A write likewise, unless something observes writes; it is still a side effect.
    [[gnu::always_inline]] bool plain_write(uint32_t a) const {
        if (((a >> 24) - 2u) >= 2u || !direct || direct->write_observer) return false;
        ++g_clock.idle_disturb_epoch;
        return true;
    }
    // The image's bytes at a cartridge address past the GPIO registers, where no EEPROM, page
    // mapper or read override stands between (literal pools are read often); null elsewhere.
    template <unsigned W>
    [[gnu::always_inline]] const uint8_t* rom_at(uint32_t a) const {
        if ((a >> 24) - 8u >= 5u || !direct || g_runtime_bus_read_override) return nullptr;
        const uint32_t off = a & 0x01FFFFFFu;
        const gba::GbaBus& b = *direct;
        if (off <= 0xCB || !b.rom || b.mapper.enabled) return nullptr;
        if ((W == 2 && b.rom_read16_override) || (W == 4 && b.rom_read32_override)) return nullptr;
        if (uint64_t(off) + W > b.mapper.image_size) return nullptr;
        direct->io.dma.note_cpu_cartridge_read(tolvane::machine().cpu().R[15], a, W);  // as the bus's own read does
        return b.rom + off;
    }
    [[gnu::always_inline]] uint32_t read8(uint32_t a) {
        if (plain_read(a)) return *ram_at<1>(a);
        if (const uint8_t* p = rom_at<1>(a)) return *p;
        return bus_read_u8(a);
    }
    [[gnu::always_inline]] uint32_t read16(uint32_t a) {
        if (plain_read(a)) return tolvane::load_le16(ram_at<2>(a));
        if (const uint8_t* p = rom_at<2>(a)) return tolvane::load_le16(p);
        return bus_read_u16(a);
    }
    [[gnu::always_inline]] uint32_t read32(uint32_t a) {
        if (plain_read(a)) return tolvane::load_le32(ram_at<4>(a));
        if (const uint8_t* p = rom_at<4>(a)) return tolvane::load_le32(p);
        return bus_read_u32(a);
    }
    [[gnu::always_inline]] void write8(uint32_t a, uint8_t v) {
        if (plain_write(a)) *ram_at<1>(a) = v;
        else bus_write_u8(a, v);
    }
    [[gnu::always_inline]] void write16(uint32_t a, uint16_t v) {
        if (plain_write(a)) tolvane::store_le16(ram_at<2>(a), v);
        else bus_write_u16(a, v);
    }
    [[gnu::always_inline]] void write32(uint32_t a, uint32_t v) {
        if (plain_write(a)) tolvane::store_le32(ram_at<4>(a), v);
        else bus_write_u32(a, v);
    }
    // The work RAM a block transfer of `count` words from `a` stays in, where its words need
    // nothing but their bytes: its bytes, the offset mask of a word's address (mirrors wrap)
    // and the cycles of the first and of each later word. A null base where any word needs the
    // bus functions.
    struct PlainWords {
        uint8_t* base = nullptr;
        uint32_t mask = 0;
        int first = 0, next = 0;
    };
    [[gnu::always_inline]] PlainWords plain_words(uint32_t a, uint32_t count, bool load) const {
        const uint32_t r = a >> 24;
        if (r - 2u >= 2u || ((a + 4 * (count - 1)) >> 24) != r || !direct) return {};
        if (load ? bool(g_runtime_bus_read_override) : bool(direct->write_observer)) return {};
        if (!load) g_clock.idle_disturb_epoch += count;  // as each write would
        PlainWords words;
        words.base = r == 2 ? direct->ewram : direct->iwram;
        words.mask = ((r == 2 ? gba::kEwramSize : gba::kIwramSize) - 1) & ~3u;
        words.first = access(a, 4, false);
        words.next = access(a + 4, 4, true);
        return words;
    }
    int access(uint32_t a, uint8_t size, bool seq) const { return gba::waits_access_cycles(w, a, size, seq); }
    int code(uint32_t a, bool thumb, bool seq) const { return gba::waits_code(w, a, thumb, seq); }
    // code() below 0x10000000, where every region has its entry.
    int own_code(uint32_t a, bool thumb, bool seq) const {
        const uint32_t r = a >> 24;
        if (thumb) return seq ? w.s16[r] : w.n16[r];
        return seq ? w.s32[r] : w.n32[r];
    }
    int stall(int cycles, uint32_t pc, bool thumb) const { return gba::waits_prefetch_stall(w, cycles, pc, thumb); }
};

// The bus whose memory the port may reach itself: the one the runtime's bus functions use.
gba::GbaBus* port_direct(gba::GbaBus* bus) {
    const gba::GbaConsole* console = machine().console();
    return console && &console->bus() == bus ? bus : nullptr;
}

// The prefetch queue, the decode cache and the code window below are objects of their own, not
// parts of the machine (guest_machine.h): held in one record, the forced interpreter ran about
// 3% slower and the bridge about 5%. Their addresses never leave this file, so the compiler
// may keep what the step loop read of them across stores through pointers; the machine's
// address is taken everywhere.

// The two opcodes fetched ahead of the one executing: q0 at `pc`, q1 after it. Any change of
// flow, interrupt or state load refills it.
struct Pipeline {
    bool valid = false;
    bool thumb = false;
    uint32_t pc = 0;
    uint32_t q0 = 0, q1 = 0;
    uint64_t irq_seen = 0;
    uint64_t state_epoch = 0;
};
constinit Pipeline g_pipe;

// Decodes by address, each checked against the raw opcode it was made from, so rewritten and
// RAM code decode afresh. tag = address | 1 for Thumb code, address | 2 for ARM code (an ARM
// address has its low two bits clear, a Thumb one bit 0): 0 is empty.
constexpr uint32_t kDecodeSlots = 8192;
// A slot is two cache lines, found by a shift; what every step reads comes first.
struct alignas(128) DecodeSlot {
    uint32_t tag = 0;
    uint32_t raw = 0;
    armv4t::fast::StepFn<GuestPort> step = nullptr;
    bool compare_site = false;  // an ALU immediate at a compare site: the hook gives the operand
    // No compare site and no MSR: when it falls through it has left the CPSR's control bits
    // as they were (only MSR changes them and falls through).
    bool keeps_control = false;
    // Keeps them and always executes: the step alone runs it.
    bool plain = false;
    armv4t::Instr in;
};
static_assert(sizeof(DecodeSlot) == 128);
inline uint32_t decode_tag(uint32_t pc, bool thumb) { return pc | (thumb ? 1u : 2u); }
// Zero-initialised (tag 0: empty), so the hot path has no initialisation guard.
constinit DecodeSlot g_slots[kDecodeSlots] = {};

inline uint32_t le16(const uint8_t* p) { return tolvane::load_le16(p); }
constexpr auto& le32 = tolvane::load_le32;

// One opcode fetch through the bus's own reads (BIOS protection, mapper, GPIO, open bus).
uint32_t fetch_through_bus(gba::GbaBus* bus, uint32_t a, bool thumb) { return thumb ? bus->read16(a) : bus->read32(a); }

// A span of guest addresses whose opcodes are plain host bytes: one mirror of a work RAM,
// VRAM below its upper mirror, or the plain part of one cartridge window. Opcodes are read
// from it with one range check until the fetch leaves it.
struct CodeWindow {
    uint32_t lo = 0;
    uint32_t span = 0;  // guest addresses [lo, lo + span); 0: none
    const uint8_t* host = nullptr;
    const gba::GbaBus* bus = nullptr;
    const uint8_t* rom = nullptr;  // the cartridge image a cartridge window was made for
    uint32_t mask16 = 0, mask32 = 0;  // alignment applied to the offset, as the bus applies it
};
constinit CodeWindow g_window;

// The image is read plainly only while no mapper or read override stands between.
inline bool rom_plain(const gba::GbaBus* bus) {
    return bus->rom && !bus->mapper.enabled && !bus->rom_read16_override && !bus->rom_read32_override;
}

// The window around `a`, or none where the bus must answer. The cartridge spans leave out the
// GPIO registers (0xC4-0xCB) and the last three bytes of the image.
CodeWindow window_at(gba::GbaBus* bus, uint32_t a) {
    CodeWindow w;
    w.bus = bus;
    w.mask16 = ~1u;
    w.mask32 = ~3u;
    switch (a >> 24) {
    case 0x02: w.lo = a & ~(gba::kEwramSize - 1); w.span = gba::kEwramSize; w.host = bus->ewram; return w;
    case 0x03: w.lo = a & ~(gba::kIwramSize - 1); w.span = gba::kIwramSize; w.host = bus->iwram; return w;
    case 0x06:
        // The upper 32 KiB of each 128 KiB mirror repeat the object tiles: the bus answers there.
        if ((a & 0x1FFFFu) >= 0x18000u) break;
        w.lo = a & ~0x1FFFFu;
        w.span = 0x18000u;
        w.host = bus->vram;
        return w;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: {
        if (!rom_plain(bus) || bus->rom_size < 4) break;
        const uint32_t base = a & 0xFE000000u;
        const uint32_t off = a - base;
        // Offsets that may be read plainly: [0, end), where end stops at the image's last word
        // and, for the third window, at the end of 0x0C (0x0D is the EEPROM's).
        uint64_t end = bus->rom_size - 3;
        const uint64_t limit = (a >> 24) >= 0x0C ? 0x01000000u : 0x02000000u;
        if (end > limit) end = limit;
        uint32_t first = 0, last = uint32_t(end);
        if (off < 0xC4) last = last < 0xC4 ? last : 0xC4;
        else if (off > 0xCB) first = 0xCC;
        else break;
        if (off < first || off >= last) break;
        w.lo = base + first;
        w.span = last - first;
        w.host = bus->rom + first;
        w.rom = bus->rom;
        w.mask16 = w.mask32 = ~0u;  // the cartridge bus reads at the address as given
        return w;
    }
    default:
        break;
    }
    w.span = 0;
    return w;
}

// A fetch outside the current window: the window around `a`, or the bus (keeping the window,
// so a loop whose prefetch reaches past the image end still reads its own opcodes directly).
[[gnu::noinline]] uint32_t fetch_elsewhere(gba::GbaBus* bus, uint32_t a, bool thumb) {
    const CodeWindow w = window_at(bus, a);
    if (w.span == 0) return fetch_through_bus(bus, a, thumb);
    g_window = w;
    const uint8_t* p = g_window.host + ((a - g_window.lo) & (thumb ? g_window.mask16 : g_window.mask32));
    return thumb ? le16(p) : le32(p);
}

// One opcode fetch: from the current window when it holds `a`, else a new window or the bus.
[[gnu::always_inline]] inline uint32_t fetch(gba::GbaBus* bus, uint32_t a, bool thumb) {
    const CodeWindow& w = g_window;
    const uint32_t d = a - w.lo;
    if (!(d < w.span && w.bus == bus && (!w.rom || (w.rom == bus->rom && rom_plain(bus))))) [[unlikely]]
        return fetch_elsewhere(bus, a, thumb);
    const uint8_t* p = w.host + (d & (thumb ? w.mask16 : w.mask32));
    return thumb ? le16(p) : le32(p);
}

// The window a run reads its opcodes from: checked against the bus when taken, then valid for
// the run, since only the host changes a bus's image, mapper or read overrides (between runs,
// or in a branch's duties, after which the run takes the window again).
struct HeldWindow {
    uint32_t lo = 0;
    uint32_t span = 0;  // 0: none held
    const uint8_t* host = nullptr;
    uint32_t mask = 0;
    const uint8_t* rom = nullptr;  // the image a cartridge window was taken for
    // The offsets from lo at which the window holds an instruction's own three opcodes.
    uint32_t steady = 0;
};

HeldWindow hold_window(const gba::GbaBus* bus, bool thumb) {
    const CodeWindow& w = g_window;
    HeldWindow h;
    if (w.span == 0 || w.bus != bus || (w.rom && !(w.rom == bus->rom && rom_plain(bus)))) return h;
    h.lo = w.lo;
    h.span = w.span;
    h.host = w.host;
    h.mask = thumb ? w.mask16 : w.mask32;
    h.rom = w.rom;
    const uint32_t two_after = thumb ? 4u : 8u;  // the two opcodes after an instruction's own
    h.steady = h.span > two_after ? h.span - two_after : 0;
    return h;
}

// Whether a transfer's target is read from the window the run holds, as hold_window() would
// take it again: the bus still shows its cartridge image plainly.
[[gnu::always_inline]] inline bool still_held(const HeldWindow& h, const gba::GbaBus* bus, uint32_t pc) {
    return pc - h.lo < h.span && (!h.rom || (h.rom == bus->rom && rom_plain(bus)));
}

[[gnu::noinline]] uint32_t fetch_and_hold(HeldWindow& h, gba::GbaBus* bus, uint32_t a, bool thumb) {
    const uint32_t v = fetch(bus, a, thumb);
    h = hold_window(bus, thumb);
    return v;
}

// fetch() from the held window.
[[gnu::always_inline]] inline uint32_t fetch_held(HeldWindow& h, gba::GbaBus* bus, uint32_t a, bool thumb) {
    const uint32_t d = a - h.lo;
    if (d < h.span) [[likely]] {
        const uint8_t* p = h.host + (d & h.mask);
        return thumb ? le16(p) : le32(p);
    }
    return fetch_and_hold(h, bus, a, thumb);
}

[[gnu::noinline]] void decode_afresh(DecodeSlot& slot, uint32_t pc, uint32_t raw, bool thumb) {
    slot.in = thumb ? armv4t::ThumbDecoder::decode(uint16_t(raw), pc) : armv4t::ArmDecoder::decode(raw, pc);
    slot.step = armv4t::fast::pick<GuestPort>(slot.in);
    slot.compare_site = slot.in.op >= armv4t::IrOp::AND && slot.in.op <= armv4t::IrOp::MVN && !slot.in.op2.is_reg &&
                        runtime_is_compare_site(pc);
    slot.keeps_control = !slot.compare_site && slot.in.op != armv4t::IrOp::MSR;
    slot.plain = slot.keeps_control && slot.in.cond == armv4t::Cond::AL;
    slot.tag = decode_tag(pc, thumb);
    slot.raw = raw;
}

inline DecodeSlot& slot_of(uint32_t pc) { return g_slots[(pc >> 1) & (kDecodeSlots - 1)]; }

// Makes `slot`, pc's own, hold the decode of `raw`.
[[gnu::always_inline]] inline void decode_in(DecodeSlot& slot, uint32_t pc, uint32_t raw, bool thumb) {
    if (slot.tag != decode_tag(pc, thumb) || slot.raw != raw) [[unlikely]] decode_afresh(slot, pc, raw, thumb);
}

[[gnu::always_inline]] inline const DecodeSlot& decode(uint32_t pc, uint32_t raw, bool thumb) {
    DecodeSlot& slot = slot_of(pc);
    decode_in(slot, pc, raw, thumb);
    return slot;
}

// The first address past `pc` (code of `size` bytes) at which a fall-through needs any of the
// per-instruction checks: the count's end, the stop, the third opcode's fetch leaving the held
// window, the decode slots wrapping. Below it the instructions that follow need none, read the
// third opcode straight from the window and find their decodes in the slots after pc's. 0
// when each needs them: a misaligned R15 or no window holding pc's own three opcodes (no
// window holds the BIOS, whose opcodes are latched one by one). Not pc itself: a fall-through
// from the top of the address space wraps R15 to 0, which lies below it.
[[gnu::always_inline]] inline uint32_t quiet_limit(const HeldWindow& h, uint32_t pc, uint32_t size, uint64_t left,
                                                   uint32_t stop) {
    if (pc - h.lo >= h.steady || (pc & (size - 1)) != 0) return 0;
    // Below 4 GiB: no window reaches the top of the address space.
    uint32_t end = h.lo + h.steady;
    const uint32_t wrap = (pc | (2 * kDecodeSlots - 1)) + 1;
    if (wrap < end) end = wrap;
    if (left < (end - pc) / size) end = pc + uint32_t(left) * size;
    if (stop > pc && stop < end) end = stop;
    return end;
}

// An ALU immediate at a compare site takes its operand from the hook on every execution, as
// translated code asks: the answer may change by frame.
[[gnu::noinline]] armv4t::fast::Step step_compare_site(const DecodeSlot& slot, uint32_t pc, GuestPort& port) {
    armv4t::Instr site = slot.in;
    site.op2.imm = runtime_compare_site_operand(pc, slot.in.op2.imm);
    return armv4t::fast::run(slot.step, tolvane::machine().cpu(), port, site);
}

[[gnu::always_inline]] inline armv4t::fast::Step step_slot(const DecodeSlot& slot, uint32_t pc, GuestPort& port) {
    if (slot.plain) [[likely]] return slot.step(tolvane::machine().cpu(), port, slot.in);
    if (slot.compare_site) [[unlikely]] return step_compare_site(slot, pc, port);
    return armv4t::fast::run(slot.step, tolvane::machine().cpu(), port, slot.in);
}

// Cycles of a taken exception entry: the instruction, then the refill at the vector.
uint32_t exception_entry_cycles(uint32_t addr, bool thumb) {
    const uint32_t s = addr > 0x0FFFFFFFu ? 0u : (thumb ? g_runtime_waits.s16 : g_runtime_waits.s32)[addr >> 24];
    return s + 3;
}

} // namespace

namespace {

// The instruction at R15 (see execute()).
[[gnu::always_inline]] inline Executed execute_at_pc(gba::GbaBus* bus) {
    Executed ex;
    const uint32_t pc = tolvane::machine().cpu().R[15];
    const uint32_t cpsr = tolvane::machine().cpu().cpsr;
    const bool thumb = (cpsr >> 5) & 1u;
    const uint32_t size = thumb ? 2u : 4u;
    ex.addr = pc;
    ex.thumb = thumb;
    ex.mode_before = cpsr & 0x1Fu;
    ex.control_before = cpsr & 0xFFu;
    bus->bios_readable = pc <= 0x3FFFu;
    if (pc <= 0x3FFFu) [[unlikely]] bus->bios_latch = bus->prefetch_word(pc, thumb);
    if (g_runtime_insn_trace) [[unlikely]] runtime_insn_fp();

    Pipeline& p = g_pipe;
    if (!p.valid || p.pc != pc || p.thumb != thumb || p.irq_seen != g_runtime_irq_entries ||
        p.state_epoch != g_runtime_state_epoch) [[unlikely]] {
        p.thumb = thumb;
        p.q0 = fetch(bus, pc, thumb);
        p.q1 = fetch(bus, pc + size, thumb);
        p.irq_seen = g_runtime_irq_entries;
        p.state_epoch = g_runtime_state_epoch;
    }
    const uint32_t raw = p.q0;
    // The third opcode is fetched in the instruction's first cycle, before its data access.
    const uint32_t q2 = fetch(bus, pc + 2 * size, thumb);
    const DecodeSlot& slot = decode(pc, raw, thumb);
    const armv4t::Instr& in = slot.in;
    ex.in = &in;
    ex.op = in.op;
    GuestPort port{*bus->waits, port_direct(bus)};
    const armv4t::fast::Step step = step_slot(slot, pc, port);
    ex.result = step.result();
    ex.cycles = step.cycles();
    if (tolvane::machine().cpu().R[15] == pc + size && ((tolvane::machine().cpu().cpsr >> 5) & 1u) == thumb && ex.result == armv4t::StepResult::Continue)
        [[likely]] {
        p.valid = true;
        p.pc = pc + size;
        p.q0 = p.q1;
        p.q1 = q2;
    } else {
        p.valid = false;
    }
    return ex;
}

} // namespace

Executed execute(gba::GbaBus* bus) { return execute_at_pc(bus); }

void finish(const Executed& ex, const char* context) {
    using armv4t::StepResult;
    if (ex.result == StepResult::Swi) {
        const uint32_t comment = ex.in->aux_imm;
        tolvane::machine().cpu().R[15] = ex.addr + (ex.thumb ? 2u : 4u);
        runtime_swi(comment);
        return;
    }
    if (ex.result == StepResult::Undefined || ex.result == StepResult::NotImplemented) {
        // No ARMv4T lowering: the console takes the undefined-instruction exception.
        armv4t::Interpreter::enter_undefined(tolvane::machine().cpu(), ex.addr + (ex.thumb ? 2u : 4u));
        g_pipe.valid = false;
        refresh_deadline();
        g_clock.tick_context = context;
        runtime_tick(exception_entry_cycles(ex.addr, ex.thumb));
        g_clock.tick_context = nullptr;
        return;
    }
    if (ex.result == StepResult::ExceptionReturn) runtime_note_interpreted_exception_return(ex.mode_before);
    // A changed interrupt mask or mode may let a pending interrupt in after this instruction.
    else if ((tolvane::machine().cpu().cpsr & 0xFFu) != ex.control_before) refresh_deadline();
    g_clock.tick_context = context;
    runtime_tick(ex.cycles);
    g_clock.tick_context = nullptr;
}

namespace {

bool mod_hooks_enabled() { return detail::g_mod_hooks_enabled.load(std::memory_order_relaxed) != 0; }

// The queue as a run leaves it.
inline void leave_pipeline(bool valid, bool thumb, uint32_t pc, uint32_t q0, uint32_t q1) {
    Pipeline& p = g_pipe;
    p.valid = valid;
    p.thumb = thumb;
    p.pc = pc;
    p.q0 = q0;
    p.q1 = q1;
    p.irq_seen = g_runtime_irq_entries;
    p.state_epoch = g_runtime_state_epoch;
}

// The start of instructions that fall through from `pc`: the queue refilled unless `valid`,
// the third opcode (fetched in the instruction's first cycle, before its data access) and
// `quiet`, quiet_limit() of the window then held (a traced run asks every check, for the
// footprint each instruction takes).
template <bool T, bool TRACE>
[[gnu::always_inline]] inline uint32_t start_straight(HeldWindow& held, gba::GbaBus* bus, uint32_t pc, bool valid,
                                                      uint32_t& q0, uint32_t& q1, uint32_t& quiet, uint64_t left,
                                                      uint32_t stop) {
    constexpr uint32_t size = T ? 2u : 4u;
    quiet = TRACE ? 0 : quiet_limit(held, pc, size, left, stop);
    if (pc < quiet) [[likely]] {
        // The held window has all three.
        const uint8_t* here = held.host + (pc - held.lo);
        if (!valid) {
            q0 = T ? le16(here) : le32(here);
            q1 = T ? le16(here + size) : le32(here + size);
        }
        return T ? le16(here + 2 * size) : le32(here + 2 * size);
    }
    if (!valid) {
        q0 = fetch_held(held, bus, pc, T);
        q1 = fetch_held(held, bus, pc + size, T);
    }
    const uint32_t q2 = fetch_held(held, bus, pc + 2 * size, T);
    quiet = TRACE ? 0 : quiet_limit(held, pc, size, left, stop);
    return q2;
}

// In the BIOS every instruction latches its opcode; the first past its end clears the flag.
inline void bios_fall_through(gba::GbaBus* bus, uint32_t pc, bool thumb) {
    if (pc == 0x4000u) {
        bus->bios_readable = false;
    } else {
        bus->bios_readable = true;
        bus->bios_latch = bus->prefetch_word(pc, thumb);
    }
}

// run() in one instruction set (an instruction it finishes keeps the T bit), with the
// per-instruction footprints taken or not (the switch only changes between runs).
template <bool T, bool TRACE>
Run run_in(gba::GbaBus* bus, uint64_t max, uint32_t stop, const TransferDuties& duties, bool* switched) {
    constexpr uint32_t size = T ? 2u : 4u;
    // execute_at_pc() with the queue in locals: an instruction run() finishes falls through in
    // the same state, so the next one finds the queue where this one left it, or it is a
    // transfer, after which it is refilled. Written back when the run ends.
    const Pipeline& p = g_pipe;
    uint32_t pc = tolvane::machine().cpu().R[15];
    // The CPSR's control bits (its flags are not followed): they hold from one instruction to
    // the next while the run goes on.
    uint32_t cpsr = tolvane::machine().cpu().cpsr & 0xFFu;
    bool valid = p.valid && p.pc == pc && p.thumb == T && p.irq_seen == g_runtime_irq_entries &&
                 p.state_epoch == g_runtime_state_epoch;
    uint32_t q0 = p.q0, q1 = p.q1;
    // With a mod hook enabled every boundary is offered to the hooks: each instruction but the
    // one after a transfer (whose entry duty offers it) ends the run for the caller to offer.
    if (mod_hooks_enabled()) max = 1;
    uint64_t left = max;
    GuestPort port{*bus->waits, port_direct(bus)};
    HeldWindow held = hold_window(bus, T);
    Run r;
    // bios_readable follows R15 (every writer sets it from R15): within a run it changes only
    // where the code enters or leaves the BIOS.
    bus->bios_readable = pc <= 0x3FFFu;
    for (;;) {
        // A boundary with the queue to refill (the run's first, or the target of a transfer).
        if (pc <= 0x3FFFu) [[unlikely]] {
            bus->bios_readable = true;
            bus->bios_latch = bus->prefetch_word(pc, T);
        }
        if constexpr (TRACE) {
            if (g_runtime_insn_trace) runtime_insn_fp();
        }
        armv4t::fast::Step step{};
        const DecodeSlot* slot = nullptr;
        // Below `quiet` a fall-through needs none of the checks after it and `left` is counted
        // from `from`.
        uint32_t quiet = 0;
        uint32_t q2 = start_straight<T, TRACE>(held, bus, pc, valid, q0, q1, quiet, left, stop);
        uint32_t from = pc;
        DecodeSlot* at = &slot_of(pc);
        // The third opcode of an instruction at pc below `quiet` is at third + pc.
        uintptr_t third = uintptr_t(held.host) - held.lo + 2 * size;
        // Instructions that fall through: the queue stays valid from one to the next.
        for (;;) {
            decode_in(*at, pc, q0, T);
            slot = at;
            if (slot->plain) [[likely]] {
                step = slot->step(tolvane::machine().cpu(), port, slot->in);
                // A plain step that falls through kept the control bits.
                if (!step.continues()) [[unlikely]]
                    break;
            } else if (slot->keeps_control) {
                // Its condition first; falling through, it kept them too.
                step = armv4t::fast::run(slot->step, tolvane::machine().cpu(), port, slot->in);
                if (!step.continues()) [[unlikely]]
                    break;
            } else {
                step = step_slot(*slot, pc, port);
                if (!step.continues() || (tolvane::machine().cpu().cpsr & 0xFFu) != cpsr) [[unlikely]]
                    break;
            }
            // Falling through, the step is its cycles.
            if (g_runtime_cycles + step.bits >= g_runtime_deadline) [[unlikely]]
                break;
            g_runtime_cycles += step.bits;
            q0 = q1;
            q1 = q2;
            pc += size;
            at += size / 2;
            if (pc < quiet) [[likely]] {
                const auto* next = reinterpret_cast<const uint8_t*>(third + pc);
                q2 = T ? le16(next) : le32(next);
                continue;
            }
            left -= (pc - from) / size;
            from = pc;
            if (left == 0 || pc == stop) [[unlikely]] {
                if (pc == 0x4000u) bus->bios_readable = false;
                leave_pipeline(true, T, pc, q0, q1);
                r.finished = max - left;
                return r;
            }
            if (pc <= 0x4000u) [[unlikely]] bios_fall_through(bus, pc, T);
            if constexpr (TRACE) {
                if (g_runtime_insn_trace) runtime_insn_fp();
            }
            q2 = fetch_held(held, bus, pc + 2 * size, T);
            quiet = TRACE ? 0 : quiet_limit(held, pc, size, left, stop);
            at = &slot_of(pc);
            third = uintptr_t(held.host) - held.lo + 2 * size;
        }
        left -= (pc - from) / size;
        const uint32_t after = tolvane::machine().cpu().cpsr;
        const bool kept = (after & 0xFFu) == cpsr && g_runtime_cycles + step.cycles() < g_runtime_deadline;
        const bool branch = step.result() == armv4t::StepResult::Branch && duties.at_branch &&
                            !(g_runtime_fn_entry_hook && is_call_op(slot->in.op));
        Executed ex;
        ex.addr = pc;
        ex.thumb = T;
        ex.mode_before = cpsr & 0x1Fu;
        ex.control_before = cpsr;
        ex.in = &slot->in;
        ex.op = slot->in.op;
        ex.result = step.result();
        ex.cycles = step.cycles();
        if (!branch || !kept) [[unlikely]] {
            const bool falls = step.continues();
            leave_pipeline(falls && ((after >> 5) & 1u) == T, T, pc + size, q1, q2);
            r.finished = max - left;
            r.pending = true;
            r.last = ex;
            return r;
        }
        g_runtime_cycles += step.cycles();
        --left;
        // A transfer: the caller's duties after it, then those of the boundary at its target.
        const Onward go = duties.at_branch(ex, max - left, left != 0, duties.ctx);
        if (go != Onward::Go) {
            leave_pipeline(false, T, pc + size, q1, q2);
            r.finished = max - left;
            r.transfer = go;
            return r;
        }
        valid = false;
        pc = tolvane::machine().cpu().R[15];
        cpsr = tolvane::machine().cpu().cpsr & 0xFFu;
        bus->bios_readable = pc <= 0x3FFFu;
        if (!still_held(held, bus, pc)) held = hold_window(bus, T);
        if (mod_hooks_enabled()) [[unlikely]] {
            max -= left - 1;
            left = 1;
        }
        // Host code in the duties that changed the state (or the tracing) hands the run to the
        // other loop, the boundary's duties done.
        if (((cpsr >> 5) & 1u) != T || (g_runtime_insn_trace != 0) != TRACE) [[unlikely]] {
            *switched = true;
            g_pipe.valid = false;
            Run r;
            r.finished = max - left;
            return r;
        }
    }
}

} // namespace

// Starts on a cache line: the interpreter loop inlined here is the hottest code of every
// interpreted run, and without this its place against line boundaries moves with any change
// elsewhere in the program, which alone moved forced interpretation by about 2%.
[[gnu::aligned(64)]] Run run(gba::GbaBus* bus, uint64_t max, uint32_t stop, const TransferDuties& duties) {
    // A side run counts its cycles apart and a sliced session steps the devices itself: the
    // caller finishes every instruction there.
    if (g_runtime_shadow_tick || detail::g_session.on || !machine().console()) [[unlikely]] {
        Run r;
        r.pending = true;
        r.last = execute_at_pc(bus);
        return r;
    }
    uint64_t finished = 0;
    for (;;) {
        bool switched = false;
        const uint64_t rest = max - finished;
        const bool thumb = (tolvane::machine().cpu().cpsr & 0x20u) != 0;
        Run r = g_runtime_insn_trace ? (thumb ? run_in<true, true>(bus, rest, stop, duties, &switched)
                                              : run_in<false, true>(bus, rest, stop, duties, &switched))
                                     : (thumb ? run_in<true, false>(bus, rest, stop, duties, &switched)
                                              : run_in<false, false>(bus, rest, stop, duties, &switched));
        r.finished += finished;
        if (!switched) return r;
        finished = r.finished;
    }
}

void flush_pipeline() {
    g_pipe.valid = false;
    g_window = CodeWindow{};
}

bool sequential_at(uint32_t pc) { return g_pipe.valid && g_pipe.pc == pc; }

void prime_pipeline(gba::GbaBus* bus, uint32_t pc, bool thumb, uint32_t q0, uint32_t q1, uint32_t words) {
    leave_pipeline(true, thumb, pc, q0, words >= 2 ? q1 : fetch(bus, pc + (thumb ? 2u : 4u), thumb));
}

bool pipeline_current(gba::GbaBus* bus) {
    const Pipeline& p = g_pipe;
    if (!p.valid || p.pc != tolvane::machine().cpu().R[15] || p.irq_seen != g_runtime_irq_entries ||
        p.state_epoch != g_runtime_state_epoch)
        return true;
    return p.q0 == fetch(bus, p.pc, p.thumb) && p.q1 == fetch(bus, p.pc + (p.thumb ? 2u : 4u), p.thumb);
}

void clear_decode_cache() {
    for (DecodeSlot& slot : g_slots) slot.tag = 0;
    g_pipe.valid = false;
}

} // namespace tolvane::interp

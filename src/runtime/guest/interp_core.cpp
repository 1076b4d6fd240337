// The runtime's interpreter core: prefetch queue, decode cache and the memory port.
#include "runtime/guest/interp_core.h"

#include <cstring>

#include "armv4t/arm_decode.h"
#include "armv4t/interpreter_fast.h"
#include "armv4t/thumb_decode.h"
#include "gba/gba_bus.h"
#include "gba/gba_memory.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/runtime_internal.h"

namespace tolvane::interp {
namespace {

// Guest memory through the runtime's bus functions (device catch-up, I/O side effects);
// cycles straight from the bound wait table.
struct GuestPort {
    RuntimeWaitTable& w;
    uint32_t read8(uint32_t a) { return bus_read_u8(a); }
    uint32_t read16(uint32_t a) { return bus_read_u16(a); }
    uint32_t read32(uint32_t a) { return bus_read_u32(a); }
    void write8(uint32_t a, uint8_t v) { bus_write_u8(a, v); }
    void write16(uint32_t a, uint16_t v) { bus_write_u16(a, v); }
    void write32(uint32_t a, uint32_t v) { bus_write_u32(a, v); }
    int access(uint32_t a, uint8_t size, bool seq) const { return gba::waits_access_cycles(w, a, size, seq); }
    int code(uint32_t a, bool thumb, bool seq) const { return gba::waits_code(w, a, thumb, seq); }
    int stall(int cycles, uint32_t pc, bool thumb) const { return gba::waits_prefetch_stall(w, cycles, pc, thumb); }
};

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
// RAM code decode afresh. tag = address | 1 (0: empty).
constexpr uint32_t kDecodeSlots = 8192;
struct DecodeSlot {
    uint32_t tag = 0;
    armv4t::fast::StepFn<GuestPort> step = nullptr;
    armv4t::Instr in;
};
// Zero-initialised (tag 0: empty), so the hot path has no initialisation guard.
constinit DecodeSlot g_slots[kDecodeSlots] = {};
DecodeSlot* decode_slots() { return g_slots; }

inline uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One opcode fetch: work RAM and a plain cartridge image directly, everything else through
// the bus's own reads (BIOS protection, mapper, GPIO, open bus).
inline uint32_t fetch(gba::GbaBus* bus, uint32_t a, bool thumb) {
    switch (a >> 24) {
    case 0x02: {
        const uint32_t off = a & (gba::kEwramSize - (thumb ? 2u : 4u));
        return thumb ? le16(bus->ewram + off) : le32(bus->ewram + off);
    }
    case 0x03: {
        const uint32_t off = a & (gba::kIwramSize - (thumb ? 2u : 4u));
        return thumb ? le16(bus->iwram + off) : le32(bus->iwram + off);
    }
    case 0x06: {
        // Below the upper mirror every mode maps VRAM plainly.
        const uint32_t off = a & 0x1FFFFu & ~(thumb ? 1u : 3u);
        if (off < 0x18000u) return thumb ? le16(bus->vram + off) : le32(bus->vram + off);
        break;
    }
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: {
        const uint32_t off = a & 0x01FFFFFFu;
        const bool plain = bus->rom && !bus->mapper.enabled && !g_rom_read16_override && !g_rom_read32_override &&
                           (off < 0xC4 || off > 0xCB) && uint64_t(off) + 4 <= bus->rom_size;
        if (plain) return thumb ? le16(bus->rom + off) : le32(bus->rom + off);
        break;
    }
    default:
        break;
    }
    return thumb ? bus->read16(a) : bus->read32(a);
}

inline const DecodeSlot& decode(uint32_t pc, uint32_t raw, bool thumb) {
    DecodeSlot& slot = decode_slots()[(pc >> 1) & (kDecodeSlots - 1)];
    if (slot.tag == (pc | 1u) && slot.in.raw == raw && slot.in.thumb == thumb) return slot;
    slot.in = thumb ? armv4t::ThumbDecoder::decode(uint16_t(raw), pc) : armv4t::ArmDecoder::decode(raw, pc);
    slot.step = armv4t::fast::pick<GuestPort>(slot.in);
    slot.tag = pc | 1u;
    return slot;
}

// Cycles of a taken exception entry: the instruction, then the refill at the vector.
uint32_t exception_entry_cycles(uint32_t addr, bool thumb) {
    const uint32_t s = addr > 0x0FFFFFFFu ? 0u : (thumb ? g_runtime_waits.s16 : g_runtime_waits.s32)[addr >> 24];
    return s + 3;
}

} // namespace

Executed execute(gba::GbaBus* bus) {
    Executed ex;
    const uint32_t pc = g_cpu.R[15];
    const bool thumb = (g_cpu.cpsr >> 5) & 1u;
    const uint32_t size = thumb ? 2u : 4u;
    ex.addr = pc;
    ex.thumb = thumb;
    ex.mode_before = g_cpu.cpsr & 0x1Fu;
    bus->bios_readable = pc <= 0x3FFFu;
    if (pc <= 0x3FFFu) bus->bios_latch = bus->prefetch_word(pc, thumb);
    if (g_runtime_insn_trace) runtime_insn_fp();

    Pipeline& p = g_pipe;
    if (!p.valid || p.pc != pc || p.thumb != thumb || p.irq_seen != g_runtime_irq_entries ||
        p.state_epoch != g_runtime_state_epoch) {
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
    GuestPort port{*bus->waits};
    ex.result = slot.step(g_cpu, port, in, &ex.cycles);
    if (g_cpu.R[15] == pc + size && ((g_cpu.cpsr >> 5) & 1u) == thumb && ex.result == armv4t::StepResult::Continue) {
        p.valid = true;
        p.pc = pc + size;
        p.q0 = p.q1;
        p.q1 = q2;
    } else {
        p.valid = false;
    }
    return ex;
}

void finish(const Executed& ex, const char* context) {
    using armv4t::StepResult;
    if (ex.result == StepResult::Swi) {
        const uint32_t comment = ex.in->aux_imm;
        g_cpu.R[15] = ex.addr + (ex.thumb ? 2u : 4u);
        runtime_swi(comment);
        return;
    }
    if (ex.result == StepResult::Undefined || ex.result == StepResult::NotImplemented) {
        // No ARMv4T lowering: the console takes the undefined-instruction exception.
        armv4t::Interpreter::enter_undefined(g_cpu, ex.addr + (ex.thumb ? 2u : 4u));
        g_pipe.valid = false;
        g_clock.tick_context = context;
        runtime_tick(exception_entry_cycles(ex.addr, ex.thumb));
        g_clock.tick_context = "gen";
        return;
    }
    if (ex.result == StepResult::ExceptionReturn) runtime_note_interpreted_exception_return(ex.mode_before);
    g_clock.tick_context = context;
    runtime_tick(ex.cycles);
    g_clock.tick_context = "gen";
}

void flush_pipeline() { g_pipe.valid = false; }

bool sequential_at(uint32_t pc) { return g_pipe.valid && g_pipe.pc == pc; }

void clear_decode_cache() {
    DecodeSlot* s = decode_slots();
    for (uint32_t i = 0; i < kDecodeSlots; ++i) s[i].tag = 0;
    g_pipe.valid = false;
}

} // namespace tolvane::interp

/*
 * Backs the non-template entry points with the shared interpreter body, run over a virtual bus,
 * and holds the register-bank and exception-entry code. Each step wraps the bus in a port, which
 * resolves the cycle queries once, and passes it to impl::step. A step that ends in Swi or
 * Undefined leaves R15 and the mode alone, so entering the exception is up to the caller. The
 * exception entries share one helper built on bank_swap, which the CPSR writes and restores of the
 * shared body use too.
 */
#include "armv4t/interpreter.h"

#include "armv4t/interpreter_impl.h"

namespace armv4t {

namespace {

// The cycle queries skip the virtual call while the bus keeps the base defaults.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
using AccessFn = int (*)(const Bus*, uint32_t, uint8_t, bool);
using CodeFn = int (*)(const Bus*, uint32_t, bool, bool);
using StallFn = int (*)(Bus*, int, uint32_t, bool);

// Overrides just the six pure accesses, so its cycle queries resolve to the base's own functions,
// the addresses Timing compares against.
struct DefaultProbe final : Bus {
    uint8_t read8(uint32_t) override { return 0; }
    uint16_t read16(uint32_t) override { return 0; }
    uint32_t read32(uint32_t) override { return 0; }
    void write8(uint32_t, uint8_t) override {}
    void write16(uint32_t, uint16_t) override {}
    void write32(uint32_t, uint32_t) override {}
};

struct Timing {
    Bus& bus;
    AccessFn access_fn;
    CodeFn code_fn;
    StallFn stall_fn;
    // A probe that keeps every default names the base's functions; making one costs a store.
    explicit Timing(Bus& b) : bus(b) {
        DefaultProbe probe;
        Bus& d = probe;
        // GCC's bound member conversion yields the function the virtual call would reach for this
        // object.
        AccessFn a = (AccessFn)(b.*(&Bus::access_cycles));
        CodeFn c = (CodeFn)(b.*(&Bus::code_wait));
        StallFn s = (StallFn)(b.*(&Bus::prefetch_stall));
        access_fn = a == (AccessFn)(d.*(&Bus::access_cycles)) ? nullptr : a;
        code_fn = c == (CodeFn)(d.*(&Bus::code_wait)) ? nullptr : c;
        stall_fn = s == (StallFn)(d.*(&Bus::prefetch_stall)) ? nullptr : s;
    }
    int access(uint32_t a, uint8_t size, bool seq) const {
        // The fallback must equal the default in Bus, here 1; likewise 0 in code() and the
        // unchanged cycles in stall().
        return access_fn ? access_fn(&bus, a, size, seq) : 1;
    }
    int code(uint32_t a, bool thumb, bool seq) const {
        return code_fn ? code_fn(&bus, a, thumb, seq) : 0;
    }
    int stall(int cycles, uint32_t pc, bool thumb) const {
        return stall_fn ? stall_fn(&bus, cycles, pc, thumb) : cycles;
    }
};
#pragma GCC diagnostic pop
#else
struct Timing {
    Bus& bus;
    explicit Timing(Bus& b) : bus(b) {}
    int access(uint32_t a, uint8_t size, bool seq) const { return bus.access_cycles(a, size, seq); }
    int code(uint32_t a, bool thumb, bool seq) const { return bus.code_wait(a, thumb, seq); }
    int stall(int cycles, uint32_t pc, bool thumb) const { return bus.prefetch_stall(cycles, pc, thumb); }
};
#endif

// The virtual bus as an interpreter port.
struct VirtualPort {
    Bus& bus;
    Timing t;
    explicit VirtualPort(Bus& b) : bus(b), t(b) {}
    uint32_t read8(uint32_t a) { return bus.read8(a); }
    uint32_t read16(uint32_t a) { return bus.read16(a); }
    uint32_t read32(uint32_t a) { return bus.read32(a); }
    void write8(uint32_t a, uint8_t v) { bus.write8(a, v); }
    void write16(uint32_t a, uint16_t v) { bus.write16(a, v); }
    void write32(uint32_t a, uint32_t v) { bus.write32(a, v); }
    int access(uint32_t a, uint8_t size, bool seq) const { return t.access(a, size, seq); }
    int code(uint32_t a, bool thumb, bool seq) const { return t.code(a, thumb, seq); }
    int stall(int cycles, uint32_t pc, bool thumb) const { return t.stall(cycles, pc, thumb); }
};

constexpr uint32_t kModeFiq = 0x11;

// Exception entry: the old mode's r13/r14 banked, the SPSR saved, ARM state, IRQs masked.
void enter_exception(CPUState& s, uint32_t mode, uint32_t bank, uint32_t lr, uint32_t vector) {
    const uint32_t old_cpsr = s.cpsr;
    // The swap comes before R14 is written: it files the old R14 under the old mode, and would
    // otherwise file the new link value there.
    bank_swap(s, mode_of(s), mode);
    // `bank` must equal mode_bank(mode), since the return reads the SPSR through that index.
    s.spsr_bank[bank] = old_cpsr;
    s.R[14] = lr;
    // F and the condition flags survive: 0x6000003F entering IRQ mode becomes 0x60000092.
    s.cpsr = (s.cpsr & ~(0x1Fu | kFlagT)) | mode | kFlagI;
    s.R[15] = vector;
}

} // namespace

void bank_swap(CPUState& s, uint32_t old_mode, uint32_t new_mode) {
    const uint32_t ob = mode_bank(old_mode), nb = mode_bank(new_mode);
    // Everything is saved before anything is loaded, so a change within one bank, such as user to
    // system, keeps the registers. The CPSR is not touched here.
    s.r13_bank[ob] = s.R[13];
    s.r14_bank[ob] = s.R[14];
    uint32_t* save = (old_mode & 0x1F) == kModeFiq ? s.fiq_r8_r12 : s.usr_r8_r12;
    for (int i = 0; i < 5; ++i) save[i] = s.R[8 + i];
    s.R[13] = s.r13_bank[nb];
    s.R[14] = s.r14_bank[nb];
    const uint32_t* load = (new_mode & 0x1F) == kModeFiq ? s.fiq_r8_r12 : s.usr_r8_r12;
    for (int i = 0; i < 5; ++i) s.R[8 + i] = load[i];
}

bool Interpreter::cond_passes(Cond cond, uint32_t cpsr) { return impl::cond_passes(cond, cpsr); }

uint32_t Interpreter::read_reg(const CPUState& s, uint8_t reg, const Instr& in) { return impl::read_reg(s, reg, in); }

uint32_t stm_pc_store_value(const CPUState& s, const Instr& in) {
    (void)s;
    if (!in.thumb) return in.address + 12;
    // Both halfwords of a word store the same value: Thumb code at 0x100 or 0x102 gives 0x108.
    return ((in.address + 4) & ~2u) + 4;
}

// R14 is 4 past the resume address in both instruction sets, as the usual SUBS PC, LR, #4 return
// expects.
void Interpreter::enter_irq(CPUState& s, uint32_t next_address) { enter_exception(s, 0x12, 2, next_address + 4, 0x18); }

void Interpreter::enter_swi(CPUState& s, uint32_t return_address) { enter_exception(s, 0x13, 3, return_address, 0x08); }

void Interpreter::enter_undefined(CPUState& s, uint32_t next_address) {
    enter_exception(s, 0x1B, 5, next_address, 0x04);
}

StepResult Interpreter::step(CPUState& s, Bus& bus, const Instr& in, uint32_t* cycles) {
    VirtualPort p(bus);
    return impl::step(s, p, in, cycles);
}

} // namespace armv4t

#include "armv4t/interpreter.h"

namespace armv4t {

namespace {

constexpr uint32_t kModeUsr = 0x10, kModeSys = 0x1F, kModeFiq = 0x11;

inline bool has_spsr(uint32_t mode) { return mode != kModeUsr && mode != kModeSys; }
inline bool user_or_system(uint32_t mode) { return !has_spsr(mode); }
inline uint32_t ror32(uint32_t v, uint32_t s) {
    s &= 31;
    return s ? ((v >> s) | (v << (32 - s))) : v;
}

// The cycle queries skip the virtual call while the bus keeps the base defaults.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
using AccessFn = int (*)(const Bus*, uint32_t, uint8_t, bool);
using CodeFn = int (*)(const Bus*, uint32_t, bool, bool);
using StallFn = int (*)(Bus*, int, uint32_t, bool);

struct DefaultProbe final : Bus {
    uint8_t read8(uint32_t) override { return 0; }
    uint16_t read16(uint32_t) override { return 0; }
    uint32_t read32(uint32_t) override { return 0; }
    void write8(uint32_t, uint8_t) override {}
    void write16(uint32_t, uint16_t) override {}
    void write32(uint32_t, uint32_t) override {}
};

struct DefaultFns {
    AccessFn access;
    CodeFn code;
    StallFn stall;
};

const DefaultFns& default_fns() {
    static const DefaultFns fns = [] {
        static DefaultProbe probe;
        Bus& b = probe;
        return DefaultFns{(AccessFn)(b.*(&Bus::access_cycles)), (CodeFn)(b.*(&Bus::code_wait)),
                          (StallFn)(b.*(&Bus::prefetch_stall))};
    }();
    return fns;
}

struct Timing {
    Bus& bus;
    AccessFn access_fn;
    CodeFn code_fn;
    StallFn stall_fn;
    explicit Timing(Bus& b) : bus(b) {
        const DefaultFns& d = default_fns();
        AccessFn a = (AccessFn)(b.*(&Bus::access_cycles));
        CodeFn c = (CodeFn)(b.*(&Bus::code_wait));
        StallFn s = (StallFn)(b.*(&Bus::prefetch_stall));
        access_fn = a == d.access ? nullptr : a;
        code_fn = c == d.code ? nullptr : c;
        stall_fn = s == d.stall ? nullptr : s;
    }
    int access(uint32_t a, uint8_t size, bool seq) const {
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

struct ShiftOut {
    uint32_t value;
    uint32_t carry;
};

// Operand 2 with its shifter carry; `c` is the current carry.
ShiftOut eval_op2(const CPUState& s, const Instr& in, uint32_t c) {
    const Op2& o = in.op2;
    if (!o.is_reg) return {o.imm, o.imm_carry == kCarryUnchanged ? c : o.imm_carry};
    const uint32_t pc_off_rm = in.thumb ? 4 : (o.shift_by_reg ? 12 : 8);
    const uint32_t v = o.rm == 15 ? in.address + pc_off_rm : s.r[o.rm];
    uint32_t amount;
    if (o.shift_by_reg) {
        const uint32_t rs = o.shift_amount & 15;
        const uint32_t rv = rs == 15 ? in.address + (in.thumb ? 8 : 12) : s.r[rs];
        amount = rv & 0xFF;
    } else {
        amount = o.shift_amount;
    }
    switch (o.shift) {
    case kLsl:
        if (amount == 0) return {v, c};
        if (amount < 32) return {v << amount, (v >> (32 - amount)) & 1};
        if (amount == 32) return {0, v & 1};
        return {0, 0};
    case kLsr:
        if (amount == 0) {
            if (o.shift_by_reg) return {v, c};
            amount = 32;
        }
        if (amount < 32) return {v >> amount, (v >> (amount - 1)) & 1};
        if (amount == 32) return {0, v >> 31};
        return {0, 0};
    case kAsr:
        if (amount == 0) {
            if (o.shift_by_reg) return {v, c};
            amount = 32;
        }
        if (amount < 32) return {uint32_t(int32_t(v) >> amount), (v >> (amount - 1)) & 1};
        return {(v >> 31) ? 0xFFFFFFFFu : 0u, v >> 31};
    case kRor: {
        if (amount == 0) return {v, c};
        uint32_t r = ror32(v, amount);
        return {r, r >> 31};
    }
    case kRrx:
        return {(v >> 1) | (c << 31), v & 1};
    default:
        return {v, c};
    }
}

uint32_t transfer_offset(const CPUState& s, const Instr& in) {
    if (!in.offset_is_reg) return in.offset_imm;
    const uint32_t v = Interpreter::read_reg(s, in.offset_rm, in);
    const uint32_t a = in.offset_amount;
    switch (in.offset_shift) {
    case kLsl: return a == 0 ? v : (a < 32 ? v << a : 0);
    case kLsr: return (a == 0 || a >= 32) ? 0 : v >> a;
    case kAsr:
        if (a == 0 || a >= 32) return (v >> 31) ? 0xFFFFFFFFu : 0u;
        return uint32_t(int32_t(v) >> a);
    case kRor: return ror32(v, a);
    case kRrx: return (v >> 1) | (uint32_t(s.cpsr.C) << 31);
    default: return v;
    }
}

void restore_cpsr_from_spsr(CPUState& s) {
    const uint32_t old = s.cpsr.mode;
    if (user_or_system(old)) return;
    s.cpsr.unpack(s.spsr_bank[mode_bank(old)]);
    s.thumb = s.cpsr.T;
    bank_swap(s, old, s.cpsr.mode);
}

// R15 after a CPSR restore: aligned for the instruction set returned to.
void exception_return(CPUState& s, uint32_t value) {
    restore_cpsr_from_spsr(s);
    s.r[15] = value & (s.cpsr.T ? ~1u : ~3u);
}

inline void set_nz(CPSR& f, uint32_t r) {
    f.N = r >> 31;
    f.Z = r == 0;
}

// Register seen by a user-bank block transfer (S bit without R15 loaded).
uint32_t* user_reg(CPUState& s, unsigned r) {
    if (r >= 8 && r <= 12 && s.cpsr.mode == kModeFiq) return &s.usr_r8_r12[r - 8];
    if ((r == 13 || r == 14) && has_spsr(s.cpsr.mode)) return r == 13 ? &s.r13_bank[0] : &s.r14_bank[0];
    return &s.r[r];
}

struct Outcome {
    StepResult result = StepResult::Continue;
    bool wrote_pc = false;
    int mem = 0;       // memory or multiplier cycles
    int prefetch = 0;  // the cartridge prefetch buffer's adjustment
};

// The prefetch buffer is asked where the translated code asks it: before the access it
// adjusts (before the last word of a block transfer), so a store that changes WAITCNT is
// adjusted under the settings in force before it, as on the console.
inline int prefetch_delta(const Timing& t, int cycles, const Instr& in) {
    return t.stall(cycles, in.address, in.thumb) - cycles;
}

void exec_data_processing(CPUState& s, const Instr& in, Outcome& out) {
    const uint32_t c = s.cpsr.C;
    const ShiftOut op2 = eval_op2(s, in, c);
    uint32_t rn;
    if (in.rn == 15) {
        if (in.thumb) {
            rn = in.address + 4;
            const bool arith = in.op == IrOp::ADD || in.op == IrOp::SUB || in.op == IrOp::ADC ||
                               in.op == IrOp::SBC || in.op == IrOp::RSB || in.op == IrOp::RSC ||
                               in.op == IrOp::CMP || in.op == IrOp::CMN;
            if (arith && !in.op2.is_reg) rn &= ~3u;
        } else {
            rn = in.address + ((in.op2.is_reg && in.op2.shift_by_reg) ? 12 : 8);
        }
    } else {
        rn = s.r[in.rn];
    }

    uint32_t result = 0;
    bool logical = false, writes = true;
    uint64_t sum = 0;
    uint32_t a = 0, b = 0;  // operands of the 33-bit sum, for V
    bool subtract = false;
    switch (in.op) {
    case IrOp::AND: result = rn & op2.value; logical = true; break;
    case IrOp::EOR: result = rn ^ op2.value; logical = true; break;
    case IrOp::TST: result = rn & op2.value; logical = true; writes = false; break;
    case IrOp::TEQ: result = rn ^ op2.value; logical = true; writes = false; break;
    case IrOp::ORR: result = rn | op2.value; logical = true; break;
    case IrOp::MOV: result = op2.value; logical = true; break;
    case IrOp::BIC: result = rn & ~op2.value; logical = true; break;
    case IrOp::MVN: result = ~op2.value; logical = true; break;
    case IrOp::SUB: a = rn; b = op2.value; subtract = true; sum = uint64_t(a) + uint32_t(~b) + 1; break;
    case IrOp::CMP: a = rn; b = op2.value; subtract = true; sum = uint64_t(a) + uint32_t(~b) + 1; writes = false; break;
    case IrOp::RSB: a = op2.value; b = rn; subtract = true; sum = uint64_t(a) + uint32_t(~b) + 1; break;
    case IrOp::ADD: a = rn; b = op2.value; sum = uint64_t(a) + b; break;
    case IrOp::CMN: a = rn; b = op2.value; sum = uint64_t(a) + b; writes = false; break;
    case IrOp::ADC: a = rn; b = op2.value; sum = uint64_t(a) + b + c; break;
    case IrOp::SBC: a = rn; b = op2.value; subtract = true; sum = uint64_t(a) + uint32_t(~b) + c; break;
    case IrOp::RSC: a = op2.value; b = rn; subtract = true; sum = uint64_t(a) + uint32_t(~b) + c; break;
    default: break;
    }
    if (!logical) result = uint32_t(sum);

    auto set_flags = [&] {
        set_nz(s.cpsr, result);
        if (logical) {
            s.cpsr.C = uint8_t(op2.carry & 1);
        } else {
            s.cpsr.C = uint8_t(sum >> 32);
            const uint32_t v = subtract ? ((a ^ b) & (a ^ result)) : (~(a ^ b) & (a ^ result));
            s.cpsr.V = uint8_t(v >> 31);
        }
    };

    if (!writes) {
        // A compare whose Rd field is R15 is the old flag-restoring form: in a mode with an
        // SPSR the console copies the SPSR into the CPSR (the test cartridges check this).
        if (in.rd == 15 && has_spsr(s.cpsr.mode)) {
            restore_cpsr_from_spsr(s);
            out.result = StepResult::ExceptionReturn;
        } else if (in.set_flags || in.rd == 15) {
            set_flags();
        }
        return;
    }
    if (in.rd != 15) {
        s.r[in.rd] = result;
        if (in.set_flags) set_flags();
        return;
    }
    out.wrote_pc = true;
    if (in.set_flags && has_spsr(s.cpsr.mode)) {
        exception_return(s, result);
        out.result = StepResult::ExceptionReturn;
        return;
    }
    if (in.set_flags) set_flags();
    s.r[15] = result & (in.thumb ? ~1u : ~3u);
    out.result = StepResult::Branch;
}

void exec_single_transfer(CPUState& s, Bus& bus, const Timing& t, const Instr& in, Outcome& out) {
    const uint32_t base_v = in.mem_base == 15
        ? (in.thumb ? ((in.address + 4) & ~3u) : in.address + 8)
        : s.r[in.mem_base];
    const uint32_t off = transfer_offset(s, in);
    const uint32_t moved = in.add_offset ? base_v + off : base_v - off;
    const uint32_t addr = in.pre_index ? moved : base_v;

    uint8_t size = 4;
    bool load = true;
    switch (in.op) {
    case IrOp::STR: load = false; break;
    case IrOp::STRB: load = false; size = 1; break;
    case IrOp::STRH: load = false; size = 2; break;
    case IrOp::LDRH: case IrOp::LDRSH: size = 2; break;
    case IrOp::LDRB: case IrOp::LDRSB: size = 1; break;
    default: break;
    }
    const int acc = t.access(addr, size, false);
    out.mem = acc;
    if (addr < 0x08000000u) out.prefetch = prefetch_delta(t, acc + (load ? 1 : 0), in);

    if (!load) {
        const uint32_t v = in.rd == 15 ? in.address + 12 : s.r[in.rd];
        if (in.op == IrOp::STRB) bus.write8(addr, uint8_t(v));
        else if ((addr >> 25) == 0x07 && (addr & (in.op == IrOp::STRH ? 1u : 3u)))
            // The save memory has an 8-bit bus: an unaligned halfword or word store lands as
            // the one byte on the addressed lane (the halfword is repeated on both halves).
            bus.write8(addr, uint8_t(v >> (8 * (addr & (in.op == IrOp::STRH ? 1u : 3u)))));
        else if (in.op == IrOp::STRH) bus.write16(addr & ~1u, uint16_t(v));
        else bus.write32(addr & ~3u, v);
        if (in.writeback) s.r[in.mem_base] = moved;
        return;
    }

    uint32_t v;
    switch (in.op) {
    case IrOp::LDRB: v = bus.read8(addr); break;
    case IrOp::LDRSB: v = uint32_t(int32_t(int8_t(bus.read8(addr)))); break;
    case IrOp::LDRH:
        v = (addr & 1) ? ror32(bus.read16(addr - 1), 8) : bus.read16(addr);
        break;
    case IrOp::LDRSH:
        v = (addr & 1) ? uint32_t(int32_t(int8_t(bus.read8(addr))))
                       : uint32_t(int32_t(int16_t(bus.read16(addr))));
        break;
    default: v = ror32(bus.read32(addr & ~3u), 8 * (addr & 3)); break;
    }
    if (in.writeback && in.mem_base != in.rd) s.r[in.mem_base] = moved;
    if (in.rd == 15) {
        s.r[15] = v & (in.thumb ? ~1u : ~3u);
        out.wrote_pc = true;
        out.result = StepResult::Branch;
    } else {
        s.r[in.rd] = v;
    }
}

void exec_block_transfer(CPUState& s, Bus& bus, const Timing& t, const Instr& in, Outcome& out) {
    const uint32_t b = s.r[in.block_base];
    const uint16_t list = in.reg_list;
    const bool load = in.op == IrOp::LDM;

    if (list == 0) {
        uint32_t addr, nb;
        if (in.block_up) { addr = in.block_pre ? b + 4 : b; nb = b + 64; }
        else { addr = in.block_pre ? b - 64 : b - 60; nb = b - 64; }
        out.mem = t.access(addr, 4, false);
        if (addr < 0x08000000u) out.prefetch = prefetch_delta(t, out.mem + (load ? 1 : 0), in);
        if (load) {
            const uint32_t v = bus.read32(addr & ~3u);
            if (in.block_writeback) s.r[in.block_base] = nb;
            out.wrote_pc = true;
            if (in.block_user && has_spsr(s.cpsr.mode)) {
                exception_return(s, v);
                out.result = StepResult::ExceptionReturn;
            } else {
                s.r[15] = v & ~1u;
                out.result = StepResult::Branch;
            }
        } else {
            bus.write32(addr & ~3u, stm_pc_store_value(s, in));
            if (in.block_writeback) s.r[in.block_base] = nb;
        }
        return;
    }

    const uint32_t n = uint32_t(__builtin_popcount(list));
    const uint32_t nb = in.block_up ? b + 4 * n : b - 4 * n;
    uint32_t addr;
    if (in.block_up) addr = in.block_pre ? b + 4 : b;
    else addr = in.block_pre ? b - 4 * n : b - 4 * n + 4;
    const bool pc_in = list & 0x8000;
    const unsigned highest = 31u - unsigned(__builtin_clz(list));
    const bool prefetching = addr < 0x08000000u;

    int mem = 0;
    bool seq = false;
    auto count_access = [&](unsigned r) {
        mem += t.access(addr, 4, seq);
        seq = true;
        if (r == highest && prefetching) out.prefetch = prefetch_delta(t, mem + (load ? 1 : 0), in);
    };
    if (!load) {
        const unsigned lowest = unsigned(__builtin_ctz(list));
        for (unsigned r = 0; r < 16; ++r) {
            if (!(list & (1u << r))) continue;
            count_access(r);
            uint32_t v;
            if (r == 15) v = stm_pc_store_value(s, in);
            else if (r == in.block_base && in.block_writeback && r != lowest) v = nb;
            else if (in.block_user) v = *user_reg(s, r);
            else v = s.r[r];
            bus.write32(addr & ~3u, v);
            addr += 4;
        }
        if (in.block_writeback) s.r[in.block_base] = nb;
    } else {
        const bool user_bank = in.block_user && !pc_in;
        uint32_t pc_value = 0;
        for (unsigned r = 0; r < 16; ++r) {
            if (!(list & (1u << r))) continue;
            count_access(r);
            const uint32_t v = bus.read32(addr & ~3u);
            if (r == 15) pc_value = v;
            else if (user_bank) *user_reg(s, r) = v;
            else s.r[r] = v;
            addr += 4;
        }
        if (in.block_writeback && !(list & (1u << in.block_base))) s.r[in.block_base] = nb;
        if (pc_in) {
            out.wrote_pc = true;
            if (in.block_user && has_spsr(s.cpsr.mode)) {
                exception_return(s, pc_value);
                out.result = StepResult::ExceptionReturn;
            } else {
                s.r[15] = pc_value & ~1u;
                out.result = StepResult::Branch;
            }
        }
    }
    out.mem = mem;
}

void exec_swap(CPUState& s, Bus& bus, const Timing& t, const Instr& in, Outcome& out) {
    const uint32_t addr = Interpreter::read_reg(s, in.rn, in);
    const uint32_t src = Interpreter::read_reg(s, in.rm, in);
    const bool byte = in.op == IrOp::SWPB;
    const int acc = t.access(addr, byte ? 1 : 4, false);
    out.mem = 2 * acc;
    if (addr < 0x08000000u) {
        out.prefetch = prefetch_delta(t, acc + 1, in);  // the read, then the write
        out.prefetch += prefetch_delta(t, acc, in);
    }
    uint32_t v;
    if (byte) {
        v = bus.read8(addr);
        bus.write8(addr, uint8_t(src));
    } else {
        v = ror32(bus.read32(addr & ~3u), 8 * (addr & 3));
        bus.write32(addr & ~3u, src);
    }
    if (in.rd == 15) {
        s.r[15] = v & ~3u;
        out.wrote_pc = true;
        out.result = StepResult::Branch;
    } else {
        s.r[in.rd] = v;
    }
}

void exec_multiply(CPUState& s, const Timing& t, const Instr& in, Outcome& out) {
    const uint32_t m = Interpreter::read_reg(s, in.rm, in);
    const uint32_t r = Interpreter::read_reg(s, in.rs, in);
    switch (in.op) {
    case IrOp::MUL:
    case IrOp::MLA: {
        uint32_t res = m * r;
        if (in.op == IrOp::MLA) res += Interpreter::read_reg(s, in.rn, in);
        out.mem = int(mul_wait_cycles(in.op == IrOp::MUL && in.thumb ? m : r, true,
                                      in.op == IrOp::MLA ? 1 : 0));
        s.r[in.rd & 15] = res;
        if (in.set_flags) set_nz(s.cpsr, res);
        break;
    }
    default: {
        const bool sgn = in.op == IrOp::SMULL || in.op == IrOp::SMLAL;
        const bool acc = in.op == IrOp::UMLAL || in.op == IrOp::SMLAL;
        uint64_t res = sgn ? uint64_t(int64_t(int32_t(m)) * int64_t(int32_t(r)))
                           : uint64_t(m) * uint64_t(r);
        if (acc) res += (uint64_t(s.r[in.rd & 15]) << 32) | s.r[in.rn & 15];
        out.mem = int(mul_wait_cycles(r, sgn, acc ? 2 : 1));
        s.r[in.rn & 15] = uint32_t(res);
        s.r[in.rd & 15] = uint32_t(res >> 32);
        if (in.set_flags) {
            s.cpsr.N = uint8_t(res >> 63);
            s.cpsr.Z = res == 0;
        }
        break;
    }
    }
    out.prefetch = prefetch_delta(t, out.mem, in);
}

void exec_psr(CPUState& s, const Instr& in) {
    if (in.op == IrOp::MRS) {
        s.r[in.rd & 15] = in.use_spsr ? s.spsr_bank[mode_bank(s.cpsr.mode)] : s.cpsr.pack();
        return;
    }
    const uint32_t value = in.op2.is_reg ? Interpreter::read_reg(s, in.op2.rm, in) : in.op2.imm;
    // Only N Z C V, I F T and the mode exist; the reserved bits stay zero.
    uint32_t mask = 0;
    if (in.psr_mask & 1) mask |= 0x000000FFu;
    if (in.psr_mask & 8) mask |= 0xF0000000u;
    if (in.use_spsr) {
        // User and System mode have no SPSR: the write goes nowhere.
        if (mode_bank(s.cpsr.mode) == 0) return;
        uint32_t& slot = s.spsr_bank[mode_bank(s.cpsr.mode)];
        slot = (slot & ~mask) | (value & mask);
        return;
    }
    if (s.cpsr.mode == kModeUsr) mask &= 0xF0000000u;
    const uint32_t old_mode = s.cpsr.mode;
    s.cpsr.unpack((s.cpsr.pack() & ~mask) | (value & mask));
    s.thumb = s.cpsr.T;
    if (s.cpsr.mode != old_mode && mode_bank(old_mode) != mode_bank(s.cpsr.mode))
        bank_swap(s, old_mode, s.cpsr.mode);
}

} // namespace

void bank_swap(CPUState& s, uint32_t old_mode, uint32_t new_mode) {
    const uint32_t ob = mode_bank(old_mode), nb = mode_bank(new_mode);
    s.r13_bank[ob] = s.r[13];
    s.r14_bank[ob] = s.r[14];
    uint32_t* save = (old_mode & 0x1F) == kModeFiq ? s.fiq_r8_r12 : s.usr_r8_r12;
    for (int i = 0; i < 5; ++i) save[i] = s.r[8 + i];
    s.r[13] = s.r13_bank[nb];
    s.r[14] = s.r14_bank[nb];
    const uint32_t* load = (new_mode & 0x1F) == kModeFiq ? s.fiq_r8_r12 : s.usr_r8_r12;
    for (int i = 0; i < 5; ++i) s.r[8 + i] = load[i];
}

bool Interpreter::cond_passes(Cond cond, const CPSR& f) {
    switch (cond) {
    case Cond::EQ: return f.Z;
    case Cond::NE: return !f.Z;
    case Cond::CS: return f.C;
    case Cond::CC: return !f.C;
    case Cond::MI: return f.N;
    case Cond::PL: return !f.N;
    case Cond::VS: return f.V;
    case Cond::VC: return !f.V;
    case Cond::HI: return f.C && !f.Z;
    case Cond::LS: return !f.C || f.Z;
    case Cond::GE: return f.N == f.V;
    case Cond::LT: return f.N != f.V;
    case Cond::GT: return !f.Z && f.N == f.V;
    case Cond::LE: return f.Z || f.N != f.V;
    case Cond::AL: return true;
    default: return false;
    }
}

uint32_t Interpreter::read_reg(const CPUState& s, uint8_t reg, const Instr& in) {
    reg &= 15;
    if (reg == 15) return in.address + (in.thumb ? 4 : 8);
    return s.r[reg];
}

uint32_t stm_pc_store_value(const CPUState& s, const Instr& in) {
    (void)s;
    if (!in.thumb) return in.address + 12;
    return ((in.address + 4) & ~2u) + 4;
}

void Interpreter::enter_irq(CPUState& s, uint32_t next_address) {
    const uint32_t old = s.cpsr.mode;
    s.r13_bank[mode_bank(old)] = s.r[13];
    s.r14_bank[mode_bank(old)] = s.r[14];
    s.spsr_bank[2] = s.cpsr.pack();
    s.r[14] = next_address + 4;
    s.r[13] = s.r13_bank[2];
    s.cpsr.mode = 0x12;
    s.cpsr.I = 1;
    s.cpsr.T = 0;
    s.thumb = 0;
    s.r[15] = 0x18;
}

void Interpreter::enter_swi(CPUState& s, uint32_t return_address) {
    const uint32_t old = s.cpsr.mode;
    s.r13_bank[mode_bank(old)] = s.r[13];
    s.r14_bank[mode_bank(old)] = s.r[14];
    s.spsr_bank[3] = s.cpsr.pack();
    s.r[14] = return_address;
    s.r[13] = s.r13_bank[3];
    s.cpsr.mode = 0x13;
    s.cpsr.I = 1;
    s.cpsr.T = 0;
    s.thumb = 0;
    s.r[15] = 0x08;
}

StepResult Interpreter::step(CPUState& s, Bus& bus, const Instr& in, uint32_t* cycles) {
    const Timing t(bus);
    const uint32_t advance = in.thumb ? 2 : 4;

    if (!cond_passes(in.cond, s.cpsr)) {
        if (cycles) *cycles = uint32_t(1 + t.code(in.address, in.thumb, true));
        s.r[15] = in.address + advance;
        return StepResult::Continue;
    }
    if (in.undefined) {
        if (cycles) *cycles = 1;
        return StepResult::Undefined;
    }

    // The next fetch overlaps the instruction's first cycle, before any data access: a store
    // that changes WAITCNT fetches under the settings in force before it, as on the console.
    const int own_fetch = t.code(in.address, in.thumb, !next_fetch_nonsequential(in.op));
    Outcome out;
    switch (in.op) {
    case IrOp::AND: case IrOp::EOR: case IrOp::SUB: case IrOp::RSB: case IrOp::ADD:
    case IrOp::ADC: case IrOp::SBC: case IrOp::RSC: case IrOp::TST: case IrOp::TEQ:
    case IrOp::CMP: case IrOp::CMN: case IrOp::ORR: case IrOp::MOV: case IrOp::BIC:
    case IrOp::MVN:
        exec_data_processing(s, in, out);
        break;
    case IrOp::B:
        s.r[15] = in.target;
        out.wrote_pc = true;
        out.result = StepResult::Branch;
        break;
    case IrOp::BL:
        s.r[14] = in.address + advance;
        s.r[15] = in.target;
        out.wrote_pc = true;
        out.result = StepResult::Branch;
        break;
    case IrOp::BX: {
        const uint32_t v = in.rm == 15 ? in.address + (in.thumb ? 4 : 8) : s.r[in.rm & 15];
        s.r[15] = v & ~1u;
        s.cpsr.T = v & 1;
        s.thumb = v & 1;
        out.wrote_pc = true;
        out.result = StepResult::Branch;
        break;
    }
    case IrOp::BL_HI:
        s.r[14] = in.target;
        break;
    case IrOp::BL_LO: {
        const uint32_t lr = s.r[14];
        s.r[15] = (lr + in.aux_imm) & ~1u;
        s.r[14] = (in.address + 2) | 1u;
        out.wrote_pc = true;
        out.result = StepResult::Branch;
        break;
    }
    case IrOp::LDR: case IrOp::STR: case IrOp::LDRB: case IrOp::STRB: case IrOp::LDRH:
    case IrOp::STRH: case IrOp::LDRSB: case IrOp::LDRSH:
        exec_single_transfer(s, bus, t, in, out);
        break;
    case IrOp::LDM: case IrOp::STM:
        exec_block_transfer(s, bus, t, in, out);
        break;
    case IrOp::SWP: case IrOp::SWPB:
        exec_swap(s, bus, t, in, out);
        break;
    case IrOp::MUL: case IrOp::MLA: case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL:
    case IrOp::SMLAL:
        exec_multiply(s, t, in, out);
        break;
    case IrOp::MRS: case IrOp::MSR:
        exec_psr(s, in);
        break;
    case IrOp::SWI:
        if (cycles) *cycles = uint32_t(3 + t.code(in.address, in.thumb, true));
        return StepResult::Swi;
    default:  // BLX and UND without the undefined mark have no lowering
        if (cycles) *cycles = 1;
        return StepResult::NotImplemented;
    }

    if (!out.wrote_pc) s.r[15] = in.address + advance;

    if (cycles) {
        int c = instr_cycle_base(in.op) + out.mem;
        if (in.op2.is_reg && in.op2.shift_by_reg) c += 1;
        const bool branch_op = in.op == IrOp::B || in.op == IrOp::BL || in.op == IrOp::BX ||
                               in.op == IrOp::BLX || in.op == IrOp::BL_HI || in.op == IrOp::BL_LO;
        if (out.wrote_pc && !branch_op) c += 2;
        c += own_fetch;
        if (out.wrote_pc) {
            const bool nt = s.cpsr.T;
            c += t.code(s.r[15], nt, false) + t.code(s.r[15], nt, true);
        }
        c += out.prefetch;
        *cycles = uint32_t(c);
    }
    return out.result;
}

} // namespace armv4t

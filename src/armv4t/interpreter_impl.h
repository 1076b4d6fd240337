#pragma once
// The interpreter's body, written once over a memory port so each caller gets it with its own
// memory and timing calls inlined: tests and tools through the virtual Bus, the runtime
// through its direct guest-memory functions and wait table.
//
// A port provides read8/read16/read32, write8/write16/write32, access(addr, size, seq) (cycles
// of one data access), code(addr, thumb, seq) (wait states of one code fetch) and
// stall(cycles, pc, thumb) (the cartridge prefetch buffer's adjusted cycles).
#include "armv4t/interpreter.h"
#include "common/bytes.h"

namespace armv4t::impl {

constexpr uint32_t kModeUsr = 0x10, kModeSys = 0x1F, kModeFiq = 0x11;
constexpr uint32_t kFlagsMask = 0xF0000000u;

inline bool has_spsr(uint32_t mode) { return mode != kModeUsr && mode != kModeSys; }
inline uint32_t ror32(uint32_t v, uint32_t s) {
    s &= 31;
    return s ? ((v >> s) | (v << (32 - s))) : v;
}

struct ShiftOut {
    uint32_t value;
    uint32_t carry;
};

// The barrel shifter: `v` shifted by `amount` with its carry out (`c`, the current carry, where
// the shift leaves it). An amount from a register (`by_reg`) of 0 shifts nothing; an immediate
// LSR or ASR of 0 means 32.
[[gnu::always_inline]] inline ShiftOut shift_value(uint8_t kind, uint32_t v, uint32_t amount, uint32_t c, bool by_reg) {
    switch (kind) {
    case kLsl:
        if (amount == 0) return {v, c};
        if (amount < 32) return {v << amount, (v >> (32 - amount)) & 1};
        if (amount == 32) return {0, v & 1};
        return {0, 0};
    case kLsr:
        if (amount == 0) {
            if (by_reg) return {v, c};
            amount = 32;
        }
        if (amount < 32) return {v >> amount, (v >> (amount - 1)) & 1};
        if (amount == 32) return {0, v >> 31};
        return {0, 0};
    case kAsr:
        if (amount == 0) {
            if (by_reg) return {v, c};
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

// shift_value() for an amount from the instruction (0 to 31): no shift reaches past 32, so
// LSL, LSR and ASR are one shift of a 64-bit value each, carry included.
[[gnu::always_inline]] inline ShiftOut shift_by_imm(uint8_t kind, uint32_t v, uint32_t amount, uint32_t c) {
    switch (kind) {
    case kLsl: {
        const uint64_t w = uint64_t(v) << amount;
        return {uint32_t(w), amount == 0 ? c : uint32_t(w >> 32) & 1};
    }
    case kLsr: {
        // An amount of 0 means 32. One bit below the value keeps the carry.
        const uint64_t w = (uint64_t(v) << 1) >> (amount == 0 ? 32 : amount);
        return {uint32_t(w >> 1), uint32_t(w) & 1};
    }
    case kAsr: {
        const int64_t w = int64_t(uint64_t(int64_t(int32_t(v))) << 1) >> (amount == 0 ? 32 : amount);
        return {uint32_t(uint64_t(w) >> 1), uint32_t(w) & 1};
    }
    default:
        return shift_value(kind, v, amount, c, false);
    }
}

// Operand 2 with its shifter carry; `c` is the current carry.
inline ShiftOut eval_op2(const CPUState& s, const Instr& in, uint32_t c) {
    const Op2& o = in.op2;
    if (!o.is_reg) return {o.imm, o.imm_carry == kCarryUnchanged ? c : o.imm_carry};
    const uint32_t pc_off_rm = in.thumb ? 4 : (o.shift_by_reg ? 12 : 8);
    const uint32_t v = o.rm == 15 ? in.address + pc_off_rm : s.R[o.rm];
    uint32_t amount;
    if (o.shift_by_reg) {
        const uint32_t rs = o.shift_amount & 15;
        const uint32_t rv = rs == 15 ? in.address + (in.thumb ? 8 : 12) : s.R[rs];
        amount = rv & 0xFF;
    } else {
        amount = o.shift_amount;
    }
    return shift_value(o.shift, v, amount, c, o.shift_by_reg);
}

inline uint32_t read_reg(const CPUState& s, uint8_t reg, const Instr& in) {
    reg &= 15;
    if (reg == 15) return in.address + (in.thumb ? 4 : 8);
    return s.R[reg];
}

inline uint32_t transfer_offset(const CPUState& s, const Instr& in) {
    if (!in.offset_is_reg) return in.offset_imm;
    const uint32_t v = read_reg(s, in.offset_rm, in);
    const uint32_t a = in.offset_amount;
    switch (in.offset_shift) {
    case kLsl: return a == 0 ? v : (a < 32 ? v << a : 0);
    case kLsr: return (a == 0 || a >= 32) ? 0 : v >> a;
    case kAsr:
        if (a == 0 || a >= 32) return (v >> 31) ? 0xFFFFFFFFu : 0u;
        return uint32_t(int32_t(v) >> a);
    case kRor: return ror32(v, a);
    case kRrx: return (v >> 1) | (flag(s, kFlagC) << 31);
    default: return v;
    }
}

// CPSR = SPSR of the current mode, with the bank swap (the reserved bits stay 0).
inline void restore_cpsr_from_spsr(CPUState& s) {
    const uint32_t old = mode_of(s);
    if (!has_spsr(old)) return;
    s.cpsr = s.spsr_bank[mode_bank(old)] & (kFlagsMask | 0xFFu);
    bank_swap(s, old, mode_of(s));
}

// R15 after a CPSR restore: aligned for the instruction set returned to.
inline void exception_return(CPUState& s, uint32_t value) {
    restore_cpsr_from_spsr(s);
    s.R[15] = value & (in_thumb(s) ? ~1u : ~3u);
}

inline void set_nz(CPUState& s, uint32_t r) {
    s.cpsr = (s.cpsr & ~(kFlagN | kFlagZ)) | (r & kFlagN) | (r == 0 ? kFlagZ : 0u);
}

// Register seen by a user-bank block transfer (S bit without R15 loaded).
inline uint32_t* user_reg(CPUState& s, unsigned r) {
    const uint32_t mode = mode_of(s);
    if (r >= 8 && r <= 12 && mode == kModeFiq) return &s.usr_r8_r12[r - 8];
    if ((r == 13 || r == 14) && has_spsr(mode)) return r == 13 ? &s.r13_bank[0] : &s.r14_bank[0];
    return &s.R[r];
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
template <class P>
inline int prefetch_delta(P& p, int cycles, const Instr& in) {
    return p.stall(cycles, in.address, in.thumb) - cycles;
}

// Compares and tests: the operations that write no register.
constexpr bool alu_writes(IrOp op) {
    return op != IrOp::TST && op != IrOp::TEQ && op != IrOp::CMP && op != IrOp::CMN;
}
// MOV and MVN ignore Rn.
constexpr bool alu_reads_rn(IrOp op) { return op != IrOp::MOV && op != IrOp::MVN; }

// One data-processing operation: its result, and in `nzcv` the flags it would set (V kept from
// `cpsr` by the logical ones). `c` is the current carry.
[[gnu::always_inline]] inline uint32_t alu(IrOp op, uint32_t rn, ShiftOut op2, uint32_t c, uint32_t cpsr,
                                           uint32_t& nzcv) {
    uint32_t result = 0;
    bool logical = false;
    uint64_t sum = 0;
    uint32_t a = 0, b = 0;  // operands of the 33-bit sum, for V
    bool subtract = false;
    switch (op) {
    case IrOp::AND: case IrOp::TST: result = rn & op2.value; logical = true; break;
    case IrOp::EOR: case IrOp::TEQ: result = rn ^ op2.value; logical = true; break;
    case IrOp::ORR: result = rn | op2.value; logical = true; break;
    case IrOp::MOV: result = op2.value; logical = true; break;
    case IrOp::BIC: result = rn & ~op2.value; logical = true; break;
    case IrOp::MVN: result = ~op2.value; logical = true; break;
    case IrOp::SUB: case IrOp::CMP: a = rn; b = op2.value; subtract = true; sum = uint64_t(a) + uint32_t(~b) + 1; break;
    case IrOp::RSB: a = op2.value; b = rn; subtract = true; sum = uint64_t(a) + uint32_t(~b) + 1; break;
    case IrOp::ADD: case IrOp::CMN: a = rn; b = op2.value; sum = uint64_t(a) + b; break;
    case IrOp::ADC: a = rn; b = op2.value; sum = uint64_t(a) + b + c; break;
    case IrOp::SBC: a = rn; b = op2.value; subtract = true; sum = uint64_t(a) + uint32_t(~b) + c; break;
    case IrOp::RSC: a = op2.value; b = rn; subtract = true; sum = uint64_t(a) + uint32_t(~b) + c; break;
    default: break;
    }
    uint32_t carry = 0, overflow = 0;
    if (op == IrOp::ADD || op == IrOp::CMN) {
        // Without a carry in, the host's own carry and overflow of the one sum.
        int32_t ignored;
        carry = __builtin_add_overflow(a, b, &result);
        overflow = __builtin_add_overflow(int32_t(a), int32_t(b), &ignored);
    } else if (op == IrOp::SUB || op == IrOp::CMP || op == IrOp::RSB) {
        // The carry of a subtraction is the absence of a borrow.
        int32_t ignored;
        carry = a >= b;
        result = a - b;
        overflow = __builtin_sub_overflow(int32_t(a), int32_t(b), &ignored);
    } else if (!logical) {
        result = uint32_t(sum);
        carry = uint32_t(sum >> 32) & 1;
        overflow = (subtract ? ((a ^ b) & (a ^ result)) : (~(a ^ b) & (a ^ result))) >> 31;
    }
    uint32_t f = (result & kFlagN) | (result == 0 ? kFlagZ : 0u);
    if (logical) {
        f |= (op2.carry & 1) ? kFlagC : 0u;
        f |= cpsr & kFlagV;
    } else {
        f |= carry << 29 | overflow << 28;
    }
    nzcv = f;
    return result;
}

// `op` is in.op; the fast handlers pass it as a constant so the operation folds.
[[gnu::always_inline]] inline void exec_data_processing(CPUState& s, const Instr& in, Outcome& out, IrOp op) {
    const uint32_t c = flag(s, kFlagC);
    const ShiftOut op2 = eval_op2(s, in, c);
    uint32_t rn;
    if (in.rn == 15) {
        if (in.thumb) {
            rn = in.address + 4;
            const bool arith = op == IrOp::ADD || op == IrOp::SUB || op == IrOp::ADC ||
                               op == IrOp::SBC || op == IrOp::RSB || op == IrOp::RSC ||
                               op == IrOp::CMP || op == IrOp::CMN;
            if (arith && !in.op2.is_reg) rn &= ~3u;
        } else {
            rn = in.address + ((in.op2.is_reg && in.op2.shift_by_reg) ? 12 : 8);
        }
    } else {
        rn = s.R[in.rn];
    }

    uint32_t nzcv = 0;
    const uint32_t result = alu(op, rn, op2, c, s.cpsr, nzcv);
    const uint32_t flagged = (s.cpsr & ~kFlagsMask) | nzcv;

    if (!alu_writes(op)) {
        // A compare whose Rd field is R15 is the old flag-restoring form: in a mode with an
        // SPSR the console copies the SPSR into the CPSR (the test cartridges check this).
        if (in.rd == 15 && has_spsr(mode_of(s))) {
            restore_cpsr_from_spsr(s);
            out.result = StepResult::ExceptionReturn;
        } else if (in.set_flags || in.rd == 15) {
            s.cpsr = flagged;
        }
        return;
    }
    if (in.rd != 15) {
        s.R[in.rd] = result;
        if (in.set_flags) s.cpsr = flagged;
        return;
    }
    out.wrote_pc = true;
    if (in.set_flags && has_spsr(mode_of(s))) {
        exception_return(s, result);
        out.result = StepResult::ExceptionReturn;
        return;
    }
    if (in.set_flags) s.cpsr = flagged;
    s.R[15] = result & (in.thumb ? ~1u : ~3u);
    out.result = StepResult::Branch;
}

// The access of a single transfer at `addr`; `moved` is the base with the offset applied, for
// the writeback. `op` is in.op, a constant in the fast handlers.
template <class P>
[[gnu::always_inline]] inline void transfer_at(CPUState& s, P& p, const Instr& in, Outcome& out, IrOp op, uint32_t addr,
                                               uint32_t moved, bool writeback) {
    uint8_t size = 4;
    bool load = true;
    switch (op) {
    case IrOp::STR: load = false; break;
    case IrOp::STRB: load = false; size = 1; break;
    case IrOp::STRH: load = false; size = 2; break;
    case IrOp::LDRH: case IrOp::LDRSH: size = 2; break;
    case IrOp::LDRB: case IrOp::LDRSB: size = 1; break;
    default: break;
    }
    const int acc = p.access(addr, size, false);
    out.mem = acc;
    if (addr < 0x08000000u) out.prefetch = prefetch_delta(p, acc + (load ? 1 : 0), in);

    if (!load) {
        const uint32_t v = in.rd == 15 ? in.address + 12 : s.R[in.rd];
        if (op == IrOp::STRB) p.write8(addr, uint8_t(v));
        else if ((addr >> 25) == 0x07 && (addr & (op == IrOp::STRH ? 1u : 3u)))
            // The save memory has an 8-bit bus: an unaligned halfword or word store lands as
            // the one byte on the addressed lane (the halfword is repeated on both halves).
            p.write8(addr, uint8_t(v >> (8 * (addr & (op == IrOp::STRH ? 1u : 3u)))));
        else if (op == IrOp::STRH) p.write16(addr & ~1u, uint16_t(v));
        else p.write32(addr & ~3u, v);
        if (writeback) s.R[in.mem_base] = moved;
        return;
    }

    uint32_t v;
    switch (op) {
    case IrOp::LDRB: v = p.read8(addr); break;
    case IrOp::LDRSB: v = uint32_t(int32_t(int8_t(p.read8(addr)))); break;
    case IrOp::LDRH:
        v = (addr & 1) ? ror32(p.read16(addr - 1), 8) : p.read16(addr);
        break;
    case IrOp::LDRSH:
        v = (addr & 1) ? uint32_t(int32_t(int8_t(p.read8(addr))))
                       : uint32_t(int32_t(int16_t(p.read16(addr))));
        break;
    default: v = ror32(p.read32(addr & ~3u), 8 * (addr & 3)); break;
    }
    if (writeback && in.mem_base != in.rd) s.R[in.mem_base] = moved;
    if (in.rd == 15) {
        s.R[15] = v & (in.thumb ? ~1u : ~3u);
        out.wrote_pc = true;
        out.result = StepResult::Branch;
    } else {
        s.R[in.rd] = v;
    }
}

// `op` is in.op, a constant in the fast handlers.
template <class P>
[[gnu::always_inline]] inline void exec_single_transfer(CPUState& s, P& p, const Instr& in, Outcome& out, IrOp op) {
    const uint32_t base_v = in.mem_base == 15
        ? (in.thumb ? ((in.address + 4) & ~3u) : in.address + 8)
        : s.R[in.mem_base];
    const uint32_t off = transfer_offset(s, in);
    const uint32_t moved = in.add_offset ? base_v + off : base_v - off;
    const uint32_t addr = in.pre_index ? moved : base_v;
    transfer_at(s, p, in, out, op, addr, moved, in.writeback);
}

// Registers in a block transfer's list (no library call where the target lacks POPCNT).
inline uint32_t bits_set(uint16_t list) {
    uint32_t v = list;
    v = v - ((v >> 1) & 0x5555u);
    v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
    v = (v + (v >> 4)) & 0x0F0Fu;
    return (v + (v >> 8)) & 0x1Fu;
}

template <class P>
inline void exec_empty_list(CPUState& s, P& p, const Instr& in, Outcome& out, IrOp op) {
    const uint32_t b = s.R[in.block_base];
    const bool load = op == IrOp::LDM;
    uint32_t addr, nb;
    if (in.block_up) { addr = in.block_pre ? b + 4 : b; nb = b + 64; }
    else { addr = in.block_pre ? b - 64 : b - 60; nb = b - 64; }
    out.mem = p.access(addr, 4, false);
    if (addr < 0x08000000u) out.prefetch = prefetch_delta(p, out.mem + (load ? 1 : 0), in);
    if (load) {
        const uint32_t v = p.read32(addr & ~3u);
        if (in.block_writeback) s.R[in.block_base] = nb;
        out.wrote_pc = true;
        if (in.block_user && has_spsr(mode_of(s))) {
            exception_return(s, v);
            out.result = StepResult::ExceptionReturn;
        } else {
            s.R[15] = v & ~1u;
            out.result = StepResult::Branch;
        }
    } else {
        p.write32(addr & ~3u, stm_pc_store_value(s, in));
        if (in.block_writeback) s.R[in.block_base] = nb;
    }
}

// The words of a block transfer through the port's reads and writes, each access timed as it
// comes; the prefetch buffer is asked before the last.
template <class P>
struct PortWords {
    P& p;
    const Instr& in;
    Outcome& out;
    bool load;
    unsigned highest;
    bool prefetching;
    int mem = 0;
    bool seq = false;
    [[gnu::always_inline]] void time(uint32_t addr, unsigned r) {
        mem += p.access(addr, 4, seq);
        seq = true;
        if (r == highest && prefetching) out.prefetch = prefetch_delta(p, mem + (load ? 1 : 0), in);
    }
    [[gnu::always_inline]] uint32_t read(uint32_t addr) { return p.read32(addr & ~3u); }
    [[gnu::always_inline]] void write(uint32_t addr, uint32_t v) { p.write32(addr & ~3u, v); }
};

// The words of a block transfer that stays in memory the port reads and writes in place
// (`base`, the offset within it `mask`), timed all at once: the same cycles and prefetch
// adjustment as PortWords, since such memory has no access that moves the wait table.
struct PlainWords {
    uint8_t* base;
    uint32_t mask;
    [[gnu::always_inline]] void time(uint32_t, unsigned) {}
    [[gnu::always_inline]] uint32_t read(uint32_t addr) const { return tolvane::load_le32(base + (addr & mask)); }
    [[gnu::always_inline]] void write(uint32_t addr, uint32_t v) const { tolvane::store_le32(base + (addr & mask), v); }
};

// The registers of a block transfer with a non-empty list, from `addr` up, through `words`.
template <class W>
[[gnu::always_inline]] inline void move_words(CPUState& s, const Instr& in, Outcome& out, bool load, uint32_t addr,
                                              uint32_t nb, W& words) {
    const uint16_t list = in.reg_list;
    const bool pc_in = list & 0x8000;
    if (!load) {
        const unsigned lowest = unsigned(__builtin_ctz(list));
        for (uint32_t rest = list; rest; rest &= rest - 1) {
            const unsigned r = unsigned(__builtin_ctz(rest));
            words.time(addr, r);
            uint32_t v;
            if (r == 15) v = stm_pc_store_value(s, in);
            else if (r == in.block_base && in.block_writeback && r != lowest) v = nb;
            else if (in.block_user) v = *user_reg(s, r);
            else v = s.R[r];
            words.write(addr, v);
            addr += 4;
        }
        if (in.block_writeback) s.R[in.block_base] = nb;
        return;
    }
    const bool user_bank = in.block_user && !pc_in;
    uint32_t pc_value = 0;
    for (uint32_t rest = list; rest; rest &= rest - 1) {
        const unsigned r = unsigned(__builtin_ctz(rest));
        words.time(addr, r);
        const uint32_t v = words.read(addr);
        if (r == 15) pc_value = v;
        else if (user_bank) *user_reg(s, r) = v;
        else s.R[r] = v;
        addr += 4;
    }
    if (in.block_writeback && !(list & (1u << in.block_base))) s.R[in.block_base] = nb;
    if (pc_in) {
        out.wrote_pc = true;
        if (in.block_user && has_spsr(mode_of(s))) {
            exception_return(s, pc_value);
            out.result = StepResult::ExceptionReturn;
        } else {
            s.R[15] = pc_value & ~1u;
            out.result = StepResult::Branch;
        }
    }
}

// `op` is in.op, a constant in the fast handlers. A port with plain_words() names the memory
// a block stays in that it reads and writes in place, with the cycles of its first and of each
// later word.
template <class P>
[[gnu::always_inline]] inline void exec_block_transfer(CPUState& s, P& p, const Instr& in, Outcome& out, IrOp op) {
    const uint16_t list = in.reg_list;
    if (list == 0) {
        exec_empty_list(s, p, in, out, op);
        return;
    }
    const uint32_t b = s.R[in.block_base];
    const bool load = op == IrOp::LDM;
    const uint32_t n = bits_set(list);
    const uint32_t nb = in.block_up ? b + 4 * n : b - 4 * n;
    uint32_t addr;
    if (in.block_up) addr = in.block_pre ? b + 4 : b;
    else addr = in.block_pre ? b - 4 * n : b - 4 * n + 4;
    const bool prefetching = addr < 0x08000000u;
    if constexpr (requires { p.plain_words(addr, n, load); }) {
        const auto plain = p.plain_words(addr, n, load);
        if (plain.base) [[likely]] {
            PlainWords words{plain.base, plain.mask};
            move_words(s, in, out, load, addr, nb, words);
            out.mem = plain.first + int(n - 1) * plain.next;
            if (prefetching) out.prefetch = prefetch_delta(p, out.mem + (load ? 1 : 0), in);
            return;
        }
    }
    PortWords<P> words{p, in, out, load, 31u - unsigned(__builtin_clz(list)), prefetching};
    move_words(s, in, out, load, addr, nb, words);
    out.mem = words.mem;
}

template <class P>
inline void exec_swap(CPUState& s, P& p, const Instr& in, Outcome& out) {
    const uint32_t addr = read_reg(s, in.rn, in);
    const uint32_t src = read_reg(s, in.rm, in);
    const bool byte = in.op == IrOp::SWPB;
    const int acc = p.access(addr, byte ? 1 : 4, false);
    out.mem = 2 * acc;
    if (addr < 0x08000000u) {
        out.prefetch = prefetch_delta(p, acc + 1, in);  // the read, then the write
        out.prefetch += prefetch_delta(p, acc, in);
    }
    uint32_t v;
    if (byte) {
        v = p.read8(addr);
        p.write8(addr, uint8_t(src));
    } else {
        v = ror32(p.read32(addr & ~3u), 8 * (addr & 3));
        p.write32(addr & ~3u, src);
    }
    if (in.rd == 15) {
        s.R[15] = v & ~3u;
        out.wrote_pc = true;
        out.result = StepResult::Branch;
    } else {
        s.R[in.rd] = v;
    }
}

// `op` is in.op, a constant in the fast handlers.
template <class P>
[[gnu::always_inline]] inline void exec_multiply(CPUState& s, P& p, const Instr& in, Outcome& out, IrOp op) {
    const uint32_t m = read_reg(s, in.rm, in);
    const uint32_t r = read_reg(s, in.rs, in);
    switch (op) {
    case IrOp::MUL:
    case IrOp::MLA: {
        uint32_t res = m * r;
        if (op == IrOp::MLA) res += read_reg(s, in.rn, in);
        out.mem = int(mul_wait_cycles(op == IrOp::MUL && in.thumb ? m : r, true,
                                      op == IrOp::MLA ? 1 : 0));
        s.R[in.rd & 15] = res;
        if (in.set_flags) set_nz(s, res);
        break;
    }
    default: {
        const bool sgn = op == IrOp::SMULL || op == IrOp::SMLAL;
        const bool acc = op == IrOp::UMLAL || op == IrOp::SMLAL;
        uint64_t res = sgn ? uint64_t(int64_t(int32_t(m)) * int64_t(int32_t(r)))
                           : uint64_t(m) * uint64_t(r);
        if (acc) res += (uint64_t(s.R[in.rd & 15]) << 32) | s.R[in.rn & 15];
        out.mem = int(mul_wait_cycles(r, sgn, acc ? 2 : 1));
        s.R[in.rn & 15] = uint32_t(res);
        s.R[in.rd & 15] = uint32_t(res >> 32);
        if (in.set_flags)
            s.cpsr = (s.cpsr & ~(kFlagN | kFlagZ)) | ((res >> 63) ? kFlagN : 0u) | (res == 0 ? kFlagZ : 0u);
        break;
    }
    }
    out.prefetch = prefetch_delta(p, out.mem, in);
}

inline void exec_psr(CPUState& s, const Instr& in) {
    if (in.op == IrOp::MRS) {
        s.R[in.rd & 15] = in.use_spsr ? s.spsr_bank[mode_bank(mode_of(s))] : s.cpsr;
        return;
    }
    const uint32_t value = in.op2.is_reg ? read_reg(s, in.op2.rm, in) : in.op2.imm;
    // Only N Z C V, I F T and the mode exist; the reserved bits stay zero.
    uint32_t mask = 0;
    if (in.psr_mask & 1) mask |= 0x000000FFu;
    if (in.psr_mask & 8) mask |= 0xF0000000u;
    if (in.use_spsr) {
        // User and System mode have no SPSR: the write goes nowhere.
        if (mode_bank(mode_of(s)) == 0) return;
        uint32_t& slot = s.spsr_bank[mode_bank(mode_of(s))];
        slot = (slot & ~mask) | (value & mask);
        return;
    }
    if (mode_of(s) == kModeUsr) mask &= 0xF0000000u;
    const uint32_t old_mode = mode_of(s);
    s.cpsr = (s.cpsr & ~mask) | (value & mask);
    if (mode_of(s) != old_mode && mode_bank(old_mode) != mode_bank(mode_of(s))) bank_swap(s, old_mode, mode_of(s));
}

// For each condition, bit NZCV (the top nibble of the CPSR) is set when it passes.
constexpr uint16_t cond_row(unsigned cond) {
    uint16_t row = 0;
    for (unsigned f = 0; f < 16; ++f) {
        const bool n = f & 8, z = f & 4, c = f & 2, v = f & 1;
        bool pass = false;
        switch (cond) {
        case 0: pass = z; break;
        case 1: pass = !z; break;
        case 2: pass = c; break;
        case 3: pass = !c; break;
        case 4: pass = n; break;
        case 5: pass = !n; break;
        case 6: pass = v; break;
        case 7: pass = !v; break;
        case 8: pass = c && !z; break;
        case 9: pass = !c || z; break;
        case 10: pass = n == v; break;
        case 11: pass = n != v; break;
        case 12: pass = !z && n == v; break;
        case 13: pass = z || n != v; break;
        case 14: pass = true; break;
        default: pass = false; break;
        }
        if (pass) row = uint16_t(row | (1u << f));
    }
    return row;
}
struct CondTable {
    uint16_t rows[16];
};
constexpr CondTable make_cond_table() {
    CondTable t{};
    for (unsigned c = 0; c < 16; ++c) t.rows[c] = cond_row(c);
    return t;
}
inline constexpr CondTable kCondTable = make_cond_table();

inline bool cond_passes(Cond cond, uint32_t f) {
    return (kCondTable.rows[unsigned(cond) & 15] >> (f >> 28)) & 1;
}

inline bool is_branch_op(IrOp op) {
    return op == IrOp::B || op == IrOp::BL || op == IrOp::BX || op == IrOp::BLX || op == IrOp::BL_HI ||
           op == IrOp::BL_LO;
}

// Branches and the Thumb long-branch halves; false for anything else. `op` is in.op, a
// constant in the fast handlers.
[[gnu::always_inline]] inline bool exec_branch(CPUState& s, const Instr& in, Outcome& out, IrOp op) {
    const uint32_t advance = in.thumb ? 2 : 4;
    switch (op) {
    case IrOp::B:
        s.R[15] = in.target;
        break;
    case IrOp::BL:
        s.R[14] = in.address + advance;
        s.R[15] = in.target;
        break;
    case IrOp::BX: {
        const uint32_t v = in.rm == 15 ? in.address + (in.thumb ? 4 : 8) : s.R[in.rm & 15];
        s.R[15] = v & ~1u;
        set_flag(s, kFlagT, v & 1);
        break;
    }
    case IrOp::BL_HI:
        s.R[14] = in.target;
        return true;
    case IrOp::BL_LO: {
        const uint32_t lr = s.R[14];
        s.R[15] = (lr + in.aux_imm) & ~1u;
        s.R[14] = (in.address + 2) | 1u;
        break;
    }
    default:
        return false;
    }
    out.wrote_pc = true;
    out.result = StepResult::Branch;
    return true;
}

// The instruction whose condition failed: one fetch, nothing else.
template <class P>
inline StepResult skip(CPUState& s, P& p, const Instr& in, uint32_t* cycles) {
    if (cycles) *cycles = uint32_t(1 + p.code(in.address, in.thumb, true));
    s.R[15] = in.address + (in.thumb ? 2 : 4);
    return StepResult::Continue;
}

// R15 and the cycles of an executed instruction: its base, the memory or multiplier cycles,
// its own fetch (`own_fetch`, asked before any data access), the refill after a transfer.
// `op` is in.op, a constant in the fast handlers.
template <class P>
[[gnu::always_inline]] inline uint32_t finish_cycles(CPUState& s, P& p, const Instr& in, const Outcome& out,
                                                     int own_fetch, IrOp op) {
    if (!out.wrote_pc) s.R[15] = in.address + (in.thumb ? 2 : 4);
    int c = instr_cycle_base(op) + out.mem;
    if (in.op2.is_reg && in.op2.shift_by_reg) c += 1;
    if (out.wrote_pc && !is_branch_op(op)) c += 2;
    c += own_fetch;
    if (out.wrote_pc) {
        const bool nt = in_thumb(s);
        c += p.code(s.R[15], nt, false) + p.code(s.R[15], nt, true);
    }
    c += out.prefetch;
    return uint32_t(c);
}

template <class P>
[[gnu::always_inline]] inline StepResult complete(CPUState& s, P& p, const Instr& in, const Outcome& out, int own_fetch,
                                                  uint32_t* cycles, IrOp op) {
    if (cycles) *cycles = finish_cycles(s, p, in, out, own_fetch, op);
    else if (!out.wrote_pc) s.R[15] = in.address + (in.thumb ? 2 : 4);
    return out.result;
}

template <class P>
inline StepResult step(CPUState& s, P& p, const Instr& in, uint32_t* cycles) {
    if (!cond_passes(in.cond, s.cpsr)) return skip(s, p, in, cycles);
    if (in.undefined) {
        if (cycles) *cycles = 1;
        return StepResult::Undefined;
    }

    // The next fetch overlaps the instruction's first cycle, before any data access: a store
    // that changes WAITCNT fetches under the settings in force before it, as on the console.
    const int own_fetch = p.code(in.address, in.thumb, !next_fetch_nonsequential(in.op));
    Outcome out;
    switch (in.op) {
    case IrOp::AND: case IrOp::EOR: case IrOp::SUB: case IrOp::RSB: case IrOp::ADD:
    case IrOp::ADC: case IrOp::SBC: case IrOp::RSC: case IrOp::TST: case IrOp::TEQ:
    case IrOp::CMP: case IrOp::CMN: case IrOp::ORR: case IrOp::MOV: case IrOp::BIC:
    case IrOp::MVN:
        exec_data_processing(s, in, out, in.op);
        break;
    case IrOp::B: case IrOp::BL: case IrOp::BX: case IrOp::BL_HI: case IrOp::BL_LO:
        exec_branch(s, in, out, in.op);
        break;
    case IrOp::LDR: case IrOp::STR: case IrOp::LDRB: case IrOp::STRB: case IrOp::LDRH:
    case IrOp::STRH: case IrOp::LDRSB: case IrOp::LDRSH:
        exec_single_transfer(s, p, in, out, in.op);
        break;
    case IrOp::LDM: case IrOp::STM:
        exec_block_transfer(s, p, in, out, in.op);
        break;
    case IrOp::SWP: case IrOp::SWPB:
        exec_swap(s, p, in, out);
        break;
    case IrOp::MUL: case IrOp::MLA: case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL:
    case IrOp::SMLAL:
        exec_multiply(s, p, in, out, in.op);
        break;
    case IrOp::MRS: case IrOp::MSR:
        exec_psr(s, in);
        break;
    case IrOp::SWI:
        if (cycles) *cycles = uint32_t(3 + p.code(in.address, in.thumb, true));
        return StepResult::Swi;
    default:  // BLX and UND without the undefined mark have no lowering
        if (cycles) *cycles = 1;
        return StepResult::NotImplemented;
    }
    return complete(s, p, in, out, own_fetch, cycles, in.op);
}

} // namespace armv4t::impl

#ifndef TOLVANE_GENERATED_SPELLINGS_H
#define TOLVANE_GENERATED_SPELLINGS_H
/* The spellings of the generated source text that are not runtime entry points: tail
 * transfers, the clock statements, the trace test, flag bits and the small inline cost,
 * condition, flag and immediate helpers.
 * Plain C, so a unit compiled while the game runs can include it too, after declaring the
 * runtime's C interface (g_cpu, g_runtime_waits, g_runtime_cycles, g_runtime_deadline,
 * runtime_event, runtime_dispatch, ...). */
#include <stdint.h>

#ifndef CPSR_T_BIT
#define CPSR_T_BIT 0x20u
#endif
#define CPSR_N_BIT 0x80000000u
#define CPSR_Z_BIT 0x40000000u
#define CPSR_C_BIT 0x20000000u
#define CPSR_V_BIT 0x10000000u

#if defined(__GNUC__) && !defined(__TINYC__)
#define TOLVANE_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define TOLVANE_LIKELY(x) __builtin_expect(!!(x), 1)
#define TOLVANE_ALWAYS_INLINE static inline __attribute__((always_inline))
#define TOLVANE_NOINLINE static inline __attribute__((noinline))
#else
#define TOLVANE_UNLIKELY(x) (x)
#define TOLVANE_LIKELY(x) (x)
#define TOLVANE_ALWAYS_INLINE static inline
#define TOLVANE_NOINLINE static inline
#endif

/* Tail transfers. Each is the last statement of its path, so the call becomes a jump. */
#ifndef TOLVANE_TAIL_DISPATCH
#define TOLVANE_TAIL_DISPATCH(target)                                                              \
    do {                                                                                           \
        runtime_dispatch(target);                                                                  \
        return;                                                                                    \
    } while (0)
#endif
#ifndef TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE
#define TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target)                                                \
    do {                                                                                           \
        runtime_dispatch_with_exchange(target);                                                    \
        return;                                                                                    \
    } while (0)
#endif
#ifndef TOLVANE_TAIL_CALL
#define TOLVANE_TAIL_CALL(fn)                                                                      \
    do {                                                                                           \
        fn();                                                                                      \
        return;                                                                                    \
    } while (0)
#endif
#define TOLVANE_TAIL_SWI(comment)                                                                  \
    do {                                                                                           \
        runtime_swi(comment);                                                                      \
        return;                                                                                    \
    } while (0)

/* The clock. A function counts the cycles of its instructions in its local _clk and adds them
 * to g_runtime_cycles before anything that may look at the clock (a bus access, a runtime
 * call, a transfer). At the end of each instruction it compares the count with
 * g_runtime_deadline, and only when that is reached asks the runtime (devices stepped,
 * interrupts taken, the next instruction's yield check). */
#define TOLVANE_COMMIT()                                                                           \
    do {                                                                                           \
        g_runtime_cycles += _clk;                                                                  \
        _clk = 0u;                                                                                 \
    } while (0)
/* The end of an instruction that falls through to `next`. */
#define TOLVANE_NEXT(next)                                                                         \
    do {                                                                                           \
        if (TOLVANE_UNLIKELY(g_runtime_cycles + _clk >= g_runtime_deadline)) {                     \
            g_cpu.R[15] = (next);                                                                  \
            TOLVANE_COMMIT();                                                                      \
            if (runtime_event()) return;                                                           \
        }                                                                                          \
    } while (0)
/* The end of an instruction that transfers control (R15 holds the target): its `cycles` and
 * what was counted before are added, and the runtime asked when due. */
#define TOLVANE_SETTLE(cycles)                                                                     \
    do {                                                                                           \
        g_runtime_cycles += _clk + (cycles);                                                       \
        _clk = 0u;                                                                                 \
        if (TOLVANE_UNLIKELY(g_runtime_cycles >= g_runtime_deadline) && runtime_event()) return;   \
    } while (0)
/* The end of a branch to itself (R15 holds its address). When nothing is due, the next pass
 * runs here rather than through the dispatcher, as long as the runtime says re-entering adds
 * nothing (g_runtime_self_loops: no idle test, observer or step bound there) and no trace,
 * entry hook or side run looks; each such pass counts as the dispatcher step it stands for.
 * Overlays read the runtime's two words through their table. */
#define TOLVANE_SETTLE_SELF(cycles, again)                                                         \
    do {                                                                                           \
        g_runtime_cycles += _clk + (cycles);                                                       \
        _clk = 0u;                                                                                 \
        if (TOLVANE_UNLIKELY(g_runtime_cycles >= g_runtime_deadline)) {                            \
            if (runtime_event()) return;                                                           \
        } else if (g_runtime_self_loops && !(g_runtime_shadow_tick | g_runtime_trace_enabled |      \
                                             g_runtime_mod_hooks_active) && !g_runtime_fn_entry_hook) { \
            ++g_runtime_self_passes;                                                               \
            goto again;                                                                            \
        }                                                                                          \
    } while (0)
/* The same before a call whose return `ret` is pushed already: leaving takes the entry back. */
#define TOLVANE_SETTLE_CALL(cycles, ret)                                                           \
    do {                                                                                           \
        g_runtime_cycles += _clk + (cycles);                                                       \
        _clk = 0u;                                                                                 \
        if (TOLVANE_UNLIKELY(g_runtime_cycles >= g_runtime_deadline) && runtime_event()) {        \
            runtime_call_cancel_return(ret);                                                       \
            return;                                                                                \
        }                                                                                          \
    } while (0)
/* The same before a return to the native caller: only the clock's side here, the caller's
 * next instruction answers the yield check as it would after any call. */
#define TOLVANE_SETTLE_RETURN(cycles)                                                              \
    do {                                                                                           \
        g_runtime_cycles += _clk + (cycles);                                                       \
        _clk = 0u;                                                                                 \
        if (TOLVANE_UNLIKELY(g_runtime_cycles >= g_runtime_deadline)) runtime_event_tick();        \
    } while (0)

/* A call's return address pushed on the call-return stack, and a return's test of it, in place
 * on the common path: room left, the top the address, no trace looking. Else the runtime's
 * functions, which also look below the top, give up host frames when full and trace. */
TOLVANE_ALWAYS_INLINE void tolvane_call_push(uint32_t ret) {
    RuntimeCallStack* const s = &g_runtime_call_stack;
    const uint32_t d = s->depth;
    if (TOLVANE_LIKELY(d < TOLVANE_CALL_RETURN_CAPACITY && !g_runtime_trace_enabled)) {
        s->entries[d] = ret & ~1u;
        s->depth = d + 1u;
    } else {
        runtime_call_push_return(ret);
    }
}
TOLVANE_ALWAYS_INLINE uint32_t tolvane_call_returns(uint32_t pc) {
    RuntimeCallStack* const s = &g_runtime_call_stack;
    const uint32_t d = s->depth;
    if (TOLVANE_LIKELY(d > s->floor && s->entries[d - 1u] == (pc & ~1u) && !g_runtime_trace_enabled)) {
        s->depth = d - 1u;
        if (s->hostless > d - 1u) s->hostless = d - 1u;
        return 1u;
    }
    return runtime_call_should_return(pc);
}

/* A function's entry offered to the mod function-entry hooks (only asked while one is on). */
#define TOLVANE_MOD_ENTRY(pc, thumb) (g_runtime_mod_hooks_active && gba_mod_function_entry((pc), (thumb), &g_cpu))

/* The trace switch test and the C flag as the generated text spells them. */
#define runtime_trace_enabled() (g_runtime_trace_enabled != 0u)
#define cpsr_c() ((g_cpu.cpsr >> 29) & 1u)

/* Condition codes on flags given as 0/1 values, and on the live CPSR (the condition is a
 * constant, so each folds to one test). */
TOLVANE_ALWAYS_INLINE uint32_t tolvane_lcond(uint32_t cond, uint32_t n, uint32_t z, uint32_t c, uint32_t v) {
    switch (cond) {
    case 0: return z;
    case 1: return z ^ 1u;
    case 2: return c;
    case 3: return c ^ 1u;
    case 4: return n;
    case 5: return n ^ 1u;
    case 6: return v;
    case 7: return v ^ 1u;
    case 8: return c & (z ^ 1u);
    case 9: return (c ^ 1u) | z;
    case 10: return (n ^ v) ^ 1u;
    case 11: return n ^ v;
    case 12: return (z ^ 1u) & ((n ^ v) ^ 1u);
    case 13: return z | (n ^ v);
    case 14: return 1u;
    default: return 0u;
    }
}
TOLVANE_ALWAYS_INLINE uint32_t tolvane_cond(uint32_t cond) {
    const uint32_t f = g_cpu.cpsr;
    return tolvane_lcond(cond, (f >> 31) & 1u, (f >> 30) & 1u, (f >> 29) & 1u, (f >> 28) & 1u);
}

/* Flag updates, inline so the compiler keeps what a later test reads. */
TOLVANE_ALWAYS_INLINE void tolvane_nz(uint32_t r) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | (r & CPSR_N_BIT) | (r == 0u ? CPSR_Z_BIT : 0u);
}
TOLVANE_ALWAYS_INLINE void tolvane_nzc(uint32_t r, uint32_t carry) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT)) | (r & CPSR_N_BIT) |
                 (r == 0u ? CPSR_Z_BIT : 0u) | (carry ? CPSR_C_BIT : 0u);
}
TOLVANE_ALWAYS_INLINE void tolvane_nzcv(uint32_t r, uint32_t carry, uint32_t overflow) {
    g_cpu.cpsr = (g_cpu.cpsr & 0x0FFFFFFFu) | (r & CPSR_N_BIT) | (r == 0u ? CPSR_Z_BIT : 0u) |
                 (carry ? CPSR_C_BIT : 0u) | (overflow ? CPSR_V_BIT : 0u);
}
TOLVANE_ALWAYS_INLINE void tolvane_nzcv_add(uint32_t a, uint32_t b, uint32_t r) {
    tolvane_nzcv(r, r < a, (~(a ^ b) & (a ^ r)) >> 31);
}
TOLVANE_ALWAYS_INLINE void tolvane_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t r) {
    const uint64_t sum = (uint64_t)a + (uint64_t)b + (uint64_t)(carry_in != 0u);
    tolvane_nzcv(r, (uint32_t)(sum >> 32), (~(a ^ b) & (a ^ r)) >> 31);
}
TOLVANE_ALWAYS_INLINE void tolvane_nzcv_sub(uint32_t a, uint32_t b, uint32_t r) {
    tolvane_nzcv(r, a >= b, ((a ^ b) & (a ^ r)) >> 31);
}
TOLVANE_ALWAYS_INLINE void tolvane_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t r) {
    const uint64_t sum = (uint64_t)a + (uint64_t)(~b) + (uint64_t)(carry_in != 0u);
    tolvane_nzcv(r, (uint32_t)(sum >> 32), ((a ^ b) & (a ^ r)) >> 31);
}

/* The multiplier's cycles for operand `value`: `base` plus one for each byte of it the
 * early termination has to look at (signed: bytes that are not all zeros or all ones). */
TOLVANE_ALWAYS_INLINE uint32_t tolvane_mul_cycles(uint32_t value, uint32_t signed_rule, uint32_t base) {
    if (signed_rule && (value >> 31)) value = ~value;
    if (value <= 0xFFu) return base + 1u;
    if (value <= 0xFFFFu) return base + 2u;
    if (value <= 0xFFFFFFu) return base + 3u;
    return base + 4u;
}

/* Work-RAM accesses in place, everything else (and any access while a read override or a write
 * observer stands between) through the bus functions. The addresses come aligned to the
 * width, as the bus aligns them; both work RAMs repeat through their regions. */
#if defined(__TINYC__)
#define TOLVANE_LOAD(T, p) (*(const T*)(p))
#define TOLVANE_STORE(T, p, v) (*(T*)(p) = (T)(v))
#else
#define TOLVANE_LOAD(T, p) __extension__({ T _lv; __builtin_memcpy(&_lv, (p), sizeof _lv); _lv; })
#define TOLVANE_STORE(T, p, v) __extension__({ T _sv = (T)(v); __builtin_memcpy((p), &_sv, sizeof _sv); })
#endif
TOLVANE_ALWAYS_INLINE uint8_t* tolvane_ram_at(uint32_t addr) {
    const uint32_t r = addr >> 24;
    if (r == 3u && g_runtime_direct_memory.iwram) return g_runtime_direct_memory.iwram + (addr & 0x7FFFu);
    if (r == 2u && g_runtime_direct_memory.ewram) return g_runtime_direct_memory.ewram + (addr & 0x3FFFFu);
    return 0;
}
TOLVANE_ALWAYS_INLINE uint32_t tolvane_read32(uint32_t addr) {
    uint8_t* p = g_runtime_bus_read_override ? 0 : tolvane_ram_at(addr);
    return p ? TOLVANE_LOAD(uint32_t, p) : bus_read_u32(addr);
}
TOLVANE_ALWAYS_INLINE uint32_t tolvane_read16(uint32_t addr) {
    uint8_t* p = g_runtime_bus_read_override ? 0 : tolvane_ram_at(addr);
    return p ? (uint32_t)TOLVANE_LOAD(uint16_t, p) : bus_read_u16(addr);
}
TOLVANE_ALWAYS_INLINE uint32_t tolvane_read8(uint32_t addr) {
    uint8_t* p = g_runtime_bus_read_override ? 0 : tolvane_ram_at(addr);
    return p ? (uint32_t)*p : bus_read_u8(addr);
}
TOLVANE_ALWAYS_INLINE uint8_t* tolvane_ram_for_write(uint32_t addr) {
    return *g_runtime_direct_memory.write_observer ? 0 : tolvane_ram_at(addr);
}
/* Stores take the instruction's own address: work RAM is written at the aligned one, the bus
 * aligns it too except where the save memory's 8-bit bus takes the addressed byte. */
TOLVANE_ALWAYS_INLINE void tolvane_write32(uint32_t addr, uint32_t v) {
    uint8_t* p = g_runtime_direct_memory.write_observer ? tolvane_ram_for_write(addr & ~3u) : 0;
    if (p) TOLVANE_STORE(uint32_t, p, v);
    else bus_write_u32(addr, v);
}
TOLVANE_ALWAYS_INLINE void tolvane_write16(uint32_t addr, uint32_t v) {
    uint8_t* p = g_runtime_direct_memory.write_observer ? tolvane_ram_for_write(addr & ~1u) : 0;
    if (p) TOLVANE_STORE(uint16_t, p, v);
    else bus_write_u16(addr, v);
}
TOLVANE_ALWAYS_INLINE void tolvane_write8(uint32_t addr, uint32_t v) {
    uint8_t* p = g_runtime_direct_memory.write_observer ? tolvane_ram_for_write(addr) : 0;
    if (p) *p = (uint8_t)v;
    else bus_write_u8(addr, v);
}

/* ---- the locals form ----
 * A function whose registers and flags live in host locals (_r0.._r14 and _fN, _fZ, _fC, _fV,
 * each 0 or 1) writes them back to g_cpu only where the runtime may look, and reads them again
 * after. Between those points it keeps in locals what the runtime could change only by being
 * called: the work-RAM pointers it may use in place (_riw/_rew to read, _wiw/_wew to write;
 * null where a read override or a write observer stands between), the fetch waits of its own
 * code region (_ws16, _wn16, _ws32, _wn32) and _bud, the cycles the runtime's deadline is still
 * away from the clock (so `_clk >= _bud` says what `g_runtime_cycles + _clk >=
 * g_runtime_deadline` says). An instruction's end that reaches it writes the registers back and stops at
 * _ev, which hands the runtime its event and comes back to the instruction after.
 * A run of instructions with a second, test-free copy enters that copy only when
 * `_clk + bound < _bud`, the bound made of the run's static cycles, its fetch waits and, per data
 * access, _dw (the slowest access the wait table allows) and, per prefetch adjustment, _pw (the
 * most one may add): no instruction end in the run can then reach the deadline. A slow path in
 * that copy sets _rc, and the run's rest is entered again only if it still fits. */
#define TOLVANE_L_NZ(r)                                                                            \
    do {                                                                                           \
        const uint32_t _lr = (r);                                                                  \
        _fN = _lr >> 31;                                                                           \
        _fZ = _lr == 0u;                                                                           \
    } while (0)
#define TOLVANE_L_NZC(r, carry)                                                                    \
    do {                                                                                           \
        const uint32_t _lc = (carry);                                                              \
        TOLVANE_L_NZ(r);                                                                           \
        _fC = _lc;                                                                                 \
    } while (0)
#define TOLVANE_L_NZCV_ADD(a, b, r)                                                                \
    do {                                                                                           \
        const uint32_t _la = (a), _lb = (b), _lr2 = (r);                                           \
        TOLVANE_L_NZ(_lr2);                                                                        \
        _fC = _lr2 < _la;                                                                          \
        _fV = (~(_la ^ _lb) & (_la ^ _lr2)) >> 31;                                                 \
    } while (0)
#define TOLVANE_L_NZCV_SUB(a, b, r)                                                                \
    do {                                                                                           \
        const uint32_t _la = (a), _lb = (b), _lr2 = (r);                                           \
        TOLVANE_L_NZ(_lr2);                                                                        \
        _fC = _la >= _lb;                                                                          \
        _fV = ((_la ^ _lb) & (_la ^ _lr2)) >> 31;                                                  \
    } while (0)
#define TOLVANE_L_NZCV_ADC(a, b, r)                                                                \
    do {                                                                                           \
        const uint32_t _la = (a), _lb = (b), _lr2 = (r);                                           \
        const uint64_t _ls = (uint64_t)_la + (uint64_t)_lb + (uint64_t)_fC;                        \
        TOLVANE_L_NZ(_lr2);                                                                        \
        _fC = (uint32_t)(_ls >> 32);                                                               \
        _fV = (~(_la ^ _lb) & (_la ^ _lr2)) >> 31;                                                 \
    } while (0)
#define TOLVANE_L_NZCV_SBC(a, b, r)                                                                \
    do {                                                                                           \
        const uint32_t _la = (a), _lb = (b), _lr2 = (r);                                           \
        const uint64_t _ls = (uint64_t)_la + (uint64_t)(~_lb) + (uint64_t)_fC;                     \
        TOLVANE_L_NZ(_lr2);                                                                        \
        _fC = (uint32_t)(_ls >> 32);                                                               \
        _fV = ((_la ^ _lb) & (_la ^ _lr2)) >> 31;                                                  \
    } while (0)
#define TOLVANE_FLAGS_LOAD()                                                                       \
    do {                                                                                           \
        const uint32_t _lf = g_cpu.cpsr;                                                           \
        _fN = _lf >> 31;                                                                           \
        _fZ = (_lf >> 30) & 1u;                                                                    \
        _fC = (_lf >> 29) & 1u;                                                                    \
        _fV = (_lf >> 28) & 1u;                                                                    \
    } while (0)
#define TOLVANE_FLAGS_STORE()                                                                      \
    (g_cpu.cpsr = (g_cpu.cpsr & 0x0FFFFFFFu) | (_fN << 31) | (_fZ << 30) | (_fC << 29) | (_fV << 28))
/* The same by one shared call, for the write-backs off the hot path (an event, a block
 * transfer's slow path, the g_cpu form): inline, each was a dozen instructions, and the event
 * stop's copy was often repeated on the paths into it. */
TOLVANE_NOINLINE void tolvane_flags_put(uint32_t n, uint32_t z, uint32_t c, uint32_t v) {
    g_cpu.cpsr = (g_cpu.cpsr & 0x0FFFFFFFu) | (n << 31) | (z << 30) | (c << 29) | (v << 28);
}
#define TOLVANE_FLAGS_PUT() tolvane_flags_put(_fN, _fZ, _fC, _fV)
#define TOLVANE_L_BUDGET()                                                                         \
    do {                                                                                           \
        const uint64_t _ld = g_runtime_deadline, _lk = g_runtime_cycles;                           \
        _bud = _ld <= _lk ? 0u : (_ld - _lk > 0x80000000u ? 0x80000000u : (uint32_t)(_ld - _lk));   \
    } while (0)
/* The runtime's words the locals form keeps, read again (region: the code's own). */
#define TOLVANE_L_STATE(region)                                                                    \
    do {                                                                                           \
        uint8_t* const _li = g_runtime_direct_memory.iwram;                                        \
        uint8_t* const _le = g_runtime_direct_memory.ewram;                                        \
        void* const* const _lo = g_runtime_direct_memory.write_observer;                           \
        const int _lw = _lo && !*_lo;                                                              \
        _riw = g_runtime_bus_read_override ? 0 : _li;                                              \
        _rew = g_runtime_bus_read_override ? 0 : _le;                                              \
        _wiw = _lw ? _li : 0;                                                                      \
        _wew = _lw ? _le : 0;                                                                      \
        _ws16 = g_runtime_waits.s16[region];                                                       \
        _wn16 = g_runtime_waits.n16[region];                                                       \
        _ws32 = g_runtime_waits.s32[region];                                                       \
        _wn32 = g_runtime_waits.n32[region];                                                       \
        _dw = g_runtime_waits.wait_max + 1u;                                                       \
        _pw = g_runtime_waits.prefetch_gain_max;                                                   \
        _rom = g_runtime_bus_read_override == 0;                                                   \
        TOLVANE_L_BUDGET();                                                                        \
    } while (0)
/* The same words read by one shared out-of-line helper, for the refreshes after the runtime
 * ran (a call's return, a bus slow path, an event, a resume): each copy of the inline form
 * above is some thirty statements in every function that holds it. The helper keeps the words
 * it read last for each region and gives them again while nothing they come from moved: the
 * wait table's generation (which every change of the table, the work-RAM binding and the read
 * override moves on), and, for what a test may set directly, the read override, the write
 * observer and the work-RAM pointers themselves. Only the budget is worked out every time. */
typedef struct TolvaneLState {
    uint8_t *riw, *rew, *wiw, *wew;
    uint32_t ws16, wn16, ws32, wn32, dw, pw, rom, bud;
} TolvaneLState;
typedef struct TolvaneLKept {
    TolvaneLState s;
    const void *override, *observer;
    const uint8_t *iwram, *ewram;
    uint32_t gen, valid;
} TolvaneLKept;
TOLVANE_NOINLINE TolvaneLState tolvane_l_state_read(uint32_t region) {
    static TolvaneLKept kept[16];
    TolvaneLKept* const k = &kept[region & 15u];
    void* const* const o = g_runtime_direct_memory.write_observer;
    const void* const observer = o ? *o : (const void*)o;
    const void* const ovr = (const void*)g_runtime_bus_read_override;
    if (!(k->valid && k->gen == g_runtime_waits.generation && k->override == ovr && k->observer == observer &&
          k->iwram == g_runtime_direct_memory.iwram && k->ewram == g_runtime_direct_memory.ewram && o)) {
        uint8_t *_riw, *_rew, *_wiw, *_wew;
        uint32_t _ws16, _wn16, _ws32, _wn32, _dw, _pw, _rom, _bud;
        TOLVANE_L_STATE(region);
        (void)_bud;
        k->s.riw = _riw; k->s.rew = _rew; k->s.wiw = _wiw; k->s.wew = _wew;
        k->s.ws16 = _ws16; k->s.wn16 = _wn16; k->s.ws32 = _ws32; k->s.wn32 = _wn32;
        k->s.dw = _dw; k->s.pw = _pw; k->s.rom = _rom;
        k->gen = g_runtime_waits.generation;
        k->override = ovr;
        k->observer = observer;
        k->iwram = g_runtime_direct_memory.iwram;
        k->ewram = g_runtime_direct_memory.ewram;
        k->valid = 1u;
    }
    TolvaneLState s = k->s;
    {
        uint32_t _bud;
        TOLVANE_L_BUDGET();
        s.bud = _bud;
    }
    return s;
}
/* The refresh after a call returns. In the running program the words above move only with the
 * wait table's generation (see note_direct_access_changed), so while it is the one they were
 * read at (_lgen, set where the entry reads them in place) only the budget is worked out; else
 * the shared helper reads them, with its own tests of what a test may set directly. */
#define TOLVANE_L_CALLED(region)                                                                   \
    do {                                                                                           \
        if (TOLVANE_LIKELY(g_runtime_waits.generation == _lgen)) {                                 \
            TOLVANE_L_BUDGET();                                                                    \
        } else {                                                                                   \
            TOLVANE_L_RESTATE(region);                                                             \
            _lgen = g_runtime_waits.generation;                                                    \
        }                                                                                          \
    } while (0)
#define TOLVANE_L_RESTATE(region)                                                                  \
    do {                                                                                           \
        const TolvaneLState _ls = tolvane_l_state_read(region);                                    \
        _riw = _ls.riw;                                                                            \
        _rew = _ls.rew;                                                                            \
        _wiw = _ls.wiw;                                                                            \
        _wew = _ls.wew;                                                                            \
        _ws16 = _ls.ws16;                                                                          \
        _wn16 = _ls.wn16;                                                                          \
        _ws32 = _ls.ws32;                                                                          \
        _wn32 = _ls.wn32;                                                                          \
        _dw = _ls.dw;                                                                              \
        _pw = _ls.pw;                                                                              \
        _rom = _ls.rom;                                                                            \
        _bud = _ls.bud;                                                                            \
    } while (0)
/* Whether a read at addr goes to the cartridge, and no read override stands between. */
#define TOLVANE_L_ROM(addr) (_rom && (uint32_t)(((addr) >> 24) - 8u) < 6u)
/* Whether a read at addr goes to video memory (palette, VRAM, OAM), and no read override
 * stands between: the bus then reads the bytes alone, looking at neither the registers nor the
 * clock. */
#define TOLVANE_L_VIDEO_READ(addr) (_rom && (uint32_t)(((addr) >> 24) - 5u) < 3u)
/* A store at addr (aligned to the width) of video memory, made by the bus with R15 at pc and
 * the registers where they are, where it can split no line being drawn (_wiw set: the pointers
 * are bound and no write observer stood between); 0, nothing stored, where the store must take
 * the whole path. */
#define TOLVANE_L_VIDEO_STORE(addr, value, width, pc)                                              \
    (_wiw && (uint32_t)(((addr) >> 24) - 5u) < 3u &&                                               \
     (g_cpu.R[15] = (pc), g_runtime_direct_memory.video_store((addr), (value), (width))))
/* A cartridge read by code that runs from the cartridge (such reads move no address counter
 * the bus keeps): the image's bytes in place where the bus would read them as they lie (past
 * the GPIO port's registers, below the EEPROM window, inside the image, with no page mapper or
 * read override between), else the bus with R15 at the instruction. Video memory reads take
 * the bus's path too. Out of line: one copy per unit, the call site stays as short as the
 * bus call it stands for. addr comes aligned to the width. */
TOLVANE_ALWAYS_INLINE const uint8_t* tolvane_cart_at(uint32_t addr, uint32_t width) {
    /* The region first: video memory reads come here too, and go on to the bus at once. */
    const uint32_t off = addr & 0x01FFFFFFu;
    if ((addr >> 24) - 8u >= 5u || off <= 0xCBu) return 0;
    const RuntimeDirectMemory* const m = &g_runtime_direct_memory;
    if (!m->rom || *m->rom_mapped) return 0;
    if ((width == 2u && *m->rom_read16_override) || (width == 4u && *m->rom_read32_override)) return 0;
    const uint8_t* const image = *m->rom;
    if (!image || (uint64_t)off + width > *m->rom_size) return 0;
    return image + off;
}
TOLVANE_NOINLINE uint32_t tolvane_cart_read8(uint32_t addr, uint32_t pc) {
    const uint8_t* const p = tolvane_cart_at(addr, 1u);
    if (p) return (uint32_t)*p;
    g_cpu.R[15] = pc;
    return bus_read_u8(addr);
}
TOLVANE_NOINLINE uint32_t tolvane_cart_read16(uint32_t addr, uint32_t pc) {
    const uint8_t* const p = tolvane_cart_at(addr, 2u);
    if (p) return (uint32_t)TOLVANE_LOAD(uint16_t, p);
    g_cpu.R[15] = pc;
    return bus_read_u16(addr);
}
TOLVANE_NOINLINE uint32_t tolvane_cart_read32(uint32_t addr, uint32_t pc) {
    const uint8_t* const p = tolvane_cart_at(addr, 4u);
    if (p) return TOLVANE_LOAD(uint32_t, p);
    g_cpu.R[15] = pc;
    return bus_read_u32(addr);
}
/* Where work RAM holds addr (and, for the span, all of len bytes from it in one mirror): the
 * byte in place, else null. */
TOLVANE_ALWAYS_INLINE uint8_t* tolvane_ram_in(uint8_t* iw, uint8_t* ew, uint32_t addr) {
    const uint32_t r = addr >> 24;
    if (r == 3u) return iw ? iw + (addr & 0x7FFFu) : 0;
    if (r == 2u) return ew ? ew + (addr & 0x3FFFFu) : 0;
    return 0;
}
TOLVANE_ALWAYS_INLINE uint8_t* tolvane_ram_span(uint8_t* iw, uint8_t* ew, uint32_t addr, uint32_t len) {
    const uint32_t r = addr >> 24;
    if (r == 3u) return iw && (addr & 0x7FFFu) + len <= 0x8000u ? iw + (addr & 0x7FFFu) : 0;
    if (r == 2u) return ew && (addr & 0x3FFFFu) + len <= 0x40000u ? ew + (addr & 0x3FFFFu) : 0;
    return 0;
}

#ifndef TOLVANE_OVERLAY_UNIT /* only the module's RAM-code templates check their live bytes */
/* Whether the instruction at addr (in code that runs from RAM) is still the one translated, its
 * bits outside mask aside: read in place from work RAM, through the runtime from a mapped
 * cartridge window. */
TOLVANE_ALWAYS_INLINE int tolvane_code_matches(uint32_t addr, uint32_t expected, uint32_t width, uint32_t mask) {
    const uint8_t* p = tolvane_ram_at(addr);
    if (!p) return runtime_native_ram_instruction_matches_masked(addr, expected, width, mask);
    const uint32_t word = width == 2u ? (uint32_t)TOLVANE_LOAD(uint16_t, p) : TOLVANE_LOAD(uint32_t, p);
    return ((word ^ expected) & mask) == 0u;
}
/* Where the len bytes of a template found at base lie in place, in one mirror of one work RAM:
 * looked up once for all its checks (null: each check looks for itself, as above). */
TOLVANE_ALWAYS_INLINE const uint8_t* tolvane_code_span(uint32_t base, uint32_t len) {
    const uint32_t r = base >> 24;
    if (r == 3u) return (base & 0x7FFFu) + len <= 0x8000u ? tolvane_ram_at(base) : 0;
    if (r == 2u) return (base & 0x3FFFFu) + len <= 0x40000u ? tolvane_ram_at(base) : 0;
    return 0;
}
/* Whether a template's word at offset, which its check found different from expected where it
 * read, is changed: where the bytes lie in place (code) that read was them; else it was their
 * inverted copy, and the live word decides. */
TOLVANE_NOINLINE int tolvane_code_changed(const uint8_t* code, uint32_t base, uint32_t offset, uint32_t expected,
                                          uint32_t width, uint32_t mask) {
    if (code) return 1;
    return !tolvane_code_matches(base + offset, expected, width, mask);
}
/* The len bytes (2, 4 or 8) of code that runs from RAM at addr, as fetches read them: a copy
 * that does not lie in place is read in its pieces (0 where no work RAM holds them). */
static inline uint64_t tolvane_code_bytes(uint32_t addr, uint32_t len) {
    uint64_t v = 0u;
    for (uint32_t i = 0u; i < len; i += 2u) {
        const uint8_t* p = tolvane_ram_at(addr + i);
        v |= (uint64_t)(p ? TOLVANE_LOAD(uint16_t, p) : 0u) << (8u * i);
    }
    return v;
}
/* The immediate an ARM data-processing word encodes. */
TOLVANE_ALWAYS_INLINE uint32_t tolvane_arm_immediate_of(uint32_t word) {
    const uint32_t rot = 2u * ((word >> 8) & 15u), imm = word & 0xFFu;
    return rot == 0u ? imm : (imm >> rot) | (imm << (32u - rot));
}
/* The immediate of the ARM data-processing instruction at addr, as its live bytes encode it. */
static inline uint32_t tolvane_live_arm_immediate(uint32_t addr) {
    const uint8_t* p = tolvane_ram_at(addr);
    if (!p) return runtime_native_arm_immediate(addr);
    return tolvane_arm_immediate_of(TOLVANE_LOAD(uint32_t, p));
}
/* The same in a template whose guard found its bytes in place (code, as tolvane_code_span gave
 * it for base): the word the guard has just compared, read from there. */
TOLVANE_ALWAYS_INLINE uint32_t tolvane_live_arm_immediate_in(const uint8_t* code, uint32_t base, uint32_t addr) {
    if (!code) return tolvane_live_arm_immediate(addr);
    return tolvane_arm_immediate_of(TOLVANE_LOAD(uint32_t, code + (addr - base)));
}
#endif

/* Cycles of one data access, the access included (gba::waits_access_cycles, which the bus and
 * the interpreter use, says the same). The SRAM bus is 8 bits wide: any access costs one byte
 * access. */
TOLVANE_ALWAYS_INLINE uint32_t tolvane_mem_cycles(uint32_t addr, uint32_t width, uint32_t sequential) {
    const uint32_t r = addr >> 24;
    if (addr > 0x0FFFFFFFu) return 1u;
    /* The cartridge's address counter covers 128 KiB: each block starts non-sequential. */
    if ((addr & 0x1FFFFu) == 0u && r >= 8u && r <= 13u) sequential = 0u;
    if (r >= 14u) return (uint32_t)g_runtime_waits.n16[r] + 1u;
    if (width == 4u) return (uint32_t)(sequential ? g_runtime_waits.s32[r] : g_runtime_waits.n32[r]) + 1u;
    return (uint32_t)(sequential ? g_runtime_waits.s16[r] : g_runtime_waits.n16[r]) + 1u;
}

/* The same for an access work RAM holds (region 2 or 3, which the caller has decided): no
 * cartridge block and no SRAM bus to look for. A run of words from one work RAM costs its first
 * access non-sequential and the rest sequential. */
TOLVANE_ALWAYS_INLINE uint32_t tolvane_ram_cycles(uint32_t addr, uint32_t width) {
    const uint32_t r = addr >> 24;
    return (uint32_t)(width == 4u ? g_runtime_waits.n32[r] : g_runtime_waits.n16[r]) + 1u;
}
TOLVANE_ALWAYS_INLINE uint32_t tolvane_ram_span_cycles(uint32_t addr, uint32_t words) {
    const uint32_t r = addr >> 24;
    return (uint32_t)g_runtime_waits.n32[r] + 1u + (words - 1u) * ((uint32_t)g_runtime_waits.s32[r] + 1u);
}

/* Wait states of the two refill fetches after a jump to pc in the given instruction set. */
TOLVANE_ALWAYS_INLINE uint32_t runtime_refill_cycles(uint32_t pc, uint32_t thumb) {
    const uint32_t r = pc >> 24;
    if (pc > 0x0FFFFFFFu) return 0u;
    if (thumb) return (uint32_t)g_runtime_waits.n16[r] + (uint32_t)g_runtime_waits.s16[r];
    return (uint32_t)g_runtime_waits.n32[r] + (uint32_t)g_runtime_waits.s32[r];
}

/* The buffer's fill during an access longer than one sequential fetch: the fewest halfwords
 * that cover it (g * s + 1 >= cycles), unless there is room for fewer, when only room * s + 1
 * of its cycles hide. Out of line: the inline model below keeps to one sequential wait. */
TOLVANE_NOINLINE uint32_t tolvane_prefetch_fill(uint32_t c, uint32_t fetch, uint32_t r) {
    const uint32_t ahead = g_runtime_waits.prefetch_head - fetch;
    const uint32_t s = g_runtime_waits.s16[r], n = g_runtime_waits.n16[r];
    const uint32_t half = ahead <= 15u ? ahead / 2u : 0u, room = 8u - half;
    uint32_t g = room, hidden = room * s + 1u;
    if (c <= hidden) {
        g = s == 1u ? c - 1u : (c - 2u) / s + 1u;
        hidden = c;
    }
    g_runtime_waits.prefetch_head = fetch + 2u * (half + g - 1u);
    return s - n - hidden;
}
/* The cartridge prefetch buffer's adjustment of a data access below the cartridge space by
 * code in the cartridge (it may be negative: the sum wraps back). gba::waits_prefetch_stall,
 * which the interpreter uses, says the same; a side run (g_runtime_shadow_tick) asks the
 * runtime, which leaves the buffer as it was. */
TOLVANE_ALWAYS_INLINE uint32_t tolvane_prefetch_delta(int32_t cycles, uint32_t pc, uint32_t thumb) {
    if (g_runtime_shadow_tick) return (uint32_t)runtime_prefetch_stall_delta(cycles, pc, thumb);
    const uint32_t r = pc >> 24;
    if (r < 8u || r > 13u) return 0u;
    const uint32_t fetch = pc + (thumb ? 4u : 8u), s = g_runtime_waits.s16[r], c = (uint32_t)cycles;
    const uint32_t head = g_runtime_waits.prefetch_head, ahead = head - fetch;
    /* The access hides under the fetch of one halfword (and the next fetch is a sequential one),
     * the saving the same at every fill level: the common case, with no division. */
    if (c <= s + 1u) {
        g_runtime_waits.prefetch_head = ahead <= 15u ? head - (ahead & 1u) : fetch;
        return s - g_runtime_waits.n16[r] - c;
    }
    if (s != 1u) return tolvane_prefetch_fill(c, fetch, r);
    /* One sequential wait (the wait states most games set): a halfword every two cycles, so
     * g = cycles - 1 of them, as many as there is room for, and g + 1 cycles hide. */
    const uint32_t half = ahead <= 15u ? ahead / 2u : 0u, room = 8u - half;
    const uint32_t g = c - 1u < room ? c - 1u : room;
    g_runtime_waits.prefetch_head = fetch + 2u * (half + g - 1u);
    return 0u - g_runtime_waits.n16[r] - g;
}
/* An access that leaves work RAM calls the bus anyway: it takes the model out of line, where
 * inline it was the largest part of that path's text. */
TOLVANE_NOINLINE uint32_t tolvane_prefetch_delta_call(int32_t cycles, uint32_t pc, uint32_t thumb) {
    return tolvane_prefetch_delta(cycles, pc, thumb);
}
TOLVANE_ALWAYS_INLINE uint32_t runtime_prefetch_adjust(uint32_t cycles, uint32_t addr, uint32_t pc, uint32_t thumb) {
    if (!g_runtime_waits.prefetch_enabled || addr >= 0x08000000u) return 0u;
    return tolvane_prefetch_delta_call((int32_t)cycles, pc, thumb);
}

/* The same for an access work RAM holds. */
TOLVANE_ALWAYS_INLINE uint32_t tolvane_prefetch_ram(uint32_t cycles, uint32_t pc, uint32_t thumb) {
    return g_runtime_waits.prefetch_enabled ? tolvane_prefetch_delta((int32_t)cycles, pc, thumb) : 0u;
}

/* A block transfer whose span no work RAM holds (the registers in g_cpu), word by word through
 * the bus in the instruction's order: each word charged before its access, the first
 * non-sequential; before the last one the sum and, for code in the cartridge (mode bit 1; bit
 * 0: Thumb), the prefetch buffer's adjustment. Gives the cycles. One copy per unit: unrolled in
 * every slow path it was the largest part of their text. */
TOLVANE_NOINLINE uint32_t tolvane_bus_ldm(uint32_t a, uint32_t list, uint32_t pc, uint32_t mode) {
    const uint32_t lo = a;
    uint32_t ba = 0u, cycles = 0u, seq = 0u;
    for (uint32_t r = 0u; list; ++r, list >>= 1) {
        if (!(list & 1u)) continue;
        ba += tolvane_mem_cycles(a & ~3u, 4u, seq);
        seq = 1u;
        if (list == 1u) {
            cycles = ba;
            if (mode & 2u) cycles += runtime_prefetch_adjust(ba + 1u, lo, pc, mode & 1u);
        }
        const uint32_t w = bus_read_u32(a & ~3u);
        if (r == 15u) g_cpu.R[15] = w & ~1u;
        else g_cpu.R[r] = w;
        a += 4u;
    }
    return cycles;
}
/* The same for a store. A base register written back (mode bits 4-8: 0x10 | its number) is
 * stored as fb unless it is the first of the list; R15 is stored as stored_pc. */
TOLVANE_NOINLINE uint32_t tolvane_bus_stm(uint32_t a, uint32_t list, uint32_t pc, uint32_t mode, uint32_t fb,
                                          uint32_t stored_pc) {
    const uint32_t lo = a, all = list;
    uint32_t ba = 0u, cycles = 0u, seq = 0u;
    for (uint32_t r = 0u; list; ++r, list >>= 1) {
        if (!(list & 1u)) continue;
        ba += tolvane_mem_cycles(a & ~3u, 4u, seq);
        seq = 1u;
        if (list == 1u) {
            cycles = ba;
            if (mode & 2u) cycles += runtime_prefetch_adjust(ba, lo, pc, mode & 1u);
        }
        uint32_t v = g_cpu.R[r];
        if (r == 15u) v = stored_pc;
        else if ((mode >> 4) == (0x10u | r) && (all & ((1u << r) - 1u))) v = fb;
        bus_write_u32(a & ~3u, v);
        a += 4u;
    }
    return cycles;
}

/* The immediate of an ALU instruction at pc: the decoded one unless the hook replaces it
 * (the hook starts from 0, so a nonzero answer that wrote nothing gives 0). */
TOLVANE_ALWAYS_INLINE uint32_t runtime_thumb_alu_immediate(uint32_t pc, uint32_t imm) {
    uint32_t out = 0;
    if (g_runtime_thumb_alu_imm_override && g_runtime_thumb_alu_imm_override(pc, imm, &out)) return out;
    return imm;
}

#endif

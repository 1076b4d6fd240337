// The BIOS calls answered natively: arithmetic, copies, affine set-up and the decompressors.
// Every memory access goes through the given bus one unit at a time, so the guest sees the
// same device effects as from the BIOS code.
//
// A call costs what the console's BIOS spends on it. Its code runs from the BIOS, one cycle a
// fetch, and its loads and stores pay the wait states of the memory they reach, which the
// bus gives: the BIOS's fetches come between them, so each is non-sequential except the
// words after the first of one load or store multiple. The code cycles of each call are
// counted from the shape of the loop it runs under the ARM7TDMI's instruction timings
// (data processing 1S, LDR 1S+1N+1I, STR 2N, LDM 1S+nN/S+1I, STM 1N+nN/S, a taken branch
// 2S+1N, MUL 1S+mI): with one-cycle fetches a load costs 2 plus its access, a store 1 plus
// its access, a taken branch 3 and one not taken 1. The counts are this code's derivation
// from the loops GBATEK describes for each call; the dispatcher's share around every call is
// bios_hle_dispatcher_cycles.
#include "runtime/guest/bios_hle.h"

#include "armv4t/bus.h"

#include <cmath>
#include <cstdint>

namespace gba {
namespace {

uint32_t clz32(uint32_t v) { return v == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(v)); }

int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }
int32_t mul32(int32_t a, int32_t b) { return s32(u32(a) * u32(b)); }

uint32_t saturated(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

// The memory of one call: every access adds its region's cost to `data`.
class MeteredBus final : public armv4t::Bus {
public:
    explicit MeteredBus(armv4t::Bus& m) : m_(m) {}
    uint8_t read8(uint32_t a) override {
        pay(a, 1);
        return m_.read8(a);
    }
    uint16_t read16(uint32_t a) override {
        pay(a, 2);
        return m_.read16(a);
    }
    uint32_t read32(uint32_t a) override {
        pay(a, 4);
        return m_.read32(a);
    }
    void write8(uint32_t a, uint8_t v) override {
        pay(a, 1);
        m_.write8(a, v);
    }
    void write16(uint32_t a, uint16_t v) override {
        pay(a, 2);
        m_.write16(a, v);
    }
    void write32(uint32_t a, uint32_t v) override {
        pay(a, 4);
        m_.write32(a, v);
    }
    int access_cycles(uint32_t a, uint8_t size, bool seq) const override { return m_.access_cycles(a, size, seq); }
    // The next n accesses are the words of one load or store multiple.
    void burst(uint32_t n) {
        burst_ = n;
        first_ = true;
    }
    // An access the BIOS makes once where this code reads more than once, or reads in
    // pieces: its cost without the access.
    void pay(uint32_t a, uint8_t size) {
        bool seq = false;
        if (burst_) {
            seq = !first_;
            first_ = false;
            --burst_;
        }
        data += uint32_t(m_.access_cycles(a, size, seq));
    }
    // The memory itself, for the accesses paid for by pay().
    armv4t::Bus& unmetered() { return m_; }

    uint64_t data = 0;

private:
    armv4t::Bus& m_;
    uint32_t burst_ = 0;
    bool first_ = false;
};

// One call: its memory, the BIOS's code cycles so far and the time already handed out.
struct Call {
    Call(armv4t::Bus& m, BiosWork* w) : mem(m), work(w) {}
    MeteredBus mem;
    BiosWork* work;
    uint64_t code = 0;
    uint64_t charged = 0;

    uint64_t cost() const { return code + mem.data; }
    // Hands the time spent since the last settle to the machine; false: stop now.
    bool settle() {
        if (!work) return true;
        const uint64_t now = cost();
        const uint32_t due = saturated(now - charged);
        charged = now;
        return work->charge(due);
    }
};

constexpr uint32_t kLoad = 2;      // LDR's fetch and internal cycle, beside its access
constexpr uint32_t kStore = 1;     // STR's fetch, beside its access
constexpr uint32_t kLoopBack = 4;  // a count or compare and the taken branch back
constexpr uint32_t kLoopExit = 2;  // the last pass's branch falls through: 1, not 3
constexpr uint32_t kReturn = 3;    // BX LR back to the dispatcher

// ---- arithmetic ---------------------------------------------------------------------------

uint32_t div_cost(int32_t n, int32_t d, bool zero_denominator) {
    if (n == 0) return 24;
    int k = zero_denominator ? 32 - int(clz32(u32(n))) : int(clz32(u32(d))) - int(clz32(u32(n)));
    if (k < 1) k = 1;
    return 11u + 13u * uint32_t(k);
}

uint32_t do_div(uint32_t r[4], int32_t n, int32_t d) {
    if (d == 0) {
        r[1] = u32(n);
        r[3] = 1;
        if (n < 0) {
            r[0] = 0xFFFFFFFFu;
            return 427;
        }
        r[0] = 1;
        return div_cost(n, d, true);
    }
    if (d == -1 && n == INT32_MIN) {
        r[0] = 0x80000000u;
        r[1] = 0;
        r[3] = 0x80000000u;
        return 24;
    }
    int32_t q = n / d;
    r[0] = u32(q);
    r[1] = u32(n % d);
    r[3] = q < 0 ? 0u - u32(q) : u32(q);
    return div_cost(n, d, false);
}

// Newton iteration with a shift-and-subtract division, charged step by step as the BIOS does.
uint32_t do_sqrt(uint32_t r[4]) {
    const uint32_t n = r[0];
    if (n == 0) {
        r[0] = 0;
        return 53;
    }
    uint32_t x = 1, cost = 15;
    if (n != 1) {
        uint32_t t = n;
        do {
            t >>= 1;
            x <<= 1;
            cost += 6;
        } while (x < t);
    }
    const uint32_t half = n >> 1;
    for (;;) {
        cost += 6;
        uint32_t d = x;
        for (;;) {
            cost += 5;
            if (half < d) break;
            const bool again = half != d;
            d <<= 1;
            if (!again) break;
        }
        uint32_t q = 0, rem = n;
        for (;;) {
            q <<= 1;
            cost += 8;
            if (rem >= d) {
                q += 1;
                rem -= d;
            }
            if (d == x) break;
            d >>= 1;
        }
        const uint32_t next = (d + q) >> 1;
        if (next < x) {
            x = next;
            continue;
        }
        r[0] = x;
        return cost;
    }
}

struct AtanResult {
    uint32_t t, a, b, cycles;
};

AtanResult atan_poly(int32_t i) {
    uint32_t cycles = 37;
    const int32_t s = mul32(i, i);
    cycles += bios_hle_mul_wait(u32(s));
    const int32_t a = s32(0u - u32(s >> 14));
    int32_t p = mul32(0xA9, a);
    cycles += bios_hle_mul_wait(u32(p));
    int32_t b = (p >> 14) + 0x390;
    static constexpr int32_t kTerms[] = {0x91C, 0xFB6, 0x16AA, 0x2081, 0x3651, 0xA2F9};
    for (int32_t k : kTerms) {
        p = mul32(b, a);
        cycles += bios_hle_mul_wait(u32(p));
        b = (p >> 14) + k;
    }
    return {u32(mul32(i, b)) >> 16, u32(a), u32(b), cycles};
}

int32_t shifted_div(int32_t num, int32_t den) {
    const int32_t shifted = s32(u32(num) << 14);
    if (den == 0 || (den == -1 && shifted == INT32_MIN)) return shifted;
    return shifted / den;
}

uint32_t do_atan2(uint32_t r[4]) {
    const int32_t x = s32(r[0]), y = s32(r[1]);
    r[3] = 0x170;
    if (y == 0) {
        r[0] = x < 0 ? 0x8000u : 0u;
        r[1] = 0;
        return 11;
    }
    if (x == 0) {
        r[0] = y < 0 ? 0xC000u : 0x4000u;
        r[1] = u32(y);
        return 11;
    }
    // base angle, and whether the polynomial value is added or subtracted
    bool y_over_x;
    uint32_t base;
    bool subtract;
    if (x > 0 && y > 0) {
        y_over_x = y <= x;
        base = y_over_x ? 0u : 0x4000u;
        subtract = !y_over_x;
    } else if (x < 0 && y > 0) {
        y_over_x = !(y > -int64_t(x));
        base = y_over_x ? 0x8000u : 0x4000u;
        subtract = !y_over_x;
    } else if (x > 0) { // y < 0
        y_over_x = int64_t(x) >= -int64_t(y);
        base = y_over_x ? 0u : 0xC000u;
        subtract = !y_over_x;
    } else { // x < 0, y < 0
        y_over_x = y > x;
        base = y_over_x ? 0x8000u : 0xC000u;
        subtract = !y_over_x;
    }
    const int32_t arg = y_over_x ? shifted_div(y, x) : shifted_div(x, y);
    const AtanResult at = atan_poly(arg);
    r[0] = (subtract ? base - at.t : base + at.t) & 0xFFFFu;
    r[1] = at.a;
    return at.cycles;
}

// ---- copies -------------------------------------------------------------------------------

// Both copies decode r2 (the count and the mode bits, 4), check that the source stays clear
// of the BIOS (GBATEK: a source reaching into it makes them do nothing; its end and the
// compare, 4), set the end pointer and branch to the mode's loop (5), and return after it.
constexpr uint32_t kCopySetUp = 4 + 4 + 5 + kReturn;
// A CpuSet unit: LDR, STR, the compare with the end and the branch back.
constexpr uint32_t kCpuSetUnit = kLoad + kStore + kLoopBack;
// A CpuFastSet block of eight words (GBATEK: LDMIA/STMIA of r2-r9 over and over): LDM,
// STM, compare, branch back. Its fill loads the value once and spreads it over the eight
// registers with seven moves, then repeats the STM.
constexpr uint32_t kFastSetBlock = kLoad + kStore + kLoopBack;
constexpr uint32_t kFastFillSetUp = kLoad + 7;
constexpr uint32_t kFastFillBlock = kStore + kLoopBack;

// CpuSet: exactly count units of 16 or 32 bits; addresses aligned to the unit as the console
// does, since the bus takes aligned multi-byte accesses only. A fill reads the source for
// every unit.
void do_cpu_set(uint32_t r[4], Call& c) {
    const uint32_t count = r[2] & 0x1FFFFFu;
    const bool fill = (r[2] >> 24) & 1u;
    const bool words = (r[2] >> 26) & 1u;
    const uint32_t step = words ? 4u : 2u;
    uint32_t src = r[0] & ~(step - 1), dst = r[1] & ~(step - 1);
    for (uint32_t i = 0; i < count; ++i) {
        if (words) {
            c.mem.write32(dst, c.mem.read32(src));
        } else {
            c.mem.write16(dst, c.mem.read16(src));
        }
        dst += step;
        if (!fill) src += step;
    }
    c.code += kCopySetUp + uint64_t(count) * kCpuSetUnit - (count ? kLoopExit : 0);
}

// CpuFastSet: whole blocks of eight words, so the count rounds up to a multiple of 8; each
// block is read whole, then written whole. A fill reads the source for every word here, but
// the console's single load is what it costs.
void do_cpu_fast_set(uint32_t r[4], Call& c) {
    uint32_t count = r[2] & 0x1FFFFFu;
    count = (count + 7u) & ~7u;
    const bool fill = (r[2] >> 24) & 1u;
    uint32_t src = r[0] & ~3u, dst = r[1] & ~3u;
    if (fill && count) c.mem.pay(src, 4);
    for (uint32_t block = 0; block < count / 8; ++block) {
        uint32_t v[8];
        if (!fill) c.mem.burst(8);
        for (uint32_t& w : v) {
            w = fill ? c.mem.unmetered().read32(src) : c.mem.read32(src);
            if (!fill) src += 4;
        }
        c.mem.burst(8);
        for (uint32_t w : v) {
            c.mem.write32(dst, w);
            dst += 4;
        }
    }
    const uint64_t blocks = count / 8;
    c.code += kCopySetUp + (fill ? kFastFillSetUp + blocks * kFastFillBlock : blocks * kFastSetBlock) -
              (blocks ? kLoopExit : 0);
}

// GetBiosChecksum adds the BIOS up in 32-bit units (GBATEK): 4096 passes of LDR (its access
// in the BIOS, one cycle), ADD, compare and branch back.
constexpr uint32_t kChecksumWords = 0x4000 / 4;
constexpr uint32_t kChecksumCycles = 4 + kReturn + kChecksumWords * (kLoad + 1 + 1 + kLoopBack) - kLoopExit;

// ---- affine set-up ------------------------------------------------------------------------

int32_t fixed_out(float v) {
    const float scaled = v * 256.0f;
    if (!(scaled > -2147483648.0f)) return INT32_MIN;
    if (!(scaled < 2147483648.0f)) return INT32_MAX;
    return static_cast<int32_t>(scaled); // truncates toward zero
}

struct Affine {
    float a, b, c, d;
    uint32_t mul_cycles;  // the BIOS's multiplies by the sine and cosine
};

// The BIOS takes the sine and cosine from its table (two loads from the BIOS) and multiplies
// each scale by them: MUL 1 + m, m by the significant bytes of the table value.
Affine affine_of(int16_t sx, int16_t sy, uint16_t angle) {
    const float theta = float(angle >> 8) / 128.0f * float(M_PI);
    const float sn = std::sin(theta), cs = std::cos(theta);
    const float fx = float(sx) / 256.0f, fy = float(sy) / 256.0f;
    const uint32_t ms = bios_hle_mul_wait(u32(int32_t(sn * 16384.0f)));
    const uint32_t mc = bios_hle_mul_wait(u32(int32_t(cs * 16384.0f)));
    return {fx * cs, -fx * sn, fy * sn, fy * cs, 2 * (1 + ms) + 2 * (1 + mc)};
}

// Per entry, beside the loads and stores themselves: the table loads (2 x 3), the index from
// the angle (2), the four shifts back from 14 fraction bits and the negated sine (5), and the
// loop; BgAffineSet also loads seven inputs and stores six results, multiplies the centre by
// the four coefficients (MLA 2 + m, m of the centre) and subtracts from the origin (2);
// ObjAffineSet loads three and stores four, a stride apart (4 adds).
constexpr uint32_t kAffineSetUp = 7 + kReturn;
constexpr uint32_t kAffineCommon = 2 * (kLoad + 1) + 2 + 5 + kLoopBack;
constexpr uint32_t kBgAffineEntry = kAffineCommon + 7 * kLoad + 6 * kStore + 2 + 2;
constexpr uint32_t kObjAffineEntry = kAffineCommon + 3 * kLoad + 4 * kStore + 4 + 1;

void do_bg_affine(uint32_t r[4], Call& c) {
    const int32_t count = s32(r[2]);
    c.code += kAffineSetUp;
    if (count <= 0) return;
    uint32_t src = r[0], dst = r[1];
    for (int32_t i = 0; i < count && c.settle(); ++i, src += 20, dst += 16) {
        const float ox = float(s32(c.mem.read32(src))) / 256.0f;
        const float oy = float(s32(c.mem.read32(src + 4))) / 256.0f;
        const int16_t cx_raw = int16_t(c.mem.read16(src + 8)), cy_raw = int16_t(c.mem.read16(src + 10));
        const float cx = float(cx_raw), cy = float(cy_raw);
        const Affine t = affine_of(int16_t(c.mem.read16(src + 12)), int16_t(c.mem.read16(src + 14)),
                                   c.mem.read16(src + 16));
        c.mem.write16(dst + 0, uint16_t(fixed_out(t.a)));
        c.mem.write16(dst + 2, uint16_t(fixed_out(t.b)));
        c.mem.write16(dst + 4, uint16_t(fixed_out(t.c)));
        c.mem.write16(dst + 6, uint16_t(fixed_out(t.d)));
        c.mem.write32(dst + 8, u32(fixed_out(ox - (t.a * cx + t.b * cy))));
        c.mem.write32(dst + 12, u32(fixed_out(oy - (t.c * cx + t.d * cy))));
        const uint32_t centre = 2 * (2 + bios_hle_mul_wait(u32(cx_raw))) + 2 * (2 + bios_hle_mul_wait(u32(cy_raw)));
        c.code += kBgAffineEntry + t.mul_cycles + centre;
    }
}

void do_obj_affine(uint32_t r[4], Call& c) {
    const int32_t count = s32(r[2]);
    c.code += kAffineSetUp;
    if (count <= 0) return;
    const uint32_t stride = r[3];
    uint32_t src = r[0], dst = r[1];
    for (int32_t i = 0; i < count && c.settle(); ++i, src += 8, dst += 4 * stride) {
        const Affine t =
            affine_of(int16_t(c.mem.read16(src)), int16_t(c.mem.read16(src + 2)), c.mem.read16(src + 4));
        c.mem.write16(dst, uint16_t(fixed_out(t.a)));
        c.mem.write16(dst + stride, uint16_t(fixed_out(t.b)));
        c.mem.write16(dst + 2 * stride, uint16_t(fixed_out(t.c)));
        c.mem.write16(dst + 3 * stride, uint16_t(fixed_out(t.d)));
        c.code += kObjAffineEntry + t.mul_cycles;
    }
}

// ---- unpacking and decompression ----------------------------------------------------------

// BitUnPack: reads its record (four loads) and checks the widths; per source byte a load and
// the byte loop; per field the mask, the zero test and the offset, the shift into place (a
// register shift, 2), the merge, the position's advance and its test, the field loop; per
// output word a store and a fresh word.
constexpr uint32_t kUnpackSetUp = 4 * kLoad + 8 + kReturn;
constexpr uint32_t kUnpackByte = kLoad + kLoopBack;
constexpr uint32_t kUnpackField = 1 + 2 + 2 + 1 + 1 + 2 + kLoopBack;
constexpr uint32_t kUnpackWord = kStore + 2 + 2;

void do_bit_unpack(uint32_t r[4], Call& c) {
    const uint32_t rec = r[2];
    const uint32_t len = c.mem.read16(rec);
    const uint32_t sw = c.mem.read8(rec + 2), dw = c.mem.read8(rec + 3);
    const uint32_t off_word = c.mem.read32(rec + 4);
    c.code += kUnpackSetUp;
    const bool src_ok = sw == 1 || sw == 2 || sw == 4 || sw == 8;
    const bool dst_ok = dw == 1 || dw == 2 || dw == 4 || dw == 8 || dw == 16 || dw == 32;
    if (!src_ok || !dst_ok || len == 0) return;
    const bool zero_too = off_word >> 31;
    const uint32_t offset = off_word & 0x7FFFFFFFu;
    const uint32_t field_mask = (1u << sw) - 1u;
    uint32_t src = r[0], dst = r[1];
    uint32_t out = 0, pos = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const uint32_t byte = c.mem.read8(src++);
        c.code += kUnpackByte + (8 / sw) * kUnpackField;
        for (uint32_t bit = 0; bit < 8; bit += sw) {
            const uint32_t v = (byte >> bit) & field_mask;
            if (v != 0 || zero_too) out |= (offset + v) << pos;
            pos += dw;
            if (pos >= 32) {
                c.mem.write32(dst, out);
                c.code += kUnpackWord;
                dst += 4;
                out = 0;
                pos = 0;
            }
        }
    }
    r[0] = src;
    r[1] = dst;
}

// Output of the byte-wise decompressors: bytes, or halfwords for video memory where byte
// writes do not work (the even byte is held until its odd partner arrives).
class ByteSink {
public:
    ByteSink(armv4t::Bus& m, uint32_t dst, bool halfwords) : m_(m), dst_(dst), half_(halfwords) {}
    void put(uint8_t v) {
        if (!half_) {
            m_.write8(dst_, v);
        } else if ((dst_ & 1u) == 0) {
            held_ = v;
        } else {
            m_.write16(dst_ - 1, uint16_t(held_ | uint16_t(v) << 8));
        }
        ++dst_;
    }
    // A byte already written (or held) at address a.
    uint8_t get(uint32_t a) const {
        if (!half_) return m_.read8(a);
        const uint16_t h = m_.read16(a & ~1u);
        return (a & 1u) ? uint8_t(h >> 8) : uint8_t(h);
    }
    uint32_t dst() const { return dst_; }
    uint8_t held() const { return held_; }

private:
    armv4t::Bus& m_;
    uint32_t dst_;
    bool half_;
    uint8_t held_ = 0;
};

// The byte-wise decompressors read their header word (one load) and set up; the halfword
// variants spend 4 more cycles on every output byte: the test of the address's low bit, its
// branch and the merge with the held byte.
constexpr uint32_t kUnpackHeader = kLoad + 5 + kReturn;
constexpr uint32_t kHalfwordByte = 4;

// LZ77: a flag byte (its load and the count of eight); a token's flag test (a shift and the
// branch: not taken for a literal, taken for a reference); a literal's load and store, the
// two pointers, the size's count and test and the token loop; a reference's two loads, the
// displacement and length (5), the source pointer and the back pointer (3), then per byte a
// load and store, the two pointers, the size's count and test and the byte loop.
constexpr uint32_t kLzFlags = kLoad + 1;
constexpr uint32_t kLzLiteral = 2 + kLoad + kStore + 2 + 2 + kLoopBack;
constexpr uint32_t kLzReference = 4 + 2 * kLoad + 5 + 3 + kLoopBack;
constexpr uint32_t kLzCopiedByte = kLoad + kStore + 2 + 2 + kLoopBack;

void do_lz77(uint32_t r[4], Call& c, bool halfwords) {
    armv4t::Bus& raw = c.mem.unmetered();
    c.mem.pay(r[0] & ~3u, 4);  // the header, one word
    const uint32_t header = uint32_t(raw.read8(r[0])) | uint32_t(raw.read8(r[0] + 1)) << 8 |
                            uint32_t(raw.read8(r[0] + 2)) << 16 | uint32_t(raw.read8(r[0] + 3)) << 24;
    int64_t remaining = header >> 8;
    uint32_t src = r[0] + 4;
    c.code += kUnpackHeader;
    const uint32_t per_byte = halfwords ? kHalfwordByte : 0;
    ByteSink out(c.mem, r[1], halfwords);
    uint32_t flags = 0;
    int flags_left = 0;
    // The time of the tokens so far goes to the machine once per flag byte.
    while (remaining > 0) {
        if (flags_left == 0) {
            if (!c.settle()) break;
            flags = c.mem.read8(src++);
            flags_left = 8;
            c.code += kLzFlags;
        }
        const bool ref = (flags & 0x80u) != 0;
        flags <<= 1;
        --flags_left;
        if (!ref) {
            out.put(c.mem.read8(src++));
            --remaining;
            c.code += kLzLiteral + per_byte;
            continue;
        }
        const uint32_t b0 = c.mem.read8(src), b1 = c.mem.read8(src + 1);
        src += 2;
        const uint32_t disp = ((b0 << 8) | b1) & 0xFFFu;
        const uint32_t length = (b0 >> 4) + 3;
        // As on the console the size only ends the loop: a reference that passes it is copied
        // whole, up to 17 bytes beyond. Every write goes through the bus, which keeps it in
        // guest memory wherever the destination lies.
        for (uint32_t i = 0; i < length; ++i) {
            out.put(out.get(out.dst() - disp - 1));
            if (remaining > 0) --remaining;
        }
        c.code += kLzReference + length * (kLzCopiedByte + per_byte);
    }
    r[0] = src;
    r[1] = out.dst();
    r[3] = 0;
}

// Huffman: the header and the tree size (two loads) and the set-up; per stream word a load
// and the bit count; per bit the bit's test, the node's load, the child's address (3), the
// leaf test and its branch and the bit loop; per leaf its load, the mask, the shift into
// place and the merge (3), the position and its test (2) and back to the root; per output
// word a store, a fresh word and the size's count and test.
constexpr uint32_t kHuffSetUp = 2 * kLoad + 6 + kReturn;
constexpr uint32_t kHuffWord = kLoad + 1;
constexpr uint32_t kHuffBit = 1 + kLoad + 3 + 2 + kLoopBack;
constexpr uint32_t kHuffLeaf = kLoad + 1 + 3 + 2 + 1;
constexpr uint32_t kHuffOut = kStore + 2 + 2;

void do_huffman(uint32_t r[4], Call& c) {
    const uint32_t hdr_addr = r[0] & ~3u;
    const uint32_t header = c.mem.read32(hdr_addr);
    c.code += kHuffSetUp;
    uint32_t bits = header & 0xFu;
    if (bits == 0) bits = 8;
    if (bits == 1 || 32u % bits != 0) return;
    int64_t size = header >> 8;
    const uint32_t tree_size = c.mem.read8(hdr_addr + 4);
    const uint32_t root = hdr_addr + 5;
    uint32_t stream = hdr_addr + 6 + 2 * tree_size;
    uint32_t dst = r[1];
    const uint32_t leaf_mask = (1u << bits) - 1u;
    uint32_t out = 0, pos = 0;
    uint32_t node = root;
    // A tree whose leaves cannot be reached never fills a word: the decode runs on (as on the
    // console) with its time handed out per stream word.
    while (size > 0 && c.settle()) {
        const uint32_t word = c.mem.read32(stream);
        stream += 4;
        c.code += kHuffWord;
        for (int bit = 31; bit >= 0 && size > 0; --bit) {
            const uint32_t nb = c.mem.read8(node);
            c.code += kHuffBit;
            const bool right = (word >> bit) & 1u;
            const uint32_t child = (node & ~1u) + 2 * (nb & 0x3Fu) + 2 + (right ? 1u : 0u);
            const bool leaf = right ? (nb & 0x40u) != 0 : (nb & 0x80u) != 0;
            if (!leaf) {
                node = child;
                continue;
            }
            out |= (c.mem.read8(child) & leaf_mask) << pos;
            c.code += kHuffLeaf;
            pos += bits;
            node = root;
            if (pos == 32) {
                c.mem.write32(dst, out);
                c.code += kHuffOut;
                dst += 4;
                size -= 4;
                out = 0;
                pos = 0;
            }
        }
    }
    r[0] = stream;
    r[1] = dst;
}

// Run length: a flag byte's load, its test and branch (taken for a run) and the count (2);
// a run's value (a load), then per byte a store, the pointer, the size's count and test and
// the byte loop; a literal byte's load on top of that; per padding byte a store and its loop.
constexpr uint32_t kRleLiteralFlag = kLoad + 1 + 1 + 2;
constexpr uint32_t kRleRunFlag = kLoad + 1 + 3 + 2 + kLoad;
constexpr uint32_t kRleByte = kStore + 1 + 2 + kLoopBack;
constexpr uint32_t kRlePad = kStore + kLoopBack;

// Run-length and difference calls hand their time to the machine per output unit, so a call
// of megabytes can be stopped by a quit.
void do_rle(uint32_t r[4], Call& c, bool halfwords) {
    const uint32_t header = c.mem.read32(r[0] & ~3u);
    c.code += kUnpackHeader;
    int64_t size = header >> 8;
    const uint32_t pad = (0u - uint32_t(size)) & 3u;
    uint32_t src = r[0] + 4;
    const uint32_t per_byte = kRleByte + (halfwords ? kHalfwordByte : 0);
    ByteSink out(c.mem, r[1], halfwords);
    while (size > 0 && c.settle()) {
        const uint32_t f = c.mem.read8(src++);
        if (f & 0x80u) {
            const uint32_t n = (f & 0x7Fu) + 3;
            const uint8_t v = c.mem.read8(src++);
            c.code += kRleRunFlag;
            for (uint32_t i = 0; i < n && size > 0 && c.settle(); ++i, --size) {
                out.put(v);
                c.code += per_byte;
            }
        } else {
            const uint32_t n = (f & 0x7Fu) + 1;
            c.code += kRleLiteralFlag;
            for (uint32_t i = 0; i < n && size > 0 && c.settle(); ++i, --size) {
                out.put(c.mem.read8(src++));
                c.code += kLoad + per_byte;
            }
        }
    }
    uint32_t dst = out.dst();
    c.code += uint64_t(pad) * kRlePad;
    if (!halfwords) {
        for (uint32_t i = 0; i < pad; ++i) c.mem.write8(dst++, 0);
    } else {
        uint32_t zeros = pad;
        if (dst & 1u) {
            // the held even byte goes out with the first padding byte
            c.mem.write16(dst - 1, out.held());
            ++dst;
            zeros = pad > 0 ? pad - 1 : 0;
        }
        for (uint32_t i = 0; i < zeros; i += 2, dst += 2) c.mem.write16(dst, 0);
    }
    r[0] = src;
    r[1] = dst;
}

// Difference unfilters: per unit a load, the sum, a store, the two pointers and the loop; the
// halfword form of the 8-bit one sums two bytes (two loads, two adds) and merges them (1)
// for one store.
constexpr uint32_t kDiffUnit = kLoad + 1 + kStore + 2 + kLoopBack;
constexpr uint32_t kDiffPair = 2 * kLoad + 2 + 1 + kStore + 2 + kLoopBack;

void do_diff8(uint32_t r[4], Call& c, bool halfwords) {
    const uint32_t hdr = r[0] & ~3u;
    const uint32_t size = c.mem.read32(hdr) >> 8;
    c.code += kUnpackHeader;
    const uint32_t data = hdr + 4;
    uint32_t src = data, dst = r[1];
    uint8_t sum = 0;
    if (!halfwords) {
        for (uint32_t i = 0; i < size && c.settle(); ++i) {
            sum = uint8_t(sum + c.mem.read8(src++));
            c.mem.write8(dst++, sum);
            c.code += kDiffUnit;
        }
    } else {
        int64_t left = size;
        while (left > 0 && c.settle()) {
            sum = uint8_t(sum + c.mem.read8(src++));
            const uint8_t lo = sum;
            sum = uint8_t(sum + c.mem.read8(src++));
            c.mem.write16(dst, uint16_t(lo | uint16_t(sum) << 8));
            c.code += kDiffPair;
            dst += 2;
            left -= 2;
        }
    }
    r[0] = src;
    r[1] = dst;
}

void do_diff16(uint32_t r[4], Call& c) {
    const uint32_t hdr = r[0] & ~3u;
    const uint32_t size = c.mem.read32(hdr) >> 8;
    c.code += kUnpackHeader;
    const uint32_t data = hdr + 4;
    if (size == 0) {
        r[0] = data;
        return;
    }
    const uint32_t count = ((size - 1) & ~1u) / 2 + 1;
    uint16_t sum = 0;
    uint32_t i = 0;
    for (; i < count && c.settle(); ++i) {
        sum = uint16_t(sum + c.mem.read16(data + 2 * i));
        c.mem.write16(r[1] + 2 * i, sum);
        c.code += kDiffUnit;
    }
    r[0] = data + 2 * i;
    r[1] = r[1] + 2 * i;
}

// MidiKey2Freq: the sample's frequency (a load), the key's table lookup (a BIOS load), the
// octave shift and the long multiply by the fine adjust (UMULL 2 + m, m = 4 at most).
constexpr uint32_t kMidiKeyCycles = kLoad + kLoad + 1 + 10 + 6 + kReturn;

void do_midi_key(uint32_t r[4], Call& c) {
    const uint32_t f = c.mem.read32(r[0] + 4);
    c.code += kMidiKeyCycles;
    const float exponent = (180.0f - float(r[1]) - float(r[2]) / 256.0f) / 12.0f;
    const float v = float(f) / std::exp2(exponent);
    if (!(v > 0.0f)) {
        r[0] = 0;
    } else if (v >= 4294967296.0f) {
        r[0] = 0xFFFFFFFFu;
    } else {
        r[0] = static_cast<uint32_t>(v);
    }
}

// DivArm swaps its operands into Div's registers: three moves.
constexpr uint32_t kDivArmSwap = 3;
// SoundBias: the register's load, the new level, the store (its steps towards the level are
// not run: the register takes it at once).
constexpr uint32_t kSoundBiasCycles = kLoad + 3 + kStore + kReturn;

} // namespace

// The SWI instruction's prefetch in the caller's region (1 beside its wait states) and its
// two fetches at the vector, the vector's branch (3); the entry saves r11, r12 and lr (4),
// loads the comment byte at lr - 2 (2 plus its access in the caller's code), looks the call
// up in its table (an ADR and a load from the BIOS, 4), saves SPSR (3), switches to system
// mode with the caller's interrupt mask (3), saves r2 and lr (3), sets the return (1) and
// branches to the call (3): 23; the return restores r2 and lr (4), switches back (2),
// restores SPSR (4) and r11, r12 and lr (5), and MOVS PC, LR spends its own fetch (1) and
// refills the caller's pipeline (N and S, 2 beside their wait states).
uint32_t bios_hle_dispatcher_cycles(uint32_t comment_read) { return 1 + 2 + 3 + 23 + 15 + 1 + 2 + comment_read; }

uint32_t bios_hle_mul_wait(uint32_t x) {
    if ((x >> 8) == 0 || (x >> 8) == 0xFFFFFFu) return 1;
    if ((x >> 16) == 0 || (x >> 16) == 0xFFFFu) return 2;
    if ((x >> 24) == 0 || (x >> 24) == 0xFFu) return 3;
    return 4;
}

bool bios_hle_call(uint32_t swi, uint32_t r[4], armv4t::Bus& m, uint32_t* cycles) {
    return bios_hle_call(swi, r, m, cycles, nullptr);
}

bool bios_hle_call(uint32_t swi, uint32_t r[4], armv4t::Bus& m, uint32_t* cycles, BiosWork* work) {
    Call c(m, work);
    switch (swi) {
    case 0x06: c.code += do_div(r, s32(r[0]), s32(r[1])); break;
    case 0x07: c.code += kDivArmSwap + do_div(r, s32(r[1]), s32(r[0])); break;
    case 0x08: c.code += do_sqrt(r); break;
    case 0x09: {
        const AtanResult at = atan_poly(s32(r[0]));
        r[0] = u32(int32_t(int16_t(uint16_t(at.t))));
        r[1] = at.a;
        r[3] = at.b;
        c.code += at.cycles;
        break;
    }
    case 0x0A: c.code += do_atan2(r); break;
    case 0x0B: do_cpu_set(r, c); break;
    case 0x0C: do_cpu_fast_set(r, c); break;
    case 0x0D:
        r[0] = kBiosChecksum;
        r[1] = 1;
        r[3] = 0x4000;
        c.code += kChecksumCycles;
        break;
    case 0x0E: do_bg_affine(r, c); break;
    case 0x0F: do_obj_affine(r, c); break;
    case 0x10: do_bit_unpack(r, c); break;
    case 0x11: do_lz77(r, c, false); break;
    case 0x12: do_lz77(r, c, true); break;
    case 0x13: do_huffman(r, c); break;
    case 0x14: do_rle(r, c, false); break;
    case 0x15: do_rle(r, c, true); break;
    case 0x16: do_diff8(r, c, false); break;
    case 0x17: do_diff8(r, c, true); break;
    case 0x18: do_diff16(r, c); break;
    case 0x19:
        c.mem.write16(0x04000088, r[0] != 0 ? 0x0200 : 0x0000);
        c.code += kSoundBiasCycles;
        break;
    case 0x1F: do_midi_key(r, c); break;
    default: return false;
    }
    if (cycles) *cycles = saturated(c.cost());
    return true;
}

} // namespace gba

// The BIOS calls answered natively: arithmetic, copies, affine set-up and the decompressors.
// Every memory access goes through the given bus one unit at a time, so the guest sees the
// same device effects as from the BIOS code.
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

uint32_t read_u32_bytes(armv4t::Bus& m, uint32_t a) {
    return uint32_t(m.read8(a)) | uint32_t(m.read8(a + 1)) << 8 | uint32_t(m.read8(a + 2)) << 16 |
           uint32_t(m.read8(a + 3)) << 24;
}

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

// CpuSet: exactly count units of 16 or 32 bits; addresses aligned to the unit as the console
// does, since the bus takes aligned multi-byte accesses only.
uint32_t do_cpu_set(uint32_t r[4], armv4t::Bus& m) {
    const uint32_t count = r[2] & 0x1FFFFFu;
    const bool fill = (r[2] >> 24) & 1u;
    const bool words = (r[2] >> 26) & 1u;
    const uint32_t step = words ? 4u : 2u;
    uint32_t src = r[0] & ~(step - 1), dst = r[1] & ~(step - 1);
    for (uint32_t i = 0; i < count; ++i) {
        if (words) {
            m.write32(dst, m.read32(src));
        } else {
            m.write16(dst, m.read16(src));
        }
        dst += step;
        if (!fill) src += step;
    }
    return 10u + 2u * count;
}

// CpuFastSet: whole blocks of eight words, so the count rounds up to a multiple of 8.
uint32_t do_cpu_fast_set(uint32_t r[4], armv4t::Bus& m) {
    uint32_t count = r[2] & 0x1FFFFFu;
    count = (count + 7u) & ~7u;
    const bool fill = (r[2] >> 24) & 1u;
    uint32_t src = r[0] & ~3u, dst = r[1] & ~3u;
    for (uint32_t i = 0; i < count; ++i) {
        m.write32(dst, m.read32(src));
        dst += 4;
        if (!fill) src += 4;
    }
    return 10u + 2u * count;
}

// ---- affine set-up ------------------------------------------------------------------------

int32_t fixed_out(float v) {
    const float scaled = v * 256.0f;
    if (!(scaled > -2147483648.0f)) return INT32_MIN;
    if (!(scaled < 2147483648.0f)) return INT32_MAX;
    return static_cast<int32_t>(scaled); // truncates toward zero
}

struct Affine {
    float a, b, c, d;
};

Affine affine_of(int16_t sx, int16_t sy, uint16_t angle) {
    const float theta = float(angle >> 8) / 128.0f * float(M_PI);
    const float sn = std::sin(theta), cs = std::cos(theta);
    const float fx = float(sx) / 256.0f, fy = float(sy) / 256.0f;
    return {fx * cs, -fx * sn, fy * sn, fy * cs};
}

// Charges each unit of a long call's work; false: stop now.
bool charge(BiosWork* work, uint32_t cycles) { return !work || work->charge(cycles); }

uint32_t do_bg_affine(uint32_t r[4], armv4t::Bus& m, BiosWork* work) {
    const int32_t count = s32(r[2]);
    if (count <= 0) return 10;
    uint32_t src = r[0], dst = r[1];
    for (int32_t i = 0; i < count && charge(work, 60); ++i, src += 20, dst += 16) {
        const float ox = float(s32(m.read32(src))) / 256.0f;
        const float oy = float(s32(m.read32(src + 4))) / 256.0f;
        const float cx = float(int16_t(m.read16(src + 8)));
        const float cy = float(int16_t(m.read16(src + 10)));
        const Affine t = affine_of(int16_t(m.read16(src + 12)), int16_t(m.read16(src + 14)),
                                   m.read16(src + 16));
        m.write16(dst + 0, uint16_t(fixed_out(t.a)));
        m.write16(dst + 2, uint16_t(fixed_out(t.b)));
        m.write16(dst + 4, uint16_t(fixed_out(t.c)));
        m.write16(dst + 6, uint16_t(fixed_out(t.d)));
        m.write32(dst + 8, u32(fixed_out(ox - (t.a * cx + t.b * cy))));
        m.write32(dst + 12, u32(fixed_out(oy - (t.c * cx + t.d * cy))));
    }
    return 10u + 60u * uint32_t(count);
}

uint32_t do_obj_affine(uint32_t r[4], armv4t::Bus& m, BiosWork* work) {
    const int32_t count = s32(r[2]);
    if (count <= 0) return 10;
    const uint32_t stride = r[3];
    uint32_t src = r[0], dst = r[1];
    for (int32_t i = 0; i < count && charge(work, 40); ++i, src += 8, dst += 4 * stride) {
        const Affine t =
            affine_of(int16_t(m.read16(src)), int16_t(m.read16(src + 2)), m.read16(src + 4));
        m.write16(dst, uint16_t(fixed_out(t.a)));
        m.write16(dst + stride, uint16_t(fixed_out(t.b)));
        m.write16(dst + 2 * stride, uint16_t(fixed_out(t.c)));
        m.write16(dst + 3 * stride, uint16_t(fixed_out(t.d)));
    }
    return 10u + 40u * uint32_t(count);
}

// ---- unpacking and decompression ----------------------------------------------------------

uint32_t do_bit_unpack(uint32_t r[4], armv4t::Bus& m) {
    const uint32_t rec = r[2];
    const uint32_t len = m.read16(rec);
    const uint32_t sw = m.read8(rec + 2), dw = m.read8(rec + 3);
    const uint32_t off_word = m.read32(rec + 4);
    const bool src_ok = sw == 1 || sw == 2 || sw == 4 || sw == 8;
    const bool dst_ok = dw == 1 || dw == 2 || dw == 4 || dw == 8 || dw == 16 || dw == 32;
    if (!src_ok || !dst_ok || len == 0) return 45;
    const bool zero_too = off_word >> 31;
    const uint32_t offset = off_word & 0x7FFFFFFFu;
    const uint32_t field_mask = (1u << sw) - 1u;
    uint32_t src = r[0], dst = r[1];
    uint32_t out = 0, pos = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const uint32_t byte = m.read8(src++);
        for (uint32_t bit = 0; bit < 8; bit += sw) {
            const uint32_t v = (byte >> bit) & field_mask;
            if (v != 0 || zero_too) out |= (offset + v) << pos;
            pos += dw;
            if (pos >= 32) {
                m.write32(dst, out);
                dst += 4;
                out = 0;
                pos = 0;
            }
        }
    }
    r[0] = src;
    r[1] = dst;
    return 45;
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

uint32_t do_lz77(uint32_t r[4], armv4t::Bus& m, bool halfwords, BiosWork* work) {
    const uint32_t header = read_u32_bytes(m, r[0]);
    int64_t remaining = header >> 8;
    uint32_t src = r[0] + 4;
    uint32_t cost = 20;
    ByteSink out(m, r[1], halfwords);
    uint32_t flags = 0;
    int flags_left = 0;
    uint32_t charged = 0;
    // The time of the tokens so far goes to the machine once per flag byte.
    while (remaining > 0) {
        if (flags_left == 0) {
            if (!charge(work, cost - charged)) break;
            charged = cost;
            flags = m.read8(src++);
            flags_left = 8;
            cost += 14;
        }
        const bool ref = (flags & 0x80u) != 0;
        flags <<= 1;
        --flags_left;
        if (!ref) {
            out.put(m.read8(src++));
            --remaining;
            cost += 32;
            continue;
        }
        const uint32_t b0 = m.read8(src), b1 = m.read8(src + 1);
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
        cost += halfwords ? 74u + 14u * (b0 >> 4) : 62u + 10u * (b0 >> 4);
    }
    r[0] = src;
    r[1] = out.dst();
    r[3] = 0;
    return cost;
}

uint32_t do_huffman(uint32_t r[4], armv4t::Bus& m, BiosWork* work) {
    const uint32_t hdr_addr = r[0] & ~3u;
    const uint32_t header = m.read32(hdr_addr);
    uint32_t bits = header & 0xFu;
    if (bits == 0) bits = 8;
    if (bits == 1 || 32u % bits != 0) return 45;
    int64_t size = header >> 8;
    const uint32_t tree_size = m.read8(hdr_addr + 4);
    const uint32_t root = hdr_addr + 5;
    uint32_t stream = hdr_addr + 6 + 2 * tree_size;
    uint32_t dst = r[1];
    const uint32_t leaf_mask = (1u << bits) - 1u;
    uint32_t out = 0, pos = 0;
    uint32_t node = root;
    // A tree whose leaves cannot be reached never fills a word: the decode runs on (as on the
    // console) with its time charged per stream word.
    while (size > 0 && charge(work, 32 * 8)) {
        const uint32_t word = m.read32(stream);
        stream += 4;
        for (int bit = 31; bit >= 0 && size > 0; --bit) {
            const uint32_t nb = m.read8(node);
            const bool right = (word >> bit) & 1u;
            const uint32_t child = (node & ~1u) + 2 * (nb & 0x3Fu) + 2 + (right ? 1u : 0u);
            const bool leaf = right ? (nb & 0x40u) != 0 : (nb & 0x80u) != 0;
            if (!leaf) {
                node = child;
                continue;
            }
            out |= (m.read8(child) & leaf_mask) << pos;
            pos += bits;
            node = root;
            if (pos == 32) {
                m.write32(dst, out);
                dst += 4;
                size -= 4;
                out = 0;
                pos = 0;
            }
        }
    }
    r[0] = stream;
    r[1] = dst;
    return 45;
}

// Run-length and difference calls cost a fixed time below a slice of work; past it, each
// output unit is charged one cycle so a call of megabytes can be stopped by a quit.
uint32_t do_rle(uint32_t r[4], armv4t::Bus& m, bool halfwords, BiosWork* work) {
    const uint32_t header = m.read32(r[0] & ~3u);
    int64_t size = header >> 8;
    const uint32_t pad = (0u - uint32_t(size)) & 3u;
    uint32_t src = r[0] + 4;
    ByteSink out(m, r[1], halfwords);
    while (size > 0 && charge(work, 1)) {
        const uint32_t f = m.read8(src++);
        if (f & 0x80u) {
            const uint32_t n = (f & 0x7Fu) + 3;
            const uint8_t v = m.read8(src++);
            for (uint32_t i = 0; i < n && size > 0 && charge(work, 1); ++i, --size) out.put(v);
        } else {
            const uint32_t n = (f & 0x7Fu) + 1;
            for (uint32_t i = 0; i < n && size > 0 && charge(work, 1); ++i, --size) out.put(m.read8(src++));
        }
    }
    uint32_t dst = out.dst();
    if (!halfwords) {
        for (uint32_t i = 0; i < pad; ++i) m.write8(dst++, 0);
    } else {
        uint32_t zeros = pad;
        if (dst & 1u) {
            // the held even byte goes out with the first padding byte
            m.write16(dst - 1, out.held());
            ++dst;
            zeros = pad > 0 ? pad - 1 : 0;
        }
        for (uint32_t i = 0; i < zeros; i += 2, dst += 2) m.write16(dst, 0);
    }
    r[0] = src;
    r[1] = dst;
    return 45;
}

uint32_t do_diff8(uint32_t r[4], armv4t::Bus& m, bool halfwords, BiosWork* work) {
    const uint32_t hdr = r[0] & ~3u;
    const uint32_t size = m.read32(hdr) >> 8;
    const uint32_t data = hdr + 4;
    uint32_t src = data, dst = r[1];
    uint8_t sum = 0;
    if (!halfwords) {
        for (uint32_t i = 0; i < size && charge(work, 1); ++i) {
            sum = uint8_t(sum + m.read8(src++));
            m.write8(dst++, sum);
        }
    } else {
        int64_t left = size;
        while (left > 0 && charge(work, 1)) {
            sum = uint8_t(sum + m.read8(src++));
            const uint8_t lo = sum;
            sum = uint8_t(sum + m.read8(src++));
            m.write16(dst, uint16_t(lo | uint16_t(sum) << 8));
            dst += 2;
            left -= 2;
        }
    }
    r[0] = src;
    r[1] = dst;
    return 45;
}

uint32_t do_diff16(uint32_t r[4], armv4t::Bus& m, BiosWork* work) {
    const uint32_t hdr = r[0] & ~3u;
    const uint32_t size = m.read32(hdr) >> 8;
    const uint32_t data = hdr + 4;
    if (size == 0) {
        r[0] = data;
        return 45;
    }
    const uint32_t count = ((size - 1) & ~1u) / 2 + 1;
    uint16_t sum = 0;
    uint32_t i = 0;
    for (; i < count && charge(work, 1); ++i) {
        sum = uint16_t(sum + m.read16(data + 2 * i));
        m.write16(r[1] + 2 * i, sum);
    }
    r[0] = data + 2 * i;
    r[1] = r[1] + 2 * i;
    return 45;
}

uint32_t do_midi_key(uint32_t r[4], armv4t::Bus& m) {
    const uint32_t f = m.read32(r[0] + 4);
    const float exponent = (180.0f - float(r[1]) - float(r[2]) / 256.0f) / 12.0f;
    const float v = float(f) / std::exp2(exponent);
    if (!(v > 0.0f)) {
        r[0] = 0;
    } else if (v >= 4294967296.0f) {
        r[0] = 0xFFFFFFFFu;
    } else {
        r[0] = static_cast<uint32_t>(v);
    }
    return 45;
}

} // namespace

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
    uint32_t cost = 45;
    switch (swi) {
    case 0x06: cost = do_div(r, s32(r[0]), s32(r[1])); break;
    case 0x07: cost = do_div(r, s32(r[1]), s32(r[0])); break;
    case 0x08: cost = do_sqrt(r); break;
    case 0x09: {
        const AtanResult at = atan_poly(s32(r[0]));
        r[0] = u32(int32_t(int16_t(uint16_t(at.t))));
        r[1] = at.a;
        r[3] = at.b;
        cost = at.cycles;
        break;
    }
    case 0x0A: cost = do_atan2(r); break;
    case 0x0B: cost = do_cpu_set(r, m); break;
    case 0x0C: cost = do_cpu_fast_set(r, m); break;
    case 0x0D:
        r[0] = kBiosChecksum;
        r[1] = 1;
        r[3] = 0x4000;
        break;
    case 0x0E: cost = do_bg_affine(r, m, work); break;
    case 0x0F: cost = do_obj_affine(r, m, work); break;
    case 0x10: cost = do_bit_unpack(r, m); break;
    case 0x11: cost = do_lz77(r, m, false, work); break;
    case 0x12: cost = do_lz77(r, m, true, work); break;
    case 0x13: cost = do_huffman(r, m, work); break;
    case 0x14: cost = do_rle(r, m, false, work); break;
    case 0x15: cost = do_rle(r, m, true, work); break;
    case 0x16: cost = do_diff8(r, m, false, work); break;
    case 0x17: cost = do_diff8(r, m, true, work); break;
    case 0x18: cost = do_diff16(r, m, work); break;
    case 0x19: m.write16(0x04000088, r[0] != 0 ? 0x0200 : 0x0000); break;
    case 0x1F: cost = do_midi_key(r, m); break;
    default: return false;
    }
    if (cycles) *cycles = cost;
    return true;
}

} // namespace gba

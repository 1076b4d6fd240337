// What a call to a guest function does to its caller (registers kept, writes into the
// caller's stack), found by running every path of the callee over symbolic values; and the
// work-RAM bases through which a Thumb stub stores.
#include <bit>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "armv4t/arm_decode.h"
#include "armv4t/thumb_decode.h"
#include "recompiler/function_finder.h"

namespace tolvane {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;

namespace {

// Tracked values: 0..15 are the registers' entry values, 0x10000 + d the entry stack pointer
// plus d, -1 unknown.
constexpr int32_t kUnknown = -1;
constexpr int32_t kStackBase = 0x10000;

bool is_stack(int32_t v) { return v >= 0xF000 && v <= 0x11000; }

struct EffectState {
    uint32_t pc = 0;
    CpuMode mode = CpuMode::Thumb;
    std::array<int32_t, 16> r{};
    std::map<int32_t, int32_t> slots;  // offset from the entry stack pointer -> value
};

enum class Outcome { Continue, EndPath, Fail };

class EffectsAnalysis {
public:
    EffectsAnalysis(FunctionFinder& f, uint32_t entry, CpuMode mode, uint32_t depth)
        : f_(f), entry_(entry), depth_(depth) {
        EffectState s;
        s.pc = entry;
        s.mode = mode;
        for (int k = 0; k < 16; ++k) s.r[k] = k;
        s.r[13] = kStackBase;
        pending_.push_back(std::move(s));
    }

    FunctionFinder::ThumbCallEffects run() {
        summary_ = {true, 0xFFFF, false};
        while (!pending_.empty()) {
            EffectState s = std::move(pending_.back());
            pending_.pop_back();
            if (follow(s) == Outcome::Fail) return {};
        }
        if (!returned_ || steps_ <= 0) return {};
        return summary_;
    }

private:
    static std::string state_key(const EffectState& s) {
        std::string k;
        k.reserve(4 * (18 + 2 * s.slots.size()));
        auto put = [&](int32_t v) { k.append(reinterpret_cast<const char*>(&v), sizeof v); };
        put(int32_t(s.pc));
        put(s.mode == CpuMode::Thumb ? 2 : 4);
        for (int32_t v : s.r) put(v);
        for (const auto& [off, v] : s.slots) {
            put(off);
            put(v);
        }
        return k;
    }

    Outcome follow(EffectState& s) {
        while (true) {
            const uint32_t size = s.mode == CpuMode::Thumb ? 2 : 4;
            if (s.pc < entry_ || uint64_t(s.pc) + size > uint64_t(entry_) + 4096 || !f_.can_read_at(s.pc, size) ||
                f_.addr_in_data_range(s.pc) || s.slots.size() > 128)
                return Outcome::Fail;
            --steps_;
            if (!visited_.insert(state_key(s)).second) return steps_ <= 0 ? Outcome::Fail : Outcome::EndPath;
            uint32_t advance = size;
            const Outcome o = apply(s, f_.decode_at(s.pc, s.mode), &advance);
            if (steps_ <= 0 || o == Outcome::Fail) return Outcome::Fail;
            if (o == Outcome::EndPath) return o;
            s.pc += advance;
        }
    }

    Outcome ret(EffectState& s, int32_t v) {
        if (v != 14 || s.r[13] != kStackBase) return Outcome::Fail;
        uint16_t mask = 1u << 13;
        for (int k = 0; k <= 12; ++k)
            if (s.r[k] == k) mask |= uint16_t(1u << k);
        if (s.r[14] == 14) mask |= 1u << 14;
        summary_.preserved &= mask;
        returned_ = true;
        return Outcome::EndPath;
    }

    Outcome apply(EffectState& s, const Instr& in, uint32_t* advance);
    Outcome call(EffectState& s, const Instr& in, uint32_t* advance);
    Outcome single_transfer(EffectState& s, const Instr& in);
    Outcome block_transfer(EffectState& s, const Instr& in);

    FunctionFinder& f_;
    const uint32_t entry_;
    const uint32_t depth_;
    FunctionFinder::ThumbCallEffects summary_;
    bool returned_ = false;
    int steps_ = 2048;
    std::vector<EffectState> pending_;
    std::unordered_set<std::string> visited_;
};

Outcome EffectsAnalysis::apply(EffectState& s, const Instr& in, uint32_t* advance) {
    if (in.undefined || in.op == IrOp::SWI) return Outcome::Fail;
    if (in.op == IrOp::B) {
        EffectState taken = s;
        taken.pc = in.target;
        pending_.push_back(std::move(taken));
        return in.cond == Cond::AL ? Outcome::EndPath : Outcome::Continue;
    }
    if (!in.thumb && in.cond != Cond::AL) {
        EffectState skipped = s;
        skipped.pc = s.pc + 4;
        pending_.push_back(std::move(skipped));
    }
    switch (in.op) {
    case IrOp::TST: case IrOp::TEQ: case IrOp::CMP: case IrOp::CMN:
        return Outcome::Continue;
    case IrOp::ADD: case IrOp::SUB: case IrOp::MOV: {
        int32_t v = kUnknown;
        if (in.op == IrOp::MOV) {
            if (in.op2.is_reg && !in.op2.shift_by_reg && in.op2.shift == armv4t::kLsl && in.op2.shift_amount == 0)
                v = s.r[in.op2.rm];
        } else if (is_stack(s.r[in.rn]) && !in.op2.is_reg) {
            const int64_t x = int64_t(s.r[in.rn]) + (in.op == IrOp::ADD ? 1 : -1) * int64_t(in.op2.imm);
            v = x >= 0xF000 && x <= 0x11000 ? int32_t(x) : kUnknown;
        }
        if (in.rd == 15) return ret(s, v);
        s.r[in.rd] = v;
        return Outcome::Continue;
    }
    case IrOp::BX:
        if (in.thumb && in.rm == 15) {
            s.mode = CpuMode::ARM;
            s.pc = (s.pc + 4) & ~3u;
            *advance = 0;
            return Outcome::Continue;
        }
        return ret(s, s.r[in.rm]);
    case IrOp::BL: case IrOp::BL_HI:
        return call(s, in, advance);
    case IrOp::LDR: case IrOp::STR: case IrOp::LDRB: case IrOp::STRB:
    case IrOp::LDRH: case IrOp::STRH: case IrOp::LDRSB: case IrOp::LDRSH:
        return single_transfer(s, in);
    case IrOp::LDM: case IrOp::STM:
        return block_transfer(s, in);
    default:
        if (in.is_branch || in.is_call) return Outcome::Fail;
        for (int r = 0, mask = FunctionFinder::clobber_mask(in); r < 16; ++r)
            if ((mask >> r) & 1) s.r[r] = kUnknown;
        return Outcome::Continue;
    }
}

Outcome EffectsAnalysis::call(EffectState& s, const Instr& in, uint32_t* advance) {
    uint32_t target = in.target;
    if (in.op == IrOp::BL_HI) {
        if (!f_.can_read_at(s.pc + 2, 2)) return Outcome::Fail;
        const Instr lo = armv4t::ThumbDecoder::decode(f_.read_u16(s.pc + 2), s.pc + 2);
        if (lo.op != IrOp::BL_LO) return Outcome::Fail;
        target = (in.target + lo.aux_imm) & ~1u;
        *advance = 4;
    }
    const FunctionFinder::ThumbCallEffects nested = f_.thumb_call_effects(target, s.mode, depth_ + 1);
    if (!nested.valid) return Outcome::Fail;
    for (int r = 0; r <= 13; ++r)
        if (!((nested.preserved >> r) & 1)) s.r[r] = kUnknown;
    s.r[14] = kUnknown;
    if (nested.writes_caller_stack) {
        const int64_t limit = int64_t(s.r[13]) - kStackBase;
        for (auto& [off, v] : s.slots)
            if (off >= limit) v = kUnknown;
        summary_.writes_caller_stack = true;
    }
    return Outcome::Continue;
}

Outcome EffectsAnalysis::single_transfer(EffectState& s, const Instr& in) {
    const bool load = in.op == IrOp::LDR || in.op == IrOp::LDRB || in.op == IrOp::LDRH || in.op == IrOp::LDRSB ||
                      in.op == IrOp::LDRSH;
    const int32_t size = in.op == IrOp::LDR || in.op == IrOp::STR ? 4
                         : in.op == IrOp::LDRB || in.op == IrOp::STRB || in.op == IrOp::LDRSB ? 1
                                                                                               : 2;
    const int32_t base = s.r[in.mem_base];
    if (!is_stack(base)) {
        if (load) s.r[in.rd] = kUnknown;
        if (in.writeback) s.r[in.mem_base] = kUnknown;
        return Outcome::Continue;
    }
    if (!in.pre_index || in.offset_is_reg || in.writeback) return Outcome::Fail;
    const int32_t offset = (base - kStackBase) + (in.add_offset ? 1 : -1) * int32_t(in.offset_imm);
    const bool word = size == 4 && (offset & 3) == 0;
    if (load) {
        auto it = s.slots.find(offset);
        s.r[in.rd] = word && it != s.slots.end() ? it->second : kUnknown;
        return Outcome::Continue;
    }
    for (auto& [off, v] : s.slots)
        if (off < offset + size && off + 3 >= offset) v = kUnknown;
    if (word) s.slots[offset] = s.r[in.rd];
    if (offset >= 0) summary_.writes_caller_stack = true;
    return Outcome::Continue;
}

Outcome EffectsAnalysis::block_transfer(EffectState& s, const Instr& in) {
    const uint8_t b = in.block_base;
    if (b > 14 || in.reg_list == 0) return Outcome::Fail;
    if (in.block_writeback && ((in.reg_list >> b) & 1)) return Outcome::Fail;
    const bool load = in.op == IrOp::LDM;
    const bool loads_pc = load && (in.reg_list & 0x8000);
    const int32_t base = s.r[b];
    if (!is_stack(base)) {
        if (loads_pc) return Outcome::Fail;
        if (load)
            for (int r = 0; r < 16; ++r)
                if ((in.reg_list >> r) & 1) s.r[r] = kUnknown;
        if (in.block_writeback) s.r[b] = kUnknown;
        return Outcome::Continue;
    }
    const int32_t n = std::popcount(unsigned(in.reg_list));
    int32_t off = (base - kStackBase) + (in.block_up ? (in.block_pre ? 4 : 0) : (in.block_pre ? -4 * n : 4 - 4 * n));
    for (int r = 0; r < 16; ++r) {
        if (!((in.reg_list >> r) & 1)) continue;
        if (load) {
            auto it = s.slots.find(off);
            s.r[r] = it != s.slots.end() ? it->second : kUnknown;
        } else {
            s.slots[off] = s.r[r];
            if (off >= 0) summary_.writes_caller_stack = true;
        }
        off += 4;
    }
    if (in.block_writeback) s.r[b] = base + (in.block_up ? 4 * n : -4 * n);
    if (loads_pc) return ret(s, s.r[15]);
    return Outcome::Continue;
}

}  // namespace

FunctionFinder::ThumbCallEffects FunctionFinder::thumb_call_effects(uint32_t address, CpuMode mode, uint32_t depth) {
    const uint64_t key = function_key(address, mode);
    if (auto it = thumb_call_effects_cache.find(key); it != thumb_call_effects_cache.end()) return it->second;
    if (depth > 11) return {};
    if (mode == CpuMode::Thumb ? (address & 1) : (address & 3)) return {};
    if (!in_image(address) || !can_read_at(address, 2) || addr_in_data_range(address)) return {};
    if (!thumb_call_effects_active.insert(key).second) return {};
    const ThumbCallEffects result = EffectsAnalysis(*this, address, mode, depth).run();
    thumb_call_effects_active.erase(key);
    thumb_call_effects_cache[key] = result;
    return result;
}

// ---- store roots --------------------------------------------------------------------------

namespace {

struct RootReg {
    bool known = false;
    uint32_t value = 0;
    uint32_t root = 0;  // the work-RAM literal this value derives from
};

bool work_ram(uint64_t v) { return v >= 0x02000000u && v <= 0x03FFFFFFu; }

bool writes_rd(IrOp op) {
    return (op >= IrOp::AND && op <= IrOp::RSC) || (op >= IrOp::ORR && op <= IrOp::MVN) ||
           (op >= IrOp::LDR && op <= IrOp::LDRSH && op != IrOp::STR && op != IrOp::STRB && op != IrOp::STRH) ||
           op == IrOp::MUL || op == IrOp::MLA || op == IrOp::SWP || op == IrOp::SWPB || op == IrOp::MRS;
}

}  // namespace

std::vector<uint32_t> FunctionFinder::thumb_ram_store_roots(uint32_t address) const {
    if ((address & 1) || address < code_range_begin || address >= code_range_end) return {};
    std::array<RootReg, 15> r{};
    std::set<uint32_t> roots;
    auto reg = [&](uint8_t n) { return n <= 14 ? r[n] : RootReg{}; };
    for (uint64_t p = address; p + 2 <= uint64_t(address) + 64 && p + 2 <= code_range_end; p += 2) {
        const uint32_t at = uint32_t(p);
        if (!can_read_at(at, 2) || addr_in_data_range(at)) break;
        const Instr d = armv4t::ThumbDecoder::decode(read_u16(at), at);
        if (d.undefined || d.is_branch || d.is_call || d.op == IrOp::SWI || d.op == IrOp::LDM) break;
        if (d.op == IrOp::STM) {
            if (d.block_base != 13 || !d.block_pre || d.block_up || !d.block_writeback) break;
            r[13] = {};
            continue;
        }
        if (d.op == IrOp::STR || d.op == IrOp::STRB || d.op == IrOp::STRH) {
            if (!d.pre_index || d.writeback || d.mem_base > 14) break;
            const RootReg b = r[d.mem_base];
            if (!b.known) continue;
            int64_t offset = d.offset_imm;
            if (d.offset_is_reg) {
                const RootReg o = reg(d.offset_rm);
                if (d.offset_rm > 14 || !o.known || d.offset_shift != armv4t::kLsl || d.offset_amount != 0) continue;
                offset = o.value;
            }
            const int64_t a = int64_t(b.value) + (d.add_offset ? offset : -offset);
            const int64_t size = d.op == IrOp::STR ? 4 : d.op == IrOp::STRH ? 2 : 1;
            if (b.root != 0 && a >= 0x02000000 && a + size <= 0x04000000 && a % size == 0) roots.insert(b.root);
            continue;
        }
        if (d.op == IrOp::TST || d.op == IrOp::TEQ || d.op == IrOp::CMP || d.op == IrOp::CMN) continue;
        if (!writes_rd(d.op)) continue;
        if (d.rd > 14) break;
        RootReg v;
        if (d.op == IrOp::MOV) {
            if (!d.op2.is_reg) v = {true, d.op2.imm, 0};
            else if (!d.op2.shift_by_reg && d.op2.shift == armv4t::kLsl && d.op2.shift_amount == 0) v = reg(d.op2.rm);
        } else if (d.op == IrOp::ADD || d.op == IrOp::SUB) {
            const RootReg n = reg(d.rn);
            uint32_t operand = d.op2.imm;
            bool ok = d.rn <= 14 && n.known;
            if (d.op2.is_reg) {
                const RootReg m = reg(d.op2.rm);
                ok = ok && !d.op2.shift_by_reg && d.op2.shift == armv4t::kLsl && d.op2.shift_amount == 0 &&
                     d.op2.rm <= 14 && m.known && m.root == 0;
                operand = m.value;
            }
            if (ok) {
                const uint32_t x = d.op == IrOp::ADD ? n.value + operand : n.value - operand;
                v = {true, x, work_ram(x) ? n.root : 0};
            }
        } else if (d.op == IrOp::LDR && d.mem_base == 15 && !d.offset_is_reg && !d.writeback) {
            const int64_t lit = int64_t((at + 4) & ~3u) + (d.add_offset ? 1 : -1) * int64_t(d.offset_imm);
            if (lit >= 0 && lit <= 0xFFFFFFFCll && can_read_at(uint32_t(lit), 4)) {
                const uint32_t w = read_u32(uint32_t(lit));
                v = {true, w, work_ram(w) ? w : 0};
            }
        }
        r[d.rd] = v;
    }
    return {roots.begin(), roots.end()};
}

}  // namespace tolvane

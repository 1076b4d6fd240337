// Jump tables met by the walk: word tables dispatched by BX, MOV pc or a load into the PC,
// runs of branch slots an add to the PC lands in, Thumb tables of offsets added to the PC, and
// short Thumb loops that copy code pointers into work RAM.
#include <algorithm>
#include <cstdio>

#include "armv4t/arm_decode.h"
#include "armv4t/thumb_decode.h"
#include "recompiler/function_walk.h"

namespace tolvane::walk {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;

// ---- word tables --------------------------------------------------------------------------

namespace {

// An instruction after which the walk does not go on in a straight line.
bool ends_run(const Instr& in) {
    // A conditional branch or a call leaves a following instruction that still belongs to the run,
    // so neither ends it. A return or an indirect jump ends it whatever its condition.
    return in.is_return || in.is_indirect || (in.is_branch && in.cond == Cond::AL && !in.is_call);
}

}  // namespace

// The result is 1 for a dispatch with BX semantics, where bit 0 of the loaded word picks ARM or
// Thumb, 2 for MOV pc, where the mode stays as it is, and 0 for an instruction that is no dispatch
// of the candidate. The caller picks the table form from this number.
int Walk::dispatch_form(const Instr& in) const {
    const uint8_t r = cand_.reg;
    if (in.op == IrOp::BX) return in.rm == r ? 1 : 0;
    if (in.op == IrOp::MOV && in.rd == 15 && unshifted(in.op2)) return in.op2.rm == r ? 2 : 0;
    uint32_t t = 0;
    // A call also counts when the code it reaches begins with a Thumb BX of the candidate
    // register. The jump then happens in the callee, but the loaded word is still what decides the
    // destination, so it is form 1.
    if (!thumb_ && in.op == IrOp::BL) t = in.target;
    else if (thumb_ && in.op == IrOp::BL_HI && thumb_call_target(in, &t)) {}
    else return 0;
    if (t == 0 || !f_.can_read_at(t, 2)) return 0;
    const Instr v = armv4t::ThumbDecoder::decode(f_.read_u16(t), t);
    return v.op == IrOp::BX && v.rm == r ? 1 : 0;
}

// The candidate survives instructions between the load and the dispatch as long as they cannot
// change its register. The first one that may do so drops it, because a later BX of that register
// would no longer go to a table word.
void Walk::consume_candidate(const Instr& in) {
    if (!cand_.pending) return;
    const int form = dispatch_form(in);
    if (form == 0) {
        if (FunctionFinder::may_clobber_register(in, cand_.reg)) cand_ = {};
        return;
    }
    ++f_.stats.jump_table_dispatches;
    const WordTableCandidate c = cand_;
    // The candidate is cleared before it is acted on, so one load serves at most one dispatch.
    cand_ = {};
    // Only the BX form is scanned for callbacks, since the scan reads each word's mode from bit 0.
    // A record table stops there, while a callback table with a stride of 4 also goes on to be
    // tried as a plain jump table.
    if (form == 1 && (c.record_table || c.callback_table)) callback_scan(c);
    if (!c.record_table)
        emit_jump_table(c.table, c.stride, pc_, form == 1 ? Dispatch::Bx : Dispatch::MovPc, c.bounded ? c.want : 0);
}

// The bound a compare just before puts on an index that this instruction's own condition
// guards (LS, CC), or the one an earlier branch left for an unconditional one.
bool Walk::guard_bound(const Instr& in, uint8_t reg, uint32_t* out) const {
    if (in.cond == Cond::AL) return bound_of(reg, out);
    // The flags must come from the compare directly before this instruction, on the same register.
    // Anything in between could have changed them or the index.
    if (!last_cmp_.valid || last_cmp_.address + size_ != pc_ || last_cmp_.reg != reg) return false;
    // The bound is the largest index allowed, not a count. CMP r0, #5 with LS gives 5, and so does
    // CMP r0, #6 with CC.
    if (in.cond == Cond::LS) {
        *out = last_cmp_.imm;
        return true;
    }
    // CMP r0, #0 with CC admits no index at all, and the subtraction below would wrap to
    // 0xFFFFFFFF.
    if (in.cond != Cond::CC || last_cmp_.imm == 0) return false;
    *out = last_cmp_.imm - 1;
    return true;
}

// LDR pc, [rB, rI, LSL #2] reads a word table; ADD pc, pc, rI, LSL #2 lands in the run of
// slots after the next instruction. Either is taken only with the bound of its index.
void Walk::pc_table_dispatch(const Instr& in) {
    if (thumb_ || in.rd != 15) return;
    uint32_t bound;
    if (in.op == IrOp::LDR && in.offset_is_reg) {
        if (!in.pre_index || !in.add_offset || in.writeback || in.offset_shift != armv4t::kLsl ||
            in.offset_amount != 2 || in.offset_rm > 14 || in.mem_base == in.offset_rm)
            return;
        uint32_t table;
        // No bound means no table here, whereas form_candidate also takes unbounded loads and
        // leaves the length to emit_jump_table.
        if (!base_of(in.mem_base, &table) || !guard_bound(in, in.offset_rm, &bound)) return;
        ++f_.stats.jump_table_dispatches;
        emit_jump_table(table, 4, pc_, Dispatch::LdrPc, bound + 1);
    } else if (in.op == IrOp::ADD && in.rn == 15 && shifted_by_imm_lsl(in.op2) && in.op2.shift_amount == 2 &&
               in.op2.rm < 15 && !in.set_flags) {
        if (!guard_bound(in, in.op2.rm, &bound)) return;
        ++f_.stats.jump_table_dispatches;
        // The PC reads as the address of the ADD plus 8. With the ADD at 0x1000 and a bound of 3,
        // the slots are 0x1008, 0x100C, 0x1010 and 0x1014, and the instruction at 0x1004 is the
        // one reached when the guard fails.
        scan_branch_slots(pc_ + 8, bound + 1, pc_);
    }
}

// Each slot is one instruction of this function, so every one must be code outside data;
// then each is a branch target of its own.
void Walk::scan_branch_slots(uint32_t first, uint32_t count, uint32_t site) {
    // The address of the first slot is the key, so a second walk over the same dispatch adds no
    // targets and counts nothing twice.
    if (!f_.jump_table_sites.insert(first).second) return;
    uint32_t good = 0;
    if (count <= 1024) {
        for (; good < count; ++good) {
            const uint32_t a = first + 4 * good;
            if (!f_.can_read_at(a, 4) || f_.addr_in_data_range(a) || f_.decode_at(a, CpuMode::ARM).undefined) break;
        }
    }
    // Acceptance is all or nothing. A count above 1024 skips the loop, leaves good at 0 and is
    // rejected as well.
    const bool accepted = count <= 1024 && good == count;
    report_table(first, site, Dispatch::AddPc, count, good, accepted ? "EMIT" : "reject");
    if (!accepted) {
        ++f_.stats.jump_tables_rejected_bounded;
        return;
    }
    // The slots stay code of this function, so they become branch targets and no data range is
    // added, unlike a table of words.
    for (uint32_t i = 0; i < count; ++i) add_branch_target(first + 4 * i, CpuMode::ARM);
    f_.stats.jump_table_cases += count;
    ++f_.stats.jump_tables_emitted;
}

void Walk::report_table(uint32_t table, uint32_t site, Dispatch form, uint32_t want, size_t got,
                        const char* verdict) const {
    if (!f_.report_jump_tables) return;
    // The names are indexed by the enumerator's value, so their order must follow that of
    // Dispatch.
    static const char* const kForms[] = {"BX", "MOVpc", "LDRpc", "ADDpc", "BLcase"};
    std::fprintf(stderr, "[jt] base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n", table, site,
                 kForms[int(form)], want > 0 ? "yes" : "no", want, got, verdict);
}

// Remembers a load that may have fetched a table entry; nothing is recorded in the finder until
// consume_candidate sees the loaded register used for a jump. A newer matching load replaces the
// older candidate.
void Walk::form_candidate(const Instr& in) {
    if (in.op != IrOp::LDR || in.rd == 15) return;
    const uint8_t rd = in.rd, rb = in.mem_base;
    if (in.offset_is_reg) {
        if (in.offset_shift != armv4t::kLsl || (in.offset_amount != 0 && in.offset_amount != 2)) return;
        uint32_t table;
        if (!base_of(rb, &table) || !f_.can_read_at(table, 4)) return;
        WordTableCandidate c;
        c.pending = true;
        c.table = table;
        c.stride = 4;
        c.reg = rd;
        uint32_t b;
        // The count is one more than the bound. An index known to be at most 4 gives a want of 5,
        // and emit_jump_table then insists on exactly five good entries.
        if (in.offset_amount == 2 && bound_of(in.offset_rm, &b)) {
            c.bounded = true;
            c.want = b + 1;
        } else if (in.offset_amount == 0 && in.offset_rm < 16 && shifted_[in.offset_rm].valid &&
                   shifted_[in.offset_rm].shift == 2 && shifted_[in.offset_rm].has_bound) {
            // Thumb loads have no scaled register offset: the index was shifted beforehand.
            c.bounded = true;
            c.want = shifted_[in.offset_rm].bound + 1;
        }
        cand_ = c;
        return;
    }
    // A post-indexed load reads at the base itself and applies the offset only afterwards, so the
    // offset plays no part in the entry's address.
    const uint32_t offset = in.pre_index ? uint32_t(signed_offset(in)) : 0;
    bool formed = false;
    if (rb <= 15 && tables_[rb].valid && (tables_[rb].stride == 0 || tables_[rb].stride == 4)) {
        const TablePointer& t = tables_[rb];
        WordTableCandidate c;
        c.pending = true;
        c.table = t.table + offset;
        c.stride = 4;
        c.reg = rd;
        // A pointer of unknown stride is still tried as a word table, but its bound is not used,
        // because it cannot be turned into a count of words.
        if (t.stride == 4 && t.bounded) {
            c.bounded = true;
            c.want = t.bound + 1;
        }
        cand_ = c;
        formed = true;
    }
    if (in.writeback || rb > 14 || rd > 14 || !indexed_[rb].valid) return;
    const IndexedPointer& p = indexed_[rb];
    const uint32_t table = p.table + offset;
    if (table % 4) return;
    // A stride above 4 means an array of records with a code pointer at a fixed place in each.
    // With a stride of 12 and an offset of 8, table is the pointer field of record 0 and the next
    // one lies 12 bytes on. A word table already formed above takes precedence.
    if (p.stride > 4 && p.stride % 4 == 0) {
        if (formed) return;
        WordTableCandidate c;
        c.pending = true;
        c.table = table;
        c.stride = p.stride;
        c.reg = rd;
        c.record_table = true;
        c.signed_index = p.is_signed;
        cand_ = c;
    } else if (p.stride == 4 && f_.window_set() && cand_.pending && cand_.table == table && !cand_.bounded) {
        // The candidate just formed for this same table gets a second use. As it has no bound, its
        // words are also scanned one by one for function starts, which does not depend on finding
        // where the table ends.
        cand_.callback_table = true;
        cand_.signed_index = p.is_signed;
    }
}

// Tries all 256 values of a byte index and seeds a function for each word that looks like the
// start of one. Each entry is judged alone, so a bad word is skipped and does not end the scan.
void Walk::callback_scan(const WordTableCandidate& c) {
    for (int64_t i = 0; i < 256; ++i) {
        // A signed byte index reaches below the table: i = 255 stands for -1 and reads the entry
        // one stride before it, i = 128 for -128.
        const int64_t index = c.signed_index && i > 127 ? i - 256 : i;
        const int64_t entry = int64_t(c.table) + index * int64_t(c.stride);
        if (entry < 0 || entry > 0xFFFFFFFFll || !f_.can_read_at(uint32_t(entry), 4)) continue;
        const uint32_t word = f_.read_u32(uint32_t(entry));
        const uint32_t target = word & ~1u;
        if (c.callback_table && !(f_.code_range_begin <= target && uint64_t(target) + 12 <= f_.code_range_end))
            continue;
        const CpuMode mode = (word & 1) ? CpuMode::Thumb : CpuMode::ARM;
        if (mode == CpuMode::Thumb ? !f_.is_thumb_func_prologue(target) : !f_.arm_prologue_at(target)) continue;
        if (!f_.looks_decodable(target, mode)) continue;
        // The key is inserted only after the other tests pass, so a rejected word leaves no trace,
        // and a function found through several tables is seeded once.
        if (!f_.callback_keys.insert(function_key(target, mode)).second) continue;
        FunctionSeed s;
        s.address = target;
        s.mode = mode;
        s.speculative = true;
        f_.walk_seeds.push_back(s);
        ++f_.stats.callback_table_seeds;
    }
}

// An unbounded ARM table just below a function that starts with a prologue ends where the
// function starts, when every word in between is an empty slot or a plausible target.
bool Walk::exact_table_length(uint32_t table, bool bx_form, uint32_t* length) const {
    if (thumb_ || table >= fn_.start) return false;
    const uint32_t gap = fn_.start - table;
    // The gap of 4096 bytes is 1024 words, the same ceiling emit_jump_table puts on a table
    // without a bound. A table at 0x8000 below a function at 0x8010 has a gap of 16 and so 4
    // slots.
    if (gap > 4096 || gap % 4 || !f_.arm_prologue_at(fn_.start)) return false;
    uint32_t targets = 0;
    for (uint32_t a = table; a < fn_.start; a += 4) {
        if (!f_.can_read_at(a, 4) || f_.addr_in_data_range(a)) return false;
        const uint32_t w = f_.read_u32(a);
        if (w == 0) continue;
        const CpuMode m = bx_form ? ((w & 1) ? CpuMode::Thumb : CpuMode::ARM) : mode_;
        const uint32_t t = m == CpuMode::ARM && !bx_form ? w & ~3u : w & ~1u;
        if (!f_.looks_decodable(t, m)) return false;
        ++targets;
    }
    // Empty slots do not count as evidence; at least two words must be real targets before the
    // length is believed.
    if (targets < 2) return false;
    *length = gap / 4;
    return true;
}

void Walk::emit_jump_table(uint32_t table, uint32_t stride, uint32_t site, Dispatch form, uint32_t want) {
    // The table is marked as visited before it is judged, so a rejected one is not tried again
    // from another dispatch.
    if (stride != 4 || !f_.jump_table_sites.insert(table).second) return;
    const bool bx_form = form == Dispatch::Bx;
    uint32_t exact = 0;
    // A length comes from the bound first, then from the distance to the function, and otherwise
    // the scan runs until the first word that fails, up to 1024.
    const bool has_exact = want == 0 && exact_table_length(table, bx_form, &exact);
    const uint32_t limit = want > 0 ? want : has_exact ? exact : 1024;

    struct Kept { uint32_t target; CpuMode mode; uint32_t slot; };
    std::vector<Kept> kept;
    bool overlap = false;
    for (uint32_t i = 0; i < limit; ++i) {
        const uint64_t a = uint64_t(table) + 4ull * i;
        if (a > 0xFFFFFFFCu || !f_.can_read_at(uint32_t(a), 4)) break;
        // Running into known data ends the table. Only when the very first slot lies in it is the
        // table as a whole an overlap, and it is then counted under that reason.
        if (f_.addr_in_data_range(uint32_t(a))) {
            overlap = i == 0;
            break;
        }
        const uint32_t w = f_.read_u32(uint32_t(a));
        // A gap in a table of exact length is stepped over. Kept remembers the slot number, so
        // later cases keep the name of their true index.
        if (has_exact && w == 0) continue;
        uint32_t t = w & ~1u;
        CpuMode m = mode_;
        if (bx_form) {
            // A word for BX with bit 0 clear and bit 1 set would be an ARM address that is not a
            // multiple of 4, so it ends the table: 0x08000102 fails, while 0x08000101 is Thumb
            // code at 0x08000100.
            if (t == 0 || (!(w & 1) && (w & 2))) break;
            m = (w & 1) ? CpuMode::Thumb : CpuMode::ARM;
        } else {
            if (m == CpuMode::ARM) t = w & ~3u;
            if (t == 0) break;
        }
        const uint32_t isz = m == CpuMode::Thumb ? 2 : 4;
        uint32_t src;
        if (!f_.can_read_at(t, isz) || f_.addr_in_data_range(t) || !f_.map_addr_to_source(t, &src)) break;
        // With a bound the count itself is strong evidence, so one decodable instruction is
        // enough. Without one, up to six must decode, because ordinary data after the table could
        // otherwise pass as further entries.
        const uint32_t decode_count = want > 0 ? 1 : 6;
        uint32_t good = 0;
        bool bad = false;
        for (uint32_t k = 0; k < decode_count; ++k) {
            const uint64_t p = uint64_t(t) + uint64_t(k) * isz;
            if (p > 0xFFFFFFFFu || !f_.can_read_at(uint32_t(p), isz)) break;
            const Instr in = f_.decode_at(uint32_t(p), m);
            if (in.undefined) {
                bad = true;
                break;
            }
            ++good;
            // What follows a return or a jump is not the target's code: a short function
            // is judged by its own instructions.
            if (ends_run(in)) break;
        }
        if (bad || good == 0) break;
        kept.push_back({t, m, i});
    }
    // A bounded table must yield every entry, since a shortfall means the base or the bound was
    // misread. An unbounded one needs two, as a single plausible word proves little.
    const bool accepted = want > 0 ? kept.size() == want : kept.size() >= 2;
    report_table(table, site, form, want, kept.size(), accepted ? "EMIT" : overlap ? "overlap" : "reject");
    if (!accepted) {
        ++(overlap ? f_.stats.jump_tables_rejected_overlap
                   : want > 0 ? f_.stats.jump_tables_rejected_bounded : f_.stats.jump_tables_rejected_unbounded);
        return;
    }
    // Without an exact length, the kept entries are contiguous from slot 0, so their number is the
    // length. With one, skipped empty slots make the kept entries fewer than the table's words,
    // and the data range must cover those slots too.
    const uint32_t n = has_exact ? exact : uint32_t(kept.size());
    f_.add_data_range(table, table + 4 * n, "auto jump_table");
    for (const Kept& k : kept) {
        char name[40];
        std::snprintf(name, sizeof name, "autojt_%08X_%02u", table, k.slot);
        FunctionSeed s;
        s.address = k.target;
        s.mode = k.mode;
        s.name = name;
        f_.branch_seeds.push_back(s);
        ++f_.stats.jump_table_cases;
    }
    f_.jump_tables.push_back({table, 4, n, site, uint8_t(mode_), uint8_t(bx_form), uint8_t(want > 0 || has_exact)});
    ++f_.stats.jump_tables_emitted;
}

// ---- Thumb relative tables ----------------------------------------------------------------

void Walk::relative_dispatch(const Instr& in) {
    bool declared = false;
    for (const ThumbRelativeTable& t : f_.thumb_relative_tables) {
        // In Thumb the PC reads as the address of the instruction plus 4, and declared tables are
        // matched by that value.
        if (t.pc_base != pc_ + 4) continue;
        declared = true;
        scan_relative_table(t.table, t.entry_size, t.count, pc_, true);
    }
    // A detected table needs the whole chain in adjacent instructions: the load, the doubling and
    // this add of the same register. With the load at 0x100 the doubling is at 0x102 and the add
    // at 0x104.
    if (!declared && f_.detect_jump_tables && rel_.pending && rel_.doubled && rel_.expected == pc_ &&
        rel_.reg == in.op2.rm) {
        ++f_.stats.jump_table_dispatches;
        scan_relative_table(rel_.table, rel_.entry_size, rel_.count, pc_, false);
    }
    rel_ = {};
}

// Carries the chain forward by one instruction. A pending load either meets its LSL #1 in the next
// halfword or is dropped, and the same instruction may then start a new chain if it is a suitable
// load itself.
void Walk::relative_progress(const Instr& in) {
    if (rel_.pending) {
        const bool lsl1 = in.op == IrOp::MOV && in.rd == rel_.reg && in.op2.is_reg && in.op2.rm == rel_.reg &&
                          !in.op2.shift_by_reg && in.op2.shift == armv4t::kLsl && in.op2.shift_amount == 1;
        if (pc_ == rel_.expected && !rel_.doubled && lsl1) {
            rel_.doubled = true;
            rel_.expected += 2;
        } else {
            rel_ = {};
        }
    }
    if ((in.op != IrOp::LDRB && in.op != IrOp::LDRH) || !in.offset_is_reg || !in.pre_index || !in.add_offset ||
        in.writeback || in.offset_shift != armv4t::kLsl || in.offset_amount != 0 || in.rd > 14 ||
        in.mem_base > 14 || in.offset_rm > 14)
        return;
    uint32_t table, bound;
    if (!value_of(in.mem_base, &table)) return;
    const uint8_t ri = in.offset_rm;
    bool known = false;
    if (in.op == IrOp::LDRB) {
        known = bound_of(ri, &bound);
    } else {
        // A halfword load needs the index doubled beforehand, so the bound is taken from the
        // record of that shift. It limits the index before the shift and counts only within the
        // block that set it.
        const ShiftedIndex& s = shifted_[ri];
        if (s.valid && s.shift == 1 && s.has_bound && s.bound_block == block_) {
            bound = s.bound;
            known = true;
        } else {
            known = bound_of(ri, &bound);
        }
    }
    // The largest bound would make the count wrap to 0.
    if (!known || bound == 0xFFFFFFFFu) return;
    rel_ = {true, false, table, in.rd, in.op == IrOp::LDRB ? 1u : 2u, bound + 1, pc_ + 2};
}

// Checks every entry before it changes anything, so one bad entry leaves no data range, table or
// target behind.
void Walk::scan_relative_table(uint32_t table, uint32_t entry_size, uint32_t count, uint32_t site, bool declared) {
    if ((entry_size != 1 && entry_size != 2) || count < 1 || (entry_size == 2 && (table & 1))) return;
    const uint64_t bytes = uint64_t(count) * entry_size;
    if (bytes > f_.image_size || bytes > 0xFFFFFFFFu || !f_.can_read_at(table, uint32_t(bytes))) return;
    std::vector<uint32_t> targets;
    targets.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = entry_size == 1 ? f_.read_u8(table + i) : f_.read_u16(table + 2 * i);
        // Entries are unsigned counts of halfwords from the PC, so each case lies ahead of the
        // add. With the add at 0x100, an entry of 3 leads to 0x104 + 6 = 0x10A.
        const uint64_t t64 = uint64_t(site) + 4 + 2ull * e;
        if (t64 > 0xFFFFFFFFu) return;
        const uint32_t t = uint32_t(t64);
        // A case inside the table's own bytes would make them both code and data, so the table is
        // refused.
        if (t >= table && uint64_t(t) < uint64_t(table) + bytes) return;
        if (!f_.can_read_at(t, 2) || f_.addr_in_data_range(t)) return;
        if (armv4t::ThumbDecoder::decode(f_.read_u16(t), t).undefined) return;
        targets.push_back(t);
    }
    if (!declared && f_.jump_table_sites.insert(table).second) {
        f_.add_data_range(table, uint32_t(table + bytes), "auto Thumb relative jump_table");
        f_.jump_tables.push_back({table, entry_size, count, site, uint8_t(CpuMode::Thumb), 0, 1});
    }
    // The cases are queued as side runs of this walk and not as separate seeds. Several entries
    // may share a case, and side_seen_ lets each address in once.
    for (uint32_t t : targets) {
        if (!side_seen_.insert(t).second) continue;
        side_pending_.push_back(t);
        fn_.branch_targets.push_back(t);
    }
}

// ---- table-filling loops ------------------------------------------------------------------

namespace {

// A value together with its origin. Only a value still exactly as loaded carries loaded, which is
// how a store is recognised as copying a table word and not a computed number.
struct SimReg {
    bool known = false;
    uint32_t value = 0;
    bool loaded = false;  // loaded from the image, at load_address
    uint32_t load_address = 0;
};

struct FillRecord {
    uint32_t load = 0;
    uint32_t store = 0;
    uint32_t value = 0;
};

// Tells whether the loop's closing branch is taken again for the compared values a and b. CC and
// LS compare unsigned, LT and LE signed: with a = 0xFFFFFFFF and b = 1, LT holds and CC does not.
bool loop_condition(Cond c, uint32_t a, uint32_t b) {
    switch (c) {
    case Cond::NE: return a != b;
    case Cond::CC: return a < b;
    case Cond::LS: return a <= b;
    case Cond::LT: return int32_t(a) < int32_t(b);
    case Cond::LE: return int32_t(a) <= int32_t(b);
    default: return false;
    }
}

bool ram_store_address(uint32_t a) {
    return (a >= 0x02000000u && a <= 0x0203FFFCu) || (a >= 0x03000000u && a <= 0x03007FF8u);
}

// One pass of the loop body; false when an operand is unknown or an instruction is not modelled.
bool simulate_pass(const FunctionFinder& f, const std::vector<Instr>& body, std::array<SimReg, 16>& r,
                   std::vector<FillRecord>& records, bool* stored, uint32_t* cmp_a, uint32_t* cmp_b, bool* compared) {
    for (const Instr& d : body) {
        auto val = [&](uint8_t reg, uint32_t* out) {
            // The PC reads as the instruction's address plus 4, rounded down to a word: 0x106
            // becomes 0x104 for an instruction at 0x102.
            if (reg == 15) {
                *out = (d.address + 4) & ~3u;
                return true;
            }
            *out = r[reg].value;
            return r[reg].known;
        };
        auto op2 = [&](uint32_t* out) { return d.op2.is_reg ? unshifted(d.op2) && val(d.op2.rm, out) : (*out = d.op2.imm, true); };
        uint32_t a, b;
        switch (d.op) {
        case IrOp::ADD:
        case IrOp::SUB:
            if (d.rd > 14 || !val(d.rn, &a) || !op2(&b)) return false;
            r[d.rd] = {true, d.op == IrOp::ADD ? a + b : a - b, false, 0};
            break;
        case IrOp::MOV:
            if (d.rd > 14) return false;
            // An immediate has no origin, but a register copy takes the whole record, so a loaded
            // word keeps its load address when it moves to another register before the store.
            if (!d.op2.is_reg) r[d.rd] = {true, d.op2.imm, false, 0};
            else if (unshifted(d.op2) && d.op2.rm < 15 && r[d.op2.rm].known) r[d.rd] = r[d.op2.rm];
            else return false;
            break;
        case IrOp::CMP:
            if (!val(d.rn, &a) || !op2(&b)) return false;
            *cmp_a = a;
            *cmp_b = b;
            *compared = true;
            break;
        case IrOp::LDR: {
            if (d.offset_is_reg || d.rd > 14 || !val(d.mem_base, &a)) return false;
            const uint32_t addr = a + uint32_t(signed_offset(d));
            if (!f.can_read_at(addr, 4)) return false;
            // A load relative to the PC fetches a literal, the same on each pass, so it is not
            // marked as a table word.
            r[d.rd] = {true, f.read_u32(addr), d.mem_base != 15, addr};
            break;
        }
        case IrOp::STR: {
            if (d.offset_is_reg || !val(d.mem_base, &a) || d.rd > 14 || !r[d.rd].known) return false;
            const uint32_t addr = a + uint32_t(signed_offset(d));
            // Only the first matching store of a pass is recorded, which keeps it to one record
            // per pass. Stores do not alter what later loads see; those read the image.
            if (r[d.rd].loaded && ram_store_address(addr) && !*stored) {
                records.push_back({r[d.rd].load_address, addr, r[d.rd].value});
                *stored = true;
            }
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

}  // namespace

// Runs a short loop in simulation to learn which words it copies to RAM, then seeds those that are
// Thumb functions. The limit of 64 bytes, 32 halfwords, includes the closing branch.
void Walk::scan_table_fill_loop(uint32_t loop_head, uint32_t branch_site, const std::array<RegConst, 16>& snapshot) {
    if (!f_.window_set() || loop_head >= branch_site || branch_site + 2 - loop_head > 64) return;
    std::vector<Instr> body;
    for (uint32_t a = loop_head; a <= branch_site; a += 2) {
        if (!f_.can_read_at(a, 2) || f_.addr_in_data_range(a)) return;
        const Instr d = armv4t::ThumbDecoder::decode(f_.read_u16(a), a);
        if (d.undefined) return;
        if (a != branch_site && (d.is_branch || d.is_call || d.cond != Cond::AL)) return;
        body.push_back(d);
    }
    const Instr last = body.back();
    body.pop_back();
    // The compare must be the last instruction before the branch, so that the two values
    // simulate_pass hands back are the ones the branch decides on.
    if (last.op != IrOp::B || last.target != loop_head || body.size() < 2 || body.back().op != IrOp::CMP) return;
    if (last.cond != Cond::NE && last.cond != Cond::CC && last.cond != Cond::LS && last.cond != Cond::LT &&
        last.cond != Cond::LE)
        return;

    std::array<SimReg, 16> r{};
    // Only registers known in the current block are used. The rest start unknown, and the
    // simulation stops if the loop reads one of them.
    for (int i = 0; i < 15; ++i)
        if (snapshot[i].known && snapshot[i].block == block_) r[i] = {true, snapshot[i].value, false, 0};
    std::vector<FillRecord> records;
    for (int pass = 0; pass < 256; ++pass) {
        bool stored = false, compared = false;
        uint32_t a = 0, b = 0;
        const bool ok = simulate_pass(f_, body, r, records, &stored, &a, &b, &compared);
        // Both addresses must advance by exactly one word per pass. The record that breaks the row
        // is removed, and those before it remain. The test comes before the one on ok, so a pass
        // that failed after its store is held to it too.
        if (stored && records.size() >= 2) {
            const FillRecord& p = records[records.size() - 2];
            const FillRecord& c = records.back();
            if (c.load != p.load + 4 || c.store != p.store + 4) {
                records.pop_back();
                break;
            }
        }
        if (!ok || !stored || !compared || !loop_condition(last.cond, a, b)) break;
    }
    if (records.size() < 2) return;

    const uint32_t begin = f_.code_range_begin, end = f_.code_range_end;
    int prologues = 0;
    // First the table as a whole has to convince: at least two entries must point at Thumb
    // prologues. After that the remaining entries need only look like code, so a function without
    // a usual prologue is seeded along with its neighbours.
    for (const FillRecord& rec : records) {
        if (!(rec.value & 1)) continue;
        const uint32_t t = rec.value - 1;
        if (t >= begin && uint64_t(t) + 12 <= end && f_.in_image(t) && f_.is_thumb_func_prologue(t) &&
            f_.looks_like_code(t, CpuMode::Thumb, true))
            ++prologues;
    }
    if (prologues <= 1) return;
    bool added = false;
    for (const FillRecord& rec : records) {
        if (!(rec.value & 1)) continue;
        const uint32_t t = rec.value - 1;
        if (t < begin || t >= end || !f_.in_image(t) || !f_.looks_like_code(t, CpuMode::Thumb, true)) continue;
        if (!f_.callback_keys.insert(function_key(t, CpuMode::Thumb)).second) continue;
        FunctionSeed s;
        s.address = t;
        s.mode = CpuMode::Thumb;
        s.speculative = true;
        f_.walk_seeds.push_back(s);
        ++f_.stats.table_fill_seeds;
        added = true;
    }
    // The table counts as found only if it brought a function no earlier scan had keyed.
    if (added) ++f_.stats.callback_tables_found;
}

// ---- Thumb case helpers -------------------------------------------------------------------

namespace {

struct CaseRun {
    uint32_t target = 0;
    // The range starts out inverted so that the first read sets both ends, and a read_end still at
    // 0 tells the caller that the helper read nothing.
    uint32_t read_begin = 0xFFFFFFFFu;  // the table bytes the helper read
    uint32_t read_end = 0;
    uint32_t entry_size = 0;
};

// One run of a short straight-line Thumb helper with r0 = index and lr = the return address:
// where it leaves to, and what it read. False on anything it does not model or cannot know.
bool run_case_helper(const FunctionFinder& f, uint32_t helper, uint32_t index, uint32_t ret, CaseRun* out) {
    // Everything but r0 and lr starts unknown, so a result can depend only on the index, the
    // return address and the image. Bit 0 of lr is set, as a Thumb call leaves it.
    std::array<SimReg, 16> r{};
    r[0] = {true, index, false, 0};
    r[14] = {true, ret | 1u, false, 0};
    std::vector<SimReg> stack;
    auto op2 = [&](const Instr& d, uint32_t* v) {
        if (!d.op2.is_reg) return *v = d.op2.imm, true;
        if (d.op2.shift_by_reg || d.op2.rm > 14 || !r[d.op2.rm].known) return false;
        const uint32_t x = r[d.op2.rm].value, n = d.op2.shift_amount;
        if (d.op2.shift == armv4t::kLsl) return *v = n >= 32 ? 0 : x << n, true;
        // An LSR with an amount of 0 encodes a shift by 32, which leaves 0.
        if (d.op2.shift == armv4t::kLsr) return *v = n == 0 || n >= 32 ? 0 : x >> n, true;
        return false;
    };
    for (uint32_t k = 0, pc = helper; k < 16; ++k, pc += 2) {
        if (!f.can_read_at(pc, 2) || f.addr_in_data_range(pc)) return false;
        const Instr d = armv4t::ThumbDecoder::decode(f.read_u16(pc), pc);
        if (d.undefined || d.cond != Cond::AL) return false;
        uint32_t a = 0, b = 0;
        if (d.op == IrOp::BX) {
            if (d.rm > 14 || !r[d.rm].known || !(r[d.rm].value & 1)) return false;
            out->target = r[d.rm].value & ~1u;
            return true;
        }
        // Registers are pushed from the highest down, so the lowest lies on top and the LDM below,
        // going upwards, takes them back in matching order. Lists that contain sp or pc are not
        // modelled.
        if (d.op == IrOp::STM && d.block_base == 13 && !(d.reg_list & 0xA000)) {
            for (int i = 15; i >= 0; --i)
                if ((d.reg_list >> i) & 1) stack.push_back(r[i]);
        } else if (d.op == IrOp::LDM && d.block_base == 13 && !(d.reg_list & 0xA000)) {
            for (int i = 0; i < 16; ++i) {
                if (!((d.reg_list >> i) & 1)) continue;
                // A pop beyond what the helper pushed would read the caller's stack, whose
                // contents are unknown here.
                if (stack.empty()) return false;
                r[i] = stack.back();
                stack.pop_back();
            }
        } else if (d.op == IrOp::MOV || d.op == IrOp::ADD || d.op == IrOp::SUB) {
            if (!op2(d, &b)) return false;
            if (d.op != IrOp::MOV && (d.rn > 14 || !r[d.rn].known)) return false;
            a = d.op == IrOp::MOV ? b : d.op == IrOp::ADD ? r[d.rn].value + b : r[d.rn].value - b;
            if (d.rd == 15) {
                out->target = a & ~1u;
                return true;
            }
            // The stack is a list without addresses, so a change of sp could not be followed.
            if (d.rd == 13) return false;
            r[d.rd] = {true, a, false, 0};
        } else if (d.op == IrOp::LDR || d.op == IrOp::LDRB || d.op == IrOp::LDRSB || d.op == IrOp::LDRH ||
                   d.op == IrOp::LDRSH) {
            if (!d.pre_index || !d.add_offset || d.writeback || d.rd > 12 || d.mem_base > 12 || !r[d.mem_base].known)
                return false;
            if (d.offset_is_reg && (d.offset_rm > 12 || !r[d.offset_rm].known || d.offset_amount != 0)) return false;
            // For a return address of 0x200 and index 2, a helper that clears bit 0 of lr and
            // loads a byte at that base plus r0 reads 0x202. If the byte is 5 and its double is
            // added to lr, 0x201 + 10 = 0x20B, and BX leaves to 0x20A.
            const uint32_t addr = r[d.mem_base].value + (d.offset_is_reg ? r[d.offset_rm].value : d.offset_imm);
            const uint32_t size = d.op == IrOp::LDR ? 4 : d.op == IrOp::LDRB || d.op == IrOp::LDRSB ? 1 : 2;
            if (addr % size || !f.can_read_at(addr, size)) return false;
            uint32_t v = size == 4 ? f.read_u32(addr) : size == 2 ? f.read_u16(addr) : f.read_u8(addr);
            if (d.op == IrOp::LDRSB) v = uint32_t(int32_t(int8_t(v)));
            if (d.op == IrOp::LDRSH) v = uint32_t(int32_t(int16_t(v)));
            r[d.rd] = {true, v, false, 0};
            out->read_begin = std::min(out->read_begin, addr);
            out->read_end = std::max(out->read_end, addr + size);
            out->entry_size = size;
        } else {
            return false;
        }
    }
    // Sixteen instructions without leaving is more than the model follows, and counts as a
    // failure.
    return false;
}

}  // namespace

// CMP r0, #n; BHI; BL helper: a helper that reads an entry of the table after the call and
// returns into its case. The helper runs once per index; the table is what the runs read, all
// of it after the call, and every case is code outside it.
bool Walk::case_helper_call(uint32_t helper) {
    uint32_t bound;
    if (!thumb_ || !bound_of(0, &bound) || bound >= 1024) return false;
    // A Thumb call is a pair of halfwords, so the return address, where the table is expected, is
    // 4 bytes on.
    const uint32_t ret = pc_ + 4;
    std::vector<CaseRun> runs(bound + 1);
    uint32_t begin = 0xFFFFFFFFu, end = 0;
    for (uint32_t i = 0; i <= bound; ++i) {
        // One index that cannot be followed, or that reads no table, refuses the whole dispatch
        // before anything is recorded.
        if (!run_case_helper(f_, helper, i, ret, &runs[i]) || runs[i].read_end == 0) return false;
        begin = std::min(begin, runs[i].read_begin);
        end = std::max(end, runs[i].read_end);
    }
    // The reads may span at most one word per index and one word more. With a bound of 3 that is 4
    // * 4 + 4 = 20 bytes after the call.
    if (begin < ret || end - ret > 4 * (bound + 1) + 4) return false;
    for (const CaseRun& c : runs) {
        const uint32_t t = c.target;
        if ((t >= ret && t < end) || !f_.can_read_at(t, 2) || f_.addr_in_data_range(t) ||
            armv4t::ThumbDecoder::decode(f_.read_u16(t), t).undefined)
            return false;
    }
    ++f_.stats.jump_table_dispatches;
    report_table(ret, pc_, Dispatch::CaseCall, bound + 1, runs.size(), "EMIT");
    // A table already recorded still returns true: the call is a case dispatch either way, and the
    // bytes after it are not code to walk on into.
    if (!f_.jump_table_sites.insert(ret).second) return true;
    // The range starts at the return address and not at the first byte read, so bytes in front of
    // the first entry are data as well.
    f_.add_data_range(ret, end, "auto Thumb case table");
    f_.jump_tables.push_back({ret, runs[0].entry_size, bound + 1, pc_, uint8_t(CpuMode::Thumb), 0, 1});
    for (uint32_t i = 0; i <= bound; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "autojt_%08X_%02u", ret, i);
        FunctionSeed s;
        s.address = runs[i].target;
        s.mode = CpuMode::Thumb;
        s.name = name;
        f_.branch_seeds.push_back(s);
    }
    f_.stats.jump_table_cases += bound + 1;
    ++f_.stats.jump_tables_emitted;
    return true;
}

}  // namespace tolvane::walk

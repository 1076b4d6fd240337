// The control-flow walk: one seed becomes one straight run of guest code (plus the side runs
// of relative jump tables), with the branch targets, constants and stack values it meets.
#include "recompiler/function_walk.h"

#include <bit>
#include <cstdio>

#include "armv4t/arm_decode.h"
#include "armv4t/thumb_decode.h"
#include "common/bytes.h"

namespace tolvane {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;

// Turns one seed into at most one record. The entry goes into function_index before the walk and
// the record into functions after it, so nothing may be appended to functions in between, or the
// stored index would point at the wrong record.
void FunctionFinder::discover_one(uint32_t address, CpuMode mode, const std::string& name, uint32_t source,
                                  bool speculative) {
    // A source given by the caller has to lie in the image. With 0 it is looked up from the
    // address, and an address that maps nowhere ends the attempt without a record.
    if (source != 0) {
        if (!in_image(source)) return;
    } else if (!map_addr_to_source(address, &source)) {
        return;
    }
    const uint64_t key = function_key(address, mode);
    // The key includes the mode, so the same address can have one ARM and one Thumb record, while
    // a repeated seed of either kind stops here.
    if (function_index.count(key)) return;
    walk_collided = false;
    walk_speculative = speculative;

    Function fn;
    fn.start = address;
    fn.source = source;
    fn.mode = mode;
    fn.end = address;
    if (name.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "%s_%08X", mode == CpuMode::Thumb ? "tfunc" : "afunc", address);
        fn.name = text;
    } else {
        fn.name = name;
    }
    function_index[key] = functions.size();
    walk::Walk walk(*this, fn, speculative);
    walk.run();
    walk_speculative = false;

    // A collided walk leaves no record: its index entry goes, and so do the seeds and candidates
    // it queued. The three lists are emptied whole, so entries queued before this walk have to be
    // drained before it starts.
    if (walk_collided) {
        function_index.erase(key);
        branch_seeds.clear();
        callback_candidates.clear();
        walk_seeds.clear();
        walk_collided = false;
        return;
    }
    fn.walk_end = fn.end;
    // Roots are merged only now, so a walk dropped above contributes none.
    callback_roots.insert(walk.callback_roots().begin(), walk.callback_roots().end());
    functions.push_back(std::move(fn));
}

namespace walk {

namespace {

// Operations whose result lands in rd.
bool writes_rd(IrOp op) {
    // Compares, stores, branches, calls and block transfers fall to the default. apply_registers
    // relies on this: a full clobber without a destination makes it wipe the whole register state.
    switch (op) {
    case IrOp::AND: case IrOp::EOR: case IrOp::SUB: case IrOp::RSB: case IrOp::ADD: case IrOp::ADC:
    case IrOp::SBC: case IrOp::RSC: case IrOp::ORR: case IrOp::MOV: case IrOp::BIC: case IrOp::MVN:
    case IrOp::LDR: case IrOp::LDRB: case IrOp::LDRH: case IrOp::LDRSB: case IrOp::LDRSH:
    case IrOp::SWP: case IrOp::SWPB: case IrOp::MUL: case IrOp::MLA:
    case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL: case IrOp::SMLAL: case IrOp::MRS:
        return true;
    default:
        return false;
    }
}

// A count of 0 is split off because shifting a 32-bit value by 32 is undefined. Callers pass 8 *
// (address & 3), as ARMv4 rotates an unaligned word load: 0x11223344 read at an address ending in
// 1 becomes 0x44112233.
uint32_t rotate_right(uint32_t v, uint32_t n) { return n ? (v >> n) | (v << (32 - n)) : v; }

// Bit 0 selects the state as in BX: 0x08000101 names Thumb code at 0x08000100. The bit is still in
// the value, so whoever uses it as an address clears it.
CpuMode mode_of_value(uint32_t v) { return (v & 1) ? CpuMode::Thumb : CpuMode::ARM; }

}  // namespace

// Binds the walk to its finder and record, and starts it with what branches to this address have
// proved about the registers there, as left by seed_target_bound.
Walk::Walk(FunctionFinder& finder, Function& fn, bool speculative)
    : f_(finder),
      fn_(fn),
      speculative_(speculative),
      mode_(fn.mode),
      thumb_(fn.mode == CpuMode::Thumb),
      size_(fn.mode == CpuMode::Thumb ? 2 : 4),
      in_place_(fn.source == fn.start),
      pc_(fn.start) {
    auto it = f_.seed_bounds.find(fn.start);
    if (it == f_.seed_bounds.end()) return;
    // The seeds are stamped with block 1. They count only while block_ is 1, so the first call or
    // SWI ends them like any other record.
    if (it->second.reg < 16) bounds_[it->second.reg] = {true, it->second.bound, 1};
    for (uint8_t r = 0; r < 15; ++r) {
        // Known wins over kept: a register gets one kind of record, and kept values are used as
        // table bases, not as plain constants.
        if ((it->second.known >> r) & 1) regs_[r] = {true, it->second.values[r], 1};
        else if ((it->second.kept >> r) & 1) kept_[r] = {true, it->second.values[r], 1};
    }
}

// ---- reading ------------------------------------------------------------------------------

bool Walk::readable(uint32_t address, uint32_t length) const {
    // Guest address to image address, in 64 bits so that a wrap shows up as out of range. With
    // start 0x03000000 and source 0x08001000, address 0x03000010 reads from 0x08001010.
    const int64_t t = int64_t(address) + int64_t(fn_.source) - int64_t(fn_.start);
    if (t < 0 || t > 0xFFFFFFFFll) return false;
    const uint32_t translated = uint32_t(t);
    if (!f_.in_image(translated)) return false;
    // The whole length must fit before the end of the image, not just its first byte. The sum is
    // 64-bit so that it can't wrap.
    return uint64_t(translated - f_.base) + length <= f_.image_size;
}

uint16_t Walk::read16(uint32_t address) const {
    // No check here: the caller has to ask readable() first. The unsigned arithmetic may wrap on
    // the way but still ends at the right offset.
    const uint8_t* p = f_.image + (address + fn_.source - fn_.start - f_.base);
    return load_le16(p);
}

uint32_t Walk::read32(uint32_t address) const {
    const uint8_t* p = f_.image + (address + fn_.source - fn_.start - f_.base);
    return load_le32(p);
}

Instr Walk::decode_here(uint32_t address) const {
    return thumb_ ? armv4t::ThumbDecoder::decode(read16(address), address)
                  : armv4t::ArmDecoder::decode(read32(address), address);
}

// Thumb reads r15 word-aligned in PC-relative loads and ADD rd, pc, #imm, but as it is in the
// high-register operations (ADD pc, rX; MOV rX, pc), which step() marks.
uint32_t Walk::pipeline(uint32_t address) const {
    if (!thumb_) return address + 8;
    // For an instruction at 0x08000102 the aligned form gives 0x08000104 and the unaligned one
    // 0x08000106.
    return thumb_pc_unaligned_ ? address + 4 : (address + 4) & ~3u;
}

bool Walk::value_of(uint8_t reg, uint32_t* out) const {
    // r15 needs no record: its value follows from the address of the instruction being walked.
    if (reg == 15) {
        *out = pipeline(pc_);
        return true;
    }
    // A record from an earlier block is stale even though it is still stored. Raising block_ is
    // thus enough to invalidate every constant, bound and kept value at once.
    if (reg > 15 || !regs_[reg].known || regs_[reg].block != block_) return false;
    *out = regs_[reg].value;
    return true;
}

bool Walk::bound_of(uint8_t reg, uint32_t* out) const {
    // The bound is the largest value the register can hold, inclusive, and expires with its block
    // like a constant does.
    if (reg > 15 || !bounds_[reg].known || bounds_[reg].block != block_) return false;
    *out = bounds_[reg].bound;
    return true;
}

bool Walk::kept_of(uint8_t reg, uint32_t* out) const {
    // Kept values are those r4 to r11 had before a call, or ones seeded at a branch target. They
    // stay apart from the known ones, so value_of does not report them.
    if (reg > 14 || !kept_[reg].known || kept_[reg].block != block_) return false;
    *out = kept_[reg].value;
    return true;
}

// The address a table load reads from: a known value, or one a call kept.
bool Walk::base_of(uint8_t reg, uint32_t* out) const { return value_of(reg, out) || kept_of(reg, out); }

bool Walk::pointer_register_readable(uint8_t reg) const {
    uint32_t v;
    // Four bytes must be readable at the value, as a table begins with at least one word.
    return base_of(reg, &v) && f_.can_read_at(v, 4);
}

bool Walk::load_address(const Instr& in, uint32_t* out) const {
    // Fails for a register offset or an unknown base. A post-indexed access uses the bare base,
    // because its offset is applied after the transfer.
    if (in.offset_is_reg) return false;
    uint32_t b;
    if (!value_of(in.mem_base, &b)) return false;
    *out = in.pre_index ? b + uint32_t(signed_offset(in)) : b;
    return true;
}

bool Walk::block_slot_offset(const Instr& in, uint8_t reg, bool with_writeback, int32_t* out) const {
    int32_t n, k;
    // Finds where a block transfer places a register, relative to its base. The n listed registers
    // take consecutive words with the lowest number at the lowest address, and k counts the listed
    // registers below this one.
    if (in.reg_list == 0) {
        if (reg != 15) return false;
        n = 16;  // an empty list moves r15 alone over a 64-byte span
        k = 0;
    } else {
        if (!((in.reg_list >> reg) & 1)) return false;
        n = std::popcount(unsigned(in.reg_list));
        k = std::popcount(unsigned(in.reg_list) & ((1u << reg) - 1));
    }
    // The lowest word for each addressing form: IB +4, IA 0, DB -4n, DA -4n + 4. LDMIA sp!, {r4,
    // pc} has n = 2 and k = 1 for r15, so the return address is at offset 4.
    const int32_t lowest = in.block_up ? (in.block_pre ? 4 : 0) : (in.block_pre ? -4 * n : -4 * n + 4);
    int32_t slot = lowest + 4 * k;
    // Restates the offset against the base as writeback leaves it, so a later pop finds it. STMDB
    // sp!, {r4, lr} puts r4 at -8 from the old sp, which is 0 from the new one, and lr at 4.
    if (with_writeback && in.block_writeback) slot -= in.block_up ? 4 * n : -4 * n;
    *out = slot;
    return true;
}

void Walk::slot_key(uint8_t base, int32_t offset, uint8_t* key_base, int32_t* key_offset) const {
    // Accesses through different registers meet in one key this way. After SUB r7, sp, #8 a store
    // to [r7, #4] is filed under r13 at -4. One alias step is followed, not a chain.
    if (alias_[base].valid) {
        *key_base = alias_[base].base;
        *key_offset = alias_[base].offset + offset;
    } else {
        *key_base = base;
        *key_offset = offset;
    }
}

const StackSlot* Walk::slot_find(uint8_t base, int32_t offset) const {
    // The base indexes alias_, so callers pass r0 to r14 and check that themselves. Null means
    // that nothing is known about the slot.
    uint8_t b;
    int32_t o;
    slot_key(base, offset, &b, &o);
    for (const StackSlot& s : slots_)
        if (s.valid && s.base == b && s.offset == o) return &s;
    return nullptr;
}

void Walk::stack_slot_put(uint8_t base, int32_t offset, uint32_t value) {
    uint8_t b;
    int32_t o;
    slot_key(base, offset, &b, &o);
    StackSlot* free_slot = nullptr;
    for (StackSlot& s : slots_) {
        // An existing slot is updated in place, so a key has at most one entry and slot_find can
        // stop at its first match.
        if (s.valid && s.base == b && s.offset == o) {
            s.value = value;
            return;
        }
        // With no free entry the first one is overwritten. That loses a constant, which at worst
        // hides a target.
        if (!s.valid && !free_slot) free_slot = &s;
    }
    *(free_slot ? free_slot : &slots_[0]) = {true, b, o, value};
}

// A store of an unknown value leaves no stale constant behind in its slot.
void Walk::stack_slot_forget(uint8_t base, int32_t offset) {
    uint8_t b;
    int32_t o;
    slot_key(base, offset, &b, &o);
    for (StackSlot& s : slots_)
        if (s.valid && s.base == b && s.offset == o) s = {};
}

// ---- the run ------------------------------------------------------------------------------

void Walk::run() {
    // Each pass handles one instruction of the current run. When a run ends, next_run() moves pc_
    // to a pending side run, and the loop goes on until none is left.
    while (true) {
        bool ended = false;
        // The limit of 4096 instructions applies to each run, since next_run() resets the count.
        // Running off the image ends the run in the same way.
        if (count_ >= 4096 || !readable(pc_, size_)) {
            ended = true;
        } else if (f_.addr_in_data_range(pc_)) {
            // Reaching declared data ends the whole walk, not just this run: side runs still
            // pending are not visited.
            f_.record_collision(pc_, fn_.start, fn_.name, "branch");
            break;
        } else {
            const Instr in = decode_here(pc_);
            // pc_ stays on the undefined instruction, which therefore lies outside the exclusive
            // end of the run.
            if (in.undefined) {
                ++f_.stats.undefined_instructions;
                ended = true;
            } else {
                ++count_;
                ended = step(in);
            }
        }
        if (ended && !next_run()) break;
    }
    finish();
}

bool Walk::step(const Instr& in) {
    // The order matters here. The analysis steps need the registers as they stand before the
    // instruction executes, so apply_registers comes after them, and the block counter moves only
    // after that.
    const uint32_t at = pc_;
    // The range test relies on the data-processing operations being contiguous in IrOp from AND to
    // MVN. The flag has to be set before anything below reads r15 through pipeline().
    thumb_pc_unaligned_ = thumb_ && in.op2.is_reg && in.op >= IrOp::AND && in.op <= IrOp::MVN;
    if (thumb_ && in_place_) track_copy_loop(in);
    if (in.is_indirect) {
        ++f_.stats.indirect_branches;
        fn_.has_indirect_branch = true;
    }
    classify_control(in);
    const bool detect = f_.detect_jump_tables;
    if (detect) {
        consume_candidate(in);
        if (!thumb_ && in.rd == 15) pc_table_dispatch(in);
    }
    // The result is worked out from the old operands but not stored yet, so an instruction such as
    // ADD r0, r0, #4 reads r0 before it is replaced.
    DestRecords d = dest_records(in);
    if (detect) {
        form_candidate(in);
        if (thumb_) relative_progress(in);
    }
    // A constant loaded from a literal next to the code may be a function pointer, so it is
    // offered as a callback.
    if (in.op == IrOp::LDR && in.mem_base == 15 && in.rd != 15 && d.known) {
        propose_callback(d.value);
        f_.harvest_aot_reference(d.value);
    }
    handle_bounds(in);
    handle_memory(in);
    // After this call's own analysis: what the walk knows now it forgets at the call.
    if (in.is_call && in_main_ && !forgot_at_call_) forgot_at_call_ = knows_a_register();
    uint16_t saved_mask = 0;
    std::array<uint32_t, 16> saved;  // read only where saved_mask has a bit
    // Must be read before apply_registers, which wipes the registers at a call.
    if (in.is_call) saved_mask = saved_registers(saved);
    apply_registers(in, d);

    pc_ = at + size_;
    // Side runs don't move the end of the main body; they are recorded as extra ranges.
    if (in_main_) fn_.end = pc_;
    if (in.is_call || in.op == IrOp::SWI) {
        // Whatever was proved before a call or SWI no longer holds after it. Half-matched jump
        // table patterns are dropped too, so none spans a call.
        ++block_;
        cand_ = {};
        rel_ = {};
    }
    // Stamped with the raised block number, so the saved values outlive the call that ended their
    // block.
    for (uint32_t m = saved_mask; m; m &= m - 1) {
        const int r = std::countr_zero(m);
        kept_[r] = {true, saved[r], block_};
    }
    // A conditional return or indirect branch can fall through, so the next instruction becomes a
    // branch target. The run ends here either way.
    if (in.is_return || in.is_indirect) {
        if (in.cond != Cond::AL) add_branch_target(pc_, mode_);
        return true;
    }
    // Set by classify_thumb_call to the second half of a BL whose callee doesn't return behind it.
    // The run stops once that half has been taken in.
    if (stop_after_ != 0 && at == stop_after_) {
        stop_after_ = 0;
        return true;
    }
    // An unconditional branch ends the run. Conditional branches and calls continue at the next
    // instruction.
    return in.is_branch && in.cond == Cond::AL && !in.is_call;
}

void Walk::track_copy_loop(const Instr& in) {
    // Remembers the registers as they were before each of the last 32 instructions. A branch or
    // call clears the queue, so a loop is recognised only if its body is straight code of at most
    // 32 instructions before the closing branch.
    if (!in.is_branch && !in.is_call) {
        copy_queue_.push_back({pc_, regs_});
        if (copy_queue_.size() > 32) copy_queue_.pop_front();
        return;
    }
    // A conditional branch backwards closes a loop. If its target is still queued, the scan gets
    // the registers as they were on first entering the loop, before its body changed them.
    if (f_.window_set() && in.op == IrOp::B && in.cond != Cond::AL && in.target < pc_) {
        for (const CopyLoopEntry& e : copy_queue_) {
            if (e.address == in.target) {
                scan_table_fill_loop(in.target, pc_, e.regs);
                break;
            }
        }
    }
    copy_queue_.clear();
}

// Closes the side run just finished, then picks the next pending address that isn't covered yet.
// False means that the walk is done.
bool Walk::next_run() {
    if (in_side_ && side_start_ < pc_) fn_.extra_ranges.push_back({side_start_, pc_});
    in_main_ = false;
    while (side_read_ < side_pending_.size()) {
        const uint32_t a = side_pending_[side_read_++];
        // Skips entries inside the main body or an earlier side run. Several table entries often
        // name the same case, and this keeps it from being walked twice.
        if (a >= fn_.start && a < fn_.end) continue;
        bool covered = false;
        for (const FunctionBlock& b : fn_.extra_ranges) covered = covered || (a >= b.start && a < b.end);
        if (covered) continue;
        pc_ = side_start_ = a;
        in_side_ = true;
        count_ = 0;
        // A side run is entered by a jump, not from the code walked just before it, so no
        // register, slot or pattern may carry over.
        clear_state();
        ++block_;
        return true;
    }
    return false;
}

void Walk::clear_state() {
    // Everything that describes the machine state at the current point belongs here. A tracked
    // record left out would leak from one run into the next and yield false targets.
    regs_ = {};
    kept_ = {};
    alias_ = {};
    slots_ = {};
    stop_after_ = 0;
    bounds_ = {};
    shifted_ = {};
    tables_ = {};
    scaled_ = {};
    indexed_ = {};
    bytes_ = {};
    relative_ = {};
    last_cmp_ = {};
    cand_ = {};
    rel_ = {};
    copy_queue_.clear();
}

void Walk::finish() {
    // Records the last side run when the loop was left without next_run() closing it, as on
    // hitting data.
    if (!in_side_ || side_start_ >= pc_) return;
    // When next_run() has already pushed this range and then found nothing more to walk, the range
    // must not be added a second time.
    if (!fn_.extra_ranges.empty() && fn_.extra_ranges.back().start == side_start_ &&
        fn_.extra_ranges.back().end == pc_)
        return;
    fn_.extra_ranges.push_back({side_start_, pc_});
}

// ---- classification and targets ----------------------------------------------------------

void Walk::add_branch_target(uint32_t address, CpuMode mode) {
    // Takes a value that may still carry the Thumb bit. Zero, unmapped addresses and ones without
    // room for an instruction are dropped silently, while one in a data range is reported as a
    // collision.
    address &= ~1u;
    if (address == 0) return;
    uint32_t src;
    if (!f_.map_addr_to_source(address, &src)) return;
    if (uint64_t(src - f_.base) + (mode == CpuMode::Thumb ? 2 : 4) > f_.image_size) return;
    if (f_.addr_in_data_range(address)) {
        f_.record_collision(address, fn_.start, fn_.name, "branch");
        return;
    }
    // A target in the same instruction set belongs to this function's branch targets. One in the
    // other set can't be decoded by this walk, so it is queued as a seed and inherits the
    // speculative flag.
    if (mode == mode_) {
        fn_.branch_targets.push_back(address);
    } else {
        FunctionSeed s;
        s.address = address;
        s.mode = mode;
        s.speculative = speculative_;
        f_.branch_seeds.push_back(s);
    }
    ++f_.stats.branch_targets;
}

void Walk::record_direct(uint32_t target) {
    // For targets encoded in the instruction itself. They keep the current mode, and no mapping to
    // the image is checked here.
    if (target == 0) return;
    if (f_.addr_in_data_range(target)) {
        f_.record_collision(target, fn_.start, fn_.name, "branch");
        return;
    }
    fn_.branch_targets.push_back(target);
    ++f_.stats.branch_targets;
}

void Walk::classify_control(const Instr& in) {
    switch (in.op) {
    // For a conditional branch only the taken side is recorded here; the other side is simply the
    // next instruction of the run.
    case IrOp::B:
    case IrOp::BL:
        record_direct(in.target);
        return;
    case IrOp::BL_HI:
        classify_thumb_call(in);
        return;
    case IrOp::BX: {
        // BX pc goes to ARM state, since r15 reads with bit 0 clear. From Thumb code at 0x08000100
        // it lands at 0x08000104.
        if (in.rm == 15) {
            add_branch_target(thumb_ ? (pc_ + 4) & ~3u : pc_ + 8, CpuMode::ARM);
            return;
        }
        uint32_t v;
        if (value_of(in.rm, &v)) add_branch_target(v, mode_of_value(v));
        // A known r14 beside another branch register is the return address of a hand-made call. In
        // ARM code, MOV lr, pc at 0x08000100 gives 0x08000108, the instruction after a BX r0 at
        // 0x08000104.
        if (in.rm != 14 && value_of(14, &v)) add_branch_target(v, mode_of_value(v));
        return;
    }
    case IrOp::LDR:
        if (in.rd == 15) classify_pc_load(in);
        return;
    case IrOp::LDM:
        if (in.writes_pc) {
            // A pop into r15 goes where the slot's value says, provided an earlier store put a
            // known value there. The offset is taken against the base before writeback, as the
            // load uses it.
            int32_t off;
            if (in.block_base <= 14 && block_slot_offset(in, 15, false, &off))
                if (const StackSlot* s = slot_find(in.block_base, off)) add_branch_target(s->value, mode_);
        }
        return;
    case IrOp::SWI:
        // The code after an SWI is a resume point, so it is recorded as a target although the run
        // continues into it.
        add_branch_target(pc_ + size_, mode_);
        return;
    default:
        if (!in.writes_pc) return;
        if (thumb_ && (in.op == IrOp::ADD || in.op == IrOp::MOV) && unshifted(in.op2)) relative_dispatch(in);
        classify_pc_write(in);
        return;
    }
}

bool Walk::thumb_call_target(const Instr& in, uint32_t* target) const {
    // A Thumb BL is two halfwords. The first carries the upper part of the target and the second
    // the rest, so both are needed; a first half without its partner gives no target.
    if (!readable(in.address + 2, 2)) return false;
    const Instr lo = armv4t::ThumbDecoder::decode(read16(in.address + 2), in.address + 2);
    if (lo.op != IrOp::BL_LO) return false;
    *target = (in.target + lo.aux_imm) & ~1u;
    return true;
}

void Walk::classify_thumb_call(const Instr& in) {
    uint32_t t;
    if (!thumb_call_target(in, &t)) return;
    // The target is recorded only if an instruction can be read there. The steps below still run
    // when it can't.
    if (t > 1 && f_.can_read_at(t, 2)) record_direct(t);
    veneer_call(t);
    // A case helper returns into a case, never after the call: the bytes there are its table.
    if (f_.detect_jump_tables && case_helper_call(t)) stop_after_ = pc_ + 2;
    else if (readable(pc_ + 4, 2)) add_branch_target(pc_ + 4, mode_);
    // This and the calls around it need the registers as the caller set them up, before step()
    // forgets them.
    note_relative_call(t);
    if (f_.window_set()) {
        contextual_call(t);
        // The arguments of this call may hold what an earlier call made the walk forget.
        if (forgot_at_call_ && in_main_) roots_.insert(fn_.start);
    }
}

// Any of r0 to r12 known in the current block.
bool Walk::knows_a_register() const {
    // value_of checks the block, so constants left over from before an earlier call don't count.
    uint32_t v;
    for (uint8_t r = 0; r <= 12; ++r)
        if (value_of(r, &v)) return true;
    return false;
}

void Walk::contextual_call(uint32_t target) {
    // Bit r of the mask says that args[r] is known. With r0 and r2 known the mask is 5, and the
    // other entries stay 0 and mean nothing.
    uint8_t mask = 0;
    std::array<uint32_t, 4> args{};
    for (uint8_t r = 0; r < 4; ++r)
        if (value_of(r, &args[r])) mask |= uint8_t(1u << r);
    f_.harvest_contextual_callbacks(target, mask, args, 0, false, FunctionFinder::CallbackFlow::CallSite);
    for (uint8_t r = 0; r < 4; ++r) {
        // An argument that is a loaded byte has just 256 possible values, so each is tried as if
        // it were known. One register is varied at a time, with the other unknown arguments left
        // unknown.
        if ((mask >> r) & 1 || !bytes_[r].is_byte) continue;
        for (uint32_t v = 0; v < 256; ++v) {
            std::array<uint32_t, 4> a = args;
            // A signed byte arrives sign-extended, so 0x80 is tried as 0xFFFFFF80.
            a[r] = bytes_[r].is_signed && v >= 0x80 ? 0xFFFFFF00u | v : v;
            f_.harvest_contextual_callbacks(target, uint8_t(mask | 1u << r), a, 0, false,
                                            FunctionFinder::CallbackFlow::ByteDomain);
        }
    }
}

// A BL into a BX veneer (BX r0-r12) calls whatever the register holds, often code in work
// RAM or in the other instruction set: a known value is a call target.
void Walk::veneer_call(uint32_t target) {
    if (!f_.can_read_at(target, 2)) return;
    const Instr v = armv4t::ThumbDecoder::decode(f_.read_u16(target), target);
    uint32_t callee;
    // r13 and r14 are left out: BX lr is an ordinary return, not a call through a register.
    if (v.op != IrOp::BX || v.rm > 12 || !value_of(v.rm, &callee)) return;
    add_branch_target(callee, mode_of_value(callee));
}

// A BL into a BX veneer of a register that holds base + table[offset]: the offset is a slot
// of a table of base-relative callbacks.
void Walk::note_relative_call(uint32_t target) {
    if (!f_.can_read_at(target, 2)) return;
    const Instr v = armv4t::ThumbDecoder::decode(f_.read_u16(target), target);
    if (v.op != IrOp::BX || v.rm > 14) return;
    const RelativeEntry& e = relative_[v.rm];
    if (!e.valid || !e.added) return;
    // The dirty flag is raised only for an offset not seen before, so repeated calls through one
    // slot cause no new work.
    if (f_.relative_table_bases.insert(e.offset).second) f_.relative_callbacks_dirty = true;
}

void Walk::classify_pc_write(const Instr& in) {
    // Computes the destination of a data-processing write to r15. It gives up without a target
    // unless every operand is known and the register operand is unshifted.
    uint32_t operand;
    bool thumb_target = false;
    if (!in.op2.is_reg) {
        operand = in.op2.imm;
    } else {
        if (!unshifted(in.op2) || !value_of(in.op2.rm, &operand)) return;
    }
    uint32_t result, rn = 0;
    // MOV and MVN have no first operand, so an unknown rn must not stop them.
    const bool uses_rn = in.op != IrOp::MOV && in.op != IrOp::MVN;
    if (uses_rn && !value_of(in.rn, &rn)) return;
    switch (in.op) {
    case IrOp::MOV: result = operand; break;
    case IrOp::MVN: result = ~operand; break;
    case IrOp::AND: result = rn & operand; break;
    case IrOp::EOR: result = rn ^ operand; break;
    case IrOp::SUB: result = rn - operand; break;
    case IrOp::RSB: result = operand - rn; break;
    case IrOp::ADD: result = rn + operand; break;
    case IrOp::ORR: result = rn | operand; break;
    case IrOp::BIC: result = rn & ~operand; break;
    // The operations with carry end here, as the walk doesn't track flags.
    default: return;
    }
    if (!in.op2.is_reg) thumb_target = (result & 1) && !(uses_rn && in.rn == 15);
    add_branch_target(result, thumb_target ? CpuMode::Thumb : mode_);
}

void Walk::classify_pc_load(const Instr& in) {
    if (in.offset_is_reg) return;
    uint32_t a;
    if (load_address(in, &a)) {
        // The load address is known, so the target can be read from the image. An unaligned
        // address gives a rotated word, as the hardware does.
        const uint32_t aligned = a & ~3u;
        if (!f_.can_read_at(aligned, 4)) return;
        const uint32_t w = rotate_right(f_.read_u32(aligned), 8 * (a & 3));
        add_branch_target(w, (w & 1) ? CpuMode::Thumb : mode_);
        return;
    }
    if (in.mem_base > 14) return;
    // Otherwise the word may be one the walk saw being stored. LDR pc, [sp], #4 loads from offset
    // 0, since post-indexing moves sp afterwards.
    if (const StackSlot* s = slot_find(in.mem_base, in.pre_index ? signed_offset(in) : 0))
        add_branch_target(s->value, (s->value & 1) ? CpuMode::Thumb : mode_);
}

void Walk::propose_callback(uint32_t value) {
    if (!f_.collect_walk_callbacks) return;
    // Tests whether a constant plausibly points at code. What passes is only a speculative seed,
    // so a wrong guess can still be dropped by its own walk.
    ++f_.stats.callback_candidates_examined;
    const CpuMode mode = mode_of_value(value);
    const uint32_t a = value & ~1u;
    // ARM code is word-aligned, so a value with bit 1 set and bit 0 clear can't be an ARM entry.
    if (mode == CpuMode::ARM && (a & 3)) return;
    uint32_t src;
    if (!f_.map_addr_to_source(a, &src) || !f_.in_image(a) || f_.addr_in_data_range(a)) return;
    if (mode == CpuMode::Thumb) {
        if (!f_.looks_decodable(a, mode)) return;
    } else {
        // Many data words decode as valid ARM instructions, so the test is stricter here: six
        // words in a row must decode, and the first must look like a function prologue.
        for (uint32_t i = 0; i < 6; ++i) {
            const uint64_t p = uint64_t(a) + 4 * i;
            if (p > 0xFFFFFFFCu || !f_.can_read_at(uint32_t(p), 4)) return;
            if (armv4t::ArmDecoder::decode(f_.read_u32(uint32_t(p)), uint32_t(p)).undefined) return;
        }
        if (!f_.arm_prologue_at(a)) return;
    }
    ++f_.stats.callback_candidates_proposed;
    FunctionSeed s;
    s.address = a;
    s.mode = mode;
    s.speculative = true;
    f_.callback_candidates.push_back(s);
}

// ---- register tracking --------------------------------------------------------------------

DestRecords Walk::dest_records(const Instr& in) {
    // Describes what the instruction leaves in rd without changing any state; apply_registers
    // stores it later. Fields that nothing proves keep their empty defaults.
    DestRecords d;
    uint32_t v;
    switch (in.op) {
    case IrOp::MOV:
        if (!in.op2.is_reg) {
            d.known = true;
            d.value = in.op2.imm;
        } else if (unshifted(in.op2)) {
            d.known = value_of(in.op2.rm, &d.value);
            // Kept is tried only when the value isn't known, so a copied table base stays usable
            // as a base without turning into a constant.
            if (!d.known) d.kept = kept_of(in.op2.rm, &d.kept_value);
            d.bounded = bound_of(in.op2.rm, &d.bound);
            // rd = rm, so rd is based where rm is, or on rm itself.
            if (in.op2.rm < 15) d.alias = alias_[in.op2.rm].valid ? alias_[in.op2.rm] : Alias{true, in.op2.rm, 0};
        }
        break;
    case IrOp::ADD:
    case IrOp::SUB:
        if (in.op2.is_reg) break;
        if (value_of(in.rn, &v)) {
            d.known = true;
            d.value = in.op == IrOp::ADD ? v + in.op2.imm : v - in.op2.imm;
        } else if (kept_of(in.rn, &v)) {
            d.kept = true;
            d.kept_value = in.op == IrOp::ADD ? v + in.op2.imm : v - in.op2.imm;
        }
        // rd = rn ± imm lets stack slots be reached through rd. When rd is rn there is no old base
        // left to refer to, so no alias is made.
        if (in.rn < 15 && in.rn != in.rd)
            d.alias = {true, in.rn, in.op == IrOp::ADD ? int32_t(in.op2.imm) : -int32_t(in.op2.imm)};
        break;
    case IrOp::LDR:
        // Constant loads read the word from the image, rotated when unaligned. Writeback forms are
        // left alone, because they change the base as well.
        if (!in.offset_is_reg && !in.writeback && in.rd != 15 && load_address(in, &v)) {
            const uint32_t aligned = v & ~3u;
            if (f_.can_read_at(aligned, 4)) {
                d.known = true;
                d.value = rotate_right(f_.read_u32(aligned), 8 * (v & 3));
            }
        }
        break;
    default:
        break;
    }
    pattern_records(in, d);
    index_records(in, d);
    return d;
}

void Walk::pattern_records(const Instr& in, DestRecords& d) const {
    const uint8_t rd = in.rd;
    // Follows table addressing in its two usual shapes: a shift of the index followed by an ADD,
    // or both in one ADD with a shifted operand.
    if (in.op == IrOp::MOV && shifted_by_imm_lsl(in.op2)) {
        const uint8_t rm = in.op2.rm;
        if (in.op2.shift_amount != 0) {
            // LSL r1, r0, #2 records index r0 with shift 2, and the bound of r0 if a compare gave
            // one. index_live tells whether r0 still holds the index; shifting a register into
            // itself destroys it.
            ShiftedIndex& s = d.shifted;
            s.valid = true;
            s.shift = in.op2.shift_amount;
            s.index = rm;
            s.has_bound = bound_of(rm, &s.bound);
            s.bound_block = bounds_[rm].block;
            s.index_live = rm != rd;
        } else if (rm != rd && rm < 16) {
            d.shifted = shifted_[rm];
            d.table = tables_[rm];
        }
    }
    if (in.op != IrOp::ADD || !shifted_by_imm_lsl(in.op2)) return;
    const uint8_t rn = in.rn, rm = in.op2.rm;
    uint32_t v;
    if (in.op2.shift_amount != 0) {
        // ADD r1, r2, r0, LSL #2 with a readable base in r2 gives a table of stride 1 << 2 = 4,
        // bounded by what is known of r0.
        if (!base_of(rn, &v) || !f_.can_read_at(v, 4)) return;
        TablePointer& t = d.table;
        t = {true, v, 1u << in.op2.shift_amount, false, 0};
        t.bounded = bound_of(rm, &t.bound);
        return;
    }
    uint32_t vn, vm;
    const bool known_n = value_of(rn, &vn), known_m = value_of(rm, &vm);
    // Two constants make a plain address, not an indexed table.
    if (known_n && known_m) return;
    // Addition commutes, so the base may be either operand; both orders are tried.
    const uint8_t pairs[2][2] = {{rn, rm}, {rm, rn}};
    for (const auto& p : pairs) {
        if (!pointer_register_readable(p[0]) || !shifted_[p[1]].valid) continue;
        const ShiftedIndex& s = shifted_[p[1]];
        base_of(p[0], &v);
        TablePointer& t = d.table;
        t = {true, v, 1u << s.shift, s.has_bound, s.bound};
        // The compare may come after the shift. The bound of the index register then still
        // applies, provided the register hasn't been overwritten since.
        if (!s.has_bound && s.index_live) t.bounded = bound_of(s.index, &t.bound);
        return;
    }
    // A base plus something unknown may still point into a table, but nothing gives the element
    // size, so the stride is left at 0.
    for (const auto& p : pairs) {
        uint32_t other;
        if (!pointer_register_readable(p[0]) || value_of(p[1], &other)) continue;
        base_of(p[0], &v);
        d.table = {true, v, 0, false, 0};
        return;
    }
}

void Walk::index_records(const Instr& in, DestRecords& d) const {
    const uint8_t rd = in.rd;
    // Follows a loaded byte through scaling into a table address. The address of the load serves
    // as its identity, so two registers can be recognised as multiples of the same byte.
    if (in.op == IrOp::LDRB) {
        d.scaled = {true, pc_, 1, false};
        d.byte = {true, false};
    } else if (in.op == IrOp::LDRSB) {
        if (f_.window_set()) d.scaled = {true, pc_, 1, true};
        d.byte = {true, true};
    }
    if (in.op == IrOp::MOV && shifted_by_imm_lsl(in.op2)) {
        const uint8_t rm = in.op2.rm, n = in.op2.shift_amount;
        if (n <= 23 && rm <= 14 && scaled_[rm].valid) {
            const uint64_t scale = uint64_t(scaled_[rm].scale) << n;
            // The largest byte, 255, times the scale has to fit in 32 bits; otherwise the record
            // is dropped.
            if (scale * 255 <= 0xFFFFFFFFu) d.scaled = {true, scaled_[rm].origin, uint32_t(scale), scaled_[rm].is_signed};
        }
        if (n == 0 && rm != rd && rm < 16) d.byte = bytes_[rm];
    }
    if (in.op == IrOp::ADD && shifted_by_imm_lsl(in.op2) && in.op2.shift_amount <= 23 && in.rn <= 14 &&
        in.op2.rm <= 14) {
        const ScaledIndex& sn = scaled_[in.rn];
        const ScaledIndex& sm = scaled_[in.op2.rm];
        const uint8_t n = in.op2.shift_amount;
        uint32_t v;
        // Multiples of one byte add up: with r0 = b, ADD r1, r0, r0, LSL #1 gives scale 1 + 2 = 3,
        // and a later LSL #2 makes it 12. Different origins or signedness can't be merged.
        if (sn.valid && sm.valid && sn.origin == sm.origin && sn.is_signed == sm.is_signed) {
            const uint64_t scale = sn.scale + (uint64_t(sm.scale) << n);
            if (scale * 255 <= 0xFFFFFFFFu) d.scaled = {true, sn.origin, uint32_t(scale), sn.is_signed};
        } else if (value_of(in.rn, &v) && f_.in_image(v) && sm.valid) {
            // A constant in the image plus a scaled byte is an element address. The stride is the
            // scale after this instruction's shift.
            const uint64_t stride = uint64_t(sm.scale) << n;
            if (stride * 255 <= 0xFFFFFFFFu) d.indexed = {true, v, uint32_t(stride), sm.is_signed};
        } else if (n == 0 && value_of(in.op2.rm, &v) && f_.in_image(v) && sn.valid) {
            d.indexed = {true, v, sn.scale, sn.is_signed};
        }
    }
    if (!thumb_) return;
    if (in.op == IrOp::LDR && !in.offset_is_reg && !in.writeback && in.pre_index && in.add_offset && rd <= 14 &&
        in.mem_base <= 14 && in.mem_base != rd && in.offset_imm <= 256 && in.offset_imm % 4 == 0) {
        // First half of a base-relative pointer: a word loaded from [base, #offset]. Base and
        // destination must differ, since the ADD that follows needs the base intact.
        d.relative = {true, false, in.mem_base, in.offset_imm};
    } else if (in.op == IrOp::ADD && unshifted(in.op2) && rd <= 14 && in.rn <= 14 && in.op2.rm <= 14) {
        const RelativeEntry& em = relative_[in.op2.rm];
        const RelativeEntry& en = relative_[in.rn];
        // Second half: the loaded offset is added to the same base it was read from, in either
        // operand order. An entry already added doesn't match again.
        if (em.valid && !em.added && em.base == in.rn) d.relative = {true, true, in.rn, em.offset};
        else if (en.valid && !en.added && en.base == in.op2.rm) d.relative = {true, true, in.op2.rm, en.offset};
    }
}

void Walk::handle_bounds(const Instr& in) {
    // A compare with an immediate is only remembered. It becomes a bound when a conditional branch
    // follows directly, as anything in between could change the flags or the register.
    if (in.op == IrOp::CMP && !in.op2.is_reg) {
        last_cmp_ = {true, in.rn, in.op2.imm, pc_};
        return;
    }
    if (!in.is_branch || in.cond == Cond::AL || !last_cmp_.valid || pc_ != last_cmp_.address + size_) return;
    uint32_t bound;
    switch (in.cond) {
    // After CMP r0, #5 both HI and LS split at 5, so the lower side has r0 <= 5. CS and CC split
    // one lower, giving r0 <= 4.
    case Cond::HI: case Cond::LS: bound = last_cmp_.imm; break;
    case Cond::CS: case Cond::CC:
        // Nothing unsigned lies below 0, and 0 - 1 would wrap to the largest bound.
        if (last_cmp_.imm == 0) return;
        bound = last_cmp_.imm - 1;
        break;
    default: return;
    }
    // HI and CS branch away when the value is too large, so the bound holds on the fall-through
    // path. With LS and CC it holds at the branch target and is handed over there.
    if (in.cond == Cond::HI || in.cond == Cond::CS) {
        bounds_[last_cmp_.reg] = {true, bound, block_};
    } else if (in.op == IrOp::B || in.op == IrOp::BL) {
        seed_target_bound(in.target, bound);
    }
}

// The bound holds where the branch lands, and so do the registers this block knows: each
// one that no other branch to the target contradicts.
void Walk::seed_target_bound(uint32_t target, uint32_t bound) {
    const auto old = f_.seed_bounds.find(target);
    SeedBound b;
    b.reg = last_cmp_.reg;
    b.bound = bound;
    const bool seen = old != f_.seed_bounds.end();
    for (uint8_t r = 0; r < 15; ++r) {
        uint32_t v;
        // Merges this branch's registers with those an earlier branch to the same target left. A
        // value known on one side stands, equal values stand, and 5 against 7 is dropped.
        const bool here = value_of(r, &v);
        const bool before = seen && ((old->second.known >> r) & 1);
        if (before && (!here || old->second.values[r] == v)) {
            // v has to be reloaded, because value_of leaves it unset when the register isn't known
            // here.
            v = old->second.values[r];
        } else if (!here || before) {
            // Not known there: perhaps still a table base, by the same rule over both kinds.
            const bool here_base = base_of(r, &v);
            const bool before_base = seen && (((old->second.known | old->second.kept) >> r) & 1);
            if (before_base && (!here_base || old->second.values[r] == v)) v = old->second.values[r];
            else if (!here_base || before_base) continue;
            b.kept = uint16_t(b.kept | 1u << r);
            b.values[r] = v;
            continue;
        }
        b.known = uint16_t(b.known | 1u << r);
        b.values[r] = v;
    }
    f_.seed_bounds[target] = b;
}

void Walk::handle_memory(const Instr& in) {
    // Keeps the stack slots in step with stores. It runs before apply_registers, so the stored
    // values and the base are still those the instruction uses.
    if (in.op == IrOp::STR && !in.offset_is_reg && !in.writeback) {
        handle_store(in);
    } else if (in.op == IrOp::STM && in.block_base <= 14) {
        for (uint8_t r = 0; r < 15; ++r) {
            int32_t off;
            // Offsets are taken against the written-back base, because later loads address the
            // slots from there.
            if (!block_slot_offset(in, r, true, &off)) continue;
            uint32_t v;
            if (value_of(r, &v)) stack_slot_put(in.block_base, off, v);
            else stack_slot_forget(in.block_base, off);
        }
    } else if (!thumb_ && in.op == IrOp::LDR) {
        patched_word_check(in);
    }
}

void Walk::handle_store(const Instr& in) {
    uint32_t v;
    bool known;
    if (in.rd == 15) {
        known = true;
        // A store of r15 in ARM state writes the instruction address plus 12, not the plus 8 that
        // other reads give.
        v = thumb_ ? (pc_ + 4) & ~3u : pc_ + 12;
    } else {
        known = value_of(in.rd, &v);
    }
    if (!known) {
        if (in.mem_base <= 14) stack_slot_forget(in.mem_base, signed_offset(in));
        return;
    }
    // A conditional store may not happen, so its value isn't offered as a stored callback.
    if (in.cond == Cond::AL) f_.harvest_stored_callback(v);
    uint32_t a;
    // A known value written to this address is treated as the handler's entry and queued as a
    // seed, unless its key is already among the callback keys.
    if (load_address(in, &a) && a == 0x03007FFCu) {
        const uint32_t handler = v & ~1u;
        const CpuMode mode = mode_of_value(v);
        // In the cartridge, or in code the cartridge copies to work RAM.
        uint32_t src;
        // An address above 0x07FFFFFF must lie in the image itself. A lower one counts only if it
        // maps to a different source address, meaning that its code is copied there.
        const bool placed = handler > 0x07FFFFFFu ? f_.in_image(handler)
                                                  : f_.map_addr_to_source(handler, &src) && src != handler;
        if (placed && f_.looks_decodable(handler, mode) &&
            !f_.callback_keys.count(function_key(handler, mode))) {
            FunctionSeed s;
            s.address = handler;
            s.mode = mode;
            f_.walk_seeds.push_back(s);
        }
    }
    if (in.mem_base <= 14) stack_slot_put(in.mem_base, signed_offset(in), v);
}

// LDR rd, [rB, rI, LSL #2]; CMP rd, rX; STREQ rY, [rB, rI, LSL #2] over a RAM table, where rY
// holds an instruction word: code that patches a known table word with an instruction.
void Walk::patched_word_check(const Instr& in) {
    const uint8_t rd = in.rd, rb = in.mem_base, ri = in.offset_rm;
    // The match is strict: an unconditional, pre-indexed load without writeback, whose destination
    // overwrites neither base nor index, since the later store uses both again.
    if (in.cond != Cond::AL || !in.pre_index || !in.add_offset || in.writeback || !in.offset_is_reg ||
        in.offset_shift != armv4t::kLsl || rd > 14 || rb > 14 || ri > 14 || rd == rb || rd == ri)
        return;
    uint32_t table, compared, stored;
    if (!value_of(rb, &table) || table < 0x02000000u || table > 0x03FFFFFFu || !f_.can_read_at(table, 4)) return;
    // The compare and the store are read ahead, 4 and 8 bytes on, without moving the walk.
    if (!readable(pc_ + 4, 8)) return;
    const Instr cmp = armv4t::ArmDecoder::decode(read32(pc_ + 4), pc_ + 4);
    // The compare must test the loaded word against a register of known value, which is the word
    // the code looks for.
    if (cmp.op != IrOp::CMP || cmp.cond != Cond::AL || cmp.rn != rd || !unshifted(cmp.op2) || cmp.op2.rm > 14 ||
        cmp.op2.rm == rd || !value_of(cmp.op2.rm, &compared))
        return;
    const Instr st = armv4t::ArmDecoder::decode(read32(pc_ + 8), pc_ + 8);
    // The store must go back to the same element and run only on equality, with a known word as
    // its data.
    if (st.op != IrOp::STR || st.cond != Cond::EQ || st.mem_base != rb || !st.offset_is_reg || st.offset_rm != ri ||
        !st.pre_index || !st.add_offset || st.writeback || st.rd > 14 || st.rd == rd || !value_of(st.rd, &stored))
        return;
    // The stored word counts as a patch only if it decodes as an unconditional STR with an
    // immediate offset.
    const Instr patch = armv4t::ArmDecoder::decode(stored, table);
    if (patch.op != IrOp::STR || patch.cond != Cond::AL || patch.offset_is_reg || patch.mem_base > 14 || patch.rd > 14)
        return;
    f_.copy_loop_hits.push_back({table, compared, stored});
}

// r4-r11 as they stand before a call, which the callee keeps: bit r of the result for each
// one known or kept.
uint16_t Walk::saved_registers(std::array<uint32_t, 16>& values) const {
    uint16_t mask = 0;
    for (uint8_t r = 4; r <= 11; ++r) {
        // A known value takes precedence over a kept one. A value kept across one call qualifies
        // again at the next, so a table base survives several calls.
        const RegConst& k = regs_[r].known && regs_[r].block == block_ ? regs_[r] : kept_[r];
        if (!k.known || k.block != block_) continue;
        values[r] = k.value;
        mask = uint16_t(mask | 1u << r);
    }
    return mask;
}

void Walk::forget_register(uint8_t reg) {
    // Drops every record about the register itself. Stack slots addressed through it are not
    // touched here.
    regs_[reg] = {};
    kept_[reg] = {};
    alias_[reg] = {};
    bounds_[reg] = {};
    shifted_[reg] = {};
    tables_[reg] = {};
    scaled_[reg] = {};
    indexed_[reg] = {};
    bytes_[reg] = {};
    relative_[reg] = {};
}

void Walk::apply_registers(const Instr& in, const DestRecords& d) {
    // Commits one instruction's effect: first what it destroys, then what dest_records proved
    // about rd.
    const uint16_t clobbered = FunctionFinder::clobber_mask(in);
    const bool dest = writes_rd(in.op) && in.rd < 15;
    const uint8_t rd = in.rd;
    if (clobbered == 0xFFFF && !dest) {
        // A call, SWI or undefined instruction: of the register state only the stack slots stay
        // (and, after a call, what step() has it keep).
        regs_ = {};
        kept_ = {};
        alias_ = {};
        bounds_ = {};
        shifted_ = {};
        tables_ = {};
        scaled_ = {};
        indexed_ = {};
        bytes_ = {};
        relative_ = {};
        return;
    }
    // The byte records are cleared for all clobbered registers before rd gets its new one; the
    // reverse order would erase it again.
    for (uint32_t m = clobbered; m; m &= m - 1) {
        const int r = std::countr_zero(m);
        scaled_[r] = {};
        indexed_[r] = {};
        bytes_[r] = {};
    }
    if (in.is_call) bytes_ = {};
    // A conditional instruction may leave rd as it was, so the new byte records are taken over
    // only from unconditional ones.
    if (dest && in.cond == Cond::AL) {
        scaled_[rd] = d.scaled;
        indexed_[rd] = d.indexed;
        bytes_[rd] = d.byte;
    }

    // Bit 15 is masked off, as r15 has no record to forget.
    uint32_t touched = clobbered & 0x7FFFu;
    if (dest) touched |= 1u << rd;
    for (uint32_t m = touched; m; m &= m - 1) {
        const uint8_t r = uint8_t(std::countr_zero(m));
        // A shifted copy stays valid when its index register changes, but a bound found for that
        // register later no longer describes the copy.
        for (uint8_t j = 0; j < 16; ++j)
            if (j != r && shifted_[j].valid && shifted_[j].index == r) shifted_[j].index_live = false;
        // rd is skipped because all its records are replaced below.
        if (dest && r == rd) continue;
        forget_register(r);
    }
    if (!dest) return;
    regs_[rd] = d.known ? RegConst{true, d.value, block_} : RegConst{};
    kept_[rd] = d.kept && in.cond == Cond::AL ? RegConst{true, d.kept_value, block_} : RegConst{};
    // Slots filed under rd were addressed by its old value, so they go once rd changes. ADD sp,
    // sp, #8, for example, drops those keyed on r13.
    for (StackSlot& s : slots_)
        if (s.valid && s.base == rd) s = {};
    for (Alias& a : alias_)
        if (a.valid && a.base == rd) a = {};
    alias_[rd] = d.alias;
    shifted_[rd] = d.shifted;
    tables_[rd] = d.table;
    bounds_[rd] = d.bounded && in.cond == Cond::AL ? IndexBound{true, d.bound, block_} : IndexBound{};
    relative_[rd] = d.relative;
}

}  // namespace walk
}  // namespace tolvane

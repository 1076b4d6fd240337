#pragma once
// The state of one control-flow walk: register constants, aliases, stack slots, index bounds
// and the pattern records jump-table recognition reads. Private to the finder's sources.
#include <array>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "armv4t/arm_ir.h"
#include "recompiler/function_finder.h"

namespace tolvane::walk {

// A register operand taken as it is (LSL #0, not shifted by a register).
inline bool unshifted(const armv4t::Op2& o) {
    return o.is_reg && !o.shift_by_reg && o.shift == armv4t::kLsl && o.shift_amount == 0;
}

inline bool shifted_by_imm_lsl(const armv4t::Op2& o) {
    return o.is_reg && !o.shift_by_reg && o.shift == armv4t::kLsl;
}

// The immediate offset of a single transfer, signed by its direction.
inline int32_t signed_offset(const armv4t::Instr& in) {
    return in.add_offset ? int32_t(in.offset_imm) : -int32_t(in.offset_imm);
}

struct RegConst {
    bool known = false;
    uint32_t value = 0;
    uint32_t block = 0;  // block counter when set; trusted only while it is unchanged
};

struct Alias {
    bool valid = false;
    uint8_t base = 0;
    int32_t offset = 0;
};

struct StackSlot {
    bool valid = false;
    uint8_t base = 0;
    int32_t offset = 0;
    uint32_t value = 0;
};

struct IndexBound {
    bool known = false;
    uint32_t bound = 0;
    uint32_t block = 0;
};

struct ShiftedIndex {
    bool valid = false;
    uint8_t shift = 0;
    bool has_bound = false;
    uint32_t bound = 0;
    uint8_t index = 0;
    uint32_t bound_block = 0;
    bool index_live = false;
};

struct TablePointer {
    bool valid = false;
    uint32_t table = 0;
    uint32_t stride = 0;  // 0: unknown
    bool bounded = false;
    uint32_t bound = 0;
};

struct ScaledIndex {
    bool valid = false;
    uint32_t origin = 0;  // the byte load that produced the index
    uint32_t scale = 0;
    bool is_signed = false;
};

struct IndexedPointer {
    bool valid = false;
    uint32_t table = 0;
    uint32_t stride = 0;
    bool is_signed = false;
};

struct ByteIndex {
    bool is_byte = false;
    bool is_signed = false;
};

// A word loaded at an offset from a base register, then added to that base: the entry of a
// table of base-relative offsets.
struct RelativeEntry {
    bool valid = false;
    bool added = false;
    uint8_t base = 0;
    uint32_t offset = 0;
};

struct WordTableCandidate {
    bool pending = false;
    uint32_t table = 0;
    uint32_t stride = 0;
    uint8_t reg = 0;
    bool bounded = false;
    uint32_t want = 0;
    bool record_table = false;
    bool callback_table = false;
    bool signed_index = false;
};

struct RelativeCandidate {
    bool pending = false;
    bool doubled = false;
    uint32_t table = 0;
    uint8_t reg = 0;
    uint32_t entry_size = 0;
    uint32_t count = 0;
    uint32_t expected = 0;
};

struct CopyLoopEntry {
    uint32_t address = 0;
    std::array<RegConst, 16> regs{};
};

struct LastCompare {
    bool valid = false;
    uint8_t reg = 0;
    uint32_t imm = 0;
    uint32_t address = 0;
};

// Records that an instruction computes for its destination before any register changes.
struct DestRecords {
    bool known = false;
    uint32_t value = 0;
    bool kept = false;  // a table base only: the value of a register a call kept
    uint32_t kept_value = 0;
    bool bounded = false;  // a copy of a bounded index
    uint32_t bound = 0;
    Alias alias;
    ShiftedIndex shifted;
    TablePointer table;
    ScaledIndex scaled;
    IndexedPointer indexed;
    ByteIndex byte;
    RelativeEntry relative;
};

// How a table dispatch reaches its case: BX or MOV pc of a loaded word, a load of the word
// straight into the PC, or an add of the scaled index to the PC that lands in a run of slots.
// A Thumb call of a case helper, which reads the table after the call and returns into a case.
enum class Dispatch : uint8_t { Bx, MovPc, LdrPc, AddPc, CaseCall };

class Walk {
public:
    Walk(FunctionFinder& finder, Function& fn, bool speculative);
    void run();
    const std::set<uint32_t>& callback_roots() const { return roots_; }

private:
    // reading
    bool readable(uint32_t address, uint32_t length) const;
    uint16_t read16(uint32_t address) const;
    uint32_t read32(uint32_t address) const;
    armv4t::Instr decode_here(uint32_t address) const;
    uint32_t pipeline(uint32_t address) const;
    bool value_of(uint8_t reg, uint32_t* out) const;
    bool bound_of(uint8_t reg, uint32_t* out) const;
    bool kept_of(uint8_t reg, uint32_t* out) const;
    bool base_of(uint8_t reg, uint32_t* out) const;
    bool guard_bound(const armv4t::Instr& in, uint8_t reg, uint32_t* out) const;
    bool pointer_register_readable(uint8_t reg) const;
    bool load_address(const armv4t::Instr& in, uint32_t* out) const;
    bool block_slot_offset(const armv4t::Instr& in, uint8_t reg, bool with_writeback, int32_t* out) const;
    void slot_key(uint8_t base, int32_t offset, uint8_t* key_base, int32_t* key_offset) const;
    const StackSlot* slot_find(uint8_t base, int32_t offset) const;
    void stack_slot_put(uint8_t base, int32_t offset, uint32_t value);
    void stack_slot_forget(uint8_t base, int32_t offset);

    // the run
    bool step(const armv4t::Instr& in);
    void track_copy_loop(const armv4t::Instr& in);
    bool next_run();
    void clear_state();
    void finish();

    // classification and targets
    void add_branch_target(uint32_t address, CpuMode mode);
    void record_direct(uint32_t target);
    void classify_control(const armv4t::Instr& in);
    void classify_thumb_call(const armv4t::Instr& in);
    void classify_pc_write(const armv4t::Instr& in);
    void classify_pc_load(const armv4t::Instr& in);
    void propose_callback(uint32_t value);
    void contextual_call(uint32_t target);
    bool knows_a_register() const;
    bool thumb_call_target(const armv4t::Instr& in, uint32_t* target) const;

    // jump tables
    void consume_candidate(const armv4t::Instr& in);
    int dispatch_form(const armv4t::Instr& in) const;
    void form_candidate(const armv4t::Instr& in);
    void callback_scan(const WordTableCandidate& c);
    void emit_jump_table(uint32_t table, uint32_t stride, uint32_t site, Dispatch form, uint32_t want);
    void pc_table_dispatch(const armv4t::Instr& in);
    void scan_branch_slots(uint32_t first, uint32_t count, uint32_t site);
    bool case_helper_call(uint32_t helper);
    void report_table(uint32_t table, uint32_t site, Dispatch form, uint32_t want, size_t got, const char* verdict) const;
    bool exact_table_length(uint32_t table, bool bx_form, uint32_t* length) const;
    void relative_dispatch(const armv4t::Instr& in);
    void relative_progress(const armv4t::Instr& in);
    void scan_relative_table(uint32_t table, uint32_t entry_size, uint32_t count, uint32_t site, bool declared);
    void scan_table_fill_loop(uint32_t loop_head, uint32_t branch_site, const std::array<RegConst, 16>& regs);
    void note_relative_call(uint32_t target);
    void veneer_call(uint32_t target);

    // register tracking
    DestRecords dest_records(const armv4t::Instr& in);
    void index_records(const armv4t::Instr& in, DestRecords& d) const;
    void pattern_records(const armv4t::Instr& in, DestRecords& d) const;
    void handle_memory(const armv4t::Instr& in);
    void handle_store(const armv4t::Instr& in);
    void handle_bounds(const armv4t::Instr& in);
    void seed_target_bound(uint32_t target, uint32_t bound);
    void patched_word_check(const armv4t::Instr& in);
    void apply_registers(const armv4t::Instr& in, const DestRecords& d);
    void forget_register(uint8_t reg);
    uint16_t saved_registers(std::array<uint32_t, 16>& values) const;

    FunctionFinder& f_;
    Function& fn_;
    const bool speculative_;
    const CpuMode mode_;
    const bool thumb_;
    const uint32_t size_;
    const bool in_place_;
    bool thumb_pc_unaligned_ = false;
    uint32_t stop_after_ = 0;  // a call that returns into a case table: the run ends with it
    uint32_t pc_ = 0;
    uint32_t count_ = 0;
    uint32_t block_ = 1;
    bool in_main_ = true;
    // A call of this run made the walk forget a known register; a later call may then get a
    // value the walk no longer has, which only an analysis from the entry sees.
    bool forgot_at_call_ = false;
    std::set<uint32_t> roots_;  // contextual-callback roots, the finder's once the walk succeeds
    bool in_side_ = false;
    uint32_t side_start_ = 0;
    std::vector<uint32_t> side_pending_;
    size_t side_read_ = 0;
    std::unordered_set<uint32_t> side_seen_;

    std::array<RegConst, 16> regs_{};
    // r4-r11 across a call, which the procedure call standard has the callee keep: trusted
    // only as the base of a jump table, whose own checks (a bound, words in the image that
    // point at code) stand behind it, never as a value the walk branches or calls by.
    std::array<RegConst, 16> kept_{};
    std::array<Alias, 16> alias_{};
    std::array<StackSlot, 8> slots_{};
    std::array<IndexBound, 16> bounds_{};
    std::array<ShiftedIndex, 16> shifted_{};
    std::array<TablePointer, 16> tables_{};
    std::array<ScaledIndex, 16> scaled_{};
    std::array<IndexedPointer, 16> indexed_{};
    std::array<ByteIndex, 16> bytes_{};
    std::array<RelativeEntry, 16> relative_{};
    LastCompare last_cmp_;
    WordTableCandidate cand_;
    RelativeCandidate rel_;
    std::deque<CopyLoopEntry> copy_queue_;
};

}  // namespace tolvane::walk

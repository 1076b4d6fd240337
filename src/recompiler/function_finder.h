#pragma once
// Finds guest functions in one code image (cartridge, BIOS copy or RAM snapshot) from seeds:
// a control-flow walk per seed, jump tables, code copies, code-pointer tables and callbacks.
// One finder serves one discovery job: construct, configure, run once, read `functions`.
// The state is public so that drivers and tests can read what discovery left behind.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/code_copies.h"
#include "recompiler/function_records.h"

namespace armv4t {
struct Instr;
}

namespace tolvane {

struct DataRange {
    uint32_t start = 0;
    uint32_t end = 0;  // exclusive
    std::string label;
};

struct ThumbRelativeTable {
    uint32_t table = 0;
    uint32_t entry_size = 0;  // 1 or 2
    uint32_t count = 0;
    uint32_t pc_base = 0;     // address of the dispatching ADD pc + 4
};

struct JumpTable {
    uint32_t table = 0;
    uint32_t entry_size = 0;
    uint32_t count = 0;
    uint32_t site = 0;     // the dispatching instruction
    uint8_t mode = 0;      // instruction set of the walk: 0 ARM, 1 Thumb
    uint8_t bx_form = 0;
    uint8_t bounded = 0;   // the count came from a bound or the table's own length
};

struct SeedBound {
    uint8_t reg = 0;
    uint32_t bound = 0;
    // Registers r0-r14 known at the branches to the entry (bit r of known), which the walk of
    // the entry starts with: a table base loaded before the bounds check is still known there.
    uint16_t known = 0;
    // Registers known there only as a table base (bit r of kept, value in values): one that a
    // call in between kept as the procedure call standard has it.
    uint16_t kept = 0;
    std::array<uint32_t, 15> values{};
};

struct Collision {
    uint32_t address = 0;
    uint32_t other = 0;
    std::string name;
    std::string kind;  // "seed" or "branch"
    uint32_t range_start = 0;
    uint32_t range_end = 0;
    std::string range_label;
};

// A RAM table word that the code replaces by an instruction word.
struct CopyLoopHit {
    uint32_t table = 0;
    uint32_t compared = 0;
    uint32_t stored = 0;
};

struct FinderStats {
    // results
    uint64_t functions = 0;
    uint64_t arm_functions = 0;
    uint64_t thumb_functions = 0;
    uint64_t caller_seeds = 0;
    uint64_t code_copy_seeds = 0;
    uint64_t excluded_functions = 0;
    uint64_t internal_targets = 0;
    uint64_t functions_with_internal_targets = 0;
    uint64_t functions_from_seeds_only = 0;
    uint64_t functions_from_discovery_only = 0;
    uint64_t functions_from_both = 0;
    // walk
    uint64_t indirect_branches = 0;
    uint64_t branch_targets = 0;
    uint64_t undefined_instructions = 0;
    // jump tables
    uint64_t jump_table_dispatches = 0;  // word-table dispatches and automatic relative tables
    uint64_t jump_tables_emitted = 0;
    uint64_t jump_table_cases = 0;
    uint64_t jump_tables_rejected_unbounded = 0;
    uint64_t jump_tables_rejected_bounded = 0;
    uint64_t jump_tables_rejected_overlap = 0;
    uint64_t callback_table_seeds = 0;
    uint64_t table_fill_seeds = 0;
    // callbacks and code pointers
    uint64_t callback_candidates_examined = 0;
    uint64_t callback_candidates_proposed = 0;
    uint64_t callback_seeds_queued = 0;
    uint64_t callback_tables_found = 0;
    uint64_t pointer_table_prologue_seeds = 0;
    uint64_t pointer_table_plain_seeds = 0;
    uint64_t pointer_tables_accepted = 0;
};

class FunctionFinder {
public:
    struct ThumbCallEffects {
        bool valid = false;
        uint16_t preserved = 0;  // bit k: rk held its entry value at every return
        bool writes_caller_stack = false;
    };

    enum class CallbackFlow : uint32_t { CallSite = 0, ByteDomain = 1, BranchCallSite = 2 };
    using ContextKey = std::array<uint32_t, 6>;  // callee, mask, r0..r3

    static constexpr uint64_t kWorklistBrake = 2'000'000;
    static constexpr size_t kCallSiteBudget = 262'144;
    static constexpr size_t kByteDomainBudget = 262'144;
    static constexpr size_t kBranchCallSiteBudget = 65'536;
    static constexpr size_t kBranchRootBudget = 4096;

    FunctionFinder(const uint8_t* image, uint64_t image_size, uint32_t base);
    ~FunctionFinder();
    FunctionFinder(const FunctionFinder&) = delete;
    FunctionFinder& operator=(const FunctionFinder&) = delete;

    // ---- configuration
    void add_seed(const FunctionSeed& seed);
    void add_data_range(uint32_t start, uint32_t end, const std::string& label);
    void add_thumb_relative_table(uint32_t table, uint32_t entry_size, uint32_t count, uint32_t pc_base);
    void add_code_copy(uint32_t run_address, uint32_t source_address, uint32_t length, const std::string& name);
    void add_exclude(uint32_t address, const std::string& reason);
    // The window [begin, end) that the callback harvesters search; empty (the default) turns
    // them off. Only drivers that know where the image's code lies set it.
    void set_code_window(uint32_t begin, uint32_t end);

    // ---- discovery
    void run(uint64_t max_functions);
    void discover_one(uint32_t address, CpuMode mode, const std::string& name, uint32_t source, bool speculative);
    void record_collision(uint32_t address, uint32_t other, const std::string& name, const std::string& kind);
    static bool may_clobber_register(const armv4t::Instr& in, uint8_t reg);
    // Bit r set when may_clobber_register(in, r).
    static uint16_t clobber_mask(const armv4t::Instr& in);

    // ---- image access (addresses go through the code copies)
    bool map_addr_to_source(uint32_t address, uint32_t* out) const;
    bool can_read_at(uint32_t address, uint32_t length) const;
    uint16_t read_u16(uint32_t address) const;
    uint32_t read_u32(uint32_t address) const;
    uint32_t read_u32_public(uint32_t address) const;
    uint8_t read_u8(uint32_t address) const;
    // The instruction at address in the given set (callers check can_read_at first).
    armv4t::Instr decode_at(uint32_t address, CpuMode mode) const;
    // The Thumb switches of the jump tables found whose bound is known and whose words lie in
    // the cartridge, which cannot change: a table in RAM could name anything at run time.
    std::vector<TableSwitch> thumb_cartridge_switches() const;
    bool addr_in_data_range(uint32_t address) const;
    const DataRange* find_data_range(uint32_t address) const;
    bool in_image(uint32_t address) const;  // the image itself, without the code copies
    bool window_set() const { return code_range_begin < code_range_end; }

    // ---- code predicates
    bool looks_like_code(uint32_t address, CpuMode mode, bool thorough) const;
    bool is_arm_func_prologue(uint32_t address) const;
    bool is_thumb_func_prologue(uint32_t address) const;
    bool is_thumb_ram_leaf(uint32_t address, uint32_t* ram_target) const;
    bool looks_decodable(uint32_t address, CpuMode mode) const;
    bool arm_prologue_at(uint32_t address) const;

    // ---- harvesters
    std::vector<FunctionSeed> collect_code_copy_seeds() const;
    void harvest_aot_reference(uint32_t value);
    std::vector<FunctionSeed> collect_referenced_callback_seeds();
    void harvest_relative_callbacks();
    void harvest_stored_callback(uint32_t value);
    bool is_thumb_callback_leaf(uint32_t address) const;
    void harvest_contextual_callbacks(uint32_t callee, uint8_t known_mask, const std::array<uint32_t, 4>& args,
                                      uint32_t depth, bool branch_root, CallbackFlow flow);
    ThumbCallEffects thumb_call_effects(uint32_t address, CpuMode mode, uint32_t depth);
    std::vector<uint32_t> thumb_ram_store_roots(uint32_t address) const;

    // ---- state, in the order the finder keeps it
    const uint8_t* image;
    uint64_t image_size;
    uint32_t base;
    // From the switches when the finder is made: "TOLVANE_NO_JT" turns jump-table detection
    // off and "TOLVANE_JT_REPORT" turns the per-table report on, both when merely set.
    bool detect_jump_tables;
    bool report_jump_tables;
    std::vector<FunctionSeed> seeds;
    std::vector<Function> functions;
    std::unordered_map<uint64_t, uint64_t> function_index;
    std::unordered_set<uint64_t> explicit_entries;
    std::vector<JumpTable> jump_tables;
    std::unordered_set<uint32_t> jump_table_sites;
    std::vector<ThumbRelativeTable> thumb_relative_tables;
    std::unordered_map<uint32_t, SeedBound> seed_bounds;
    FinderStats stats;
    std::vector<DataRange> data_ranges;
    std::vector<CodeCopy> code_copies;
    std::vector<CopyLoopHit> copy_loop_hits;
    std::vector<Collision> collisions;
    std::unordered_set<uint32_t> excluded;
    std::unordered_map<uint32_t, std::string> exclude_reasons;
    std::vector<FunctionSeed> branch_seeds;
    std::vector<FunctionSeed> callback_candidates;
    std::vector<FunctionSeed> walk_seeds;
    std::unordered_set<uint32_t> pointer_tables_scanned;
    std::unordered_set<uint64_t> callback_keys;
    std::unordered_set<uint32_t> aot_references;
    std::unordered_set<uint32_t> relative_table_bases;
    bool relative_callbacks_dirty = false;
    bool collect_walk_callbacks = true;
    bool resume_at_every_instruction = true;
    uint32_t code_range_begin = 0;
    uint32_t code_range_end = 0;
    bool walk_speculative = false;
    bool walk_collided = false;
    std::set<ContextKey> call_site_contexts;
    bool call_site_budget_reported = false;
    std::set<ContextKey> byte_domain_contexts;
    bool byte_domain_budget_reported = false;
    std::unordered_set<uint32_t> branch_contexts;
    bool branch_budget_reported = false;
    std::set<ContextKey> branch_call_site_contexts;
    bool branch_call_site_budget_reported = false;
    std::set<uint32_t> callback_roots;
    std::unordered_map<uint64_t, ThumbCallEffects> thumb_call_effects_cache;
    std::unordered_set<uint64_t> thumb_call_effects_active;
    std::vector<FunctionSeed> pending_callbacks;

private:
    struct ReferenceScan;
    // Union of the data ranges, so that the walk's per-instruction test does not scan them all;
    // add ranges through add_data_range.
    std::map<uint32_t, uint32_t> data_union_;
    void analyse_callback_table(ReferenceScan& scan, uint32_t table);
    void pair_table_test(ReferenceScan& scan, uint32_t table);
};

}  // namespace tolvane

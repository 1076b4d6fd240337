// Thumb callbacks the game never calls directly: their addresses sit in pointer tables, pair
// tables, table-relative offsets or are stored to memory. All of it searches only the code
// window; with no window every operation here returns at once.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "armv4t/thumb_decode.h"
#include "recompiler/function_finder.h"

namespace tolvane {

using armv4t::Instr;
using armv4t::IrOp;

namespace {

FunctionSeed thumb_callback_seed(uint32_t address) {
    FunctionSeed s;
    s.address = address;
    s.mode = CpuMode::Thumb;
    s.speculative = true;
    return s;
}

uint64_t thumb_key(uint32_t address) { return function_key(address, CpuMode::Thumb); }

}  // namespace

// The local state of one referenced-callback scan, with its closures.
struct FunctionFinder::ReferenceScan {
    FunctionFinder& f;
    std::vector<FunctionSeed> result;
    std::unordered_set<uint64_t> seed_keys;
    std::unordered_set<uint32_t> table_addresses;
    std::unordered_set<uint32_t> pointer_targets;
    std::unordered_set<uint32_t> ram_roots;
    std::unordered_set<uint32_t> store_roots;
    std::unordered_map<uint32_t, uint32_t> leaf_cache;
    std::unordered_set<uint32_t> matched;
    std::unordered_set<uint32_t> deferred;

    explicit ReferenceScan(FunctionFinder& finder) : f(finder) {}

    uint32_t leaf(uint32_t a) {
        auto it = leaf_cache.find(a);
        if (it != leaf_cache.end()) return it->second;
        uint32_t target = 0;
        f.is_thumb_ram_leaf(a, &target);
        leaf_cache[a] = target;
        return target;
    }
    bool root_leaf(uint32_t a) {
        const uint32_t t = leaf(a);
        return t != 0 && ram_roots.count(t);
    }
    void queue(uint32_t a) {
        if (!seed_keys.insert(thumb_key(a)).second) return;
        result.push_back(thumb_callback_seed(a));
        f.callback_keys.insert(thumb_key(a));
        ++f.stats.callback_seeds_queued;
    }
    void record_and_queue(uint32_t a) {
        for (uint32_t r : f.thumb_ram_store_roots(a)) store_roots.insert(r);
        queue(a);
    }
    void defer(uint32_t a) {
        if (seed_keys.count(thumb_key(a)) || !deferred.insert(a).second) return;
        f.pending_callbacks.push_back(thumb_callback_seed(a));
    }
    bool callback_like(uint32_t a) {
        if (!f.looks_like_code(a, CpuMode::Thumb, true)) return false;
        const ThumbCallEffects e = f.thumb_call_effects(a, CpuMode::Thumb, 0);
        return e.valid && !e.writes_caller_stack && (e.preserved & 0x2FF0) == 0x2FF0;
    }
    bool in_window(uint32_t a, uint32_t room) const {
        return a >= f.code_range_begin && uint64_t(a) + room <= f.code_range_end;
    }
    bool thumb_function(uint32_t a) const {
        return f.is_thumb_func_prologue(a) && f.looks_like_code(a, CpuMode::Thumb, true);
    }
    // Visits every pair of consecutive image words (a, b).
    template <typename Visit>
    void for_each_pair(Visit&& visit) const {
        for (uint64_t off = 0; off + 8 <= f.image_size && uint64_t(f.base) + off + 4 <= 0xFFFFFFFFu; off += 4) {
            const uint32_t at = uint32_t(f.base + off);
            visit(f.read_u32(at), f.read_u32(at + 4));
        }
    }
};

void FunctionFinder::pair_table_test(ReferenceScan& scan, uint32_t table) {
    std::set<uint32_t> leaf_entries, prologue_partners, leaf_partners;
    std::vector<uint32_t> ram_targets;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t a = read_u32(table + 8 * k), b = read_u32(table + 8 * k + 4);
        if (a == 0 && b == 0) continue;
        if (!(a & 1) || !(b & 1)) return;
        const uint32_t ap = a & ~1u, bp = b & ~1u;
        if (ap < code_range_begin || ap >= code_range_end || !scan.in_window(bp, 12)) return;
        const uint32_t la = scan.leaf(ap);
        if (!la) return;
        leaf_entries.insert(ap);
        ram_targets.push_back(la);
        if (scan.thumb_function(bp)) {
            prologue_partners.insert(bp);
        } else {
            const uint32_t lb = scan.leaf(bp);
            if (!lb) return;
            leaf_partners.insert(bp);
            ram_targets.push_back(lb);
        }
    }
    if (leaf_entries.size() < 2 || prologue_partners.size() < 2) return;
    ++stats.callback_tables_found;
    for (uint32_t t : ram_targets) scan.ram_roots.insert(t);
    for (const auto* group : {&leaf_entries, &prologue_partners, &leaf_partners})
        for (uint32_t a : *group) scan.record_and_queue(a);
}

void FunctionFinder::analyse_callback_table(ReferenceScan& scan, uint32_t table) {
    const DataRange* d = find_data_range(table);
    const bool deep_in_data = d && uint64_t(d->end) >= uint64_t(table) + 8;
    uint32_t entries = 2;
    if (table >= code_range_begin && table < code_range_end && !deep_in_data) {
        entries = 4;
        if (can_read_at(table, 32)) pair_table_test(scan, table);
    }
    if (!can_read_at(table, 4 * entries)) return;
    uint32_t t[4] = {}, ram[4] = {};
    bool prologue[4] = {}, leaf[4] = {};
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t e = read_u32(table + 4 * i);
        t[i] = e & ~1u;
        if (!(e & 1) || !scan.in_window(t[i], 12) || !looks_like_code(t[i], CpuMode::Thumb, true)) return;
        prologue[i] = is_thumb_func_prologue(t[i]);
        if (!prologue[i]) leaf[i] = is_thumb_ram_leaf(t[i], &ram[i]);
        if (!leaf[i]) ram[i] = 0;
    }
    if (t[0] == t[1]) return;
    if (!((prologue[0] && (prologue[1] || leaf[1])) || (leaf[0] && prologue[1]))) return;
    if (entries == 4) {
        if (!(prologue[0] && prologue[1] && prologue[2] && prologue[3])) return;
        if (std::set<uint32_t>(t, t + 4).size() != 4) return;
    }
    ++stats.callback_tables_found;
    for (uint32_t i = 0; i < entries; ++i)
        if (ram[i]) scan.ram_roots.insert(ram[i]);
    for (uint32_t i = 0; i < entries; ++i) scan.record_and_queue(t[i]);
}

std::vector<FunctionSeed> FunctionFinder::collect_referenced_callback_seeds() {
    if (!window_set()) return {};
    ReferenceScan scan(*this);
    for (const FunctionSeed& s : seeds) scan.seed_keys.insert(function_key(s.address, s.mode));

    // Survey: odd words into the window are code pointers; word-aligned image addresses may
    // be tables of them.
    for (uint64_t off = 0; off + 4 <= image_size && uint64_t(base) + off <= 0xFFFFFFFCu; off += 4) {
        const uint32_t w = read_u32(uint32_t(base + off));
        if (w & 1) {
            const uint32_t t = w & ~1u;
            if (t >= code_range_begin && t < code_range_end) scan.pointer_targets.insert(t);
        } else if (!(w & 3) && in_image(w) && scan.table_addresses.insert(w).second) {
            analyse_callback_table(scan, w);
        }
    }
    // Leaf-function pairs behind RAM roots.
    if (!scan.ram_roots.empty()) {
        scan.for_each_pair([&](uint32_t a, uint32_t b) {
            if (!(a & 1) || !(b & 1)) return;
            const uint32_t ap = a & ~1u, bp = b & ~1u;
            if (ap == bp || ap < code_range_begin || ap >= code_range_end || !scan.in_window(bp, 12)) return;
            if (!scan.thumb_function(bp) || !scan.root_leaf(ap)) return;
            scan.queue(ap);
            scan.queue(bp);
        });
    }
    // Pointer targets that store through a root and behave as callbacks.
    std::vector<uint32_t> targets(scan.pointer_targets.begin(), scan.pointer_targets.end());
    std::sort(targets.begin(), targets.end());
    for (uint32_t t : targets) {
        if (scan.root_leaf(t)) scan.queue(t);
        const std::vector<uint32_t> roots = thumb_ram_store_roots(t);
        if (std::none_of(roots.begin(), roots.end(), [&](uint32_t r) { return scan.store_roots.count(r) != 0; }))
            continue;
        if (!is_thumb_callback_leaf(t) && !(is_thumb_func_prologue(t) && scan.callback_like(t))) continue;
        scan.matched.insert(t);
        scan.defer(t);
    }
    // Partners of matched callbacks.
    if (!scan.matched.empty()) {
        scan.for_each_pair([&](uint32_t a, uint32_t b) {
            if (!(a & 1) || !(b & 1) || a == b || !scan.matched.count(a & ~1u)) return;
            const uint32_t m = b & ~1u;
            if (!scan.in_window(m, 2) || addr_in_data_range(m)) return;
            if (is_thumb_callback_leaf(m) || (is_thumb_func_prologue(m) && scan.callback_like(m))) scan.defer(m);
        });
    }
    // Function-leaf pairs whose function stores through the leaf's root.
    if (!scan.ram_roots.empty() && scan.store_roots.size() >= 2) {
        scan.for_each_pair([&](uint32_t a, uint32_t b) {
            if (!(a & 1) || !(b & 1) || a == b) return;
            const uint32_t l = a & ~1u, m = b & ~1u;
            if (!scan.in_window(l, 12) || addr_in_data_range(l) || !scan.thumb_function(l)) return;
            if (!scan.in_window(m, 2)) return;
            const uint32_t root = scan.leaf(m);
            if (!root || !scan.ram_roots.count(root)) return;
            const std::vector<uint32_t> r = thumb_ram_store_roots(l);
            if (std::find(r.begin(), r.end(), root) == r.end()) return;
            if (std::count_if(r.begin(), r.end(), [&](uint32_t x) { return scan.store_roots.count(x) != 0; }) < 2)
                return;
            scan.defer(l);
            scan.queue(m);
        });
    }
    return std::move(scan.result);
}

void FunctionFinder::harvest_relative_callbacks() {
    if (!relative_callbacks_dirty) return;
    relative_callbacks_dirty = false;
    if (!relative_table_bases.count(0) || relative_table_bases.size() < 2) return;
    std::vector<uint32_t> tables(aot_references.begin(), aot_references.end());
    std::vector<uint32_t> offsets(relative_table_bases.begin(), relative_table_bases.end());
    std::sort(tables.begin(), tables.end());
    std::sort(offsets.begin(), offsets.end());
    auto confirmed_entry = [&](uint32_t o) {
        return uint64_t(o) + 12 <= code_range_end && is_thumb_func_prologue(o) &&
               looks_like_code(o, CpuMode::Thumb, true);
    };
    for (uint32_t d : tables) {
        if (!can_read_at(d, 4)) continue;
        const uint32_t e = d + read_u32(d);
        const uint32_t f = e & ~1u;
        if (!(e & 1) || f < code_range_begin || !confirmed_entry(f)) continue;
        std::set<uint32_t> confirmed;
        std::vector<uint32_t> candidates;
        for (uint32_t s : offsets) {
            if (!can_read_at(d + s, 4)) continue;
            const uint32_t v = d + read_u32(d + s);
            const uint32_t o = v & ~1u;
            if (!(v & 1) || o < code_range_begin || o >= code_range_end) continue;
            if (confirmed_entry(o)) {
                confirmed.insert(o);
                candidates.push_back(o);
            } else if (can_read_at(o, 2) && read_u16(o) == 0x4770) {
                candidates.push_back(o);
            }
        }
        if (confirmed.size() <= 1) continue;
        for (uint32_t o : candidates) {
            if (!callback_keys.insert(thumb_key(o)).second) continue;
            walk_seeds.push_back(thumb_callback_seed(o));
            ++stats.callback_seeds_queued;
        }
    }
}

void FunctionFinder::harvest_stored_callback(uint32_t value) {
    if (!window_set() || !(value & 1)) return;
    const uint32_t t = value & ~1u;
    if (t < code_range_begin || t >= code_range_end || !in_image(t) || addr_in_data_range(t)) return;
    if (callback_keys.count(thumb_key(t))) return;
    const bool function = uint64_t(t) + 12 <= code_range_end && is_thumb_func_prologue(t) &&
                          looks_like_code(t, CpuMode::Thumb, true);
    if (!function && !is_thumb_callback_leaf(t)) return;
    callback_keys.insert(thumb_key(t));
    walk_seeds.push_back(thumb_callback_seed(t));
    ++stats.callback_seeds_queued;
}

namespace {

// 1 goes on to the next halfword, 0 fails the leaf test; branches are handled by the caller.
int leaf_instruction(const Instr& d) {
    const IrOp op = d.op;
    if ((op >= IrOp::AND && op <= IrOp::SBC) || (op >= IrOp::TST && op <= IrOp::MVN) || op == IrOp::MUL) {
        const bool compare = op >= IrOp::TST && op <= IrOp::CMN;
        return !compare && d.rd >= 4 && d.rd != 12 ? 0 : 1;
    }
    if (op == IrOp::LDR || op == IrOp::LDRB || op == IrOp::LDRH || op == IrOp::LDRSB || op == IrOp::LDRSH) {
        if (d.rd > 3 && d.rd != 12) return 0;
        return d.writeback || d.mem_base == 13 ? 0 : 1;
    }
    if (op == IrOp::STR || op == IrOp::STRB || op == IrOp::STRH) return d.writeback || d.mem_base == 13 ? 0 : 1;
    return 0;
}

}  // namespace

bool FunctionFinder::is_thumb_callback_leaf(uint32_t address) const {
    if ((address & 1) || address < code_range_begin || uint64_t(address) + 2 > code_range_end) return false;
    std::vector<uint32_t> stack{address};
    std::unordered_set<uint32_t> visited;
    bool returned = false;
    while (!stack.empty()) {
        const uint32_t p = stack.back();
        stack.pop_back();
        if (!visited.insert(p).second) continue;
        if (uint64_t(p) + 2 > uint64_t(address) + 64 || uint64_t(p) + 2 > code_range_end || !can_read_at(p, 2) ||
            addr_in_data_range(p))
            return false;
        const Instr d = armv4t::ThumbDecoder::decode(read_u16(p), p);
        if (d.undefined || d.is_call || d.op == IrOp::SWI) return false;
        if (d.op == IrOp::BX) {
            if (d.rm != 14) return false;
            returned = true;
            continue;
        }
        if (d.op == IrOp::B) {
            if (d.target <= p) return false;
            stack.push_back(d.target);
            if (d.cond != armv4t::Cond::AL) stack.push_back(p + 2);
            continue;
        }
        if (d.is_branch || d.op > IrOp::MUL) return false;
        if (!leaf_instruction(d)) return false;
        stack.push_back(p + 2);
    }
    return returned;
}

}  // namespace tolvane

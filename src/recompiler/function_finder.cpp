// The finder's state, its readers and code predicates, and the worklist driver that turns
// seeds into the sorted list of functions.
#include "recompiler/function_finder.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <utility>

#include "armv4t/arm_decode.h"
#include "armv4t/thumb_decode.h"
#include "common/bytes.h"
#include "platform/platform.h"
#include "recompiler/recompiler_settings.h"

namespace tolvane {

using armv4t::Instr;
using armv4t::IrOp;

// The image is borrowed, not copied: the pointer is kept as given, so the bytes must outlive the
// finder. The base is the guest address of the first byte.
FunctionFinder::FunctionFinder(const uint8_t* image_bytes, uint64_t size, uint32_t base_address)
    : image(image_bytes), image_size(size), base(base_address), detect_jump_tables(!recompiler_settings().no_jt.is_set()),
      report_jump_tables(recompiler_settings().jt_report.is_set()) {}

FunctionFinder::~FunctionFinder() = default;

// ---- configuration ------------------------------------------------------------------------

void FunctionFinder::add_seed(const FunctionSeed& seed) {
    // The key joins address and mode, so the same address can be explicit in ARM and not in Thumb.
    // Explicit entries are later left out of clipping and may be folded into the function below
    // them.
    if (seed.explicit_entry) explicit_entries.insert(function_key(seed.address, seed.mode));
    seeds.push_back(seed);
}

// Keeps two records: the range as given, for its label, and a union of disjoint ranges for the
// quick address test. With 0x100-0x200 stored, adding 0x180-0x300 finds the stored range below it,
// takes over its start, erases it and stores 0x100-0x300. Ranges that merely touch are joined too.
void FunctionFinder::add_data_range(uint32_t start, uint32_t end, const std::string& label) {
    data_ranges.push_back({start, end, label});
    // An empty or inverted range stays in the labelled list but must not enter the union, whose
    // lookups rely on end being above start.
    if (end <= start) return;
    auto it = data_union_.upper_bound(start);
    if (it != data_union_.begin()) {
        auto prev = std::prev(it);
        if (prev->second >= start) {
            start = prev->first;
            end = std::max(end, prev->second);
            it = data_union_.erase(prev);
        }
    }
    // Swallows the ranges that begin inside the new one or right at its end. The end can grow on
    // the way, so it is compared afresh for the next range.
    while (it != data_union_.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = data_union_.erase(it);
    }
    data_union_[start] = end;
}

// The table's own bytes become data as well, so the predicates do not take them for code. A table
// at 0x08001000 with 10 one-byte entries covers 0x08001000 up to, but not including, 0x0800100A.
void FunctionFinder::add_thumb_relative_table(uint32_t table, uint32_t entry_size, uint32_t count, uint32_t pc_base) {
    thumb_relative_tables.push_back({table, entry_size, count, pc_base});
    add_data_range(table, table + entry_size * count, "Thumb relative jump_table");
}

// The order of the calls matters where run ranges overlap: address translation takes the first
// copy that matches.
void FunctionFinder::add_code_copy(uint32_t run_address, uint32_t source_address, uint32_t length,
                                   const std::string& name) {
    code_copies.push_back({run_address, source_address, length, name});
}

void FunctionFinder::add_exclude(uint32_t address, const std::string& reason) {
    excluded.insert(address);
    exclude_reasons[address] = reason;
}

void FunctionFinder::set_code_window(uint32_t begin, uint32_t end) {
    code_range_begin = begin;
    code_range_end = end;
}

// ---- image access -------------------------------------------------------------------------

bool FunctionFinder::in_image(uint32_t address) const {
    return address >= base && uint64_t(address - base) < image_size;
}

// Turns a run-time address into the image address that holds its bytes. An address in no copy
// stands for itself. On failure the output is left untouched.
bool FunctionFinder::map_addr_to_source(uint32_t address, uint32_t* out) const {
    uint32_t translated = address;
    for (const CodeCopy& c : code_copies) {
        // The unsigned difference tests both bounds at once, since an address below the copy wraps
        // to a huge value. With run 0x03000000, source 0x08010000 and length 0x200, address
        // 0x03000010 gives 0x10 and maps to 0x08010010, while 0x02FFFFFF gives 0xFFFFFFFF and does
        // not match.
        if (address - c.run_address < c.length) {
            translated = address - c.run_address + c.source_address;
            break;
        }
    }
    if (!in_image(translated)) return false;
    *out = translated;
    return true;
}

bool FunctionFinder::can_read_at(uint32_t address, uint32_t length) const {
    uint32_t t;
    if (!map_addr_to_source(address, &t)) return false;
    // The sum is made in 64 bits, so a large length cannot wrap round and pass the test.
    return uint64_t(t - base) + length <= image_size;
}

// An unreadable address gives 0, which looks the same as a stored zero. Code that must tell them
// apart asks can_read_at first; the wider reads behave alike.
uint8_t FunctionFinder::read_u8(uint32_t address) const {
    uint32_t t;
    return map_addr_to_source(address, &t) ? image[t - base] : 0;
}

uint16_t FunctionFinder::read_u16(uint32_t address) const {
    uint32_t t;
    if (!map_addr_to_source(address, &t) || uint64_t(t - base) + 2 > image_size) return 0;
    const uint8_t* p = image + (t - base);
    return load_le16(p);
}

uint32_t FunctionFinder::read_u32(uint32_t address) const {
    uint32_t t;
    if (!map_addr_to_source(address, &t) || uint64_t(t - base) + 4 > image_size) return 0;
    const uint8_t* p = image + (t - base);
    return load_le32(p);
}

std::vector<TableSwitch> FunctionFinder::thumb_cartridge_switches() const {
    // The most words of a table whose cases its dispatch goes to in place.
    constexpr uint32_t kMaxWords = 64;
    std::vector<TableSwitch> out;
    for (const JumpTable& t : jump_tables) {
        // Keeps Thumb tables of 1 to 64 words with a known bound that lie wholly in an image based
        // at the cartridge address. The words are then read straight from the image, without going
        // through the code copies.
        if (t.mode != uint8_t(CpuMode::Thumb) || t.entry_size != 4 || !t.bounded || t.count == 0 ||
            t.count > kMaxWords || t.table < 0x08000000u || t.table > 0x0DFFFFFFu || base != 0x08000000u ||
            uint64_t(t.table - base) + 4u * t.count > image_size)
            continue;
        TableSwitch s{t.site, {}};
        for (uint32_t k = 0; k < t.count; ++k) {
            const uint32_t word = load_le32(image + (t.table - base) + 4u * k);
            // BX with bit 0 clear would switch to ARM state, so such a word is no Thumb case.
            // Repeated targets are dropped and the first-seen order is kept. For a BX table, the
            // words 0x08000101, 0x08000101 and 0x08000120 leave the single target 0x08000100.
            if ((t.bx_form && !(word & 1u)) || std::count(s.targets.begin(), s.targets.end(), word & ~1u)) continue;
            s.targets.push_back(word & ~1u);
        }
        out.push_back(std::move(s));
    }
    return out;
}

uint32_t FunctionFinder::read_u32_public(uint32_t address) const {
    return can_read_at(address, 4) ? read_u32(address) : 0;
}

// The union's ranges are disjoint, so the last one that starts at or before the address is the
// sole candidate.
bool FunctionFinder::addr_in_data_range(uint32_t address) const {
    auto it = data_union_.upper_bound(address);
    if (it == data_union_.begin()) return false;
    return address < std::prev(it)->second;
}

// The union has no labels, so a hit is followed by a scan of the ranges as given. Where they
// overlap, the one added first is returned.
const DataRange* FunctionFinder::find_data_range(uint32_t address) const {
    if (!addr_in_data_range(address)) return nullptr;
    for (const DataRange& r : data_ranges)
        if (r.start <= address && address < r.end) return &r;
    return nullptr;
}

// ---- code predicates ----------------------------------------------------------------------

Instr FunctionFinder::decode_at(uint32_t address, CpuMode mode) const {
    return mode == CpuMode::Thumb ? armv4t::ThumbDecoder::decode(read_u16(address), address)
                                  : armv4t::ArmDecoder::decode(read_u32(address), address);
}

namespace {

// Matches STMDB SP! with any register list, the ARM form of PUSH.
bool is_stmdb_sp_writeback(const Instr& in) {
    return in.op == IrOp::STM && !in.block_load && in.block_writeback && in.block_base == 13 && in.block_pre &&
           !in.block_up;
}

}  // namespace

// Decides by decoding: one instruction for the quick test, six in a row for the thorough one. A
// misaligned address, one outside the image or one in a data range fails before any decoding.
bool FunctionFinder::looks_like_code(uint32_t address, CpuMode mode, bool thorough) const {
    const uint32_t size = mode == CpuMode::Thumb ? 2 : 4;
    if (address & (size - 1)) return false;
    uint32_t t;
    if (!map_addr_to_source(address, &t) || uint64_t(t - base) + size > image_size) return false;
    if (addr_in_data_range(address)) return false;
    const int need = thorough ? 6 : 1;
    for (int decoded = 0; decoded < need; ++decoded) {
        // Counted in 64 bits so that a run near the top of the address space ends there instead of
        // wrapping to address 0.
        const uint64_t pc = uint64_t(address) + uint64_t(decoded) * size;
        // Running out of bytes after at least one good instruction still counts as code, so a
        // short routine at the end of the image passes. With four bytes left, a thorough Thumb
        // test decodes two instructions and accepts.
        if (pc > 0xFFFFFFFFu || !can_read_at(uint32_t(pc), size)) return decoded > 0;
        if (decode_at(uint32_t(pc), mode).undefined) return false;
    }
    return true;
}

bool FunctionFinder::looks_decodable(uint32_t address, CpuMode mode) const {
    return looks_like_code(address, mode, true);
}

// Looks for a push that includes LR (bit 14 of the list) in the first two words, so one
// instruction may come before it, such as MOV ip, sp.
bool FunctionFinder::is_arm_func_prologue(uint32_t address) const {
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t a = address + 4 * k;
        if (!can_read_at(a, 4)) return false;
        const Instr in = armv4t::ArmDecoder::decode(read_u32(a), a);
        if (is_stmdb_sp_writeback(in) && (in.reg_list & 0x4000)) return true;
    }
    return false;
}

// Stricter at the end of the image: both words must be readable even if the first is already the
// push.
bool FunctionFinder::arm_prologue_at(uint32_t address) const {
    if (!can_read_at(address, 4) || !can_read_at(address + 4, 4)) return false;
    return is_arm_func_prologue(address);
}

// A high byte of 0xB5 is PUSH with LR in the list. 0xB510, PUSH {r4, lr}, matches; 0xB410, PUSH
// {r4}, does not.
bool FunctionFinder::is_thumb_func_prologue(uint32_t address) const {
    return can_read_at(address, 2) && (read_u16(address) >> 8) == 0xB5;
}

namespace {

// Compares enumerator positions, so it depends on the order in which IrOp declares its operations;
// inserting or moving one can change the answer. The next predicate depends on it in the same way.
bool is_data_processing(IrOp op) {
    return (op >= IrOp::AND && op <= IrOp::RSC) || (op >= IrOp::ORR && op <= IrOp::MVN);
}

bool is_single_transfer(IrOp op) { return op >= IrOp::LDR && op <= IrOp::LDRSH; }

bool is_store(IrOp op) { return op == IrOp::STR || op == IrOp::STRB || op == IrOp::STRH; }

// One instruction of the RAM-leaf stub after its literal load; 1 goes on, 0 fails, 2 is BX LR.
int ram_leaf_step(const Instr& d, bool* stored) {
    if (d.undefined) return 0;
    // The return is recognised before the branch test below, which would otherwise be free to turn
    // it down with other branches.
    if (d.op == IrOp::BX && d.rm == 14) return 2;
    if (d.is_branch || d.is_call) return 0;
    // The stub may use r0-r3 alone, the scratch registers of the procedure call standard, so it
    // has nothing to save or restore. The checks below hold operands and address registers to the
    // same limit.
    if (d.rd > 3) return 0;
    if (is_data_processing(d.op) && d.op != IrOp::RSC) {
        if (d.rn > 3) return 0;
        if (d.op2.is_reg && (d.op2.rm > 3 || (d.op2.shift_by_reg && d.op2.shift_amount > 3))) return 0;
        return 1;
    }
    if (is_single_transfer(d.op)) {
        // Base 15 is let through so that the stub can load further PC-relative literals.
        if (d.mem_base > 3 && d.mem_base != 15) return 0;
        if (d.offset_is_reg && d.offset_rm > 3) return 0;
        if (d.writeback) return 0;
        if (is_store(d.op)) *stored = true;
        return 1;
    }
    return 0;
}

}  // namespace

// Recognises a small Thumb leaf that loads a RAM address from a literal, works in r0-r3, stores at
// least once and ends in BX LR. It has no push to betray it, so the whole body must pass
// ram_leaf_step.
bool FunctionFinder::is_thumb_ram_leaf(uint32_t address, uint32_t* ram_target) const {
    if ((address & 1) || !can_read_at(address, 2) || addr_in_data_range(address)) return false;
    const Instr first = armv4t::ThumbDecoder::decode(read_u16(address), address);
    if (first.undefined || first.op != IrOp::LDR || first.rd > 3 || first.mem_base != 15 || first.offset_is_reg ||
        first.writeback)
        return false;
    // In Thumb, PC reads as the instruction address plus 4, rounded down to a word for literal
    // loads. At 0x08000102 with offset 8 that is 0x08000104 + 8 = 0x0800010C.
    const uint64_t literal = uint64_t((address + 4) & ~3u) + first.offset_imm;
    if (literal > 0xFFFFFFFFu || !can_read_at(uint32_t(literal), 4)) return false;
    const uint32_t target = read_u32(uint32_t(literal));
    // The literal must point into the two work RAM regions, 0x02000000 to 0x03FFFFFF.
    if (target < 0x02000000u || target > 0x03FFFFFFu) return false;
    bool stored = false;
    // The BX LR must come within 64 bytes of the start, the first load included. Reaching that
    // limit without a return means no leaf.
    for (uint64_t p = uint64_t(address) + 2; p < uint64_t(address) + 64; p += 2) {
        // The end of the code window bounds the scan. With the default window the end is 0, so
        // this test fails at once and no leaf is recognised.
        if (p >= code_range_end || !can_read_at(uint32_t(p), 2) || addr_in_data_range(uint32_t(p))) return false;
        const Instr d = armv4t::ThumbDecoder::decode(read_u16(uint32_t(p)), uint32_t(p));
        const int r = ram_leaf_step(d, &stored);
        if (r == 0) return false;
        if (r == 2) {
            // The output is written on success alone and may be null. It is the first literal
            // loaded; the stores seen need not go to that address.
            if (stored && ram_target) *ram_target = target;
            return stored;
        }
    }
    return false;
}

// Errs on the side of clobbering: a call, SWI or undefined instruction is taken to change all
// sixteen registers. LDR r0, [r1], #4 gives 0x0003, for the loaded register and the updated base;
// LDM r0!, {r1, r2} gives 0x0007.
uint16_t FunctionFinder::clobber_mask(const Instr& in) {
    auto bit = [](uint8_t r) { return uint16_t(1u << (r & 15)); };
    if (in.is_call) return 0xFFFF;
    switch (in.op) {
    // Compares write flags alone. For branches the change of PC is not reported as a clobber.
    case IrOp::TST: case IrOp::TEQ: case IrOp::CMP: case IrOp::CMN:
    case IrOp::B: case IrOp::BX: case IrOp::MSR:
        return 0;
    case IrOp::LDR: case IrOp::LDRB: case IrOp::LDRH: case IrOp::LDRSB: case IrOp::LDRSH:
        return uint16_t(bit(in.rd) | (in.writeback ? bit(in.mem_base) : 0));
    case IrOp::STR: case IrOp::STRB: case IrOp::STRH:
        return in.writeback ? bit(in.mem_base) : 0;
    case IrOp::LDM:
        return uint16_t(in.reg_list | (in.block_writeback ? bit(in.block_base) : 0));
    case IrOp::STM:
        return in.block_writeback ? bit(in.block_base) : 0;
    // The long multiplies write a 64-bit result to two registers, which the decoder keeps in rd
    // and rn.
    case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL: case IrOp::SMLAL:
        return uint16_t(bit(in.rd) | bit(in.rn));
    case IrOp::UND: case IrOp::SWI:
        return 0xFFFF;
    default:
        return bit(in.rd);
    }
}

bool FunctionFinder::may_clobber_register(const Instr& in, uint8_t reg) {
    // The range test comes first, as a shift by a larger register number could exceed the width of
    // the mask.
    return reg < 16 && ((clobber_mask(in) >> reg) & 1);
}

void FunctionFinder::record_collision(uint32_t address, uint32_t other, const std::string& name,
                                      const std::string& kind) {
    // A speculative walk sets the flag and leaves no entry, so a guess that runs into data does
    // not show up among the reported collisions.
    if (walk_speculative) {
        walk_collided = true;
        return;
    }
    Collision c;
    c.address = address;
    c.other = other;
    c.name = name;
    c.kind = kind;
    // The range is looked up for the colliding address, not for the other one. If no range holds
    // it, the range fields stay zero and the label empty.
    if (const DataRange* r = find_data_range(address)) {
        c.range_start = r->start;
        c.range_end = r->end;
        c.range_label = r->label;
    }
    collisions.push_back(std::move(c));
}

// ---- worklist driver ----------------------------------------------------------------------

namespace {

// A worklist entry. Names live in the seeds (stable during the loop) or in the driver's own
// store, so an entry stays small even when millions are queued.
struct QueuedSeed {
    uint32_t address = 0;
    uint32_t source = 0;
    const std::string* name = nullptr;
    CpuMode mode = CpuMode::ARM;
    bool speculative = false;
    // Set for the caller's seeds and for what is found by walking from them. Such entries are
    // exempt from the limit on the number of functions.
    bool caller_rooted = false;
};

// Distance from where the function runs to where its bytes lie; a source of 0 means it runs in
// place. Start 0x03000000 with source 0x08010000 gives 0x05010000.
int64_t displacement(const Function& f) {
    return int64_t(f.source ? f.source : f.start) - int64_t(f.start);
}

uint32_t instruction_size(CpuMode mode) { return mode == CpuMode::Thumb ? 2 : 4; }

using GroupKey = std::pair<int, int64_t>;

// Functions are compared with neighbours of the same instruction set and displacement. Clipping
// across groups would cut a function at code that is stored elsewhere or read in the other set.
GroupKey group_of(const Function& f) { return {int(f.mode), displacement(f)}; }

// Runs the worklist as a stack: the finds of a walk are handled before older entries, and the
// callback sources are tapped when the stack is empty. The marks are still read after the loop,
// for the statistics.
class WorklistDriver {
public:
    WorklistDriver(FunctionFinder& f, uint64_t max_functions) : f_(f), max_(max_functions) {}

    // Key -> 1 for a caller's seed, 2 for a key queued by discovery. Every key ever queued
    // has a mark, so the marked keys are also the known keys a find must be new in.
    std::unordered_map<uint64_t, uint8_t> marks;

    void prepare();
    void loop();

private:
    void queue_finds(const QueuedSeed& walked, bool inherit);
    void refill();
    void push_in_order(std::vector<QueuedSeed>& list);
    const std::string* keep_name(const std::string& name);
    uint32_t target_source(const Function& fn, uint32_t target) const;
    bool offer(std::vector<QueuedSeed>& list, const FunctionSeed& s, bool rooted);

    FunctionFinder& f_;
    const uint64_t max_;
    std::unordered_set<uint64_t> caller_keys_;
    std::unordered_map<uint64_t, size_t> first_seed_;
    std::vector<QueuedSeed> pending_;  // the unprocessed worklist, next entry at the back
    uint64_t processed_ = 0;
    // Number of entries in pending_ with caller_rooted set. It must follow the pushes and pops
    // exactly, because the loop goes past the function limit for as long as it is not zero.
    uint64_t caller_rooted_ = 0;
    // A deque, because push_back leaves references to its existing elements valid and queued
    // entries point at these strings. A vector would move them when it grows.
    std::deque<std::string> names_;
};

const std::string* WorklistDriver::keep_name(const std::string& name) {
    if (name.empty()) return nullptr;
    names_.push_back(name);
    return &names_.back();
}

// Pushed backwards because entries are popped from the back: a list A, B, C is handled as A, B, C,
// ahead of what was pending.
void WorklistDriver::push_in_order(std::vector<QueuedSeed>& list) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) pending_.push_back(*it);
}

void WorklistDriver::prepare() {
    // Taken before harvested seeds are appended, so these keys, like the count below, stand for
    // the caller's seeds alone.
    for (const FunctionSeed& s : f_.seeds) caller_keys_.insert(function_key(s.address, s.mode));
    const size_t caller_count = f_.seeds.size();
    f_.stats.caller_seeds = caller_count;
    caller_rooted_ = caller_count;

    std::vector<FunctionSeed> copies = f_.collect_code_copy_seeds();
    f_.stats.code_copy_seeds = copies.size();
    f_.seeds.insert(f_.seeds.end(), copies.begin(), copies.end());
    std::vector<FunctionSeed> referenced = f_.collect_referenced_callback_seeds();
    f_.seeds.insert(f_.seeds.end(), referenced.begin(), referenced.end());

    for (const FunctionSeed& s : f_.seeds)
        if (f_.addr_in_data_range(s.address)) f_.record_collision(s.address, 0, s.name, "seed");

    std::vector<QueuedSeed> all;
    all.reserve(f_.seeds.size());
    for (size_t i = 0; i < f_.seeds.size(); ++i) {
        const FunctionSeed& s = f_.seeds[i];
        const uint64_t key = function_key(s.address, s.mode);
        // emplace keeps the first index for a key, so a caller's seed takes precedence over a
        // harvested one at the same place.
        first_seed_.emplace(key, i);
        // A new mark starts at 0 and the bits add up: a key given by the caller and also harvested
        // ends as 3.
        marks[key] |= i < caller_count ? 1 : 2;
        // Holds a pointer to the seed's own name, so seeds must not grow from here until the loop
        // is done. Duplicate seeds are queued too and counted in caller_rooted_.
        all.push_back({s.address, s.source, s.name.empty() ? nullptr : &s.name, s.mode, s.speculative,
                       i < caller_count});
    }
    push_in_order(all);
}

void WorklistDriver::loop() {
    while (true) {
        if (pending_.empty() && f_.pending_callbacks.empty() && f_.callback_roots.empty()) break;
        // At the limit the loop goes on just for caller-rooted entries. While any are counted the
        // stack is not empty, so refill does not run beyond the limit.
        if (!(f_.functions.size() < max_ || caller_rooted_ != 0)) break;
        if (pending_.empty()) {
            refill();
            continue;
        }
        // Counts what was ever queued, handled or not, so the brake also stops a worklist that
        // stays short but does not end.
        const uint64_t total = processed_ + pending_.size();
        if (total > FunctionFinder::kWorklistBrake) {
            std::fprintf(stderr,
                         "[finder] WORKLIST BRAKE at %zu (pos=%zu functions=%zu) \xE2\x80\x94 halting; discovery is "
                         "not converging\n",
                         size_t(total), size_t(processed_), f_.functions.size());
            std::fflush(stderr);
            break;
        }
        const QueuedSeed e = pending_.back();
        pending_.pop_back();
        ++processed_;
        if (e.caller_rooted) --caller_rooted_;

        const uint64_t key = function_key(e.address, e.mode);
        std::string name = e.name ? *e.name : std::string();
        uint32_t source = e.source;
        // When several seeds share a key, the first one's name wins if it has one, and its source
        // fills in for a missing one.
        if (auto it = first_seed_.find(key); it != first_seed_.end()) {
            const FunctionSeed& first = f_.seeds[it->second];
            if (!first.name.empty()) name = first.name;
            if (source == 0) source = first.source;
        }
        const bool inherit = e.caller_rooted || caller_keys_.count(key);
        // Over the limit, entries without a caller's seed behind them are dropped here while the
        // rest of the stack is still drained.
        if (!inherit && f_.functions.size() >= max_) continue;
        const size_t before = f_.functions.size();
        f_.discover_one(e.address, e.mode, name, source, e.speculative);
        // Finds are queued only if the walk added a function, since queue_finds reads the last
        // element of functions as the one just walked.
        if (f_.functions.size() > before) queue_finds(e, inherit);
    }
}

// Works out where a branch target's bytes lie; 0 means no separate source. A target in another
// copy than the function's start uses that copy. Otherwise it moves with the function: from start
// 0x03000000 with source 0x08010000, target 0x03000040 gives 0x08010040.
uint32_t WorklistDriver::target_source(const Function& fn, uint32_t target) const {
    const CodeCopy* start_copy = nullptr;
    const CodeCopy* target_copy = nullptr;
    for (const CodeCopy& c : f_.code_copies) {
        if (!start_copy && fn.start - c.run_address < c.length) start_copy = &c;
        if (!target_copy && target - c.run_address < c.length) target_copy = &c;
    }
    if (target_copy && target_copy != start_copy) return target - target_copy->run_address + target_copy->source_address;
    const int64_t shift = displacement(fn);
    if (shift != 0) {
        const int64_t moved = int64_t(target) + shift;
        // A shifted address outside the image has no bytes to read, so it is dropped in favour of
        // 0.
        if (moved >= 0 && moved <= 0xFFFFFFFFll && f_.in_image(uint32_t(moved))) return uint32_t(moved);
    }
    return 0;
}

bool WorklistDriver::offer(std::vector<QueuedSeed>& list, const FunctionSeed& s, bool rooted) {
    const uint64_t key = function_key(s.address, s.mode);
    auto [it, fresh] = marks.try_emplace(key, 0);
    // The discovery bit is set even for a known key, which is how a caller's seed that is also
    // reached by a walk comes to count as found both ways. Only a new key is queued.
    it->second |= 2;
    if (!fresh) return false;
    list.push_back({s.address, s.source, keep_name(s.name), s.mode, s.speculative, rooted});
    return true;
}

void WorklistDriver::queue_finds(const QueuedSeed& walked, bool inherit) {
    std::vector<QueuedSeed> finds;
    {
        const Function& fn = f_.functions.back();
        for (uint32_t t : fn.branch_targets) {
            FunctionSeed s;
            s.address = t;
            s.mode = fn.mode;
            s.speculative = walked.speculative;
            s.source = target_source(fn, t);
            offer(finds, s, inherit);
        }
    }
    for (const FunctionSeed& s : f_.branch_seeds) offer(finds, s, inherit);
    for (const FunctionSeed& s : f_.callback_candidates) offer(finds, s, inherit);
    // Emptied once offered, so that the next walk starts with lists of its own. The harvest below
    // runs before walk_seeds is read, so seeds it leaves there go out with this batch.
    f_.branch_seeds.clear();
    f_.callback_candidates.clear();
    f_.harvest_relative_callbacks();
    for (const FunctionSeed& s : f_.walk_seeds) offer(finds, s, inherit);
    f_.walk_seeds.clear();
    // Counts the new keys alone, as offer leaves known ones out, and so matches what is pushed
    // next.
    if (inherit) caller_rooted_ += finds.size();
    push_in_order(finds);
}

// Draws on one source per call: pending callbacks first, callback roots once there are none. Its
// entries are not caller-rooted, so they fall under the function limit. It may add nothing, in
// which case the loop simply checks its sources again.
void WorklistDriver::refill() {
    std::vector<QueuedSeed> add;
    if (!f_.pending_callbacks.empty()) {
        for (const FunctionSeed& s : f_.pending_callbacks) {
            const uint64_t key = function_key(s.address, s.mode);
            // Unlike offer, this leaves the mark of a known key as it is, so a callback to a
            // caller's seed does not make it count as found both ways.
            auto [it, fresh] = marks.try_emplace(key, 2);
            if (!fresh) continue;
            f_.callback_keys.insert(key);
            add.push_back({s.address, s.source, keep_name(s.name), s.mode, s.speculative, false});
            ++f_.stats.callback_seeds_queued;
        }
        f_.pending_callbacks.clear();
    } else if (!f_.callback_roots.empty()) {
        // The set is moved out and cleared first, so roots added during the harvest wait for a
        // later refill and do not disturb this iteration.
        const std::set<uint32_t> roots = std::move(f_.callback_roots);
        f_.callback_roots.clear();
        for (uint32_t root : roots)
            f_.harvest_contextual_callbacks(root, 0, {0, 0, 0, 0}, 0, true, FunctionFinder::CallbackFlow::CallSite);
        for (const FunctionSeed& s : f_.walk_seeds) offer(add, s, false);
        f_.walk_seeds.clear();
    }
    push_in_order(add);
}

bool is_explicit(const FunctionFinder& f, const Function& fn) {
    return f.explicit_entries.count(function_key(fn.start, fn.mode)) != 0;
}

// Goes through the sorted functions from the top, remembering the nearest start above in the
// group. A function 0x100-0x180 followed by one at 0x140 ends at 0x140. Explicit entries are
// neither cut nor cut others.
void clip_ends(FunctionFinder& f) {
    std::map<GroupKey, uint32_t> next_start;
    for (size_t i = f.functions.size(); i-- > 0;) {
        Function& fn = f.functions[i];
        if (is_explicit(f, fn)) continue;
        const GroupKey g = group_of(fn);
        auto it = next_start.find(g);
        // Requires a start strictly above: clipping to an equal start would leave the function
        // empty.
        if (it != next_start.end() && it->second > fn.start) fn.end = std::min(fn.end, it->second);
        next_start[g] = fn.start;
    }
}

// After clipping, a non-explicit function ends at or before the next one of its group, so only
// the nearest one below an explicit entry can contain it or lead to it.
void absorb_explicit_entries(FunctionFinder& f) {
    if (f.explicit_entries.empty()) return;
    // Indices go in by rising start because functions is sorted, which the binary search below
    // needs.
    std::map<GroupKey, std::vector<size_t>> groups;
    for (size_t i = 0; i < f.functions.size(); ++i)
        if (!is_explicit(f, f.functions[i])) groups[group_of(f.functions[i])].push_back(i);
    for (Function& fn : f.functions) {
        if (!is_explicit(f, fn)) continue;
        auto git = groups.find(group_of(fn));
        if (git == groups.end()) continue;
        const std::vector<size_t>& members = git->second;
        auto pos = std::lower_bound(members.begin(), members.end(), fn.start,
                                    [&](size_t i, uint32_t s) { return f.functions[i].start < s; });
        if (pos == members.begin()) continue;
        Function& g = f.functions[*std::prev(pos)];
        const uint64_t size = instruction_size(fn.mode);
        bool found = fn.start < g.end;
        if (!found && std::find(g.branch_targets.begin(), g.branch_targets.end(), fn.start) != g.branch_targets.end()) {
            const uint64_t next = pos == members.end() ? UINT64_MAX : f.functions[*pos].start;
            // The function below may grow over the entry only if the entry, taken as at least one
            // instruction long, ends before the group's next function. With g at 0x100-0x140
            // branching to an entry 0x140-0x160 and the next start at 0x200, g then ends at 0x160.
            if (fn.start < next && std::max<uint64_t>(fn.start + size, fn.end) <= next) {
                g.end = uint32_t(std::max<uint64_t>({g.end, fn.end, fn.start + size}));
                found = true;
            }
        }
        if (!found) continue;
        g.internal_targets.push_back(fn.start);
        // Only marked here, because groups holds indices into functions; erasing now would shift
        // them. The entry survives as an internal target of the function that took it in.
        fn.absorbed = true;
    }
    for (Function& fn : f.functions) std::sort(fn.internal_targets.begin(), fn.internal_targets.end());
    f.functions.erase(std::remove_if(f.functions.begin(), f.functions.end(), [](const Function& fn) { return fn.absorbed; }),
                      f.functions.end());
}

bool in_body(const Function& fn, uint32_t a) {
    if (a >= fn.start && a < fn.end) return true;
    for (const FunctionBlock& b : fn.extra_ranges)
        if (a >= b.start && a < b.end) return true;
    return false;
}

void label_and_filter(FunctionFinder& f) {
    for (Function& fn : f.functions) {
        std::vector<uint32_t>& t = fn.internal_targets;
        const uint32_t step = instruction_size(fn.mode);
        if (f.resume_at_every_instruction) {
            // Adds each instruction start after the entry: a Thumb function 0x100-0x108 gets
            // 0x102, 0x104 and 0x106. The 64-bit counter cannot wrap at the top of the address
            // space.
            for (uint64_t a = uint64_t(fn.start) + step; a < fn.end; a += step) t.push_back(uint32_t(a));
            for (const FunctionBlock& b : fn.extra_ranges)
                for (uint64_t a = b.start; a < b.end; a += step) t.push_back(uint32_t(a));
            std::sort(t.begin(), t.end());
            t.erase(std::unique(t.begin(), t.end()), t.end());
        }
        // Clipping may have shortened the function since its targets were gathered, so those now
        // outside its body are removed before they are counted.
        t.erase(std::remove_if(t.begin(), t.end(), [&](uint32_t a) { return !in_body(fn, a); }), t.end());
        if (!f.resume_at_every_instruction) {
            std::sort(t.begin(), t.end());
            t.erase(std::unique(t.begin(), t.end()), t.end());
        }
        f.stats.internal_targets += t.size();
        if (!t.empty()) ++f.stats.functions_with_internal_targets;
    }
}

}  // namespace

void FunctionFinder::run(uint64_t max_functions) {
    // Cleared first, so that data collisions of the seeds are recorded in prepare and not
    // swallowed as those of a speculative walk.
    walk_speculative = false;
    WorklistDriver driver(*this, max_functions);
    driver.prepare();
    driver.loop();

    // Done before clipping, so an excluded function does not shorten the one below it. The match
    // is by start address, whatever the mode.
    if (!excluded.empty()) {
        const size_t before = functions.size();
        functions.erase(std::remove_if(functions.begin(), functions.end(),
                                       [&](const Function& fn) { return excluded.count(fn.start) != 0; }),
                        functions.end());
        stats.excluded_functions = before - functions.size();
    }
    // Clipping and absorption both depend on this order; the mode settles ties between an ARM and
    // a Thumb function at one address.
    std::sort(functions.begin(), functions.end(), [](const Function& a, const Function& b) {
        return a.start != b.start ? a.start < b.start : a.mode < b.mode;
    });
    clip_ends(*this);
    absorb_explicit_entries(*this);
    label_and_filter(*this);

    stats.functions = functions.size();
    stats.arm_functions = stats.thumb_functions = 0;
    // Rebuilt from scratch, since removing and sorting have moved the functions to other
    // positions.
    function_index.clear();
    for (size_t i = 0; i < functions.size(); ++i) {
        const Function& fn = functions[i];
        ++(fn.mode == CpuMode::Thumb ? stats.thumb_functions : stats.arm_functions);
        const uint64_t key = function_key(fn.start, fn.mode);
        function_index[key] = i;
        auto it = driver.marks.find(key);
        const uint8_t m = it == driver.marks.end() ? 0 : it->second;
        if (m == 1) ++stats.functions_from_seeds_only;
        else if (m == 2) ++stats.functions_from_discovery_only;
        else if (m == 3) ++stats.functions_from_both;
    }
}

}  // namespace tolvane

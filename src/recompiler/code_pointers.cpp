// Entry points no caller named: prologues inside code the game copies elsewhere, and code
// addresses (or tables of them) loaded from literal pools.
#include <algorithm>
#include <set>

#include "armv4t/arm_decode.h"
#include "recompiler/function_finder.h"

namespace tolvane {

using armv4t::Instr;
using armv4t::IrOp;

namespace {

// A zero source means that no image address accompanies the seed; the code-copy scan passes one,
// while the seeds harvested from pools leave it at zero.
FunctionSeed speculative_seed(uint32_t address, CpuMode mode, uint32_t source = 0) {
    FunctionSeed s;
    s.address = address;
    s.mode = mode;
    s.source = source;
    s.speculative = true;
    return s;
}

}  // namespace

// Starts from the seeds already known, then scans each copy for pushes. The key set holds every
// known entry and also takes each one found here, so overlapping copies yield an entry once per
// mode.
std::vector<FunctionSeed> FunctionFinder::collect_code_copy_seeds() const {
    std::unordered_set<uint64_t> keys;
    for (const FunctionSeed& s : seeds) keys.insert(function_key(s.address, s.mode));
    std::vector<FunctionSeed> out;
    for (const CodeCopy& r : code_copies) {
        // A copy is scanned only in the modes of the seeds already inside it, so a copy that holds
        // no seed yields nothing.
        bool arm = false, thumb = false;
        for (const FunctionSeed& s : seeds) {
            // One unsigned compare covers both ends: with run_address 0x03000000 and length 0x100,
            // address 0x02FFFFFC wraps to 0xFFFFFFFC and is rejected like one past the end.
            if (s.address - r.run_address >= r.length) continue;
            (s.mode == CpuMode::Thumb ? thumb : arm) = true;
        }
        // Kept in 64 bits so that a copy reaching the top of the address space does not wrap its
        // end to a small number.
        const uint64_t end = uint64_t(r.run_address) + r.length;
        // Turns a run address into the place the bytes come from: run 0x03000000 and source
        // 0x08001000 take 0x03000040 to 0x08001040.
        auto source_of = [&](uint32_t a) { return a + r.source_address - r.run_address; };
        if (arm) {
            for (uint64_t i = (uint64_t(r.run_address) + 3) & ~3ull; i + 4 <= end; i += 4) {
                const uint32_t a = uint32_t(i);
                if (!can_read_at(a, 4)) break;
                const Instr in = decode_at(a, CpuMode::ARM);
                // Only a push passes: a store-multiple on r13 that decrements before storing,
                // writes the base back and lists at least one register.
                if (in.op != IrOp::STM || in.block_load || !in.block_writeback || in.block_base != 13 ||
                    !in.block_pre || in.block_up || in.reg_list == 0)
                    continue;
                uint32_t entry = a;
                // The function then starts one word before its push. The bound keeps that word
                // from being read before the copy's start.
                if (i >= uint64_t(r.run_address) + 4 && read_u32(a - 4) == 0xE1A0C00Du) entry = a - 4;  // mov r12, sp
                if (!looks_like_code(entry, CpuMode::ARM, true)) continue;
                if (!keys.insert(function_key(entry, CpuMode::ARM)).second) continue;
                out.push_back(speculative_seed(entry, CpuMode::ARM, source_of(entry)));
            }
        }
        if (thumb) {
            for (uint64_t i = (uint64_t(r.run_address) + 1) & ~1ull; i + 2 <= end; i += 2) {
                const uint32_t a = uint32_t(i);
                if (!can_read_at(a, 2)) break;
                const uint16_t h = read_u16(a);
                // The mask ignores bit 8 (LR) and the register list, and an empty list is refused:
                // 0xB500, push {lr}, gives 0xB400 and a list of 0x100, so it passes.
                if ((h & 0xFE00) != 0xB400 || (h & 0x1FF) == 0) continue;
                if (!looks_like_code(a, CpuMode::Thumb, true)) continue;
                if (!keys.insert(function_key(a, CpuMode::Thumb)).second) continue;
                out.push_back(speculative_seed(a, CpuMode::Thumb, source_of(a)));
            }
        }
    }
    return out;
}

// Tries the value twice: as the address of a Thumb function, with bit 0 ignored, and then, if it
// is word-aligned, as the start of a table of code pointers.
void FunctionFinder::harvest_aot_reference(uint32_t value) {
    const uint32_t c = value & ~1u;
    // Code the game copies to work RAM is called through its run address (a long call to an
    // IWRAM function loads it from a pool), outside the cartridge's code window.
    const bool in_copy = std::any_of(code_copies.begin(), code_copies.end(),
                                     [&](const CodeCopy& r) { return c - r.run_address < r.length; });
    const bool test_thumb =
        !window_set() || in_copy || (c >= code_range_begin && uint64_t(c) + 12 <= code_range_end);
    // The insert comes last, so an address is marked as queued only once it has passed the other
    // tests.
    if (test_thumb && is_thumb_func_prologue(c) && looks_like_code(c, CpuMode::Thumb, true) &&
        callback_keys.insert(function_key(c, CpuMode::Thumb)).second) {
        walk_seeds.push_back(speculative_seed(c, CpuMode::Thumb));
        ++stats.callback_seeds_queued;
    }
    // Table words are judged against the code window, so without one there is nothing to end a
    // table at.
    if (!window_set()) return;
    if ((value & 3) || !in_image(value)) return;
    if (aot_references.insert(value).second) relative_callbacks_dirty = true;
    // Recorded before the scan, so a value that turns out to be no table is not read again either.
    if (!pointer_tables_scanned.insert(value).second) return;

    struct Entry { uint32_t word, target; };
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < 1024; ++i) {
        const uint64_t a = uint64_t(value) + 4ull * i;
        if (a > 0xFFFFFFFCu || !can_read_at(uint32_t(a), 4)) break;
        const uint32_t w = read_u32(uint32_t(a));
        const uint32_t t = w & ~1u;
        // The table ends at the first word that cannot be a code pointer. A word ending in binary
        // 10 is neither word-aligned ARM nor tagged Thumb: 0x08000102 stops the scan, 0x08000103
        // counts as Thumb code at 0x08000102.
        if ((!(w & 1) && (w & 3)) || t < code_range_begin || t >= code_range_end) break;
        entries.push_back({w, t});
    }
    if (entries.size() <= 1) return;

    // Sets, so that a handler repeated through the table weighs once in the votes below.
    std::set<uint32_t> all, thumb_ok, thumb_prologue, arm_prologue;
    for (const Entry& e : entries) {
        all.insert(e.target);
        const bool looks_thumb = looks_like_code(e.target, CpuMode::Thumb, true);
        if ((e.word & 1) && looks_thumb) thumb_ok.insert(e.target);
        if (is_thumb_func_prologue(e.target) && looks_thumb) thumb_prologue.insert(e.target);
        else if (is_arm_func_prologue(e.target) && looks_like_code(e.target, CpuMode::ARM, true))
            arm_prologue.insert(e.target);
    }
    const size_t n = all.size(), t = thumb_ok.size(), tp = thumb_prologue.size(), ap = arm_prologue.size();
    // At least two distinct targets and half of them all must agree. With five targets, three
    // tagged ones that look like Thumb make the table Interworking (6 >= 5), two do not (4 < 5).
    // The untagged kinds go by prologues instead, and a mix of Thumb and ARM prologues rejects the
    // table.
    enum { Interworking, AllThumb, AllArm } kind;
    if (t > 1 && 2 * t >= n) kind = Interworking;
    else if (tp >= 2 && 2 * tp >= n && ap == 0) kind = AllThumb;
    else if (tp <= 1 && ap >= 2 && 2 * ap >= n && tp == 0) kind = AllArm;
    else return;

    bool any = false;
    for (const Entry& e : entries) {
        // Bit 0 picks the mode only in an Interworking table; the other kinds impose one mode on
        // every word.
        const CpuMode mode = kind == AllThumb ? CpuMode::Thumb
                             : kind == AllArm ? CpuMode::ARM
                             : (e.word & 1) ? CpuMode::Thumb : CpuMode::ARM;
        if (!looks_like_code(e.target, mode, true)) continue;
        const bool prologue = mode == CpuMode::Thumb ? is_thumb_func_prologue(e.target) : is_arm_func_prologue(e.target);
        // ARM targets must show a prologue, while Thumb ones may pass on looks_like_code alone and
        // count as plain seeds.
        if (mode == CpuMode::ARM && !prologue) continue;
        if (!callback_keys.insert(function_key(e.target, mode)).second) continue;
        walk_seeds.push_back(speculative_seed(e.target, mode));
        ++(prologue ? stats.pointer_table_prologue_seeds : stats.pointer_table_plain_seeds);
        // Set only for a newly queued seed, so a table whose targets were all known is not counted
        // as accepted.
        any = true;
    }
    if (any) ++stats.pointer_tables_accepted;
}

}  // namespace tolvane

// The runtime's flight recorder: the trace ring with its configured aborts, the instruction
// footprint ring, the IRQ and SWI logs, guest symbol lookup, the PC sampler and the hang dump.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gba/gba_bus.h"
#include "gba/gba_ppu.h"
#include "gba/mp2k_driver.h"
#include "platform/platform.h"
#include "runtime/guest/runtime_settings.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/runtime_session.h"

namespace tolvane::detail {
// The PC sampler's thread and what it counted.
struct Sampler {
    std::thread thread;
    std::atomic<bool> stop{false};
    // Written by the sampling thread alone; runtime_sampler_stop() reads it after joining that
    // thread, so neither this map nor total has a lock.
    std::unordered_map<uint32_t, uint64_t> counts;
    uint64_t total = 0;
    bool started = false;
};
} // namespace tolvane::detail

namespace {

using tolvane::detail::AbortConfig;
using tolvane::detail::Sampler;
// The flight recorder is part of the guest's record of the run.
constexpr tolvane::detail::Recorder& g_rec = tolvane::detail::g_session.rec;

constexpr uint32_t kTraceCap = tolvane::detail::kTraceCapacity;
// At the 80 bytes a record that the footprint file's header states, a full ring takes 640 MiB, so
// it is allocated by the first recorded instruction and not up front.
constexpr uint32_t kFpCap = 8388608;
constexpr uint32_t kLogCap = 131072;

// Looks at the first character alone: "0" and "01" both count as off, while "false" counts as on.
bool set_nonempty_not_zero(const tolvane::platform::SwitchValue& s) {
    const auto& v = s.text();
    return v && !v->empty() && (*v)[0] != '0';
}

// The configured aborts are checked from runtime_trace_event(), which returns at once while
// tracing is off, so a set abort switch has to turn tracing on too. For those switches the
// presence of a text is enough, even "0". The frame and value settings are absent from the list
// because they merely narrow the write-address abort.
uint32_t trace_enable_from_env() {
    if (set_nonempty_not_zero(tolvane::runtime_settings().runtime_trace)) return 1;
    const tolvane::platform::GuestSettings& g = tolvane::runtime_settings();
    for (const tolvane::platform::SwitchValue* n : {&g.trace_on_dispatch_miss, &g.abort_on_bios_write, &g.abort_on_mem_write_addr,
                                                    &g.abort_on_mem_read_high, &g.abort_after_branches, &g.abort_on_branch_pc})
        if (n->text()) return 1;
    return 0;
}

// The variable exists for its side effect: the comma expression sets the trace flag during static
// initialization, then yields true.
[[maybe_unused]] const bool g_trace_init = (g_runtime_trace_enabled = trace_enable_from_env(), true);

AbortConfig load_aborts() {
    AbortConfig r;
    r.dump_depth = 160;
    // -1 means no countdown. Zero can't serve for that, since it stands for an abort at the very
    // next branch.
    r.branches_left = -1;
    // Here too the presence of a text arms the abort, whatever it says; read_high below works the
    // same way.
    r.bios_write = tolvane::runtime_settings().abort_on_bios_write.text().has_value();
    if (auto v = tolvane::runtime_settings().abort_on_mem_write_addr.number()) {
        r.has_write_addr = true;
        r.write_addr = uint32_t(*v);
    }
    if (auto v = tolvane::runtime_settings().abort_on_mem_write_min_frame.number()) r.write_min_frame = uint64_t(*v);
    if (auto v = tolvane::runtime_settings().abort_on_mem_write_value.number()) {
        r.has_write_value = true;
        r.write_value = uint32_t(*v);
    }
    // A zero or negative depth leaves the default of 160 events in place.
    if (auto v = tolvane::runtime_settings().trace_dump_depth.number(); v && *v > 0) r.dump_depth = uint32_t(*v);
    r.read_high = tolvane::runtime_settings().abort_on_mem_read_high.text().has_value();
    if (auto v = tolvane::runtime_settings().abort_after_branches.text()) {
        // atoi gives 0 for a text without a leading number, which arms the abort for the first
        // branch; a negative number leaves the countdown off.
        const int n = std::atoi(v->c_str());
        if (n >= 0) r.branches_left = n;
    }
    if (auto v = tolvane::runtime_settings().abort_on_branch_pc.number()) {
        r.has_branch_pc = true;
        r.branch_pc = uint32_t(*v);
    }
    return r;
}

// Reads the settings at the first traced event and keeps the result. It is returned by reference
// because check_aborts() counts branches_left down in this very copy. runtime_trace_reset() leaves
// it alone, so a reset neither rearms the countdown nor picks up changed abort settings.
AbortConfig& abort_config() {
    if (!g_rec.aborts_loaded) [[unlikely]] {
        g_rec.aborts = load_aborts();
        g_rec.aborts_loaded = true;
    }
    return g_rec.aborts;
}

// The leading space lets callers put the result straight after an address with %s: a name "foo"
// with offset 0x1C gives " <foo+0x1C>", and a null name gives an empty string. Long names are cut
// to fit the buffer.
std::string sym_suffix(const char* name, uint32_t off) {
    if (!name) return {};
    char buf[160];
    std::snprintf(buf, sizeof buf, " <%s+0x%X>", name, off);
    return buf;
}

std::string code_suffix(uint32_t pc) {
    uint32_t off = 0;
    const char* n = gba_symbol_lookup(pc, &off);
    return sym_suffix(n, off);
}

std::string data_suffix(uint32_t addr) {
    uint32_t off = 0;
    const char* n = gba_data_symbol_lookup(addr, &off);
    return sym_suffix(n, off);
}

// The dump has to come first, as std::abort() does not return.
[[noreturn]] void trace_abort(uint32_t depth) {
    runtime_trace_dump_recent(depth);
    std::abort();
}

// Runs after the event has been stored and the ring advanced, so the newest line of a dump made
// here is the event that triggered it.
void check_aborts(const RuntimeTraceEntry& e) {
    AbortConfig& c = abort_config();
    if (e.kind == RUNTIME_TRACE_MEM_WRITE) {
        // 0x0000 to 0x3FFF is the 16 KiB BIOS region, which the console cannot write.
        if (c.bios_write && e.addr <= 0x3FFFu) {
            std::fprintf(stderr, "runtime_trace: generated BIOS-region write pc=0x%08X addr=0x%08X value=0x%08X width=%u\n",
                         e.pc, e.addr, e.value, e.aux);
            trace_abort(96);
        }
        // The frame bound is inclusive and counts vblank starts: with a minimum of 600, matching
        // writes are ignored while the count is 599 or less. The value is compared only when one
        // was configured.
        if (c.has_write_addr && e.addr == c.write_addr && g_runtime_vblank_starts >= c.write_min_frame &&
            (!c.has_write_value || e.value == c.write_value)) {
            std::fprintf(stderr,
                         "runtime_trace: mem-write-addr abort pc=0x%08X%s addr=0x%08X%s value=0x%08X width=%u (vblanks=%llu)\n",
                         e.pc, code_suffix(e.pc).c_str(), e.addr, data_suffix(e.addr).c_str(), e.value, e.aux,
                         static_cast<unsigned long long>(g_runtime_vblank_starts));
            trace_abort(c.dump_depth);
        }
    }
    // 0x0DFFFFFF is the last address of the cartridge ROM windows, so reads from 0x0E000000
    // upwards (the save memory region and beyond) trigger this.
    if (e.kind == RUNTIME_TRACE_MEM_READ && c.read_high && e.addr > 0x0DFFFFFFu) {
        std::fprintf(stderr, "runtime_trace: high mem-read abort pc=0x%08X addr=0x%08X value=0x%08X width=%u\n", e.pc,
                     e.addr, e.value, e.aux);
        trace_abort(160);
    }
    if (e.kind == RUNTIME_TRACE_BRANCH) {
        if (c.branches_left >= 0) {
            // Tested before the decrement, so a setting of 2 lets two branches pass and aborts at
            // the third, and 0 aborts at the first.
            if (c.branches_left == 0) {
                std::fprintf(stderr, "runtime_trace: branch abort at pc=0x%08X target=0x%08X\n", e.pc, e.addr);
                trace_abort(96);
            }
            --c.branches_left;
        }
        // Compares the address of the branch itself; its target is in e.addr.
        if (c.has_branch_pc && e.pc == c.branch_pc) {
            std::fprintf(stderr, "runtime_trace: branch-pc abort at pc=0x%08X target=0x%08X\n", e.pc, e.addr);
            trace_abort(160);
        }
    }
}

template <typename T>
T* alloc_ring(uint32_t cap) {
    // Zeroed memory stands in for constructed records, so T has to be a plain struct. Pages of a
    // large block are typically not resident until written, which is what keeps the footprint ring
    // cheap at first. Null on failure, which callers must handle.
    return static_cast<T*>(std::calloc(cap, sizeof(T)));
}

// A log ring of a few MiB, resident whole from its first record: filled page by page, it made
// the process grow by a record's size every interrupt for the first 131,072 of them, which
// looks like memory growing with play time. (The footprint ring, hundreds of MiB, is not.)
template <typename T>
T* alloc_resident_ring(uint32_t cap) {
    T* ring = alloc_ring<T>(cap);
    if (!ring) return nullptr;
    // Volatile, because the compiler could otherwise drop the storing of zeros into memory that
    // calloc has already zeroed.
    volatile unsigned char* bytes = reinterpret_cast<volatile unsigned char*>(ring);
    const std::size_t size = std::size_t(cap) * sizeof(T);
    // One byte in every 4096 is enough to make each 4 KiB page resident.
    for (std::size_t at = 0; at < size; at += 4096) bytes[at] = 0;
    return ring;
}

FILE* open_out(const char* path, const char* mode) { return path && *path ? tolvane::platform::open_regular_file(path, mode) : nullptr; }

// Closes a ring's file; a write or a close that failed counts no records, so the caller can
// tell a failed dump from a written one.
uint32_t close_out(FILE* f, bool wrote, uint32_t records) {
    // The error flag has to be read before fclose(), after which the stream is gone. On the next
    // line fclose() stands first in the condition, so the file is closed even when a write had
    // failed.
    const bool ok = !std::ferror(f) && wrote;
    return std::fclose(f) == 0 && ok ? records : 0;
}

// Finds the last entry at or below pc. The table must be sorted by ascending address; of equal
// addresses the last wins. No size is checked, so an address far past the last entry still
// resolves to it. *found is separate from the result because an entry that was found may have a
// null name.
const char* lookup_in(const GbaSymbolEntry* t, uint32_t n, uint32_t pc, uint32_t* offset, bool* found) {
    *found = false;
    if (!t || n == 0) return nullptr;
    uint32_t lo = 0, hi = n;
    // Upper-bound search: lo ends as the number of entries at or below pc. With addresses 0x100,
    // 0x140 and 0x200, pc 0x150 ends with lo = 2, hence entry 1 and offset 0x10; pc 0x80 ends with
    // lo = 0, a miss.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (t[mid].addr <= pc) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return nullptr;
    const GbaSymbolEntry& e = t[lo - 1];
    *found = true;
    // Written on a hit alone, so callers set it to 0 beforehand.
    if (offset) *offset = pc - e.addr;
    return e.name;
}

// Created on first use and kept on the heap: the sampling thread holds a reference to it, so it
// must stay alive and in place while that thread runs.
Sampler& sampler() {
    tolvane::detail::Sampler*& s = g_rec.sampler;
    if (!s) s = new tolvane::detail::Sampler();
    return *s;
}

// Called on the sampling thread for "live" and on the stopping thread for "exit". The early return
// also keeps the percentages from dividing by zero.
void print_histogram(const char* label, const std::unordered_map<uint32_t, uint64_t>& counts, uint64_t total) {
    if (total == 0) return;
    std::fprintf(stderr, "[sample] %s samples=%llu current_pc=0x%08X cpsr=0x%08X cycles=%llu", label,
                 static_cast<unsigned long long>(total), tolvane::machine().cpu().R[15], tolvane::machine().cpu().cpsr,
                 static_cast<unsigned long long>(g_runtime_cycles));
    if (gba::GbaPpu* ppu = tolvane::active_ppu())
        std::fprintf(stderr, " ppu_frame=%llu vcount=%u", static_cast<unsigned long long>(ppu->frame_count), ppu->vcount);
    std::fprintf(stderr, "\n");
    std::vector<std::pair<uint32_t, uint64_t>> v(counts.begin(), counts.end());
    // Equal counts are ordered by address, because the order of an unordered_map is not fixed and
    // reports would otherwise differ for the same counts.
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    // The list is cut to the 30 hottest addresses, but percentages remain shares of all samples,
    // so they need not add up to 100.
    if (v.size() > 30) v.resize(30);
    for (const auto& [pc, n] : v)
        std::fprintf(stderr, "  0x%08X%s  %5.2f%%  (%llu)\n", pc, code_suffix(pc).c_str(), 100.0 * double(n) / double(total),
                     static_cast<unsigned long long>(n));
}

} // namespace

extern "C" {

// Empties the trace and footprint rings by their counters alone: old records stay in memory but
// are out of reach, and the footprint ring's allocation is kept for reuse. The IRQ and SWI logs
// are not touched. Both enable flags are worked out from the settings again, which also turns
// instruction tracing back on after a failed allocation had switched it off.
void runtime_trace_reset(void) {
    g_rec.trace_write = g_rec.trace_count = g_rec.trace_seq = 0;
    g_rec.footprints.write = g_rec.footprints.count = 0;
    tolvane::runtime_set_cycles(0);
    g_runtime_trace_enabled = trace_enable_from_env();
    g_runtime_insn_trace = set_nonempty_not_zero(tolvane::runtime_settings().insn_trace) ? 1u : 0u;
}

void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux) {
    if (!g_runtime_trace_enabled) return;
    RuntimeTraceEntry& e = g_rec.trace[g_rec.trace_write];
    // Incremented first, so the first event is number 1. The number keeps growing after the ring
    // wraps and shows how many events came before.
    e.seq = ++g_rec.trace_seq;
    e.cycles = g_runtime_cycles;
    e.kind = kind;
    e.pc = pc;
    e.cpsr = tolvane::machine().cpu().cpsr;
    e.addr = addr;
    e.value = value;
    e.aux = aux;
    e.r0 = tolvane::machine().cpu().R[0];
    e.r1 = tolvane::machine().cpu().R[1];
    e.r2 = tolvane::machine().cpu().R[2];
    e.r3 = tolvane::machine().cpu().R[3];
    e.r4 = tolvane::machine().cpu().R[4];
    e.r5 = tolvane::machine().cpu().R[5];
    e.r12 = tolvane::machine().cpu().R[12];
    e.sp = tolvane::machine().cpu().R[13];
    e.lr = tolvane::machine().cpu().R[14];
    // Advanced before check_aborts(), because a dump works back from trace_write and would
    // otherwise miss this event. The reference e still points at the slot just filled.
    g_rec.trace_write = (g_rec.trace_write + 1) % kTraceCap;
    if (g_rec.trace_count < kTraceCap) ++g_rec.trace_count;
    check_aborts(e);
}

// Copies the newest events, oldest of them first; out needs room for max entries. Gives 0 while
// tracing is off, even if the ring still holds events.
uint32_t runtime_trace_copy_recent(RuntimeTraceEntry* out, uint32_t max) {
    if (!g_runtime_trace_enabled || !out) return 0;
    const uint32_t n = std::min(max, g_rec.trace_count);
    // The capacity is added before subtracting so the unsigned value can't go below zero. With
    // trace_write = 3 and n = 5, the start is the second slot from the end, and the copy runs over
    // the last two slots and then slots 0, 1 and 2.
    const uint32_t start = (g_rec.trace_write + kTraceCap - n) % kTraceCap;
    for (uint32_t i = 0; i < n; ++i) out[i] = g_rec.trace[(start + i) % kTraceCap];
    return n;
}

const char* runtime_trace_kind_name(uint32_t kind) {
    // Indexed by the value of the event kind, so the order must match those constants, and a new
    // kind also needs the bound below raised.
    static const char* const kNames[] = {"unknown", "dispatch", "exchange", "swi", "mem_w", "branch",
                                         "irq",     "call",     "mem_r",    "code_mismatch"};
    return kind < 10 ? kNames[kind] : "unknown";
}

void runtime_trace_dump_recent(uint32_t n) {
    n = std::min(n, g_rec.trace_count);
    std::fprintf(stderr, "runtime_trace: last %u event(s)\n", n);
    const uint32_t start = (g_rec.trace_write + kTraceCap - n) % kTraceCap;
    for (uint32_t i = 0; i < n; ++i) {
        const RuntimeTraceEntry& e = g_rec.trace[(start + i) % kTraceCap];
        std::fprintf(stderr,
                     "  #%u %-8s pc=0x%08X%s cpsr=0x%08X addr=0x%08X%s value=0x%08X aux=0x%X r0=0x%08X r1=0x%08X "
                     "r2=0x%08X r3=0x%08X r4=0x%08X r5=0x%08X r12=0x%08X sp=0x%08X lr=0x%08X\n",
                     e.seq, runtime_trace_kind_name(e.kind), e.pc, code_suffix(e.pc).c_str(), e.cpsr, e.addr,
                     data_suffix(e.addr).c_str(), e.value, e.aux, e.r0, e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
    }
    // std::abort() need not flush streams, so the text is pushed out here.
    std::fflush(stderr);
}

// Records the CPU state of one instruction. If the ring can't be allocated, the trace switch is
// cleared so that the allocation isn't tried again for every instruction.
void runtime_insn_fp(void) {
    if (!g_rec.footprints.records) {
        g_rec.footprints.records = alloc_ring<RuntimeFootprint>(kFpCap);
        if (!g_rec.footprints.records) {
            g_runtime_insn_trace = 0;
            return;
        }
    }
    RuntimeFootprint& f = g_rec.footprints.records[g_rec.footprints.write];
    f.cycles = g_runtime_cycles;
    f.pc = tolvane::machine().cpu().R[15];
    f.cpsr = tolvane::machine().cpu().cpsr;
    // The size comes from the record, so the CPU's register array must hold at least as many
    // registers as f.r.
    std::memcpy(f.r, tolvane::machine().cpu().R, sizeof f.r);
    g_rec.footprints.write = (g_rec.footprints.write + 1) % kFpCap;
    if (g_rec.footprints.count < kFpCap) ++g_rec.footprints.count;
}

void runtime_fp_reset(void) { g_rec.footprints.write = g_rec.footprints.count = 0; }
uint32_t runtime_fp_count(void) { return g_rec.footprints.count; }

// Writes a binary file in host byte order: the tag "GFP1", a 4-byte record size, an 8-byte record
// count, then the records from oldest to newest. Returns the number written, or 0 for an empty
// ring or a failure.
uint32_t runtime_fp_save_file(const char* path) {
    if (!g_rec.footprints.records || g_rec.footprints.count == 0) return 0;
    FILE* f = open_out(path, "wb");
    if (!f) return 0;
    // The size announced to readers; the records themselves are written with
    // sizeof(RuntimeFootprint), so the two have to agree when the struct changes.
    const uint32_t rec = 80;
    const uint64_t n = g_rec.footprints.count;
    bool ok = std::fwrite("GFP1", 1, 4, f) == 4 && std::fwrite(&rec, 4, 1, f) == 1 && std::fwrite(&n, 8, 1, f) == 1;
    // Until the ring has wrapped, write equals count and this gives slot 0. Once it is full, count
    // equals the capacity and this gives write, the slot to be overwritten next and so the oldest.
    const uint32_t start = (g_rec.footprints.write + kFpCap - g_rec.footprints.count) % kFpCap;
    for (uint32_t i = 0; ok && i < g_rec.footprints.count; ++i)
        ok = std::fwrite(&g_rec.footprints.records[(start + i) % kFpCap], sizeof(RuntimeFootprint), 1, f) == 1;
    // A short write (a full disk) is a failure, not a file of fewer records.
    ok = std::fclose(f) == 0 && ok;
    return ok ? g_rec.footprints.count : 0;
}

// Saves the newest max footprints as text, oldest first; max = 0 means the whole ring. The idx
// column counts from 0 within the saved part, so position in the run has to be read from cycles.
uint32_t runtime_fp_save_tail_csv(const char* path, uint32_t max) {
    if (!g_rec.footprints.records || g_rec.footprints.count == 0) return 0;
    FILE* f = open_out(path, "w");
    if (!f) return 0;
    const uint32_t n = (max == 0 || max > g_rec.footprints.count) ? g_rec.footprints.count : max;
    std::fputs("idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15\n", f);
    const uint32_t start = (g_rec.footprints.write + kFpCap - n) % kFpCap;
    for (uint32_t i = 0; i < n; ++i) {
        const RuntimeFootprint& r = g_rec.footprints.records[(start + i) % kFpCap];
        std::fprintf(f, "%u,%llu,0x%08X,0x%08X", i, static_cast<unsigned long long>(r.cycles), r.pc, r.cpsr);
        for (uint32_t reg : r.r) std::fprintf(f, ",0x%08X", reg);
        std::fputc('\n', f);
    }
    std::fclose(f);
    return n;
}

// Gives the cycle counts at which pc was recorded. The scan goes from the oldest record and stops
// after max hits, so with more hits than room the earliest are returned. The address must match
// exactly. A rare pc means walking the entire ring, up to 8,388,608 records.
uint32_t runtime_fp_query_pc(uint32_t pc, uint32_t max, uint64_t* out) {
    if (!g_rec.footprints.records || !out) return 0;
    uint32_t got = 0;
    const uint32_t start = (g_rec.footprints.write + kFpCap - g_rec.footprints.count) % kFpCap;
    for (uint32_t i = 0; i < g_rec.footprints.count && got < max; ++i) {
        const RuntimeFootprint& r = g_rec.footprints.records[(start + i) % kFpCap];
        if (r.pc == pc) out[got++] = r.cycles;
    }
    return got;
}

// Logs one interrupt whether or not tracing is enabled. Returns the number of records held, which
// stops growing at 131,072, or 0 when the ring couldn't be allocated; the next interrupt then
// tries again.
uint32_t runtime_irq_log_record(uint32_t src, uint32_t return_pc, uint32_t cpsr) {
    if (!g_rec.irq_log.records) {
        g_rec.irq_log.records = alloc_resident_ring<RuntimeIrqLogRecord>(kLogCap);
        if (!g_rec.irq_log.records) return 0;
    }
    // Positional initialization: the values must follow the field order of RuntimeIrqLogRecord.
    g_rec.irq_log.records[g_rec.irq_log.write] = {g_runtime_cycles, src, return_pc, cpsr, g_runtime_irq_from_halt};
    g_rec.irq_log.write = (g_rec.irq_log.write + 1) % kLogCap;
    if (g_rec.irq_log.count < kLogCap) ++g_rec.irq_log.count;
    return g_rec.irq_log.count;
}

uint32_t runtime_irq_log_count(void) { return g_rec.irq_log.count; }

uint32_t runtime_irq_log_copy_recent(RuntimeIrqLogRecord* out, uint32_t max) {
    if (!g_rec.irq_log.records || !out) return 0;
    const uint32_t n = std::min(max, g_rec.irq_log.count);
    const uint32_t start = (g_rec.irq_log.write + kLogCap - n) % kLogCap;
    for (uint32_t i = 0; i < n; ++i) out[i] = g_rec.irq_log.records[(start + i) % kLogCap];
    return n;
}

uint32_t runtime_irq_log_save_file(const char* path) {
    if (!g_rec.irq_log.records || g_rec.irq_log.count == 0) return 0;
    FILE* f = open_out(path, "w");
    if (!f) return 0;
    bool wrote = std::fputs("seq,cycles,src,ret,cpsr,from_halt\n", f) >= 0;
    const uint32_t start = (g_rec.irq_log.write + kLogCap - g_rec.irq_log.count) % kLogCap;
    for (uint32_t i = 0; wrote && i < g_rec.irq_log.count; ++i) {
        // The seq column is the index i, so 0 is the oldest record still held, not the first
        // interrupt of the run once the ring has wrapped.
        const RuntimeIrqLogRecord& r = g_rec.irq_log.records[(start + i) % kLogCap];
        wrote = std::fprintf(f, "%u,%llu,0x%04x,0x%08x,0x%08x,%u\n", i, static_cast<unsigned long long>(r.cycles),
                             r.src, r.return_pc, r.cpsr, r.from_halt) >= 0;
    }
    return close_out(f, wrote, g_rec.irq_log.count);
}

uint32_t runtime_swi_log_record(uint32_t imm, uint32_t return_pc, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t lr,
                                uint32_t iwflags) {
    // The switch is read once, at the first SWI, and its presence alone turns the log on; later
    // changes to the setting have no effect.
    if (!g_rec.swi_log_read) [[unlikely]] {
        g_rec.swi_log_on = tolvane::runtime_settings().swi_log.text().has_value();
        g_rec.swi_log_read = true;
    }
    if (!g_rec.swi_log_on || g_rec.swi_log_failed) return 0;
    if (!g_rec.swi_log.records) {
        g_rec.swi_log.records = alloc_resident_ring<RuntimeSwiLogRecord>(kLogCap);
        if (!g_rec.swi_log.records) {
            // Remembered so that a failed allocation isn't repeated at each SWI.
            g_rec.swi_log_failed = true;
            return 0;
        }
    }
    g_rec.swi_log.records[g_rec.swi_log.write] = {g_runtime_cycles, imm, return_pc, r0, r1, r2, lr, iwflags};
    g_rec.swi_log.write = (g_rec.swi_log.write + 1) % kLogCap;
    if (g_rec.swi_log.count < kLogCap) ++g_rec.swi_log.count;
    return g_rec.swi_log.count;
}

uint32_t runtime_swi_log_count(void) { return g_rec.swi_log.count; }

uint32_t runtime_swi_log_save_file(const char* path) {
    if (!g_rec.swi_log.records || g_rec.swi_log.count == 0) return 0;
    FILE* f = open_out(path, "w");
    if (!f) return 0;
    bool wrote = std::fputs("seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n", f) >= 0;
    const uint32_t start = (g_rec.swi_log.write + kLogCap - g_rec.swi_log.count) % kLogCap;
    for (uint32_t i = 0; wrote && i < g_rec.swi_log.count; ++i) {
        const RuntimeSwiLogRecord& r = g_rec.swi_log.records[(start + i) % kLogCap];
        wrote = std::fprintf(f, "%u,%llu,%u,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x\n", i,
                             static_cast<unsigned long long>(r.cycles), r.imm, r.return_pc, r.r0, r.r1, r.r2, r.lr,
                             r.iwflags) >= 0;
    }
    return close_out(f, wrote, g_rec.swi_log.count);
}

// Keeps the pointer without copying the table, so the entries must outlive every lookup, and they
// must be sorted by address for the binary search. A null table is stored with count 0. The two
// functions below follow the same rules.
void gba_symbol_register_cart(const GbaSymbolEntry* entries, uint32_t count) {
    g_rec.cart.entries = entries;
    g_rec.cart.count = entries ? count : 0;
}
void gba_symbol_register_bios(const GbaSymbolEntry* entries, uint32_t count) {
    g_rec.bios.entries = entries;
    g_rec.bios.count = entries ? count : 0;
}
void gba_data_symbol_register_cart(const GbaSymbolEntry* entries, uint32_t count) {
    g_rec.data.entries = entries;
    g_rec.data.count = entries ? count : 0;
}

const char* gba_symbol_lookup(uint32_t pc, uint32_t* offset) {
    if (offset) *offset = 0;
    bool found = false;
    // BIOS addresses try the BIOS table first, and fall back to the cartridge table when it has no
    // named entry for them.
    if (pc <= 0x3FFFu && g_rec.bios.entries) {
        const char* n = lookup_in(g_rec.bios.entries, g_rec.bios.count, pc, offset, &found);
        if (found && n) return n;
        // An entry without a name has already set the offset, so it is cleared before the second
        // lookup.
        if (offset) *offset = 0;
    }
    const char* n = lookup_in(g_rec.cart.entries, g_rec.cart.count, pc, offset, &found);
    if (!found && offset) *offset = 0;
    return found ? n : nullptr;
}

const char* gba_data_symbol_lookup(uint32_t addr, uint32_t* offset) {
    if (offset) *offset = 0;
    bool found = false;
    // A local offset, so the caller's stays 0 when the address turns out to lie past the end of
    // the symbol.
    uint32_t off = 0;
    const char* n = lookup_in(g_rec.data.entries, g_rec.data.count, addr, &off, &found);
    if (!found) return nullptr;
    // the entry found is the last at or below addr
    uint32_t lo = 0, hi = g_rec.data.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (g_rec.data.entries[mid].addr <= addr) lo = mid + 1;
        else hi = mid;
    }
    // The lookup above succeeded, so lo is at least 1 here. An entry of size 0 is treated as 32
    // bytes long: for one at 0x03001000, address 0x0300101F resolves with offset 0x1F and
    // 0x03001020 gives null. Without this limit, any higher address would be credited to the
    // nearest symbol below it.
    const uint32_t size = g_rec.data.entries[lo - 1].size ? g_rec.data.entries[lo - 1].size : 32u;
    if (off >= size) return nullptr;
    if (offset) *offset = off;
    return n;
}

} // extern "C"

namespace tolvane {

namespace detail {
void sampler_start_once() {
    Sampler& s = sampler();
    if (s.started || !tolvane::runtime_settings().sample.text()) return;
    s.started = true;
    long long live = 0;
    // Unset or below 1 leaves live at 0, which means no periodic reports, just the one at exit.
    if (auto v = runtime_settings().sample_live_seconds.number(); v && *v >= 1) live = *v;
    s.thread = std::thread([&s, live] {
        uint64_t last_live = platform::monotonic_ns();
        // Relaxed order is enough because the flag publishes no other data; the join in
        // runtime_sampler_stop() is what makes the counts visible there.
        while (!s.stop.load(std::memory_order_relaxed)) {
            // 250,000 ns is a nominal 4,000 samples a second; the real rate is lower, as the sleep
            // and the work in between add time.
            platform::sleep_ns(250000);
            ++s.counts[tolvane::machine().cpu().R[15]];
            ++s.total;
            if (live > 0 && platform::monotonic_ns() - last_live >= uint64_t(live) * 1000000000ull) {
                last_live = platform::monotonic_ns();
                print_histogram("live", s.counts, s.total);
            }
        }
    });
}
} // namespace detail

void runtime_sampler_stop() {
    Sampler& s = sampler();
    if (!s.started) return;
    s.stop.store(true);
    // The join has to come before the report, since the thread may still be adding a sample after
    // the flag is set.
    if (s.thread.joinable()) s.thread.join();
    print_histogram("exit", s.counts, s.total);
    s.started = false;
}

// Collects the guest's state into strings first, then writes it to stderr and to files in the
// current folder. It changes no ring, so the records remain available afterwards. Without an
// active bus there is no guest memory to show, and nothing is written.
void runtime_write_hang_dump() {
    gba::GbaBus* bus = active_bus();
    if (!bus) return;
    std::string mp2k;
    gba::mp2k_dump_live(bus->memory_view(), mp2k);
    std::string regs;
    char buf[64];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(buf, sizeof buf, "r%d=0x%08X ", i, tolvane::machine().cpu().R[i]);
        regs += buf;
    }
    std::string obj;
    {
        const uint32_t r0 = tolvane::machine().cpu().R[0];
        char line[160];
        // Treats r0 as a pointer to an object, whatever it holds. Addresses are rounded down to a
        // word boundary, so with an unaligned r0 the words shown start up to 3 bytes earlier.
        std::snprintf(line, sizeof line, "obj@r0=0x%08X  *(r0+0x5c)=0x%08X  obj[0x00..0x60]:", r0, bus->read32((r0 + 0x5C) & ~3u));
        obj = line;
        // 24 words cover offsets 0x00 to 0x5C, so the last one repeats the word singled out at the
        // start of the line.
        for (uint32_t i = 0; i < 24; ++i) {
            std::snprintf(buf, sizeof buf, " %08X", bus->read32((r0 + 4 * i) & ~3u));
            obj += buf;
        }
    }
    const char* reason = "guest has not HALTed for several seconds \xE2\x80\x94 likely a busy-spin freeze";
    std::fprintf(stderr, "\n[hang-watchdog] %s\n  pc=0x%08X cpsr=0x%08X cycles=%llu vblank_starts=%llu\n  %s\n  %s\n  m4a=%s\n",
                 reason, tolvane::machine().cpu().R[15], tolvane::machine().cpu().cpsr, static_cast<unsigned long long>(g_runtime_cycles),
                 static_cast<unsigned long long>(g_runtime_vblank_starts), regs.c_str(), obj.c_str(), mp2k.c_str());
    if (FILE* f = tolvane::platform::open_regular_file("hang_dump.log", "w")) {
        std::fprintf(f, "reason=%s\npc=0x%08X\ncpsr=0x%08X\ncycles=%llu\nvblank_starts=%llu\nregs=%s\n%s\nm4a=%s\n", reason,
                     tolvane::machine().cpu().R[15], tolvane::machine().cpu().cpsr, static_cast<unsigned long long>(g_runtime_cycles),
                     static_cast<unsigned long long>(g_runtime_vblank_starts), regs.c_str(), obj.c_str(), mp2k.c_str());
        std::fclose(f);
    }
    // The newest 16,384 instructions; 0 comes back when no footprints were recorded or the file
    // could not be opened.
    const uint32_t fp = runtime_fp_save_tail_csv("hang_fp_tail.csv", 16384);
    std::fprintf(stderr, "[hang-watchdog] wrote hang_fp_tail.csv (%u records); arm TOLVANE_INSN_TRACE=1 if 0.\n", fp);
    // Sized for the full ring, so the copy drops nothing. With tracing off the copy returns 0 and
    // the CSV holds its header line alone.
    std::vector<RuntimeTraceEntry> recs(kTraceCap);
    const uint32_t n = runtime_trace_copy_recent(recs.data(), kTraceCap);
    if (FILE* f = tolvane::platform::open_regular_file("hang_trace.csv", "w")) {
        std::fputs("seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr\n", f);
        for (uint32_t i = 0; i < n; ++i) {
            const RuntimeTraceEntry& e = recs[i];
            std::fprintf(f, "%u,%llu,%u,0x%08X,0x%08X,0x%08X,0x%X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X\n",
                         e.seq, static_cast<unsigned long long>(e.cycles), e.kind, e.pc, e.addr, e.value, e.aux, e.r0, e.r1,
                         e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
        }
        std::fclose(f);
        std::fprintf(stderr,
                     "[hang-watchdog] wrote hang_trace.csv (%u mem-write/branch records \xE2\x80\x94 frozen at spin onset; find "
                     "the corrupt-value writer here).\n",
                     n);
    }
}

} // namespace tolvane

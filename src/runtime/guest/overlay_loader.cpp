// The overlay loader: the registry of installed overlays, the compile threads and their two
// queues, the callbacks table every module receives, the warm load from the cache and the
// adoption modes of diagnostics replay.
//
// A PC inside an installed overlay's body resolves to that overlay with a resume there, so a
// yield inside an overlay comes back into it instead of asking for a compile seeded
// mid-function. Overlays of RAM code keep the bytes they were built from and run only while
// guest memory still holds them; otherwise dispatch falls back to the interpreter bridge.
//
// Code the cartridge copies to work RAM (the game TOML's code copies) compiles from the
// cartridge's bytes of the copy instead of a snapshot: those never change, so such a unit is
// cached under the copy's own folder and warm-loaded like cartridge code, and it too runs only
// while work RAM holds the bytes it was translated from.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "gba/gba_bios.h"
#include "gba/gba_bus.h"
#include "generated/overlay_request.h"
#include "platform/platform.h"
#include "runtime/guest/runtime_settings.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/overlay_loader_internal.h"
#include "runtime/guest/runtime_compare_sites.h"
#include "runtime/guest/interp_core.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

using namespace overlay;

uint64_t key_of(uint32_t pc, bool thumb) { return (uint64_t(pc & ~1u) << 1) | (thumb ? 1u : 0u); }
const char* set_name(bool thumb) { return thumb ? "thumb" : "arm"; }

// Code asking at every instruction (the BIOS's) mostly finds nothing due, which a non-zero
// deadline says: then only the BIOS's open-bus latch moves, and the deadline stays.
int ovl_should_yield() {
    if (!interp::yield_check_wanted()) {
        latch_bios_fetch();
        return 0;
    }
    return runtime_should_yield() ? 1 : 0;
}

void fill_callbacks(OverlayLoader& L) {
    GbaOverlayCallbacks& c = L.callbacks;
    c.abi = kOverlayAbiVersion;
    c.cpu = &tolvane::machine().cpu();
    c.insn_trace = &g_runtime_insn_trace;
    c.cycles = &g_runtime_cycles;
    c.break_pc = &g_runtime_break_pc;
    c.read_u32 = bus_read_u32;
    c.read_u16 = bus_read_u16;
    c.read_u8 = bus_read_u8;
    c.write_u32 = bus_write_u32;
    c.write_u16 = bus_write_u16;
    c.write_u8 = bus_write_u8;
    c.cond_passes = arm_cond_passes;
    c.shift_lsl = arm_shift_lsl;
    c.shift_lsr = arm_shift_lsr;
    c.shift_asr = arm_shift_asr;
    c.shift_ror = arm_shift_ror;
    c.set_nz = arm_set_nz;
    c.set_nzc_logic = arm_set_nzc_logic;
    c.set_nzcv_add = arm_set_nzcv_add;
    c.set_nzcv_adc = arm_set_nzcv_adc;
    c.set_nzcv_sub = arm_set_nzcv_sub;
    c.set_nzcv_sbc = arm_set_nzcv_sbc;
    c.dispatch = runtime_dispatch;
    c.dispatch_with_exchange = runtime_dispatch_with_exchange;
    c.call_push_return = runtime_call_push_return;
    c.call_should_return = runtime_call_should_return;
    c.call_cancel_return = runtime_call_cancel_return;
    c.tick = runtime_tick;
    c.should_yield = ovl_should_yield;
    c.mem_cycles = runtime_mem_cycles;
    c.mul_cycles = runtime_mul_cycles;
    c.swi = runtime_swi;
    c.irq = runtime_irq;
    c.mrs_cpsr = runtime_mrs_cpsr;
    c.mrs_spsr = runtime_mrs_spsr;
    c.msr_cpsr = runtime_msr_cpsr;
    c.msr_spsr = runtime_msr_spsr;
    c.read_user_reg = runtime_read_user_reg;
    c.write_user_reg = runtime_write_user_reg;
    c.exception_return = runtime_exception_return;
    c.restore_cpsr_from_spsr = runtime_restore_cpsr_from_spsr;
    c.insn_fp = runtime_insn_fp;
    c.trace_event = runtime_trace_event;
    c.unimplemented_op = runtime_unimplemented_op;
    c.function_entry_hook = &g_runtime_fn_entry_hook;
    c.idle_backedge = runtime_idle_backedge;
    c.mod_function_entry = gba_mod_function_entry;
    c.deadline = &g_runtime_deadline;
    c.event = runtime_event;
    c.event_tick = runtime_event_tick;
    c.yield_check = runtime_yield_check;
    c.loop_backedge = runtime_loop_backedge;
    c.tail_dispatch = g_runtime_tail_dispatch;
    c.direct_memory = &g_runtime_direct_memory;
    c.bus_read_override = reinterpret_cast<void**>(&g_runtime_bus_read_override);
    c.trace_enabled = &g_runtime_trace_enabled;
    c.waits = &g_runtime_waits;
    c.exception_return_refill = runtime_exception_return_refill;
    c.prefetch_stall_delta = runtime_prefetch_stall_delta;
    c.resume_pc = &g_runtime_resume_pc;
    c.thumb_alu_imm_override = &g_runtime_thumb_alu_imm_override;
    c.shadow_tick = &g_runtime_shadow_tick;
    c.mod_hooks_active = &g_runtime_mod_hooks_active;
    c.self_loops = &g_runtime_self_loops;
    c.self_passes = &g_runtime_self_passes;
    c.call_stack = &g_runtime_call_stack;
    L.link_gate = {&g_dispatch.suspended, reinterpret_cast<const void* const*>(&detail::g_resumable),
                   reinterpret_cast<const void* const*>(&g_runtime_force_interp_hook), &g_runtime_observed_pc_count,
                   &g_runtime_trace_enabled};
    c.link_gen = &g_runtime_overlay_link_gen;
    c.link_gate = &L.link_gate;
    c.link_call = runtime_overlay_link_call;
    c.finish_tail = runtime_overlay_finish_tail;
    c.tail_link = &g_runtime_tail_link;
}

// ---- guest memory ---------------------------------------------------------------------------

struct RamArea {
    uint32_t base, size;
    const uint8_t* bytes;
};

// The work RAM (or video RAM) area that holds pc, when code may run from it.
bool ram_area(uint32_t pc, RamArea* out) {
    gba::GbaBus* bus = active_bus();
    if (!bus) return false;
    if (pc >= 0x02000000u && pc <= 0x0203FFFEu) *out = {0x02000000u, gba::kEwramSize, bus->ewram};
    else if (pc >= 0x03000000u && pc <= 0x03007FFEu) *out = {0x03000000u, gba::kIwramSize, bus->iwram};
    else if (pc >= 0x06000000u && pc <= 0x06017FFEu) *out = {0x06000000u, gba::kVramSize, bus->vram};
    else return false;
    return true;
}

// Where guest memory holds the guard's bytes; null when no RAM area holds them all.
const uint8_t* guard_live(const Guard& g) {
    RamArea area;
    if (!ram_area(g.base, &area) || uint64_t(g.base - area.base) + g.bytes.size() > area.size) return nullptr;
    return area.bytes + (g.base - area.base);
}

bool guard_holds(const HealedEntry& e) {
    const Guard& g = e.guard;
    if (g.bytes.empty()) return true;
    const uint8_t* live = guard_live(g);
    return live && std::memcmp(live, g.bytes.data(), g.bytes.size()) == 0;
}

// Every byte the unit was translated from, as its image held them.
Guard guard_of(const OverlayWorkItem& item, const OverlayCompiled& c, int copy) {
    if (item.ram.empty()) return {};
    const bool spanned = c.span_end > c.span_start;
    uint32_t from = spanned ? std::min(c.span_start, c.pc) : c.pc, to = spanned ? std::max(c.span_end, c.end) : c.end;
    from = std::max(from, item.base);
    to = uint32_t(std::min<uint64_t>(to, uint64_t(item.base) + item.ram.size()));
    return {from, std::vector<uint8_t>(item.ram.begin() + (from - item.base), item.ram.begin() + (to - item.base)), copy};
}

// The code image of a ROM or BIOS address; false for anything else.
bool fixed_image(const OverlayLoader& L, uint32_t pc, OverlayWorkItem* item) {
    item->compare_sites = &runtime_compare_sites();
    if (pc > 0x3FFFu) {
        gba::GbaBus* bus = active_bus();
        if (!bus || !bus->rom || bus->rom_size == 0 || pc < 0x08000000u || pc - 0x08000000u >= bus->rom_size)
            return false;
        item->image = bus->rom;
        item->size = bus->rom_size;
        item->base = 0x08000000u;
        return true;
    }
    if (L.bios_bytes.empty()) return false;
    item->image = L.bios_bytes.data();
    item->size = L.bios_bytes.size();
    item->base = 0;
    return true;
}

// The code copy whose cartridge bytes work RAM holds at pc (the instruction there), or -1.
int code_copy_at(const OverlayLoader& L, uint32_t pc, bool thumb) {
    RamArea area;
    if (L.copies.empty() || !ram_area(pc, &area)) return -1;
    const uint32_t width = thumb ? 2u : 4u;
    if (uint64_t(pc - area.base) + width > area.size) return -1;
    for (size_t i = 0; i < L.copies.size(); ++i) {
        const CodeCopy& c = L.copies[i].copy;
        if (pc < c.run_address || uint64_t(pc) + width > uint64_t(c.run_address) + c.length) continue;
        if (std::memcmp(area.bytes + (pc - area.base), L.copies[i].bytes.data() + (pc - c.run_address), width) == 0)
            return int(i);
    }
    return -1;
}

// The copy's cartridge bytes as the image, laid out where the copy runs.
void copy_image(const OverlayLoader& L, int copy, OverlayWorkItem* item) {
    const CopyRegion& r = L.copies[size_t(copy)];
    item->compare_sites = &runtime_compare_sites();
    item->ram = r.bytes;
    item->size = r.bytes.size();
    item->base = r.copy.run_address;
}

bool ram_snapshot(uint32_t pc, OverlayWorkItem* item) {
    RamArea area;
    if (!ram_area(pc, &area)) return false;
    item->compare_sites = &runtime_compare_sites();
    item->ram.assign(area.bytes, area.bytes + area.size);
    item->size = area.size;
    item->base = area.base;
    return true;
}

// ---- the registry ---------------------------------------------------------------------------

// Recent answers of `covering` by PC and set, in front of the two look-ups. The registry's
// nodes stay put until an entry leaves, so the cache is emptied whenever the installed set
// changes; RAM guards are not cached (guest memory can change under it).
void forget_covering(OverlayLoader& L) {
    for (CoverSlot& slot : L.cover) slot.filled = false;
    runtime_forget_overlay_answers();
}

void install_healed(OverlayLoader& L, uint64_t key, const OverlayCompiled& c, Guard guard, uint64_t hits = 0) {
    forget_covering(L);
    HealedEntry& e = L.healed[key];
    e = {c.pc, c.thumb, c.entry, c.module, c.crc, c.end, hits, std::move(guard), c.loop_bodies, c.loops};
    L.starts[c.thumb ? 1 : 0][c.pc] = key;
    if (c.loops) L.loop_asked.insert(key);
    else if (c.loop_bodies && !L.loop_asked.count(key)) L.loop_candidates.push_back(key);
}

void move_to_pool(OverlayLoader& L, uint64_t key) {
    auto it = L.healed.find(key);
    if (it == L.healed.end()) return;
    forget_covering(L);
    L.starts[it->second.thumb ? 1 : 0].erase(it->second.pc);
    L.pool[key] = std::move(it->second);
    L.healed.erase(it);
}

// The installed overlay whose body holds pc; *resume is pc when it is not the start.
HealedEntry* covering_uncached(OverlayLoader& L, uint32_t pc, bool thumb, uint32_t* resume) {
    auto exact = L.healed.find(key_of(pc, thumb));
    if (exact != L.healed.end()) {
        *resume = 0;
        return &exact->second;
    }
    const std::map<uint32_t, uint64_t>& starts = L.starts[thumb ? 1 : 0];
    auto it = starts.upper_bound(pc);
    if (it == starts.begin()) return nullptr;
    --it;
    auto e = L.healed.find(it->second);
    if (e == L.healed.end() || pc >= e->second.end) return nullptr;
    *resume = pc;
    return &e->second;
}

HealedEntry* covering(OverlayLoader& L, uint32_t pc, bool thumb, uint32_t* resume) {
    pc &= ~1u;
    const uint32_t tag = pc | (thumb ? 1u : 0u);
    CoverSlot& slot = L.cover[((pc >> 1) ^ (pc >> 9) ^ (tag << 7)) & (kCoverSlots - 1)];
    if (!slot.filled || slot.tag != tag) {
        uint32_t r = 0;
        HealedEntry* e = covering_uncached(L, pc, thumb, &r);
        slot = {tag, r, e, true};
    }
    *resume = slot.resume;
    return slot.entry;
}

// "RAM ", "code copy \"name\" " or nothing: where the unit's bytes came from.
std::string origin_text(const OverlayLoader& L, bool ram, int copy) {
    if (copy >= 0) return "code copy \"" + L.copies[size_t(copy)].copy.name + "\" ";
    return ram ? "RAM " : "";
}

void print_healed(const OverlayLoader& L, const OverlayCompiled& c, const std::string& origin, const char* tail) {
    std::fprintf(stderr, "self_heal: HEALED %s0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); %s\n",
                 origin.c_str(), c.pc, set_name(c.thumb), L.compiler->backend_name(L.backend), c.crc, c.pc, c.end, tail);
}

std::string copy_dir_for(const OverlayLoader& L, HealBackend backend, const CodeCopy& c);
std::string cache_dir_for(const OverlayLoader& L, HealBackend backend);

// The folder a request's unit is cached in: its code copy's own, else the backend's.
std::string job_cache_dir(const OverlayLoader& L, int copy) {
    return copy < 0 ? L.active_cache_dir : copy_dir_for(L, L.backend, L.copies[size_t(copy)].copy);
}

// ---- the compile threads --------------------------------------------------------------------

// Cartridge code joins other cartridge code waiting beside it in one module: one compiler run
// and one load for them all, and a fraction of the memory a module each would hold.
// A unit with loop bodies is built alone: it replaces one that runs already.
bool groupable(const Job& j) {
    return j.copy < 0 && j.item.ram.empty() && j.item.base == 0x08000000u && j.item.image && !j.item.loops;
}

// The next work of this thread (the queue's lock held): the first job the guest asked for that
// is no unit with loop bodies, else the first asked for ahead (a function still interpreted
// comes before one that runs already, and one the guest ran before one it may run), else the
// front one, and, when it is cartridge code, other cartridge code waiting behind it, this
// thread's share of the queue at most.
std::vector<Job> take_jobs(OverlayLoader& L) {
    std::vector<Job> jobs;
    auto first = std::find_if(L.work.begin(), L.work.end(), [](const Job& j) { return !j.item.loops && !j.ahead; });
    if (first == L.work.end())
        first = std::find_if(L.work.begin(), L.work.end(), [](const Job& j) { return !j.item.loops; });
    if (first == L.work.end()) first = L.work.begin();
    jobs.push_back(std::move(*first));
    L.work.erase(first);
    if (!groupable(jobs[0])) return jobs;
    const size_t threads = std::max<size_t>(1, L.compile_threads);
    const size_t share = std::min(kMaxGroupFunctions, (L.work.size() + 1 + threads - 1) / threads);
    for (auto it = L.work.begin(); it != L.work.end() && jobs.size() < share;) {
        // One module exports one function of an address: its other set waits for a module of its own.
        const uint32_t pc = it->item.pc;
        if (!groupable(*it) || std::any_of(jobs.begin(), jobs.end(), [pc](const Job& j) { return j.item.pc == pc; })) {
            ++it;
            continue;
        }
        jobs.push_back(std::move(*it));
        it = L.work.erase(it);
    }
    return jobs;
}

// Says, before the compile, where each cartridge function of the jobs goes on into the next
// one, and which other functions its walk reached; the game thread asks for those at its next
// drain, the first at once, the others ahead of the guest as room allows. The interpreter runs
// on into a successor and through a branch without a look-up, so a chain of them (the test
// cartridges' checks one after the other) was missed one function a run, and a short run
// ended before most of the code it ran had been asked for.
void note_reach(OverlayLoader& L, const std::vector<Job>& jobs) {
    if (L.install_drains) return;
    std::vector<uint64_t> next, more;
    for (const Job& j : jobs) {
        if (!groupable(j)) continue;
        const OverlayReach reach = L.compiler->reach(j.item);
        if (reach.runs_into) next.push_back(key_of(reach.runs_into, j.item.thumb));
        for (const auto& [pc, thumb] : reach.functions) more.push_back(key_of(pc, thumb));
    }
    if (next.empty() && more.empty()) return;
    std::lock_guard<std::mutex> lock(L.ready_mtx);
    L.successors.insert(L.successors.end(), next.begin(), next.end());
    L.reached.insert(L.reached.end(), more.begin(), more.end());
    L.successors_pending.store(1);
}

// Says what became of the job and hands it to the game thread.
void post_ready(OverlayLoader& L, const Job& job, ReadyEntry r) {
    const OverlayWorkItem& item = job.item;
    if (item.loops) {
        // The plain unit keeps running when this one fails.
        if (r.ok) r.guard = guard_of(item, r.compiled, job.copy);
        if (r.ok && L.verbose)
            print_healed(L, r.compiled, origin_text(L, false, job.copy), "its loops through the functions after it run in one unit.");
        if (!r.ok)
            std::fprintf(stderr, "self_heal: the unit of 0x%08X (%s) with its loop bodies did not build: %s - the plain "
                                 "unit stays.\n",
                         item.pc, set_name(item.thumb), r.error.empty() ? "the compile driver gave no reason" : r.error.c_str());
    } else if (r.ok) {
        r.guard = guard_of(item, r.compiled, job.copy);
        if (L.verbose)
            print_healed(L, r.compiled, origin_text(L, !item.ram.empty(), job.copy), "the interpreter bridge stops for this PC.");
    } else {
        // A driver that fails without a word still leaves the key a reason.
        if (r.error.empty()) r.error = "the compile driver gave no reason";
        std::fprintf(stderr, "self_heal: compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
                             "session.\n",
                     item.pc, set_name(item.thumb), r.error.c_str());
    }
    {
        std::lock_guard<std::mutex> lock(L.ready_mtx);
        L.ready.push_back(std::move(r));
        L.ready_pending.fetch_add(1);
    }
    L.ready_cv.notify_all();
}

// A compile of the stopping loader's queue begins only when one as long as this thread's last
// (or this, before its first) still ends before the loader gives up on it: one cut short is
// lost, and the program's exit waits for it in vain.
constexpr uint64_t kFirstCompileGuessNs = 300'000'000;

bool fits_before_give_up(const OverlayLoader& L, uint64_t last_compile_ns) {
    const uint64_t give_up = L.give_up_ns.load();
    return give_up != 0 && platform::monotonic_ns() + (last_compile_ns ? last_compile_ns : kFirstCompileGuessNs) < give_up;
}

void worker_loop(OverlayLoader& L) {
    uint64_t last_compile_ns = 0;
    for (;;) {
        std::vector<Job> jobs;
        {
            std::unique_lock<std::mutex> lock(L.work_mtx);
            L.work_cv.wait(lock, [&L] { return L.stop.load() || !L.work.empty(); });
            // What the game asked for and no thread has begun still reaches the cache within the
            // stop's grace, for the next start: a run shorter than a compile kept nothing else.
            if (L.stop.load() && (L.work.empty() || L.abandon.load() || !fits_before_give_up(L, last_compile_ns))) return;
            jobs = take_jobs(L);
        }
        const uint64_t began = platform::monotonic_ns();
        if (!L.stop.load()) note_reach(L, jobs);
        std::vector<ReadyEntry> done(jobs.size());
        if (jobs.size() == 1) {
            const Job& job = jobs[0];
            done[0].ok = L.compiler->compile_one(job.item, job_cache_dir(L, job.copy), &L.callbacks, true, L.backend,
                                                 &done[0].compiled, &done[0].error);
        } else {
            std::vector<const OverlayWorkItem*> items;
            for (const Job& job : jobs) items.push_back(&job.item);
            std::vector<OverlayOutcome> outcomes;
            L.compiler->compile_group(items, job_cache_dir(L, -1), &L.callbacks, L.backend, &outcomes);
            for (size_t i = 0; i < jobs.size() && i < outcomes.size(); ++i)
                done[i] = {0, outcomes[i].ok, false, outcomes[i].compiled, {}, std::move(outcomes[i].error)};
        }
        last_compile_ns = platform::monotonic_ns() - began;
        // A compile cut short by the stop is no failure of the function's.
        bool cut_short = false;
        for (size_t i = 0; i < jobs.size(); ++i) {
            done[i].key = key_of(jobs[i].item.pc, jobs[i].item.thumb);
            done[i].loops = jobs[i].item.loops;
            if (!done[i].ok && L.abandon.load()) cut_short = true;
            else post_ready(L, jobs[i], std::move(done[i]));
        }
        if (cut_short) return;
    }
}

void worker_main(OverlayLoader& L) {
    // A compiler still running when the loader gives up on it is ended, so a hung one never
    // holds up the program's exit.
    platform::set_spawn_stop_flag(&L.abandon);
    worker_loop(L);
    platform::set_spawn_stop_flag(nullptr);
    L.workers_running.fetch_sub(1);
}

// The compile threads a loader starts: as its limits say, else half the processors, so a cold
// cache's functions arrive in the first minutes of play while the game keeps a processor.
uint32_t compile_thread_count(const OverlayLimits& limits) {
    uint32_t n = limits.compile_threads;
    if (n == 0) n = std::thread::hardware_concurrency() / 2;
    return std::clamp<uint32_t>(n, 1, kMaxCompileThreads);
}

// ---- cache folders --------------------------------------------------------------------------

std::string cache_dir_for(const OverlayLoader& L, HealBackend backend) {
    const std::string abi = "abi" + std::to_string(kOverlayAbiVersion) + "-ram" + std::to_string(kOverlayRamImageVersion) +
                            "-" + L.compiler->codegen_version();
    return (fs::path(L.cache_base) / L.compiler->backend_name(backend) / platform::platform_folder_name() / abi).string();
}

// A code copy's units: named by where it runs and which cartridge bytes it holds (the
// cartridge's digest names the folder above), so they can only ever meet those bytes.
std::string copy_dir_for(const OverlayLoader& L, HealBackend backend, const CodeCopy& c) {
    char name[48];
    std::snprintf(name, sizeof name, "copy_%08X_%08X_%08X", c.run_address, c.source_address, c.length);
    return (fs::path(cache_dir_for(L, backend)) / name).string();
}

// Every folder from the cache root down to dir must be ours and writable by nobody else.
bool cache_chain_trusted(const OverlayLoader& L, const std::string& root, const std::string& dir, std::string* reason) {
    std::vector<fs::path> chain;
    const fs::path top = fs::path(root).lexically_normal();
    for (fs::path p = fs::path(dir).lexically_normal(); !p.empty(); p = p.parent_path()) {
        chain.push_back(p);
        if (p == top || p == p.parent_path()) break;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!L.compiler->cache_path_trusted(it->string(), true, reason)) return false;
    return true;
}

// A cached module's name: "a" or "t" for a plain unit, "A" or "T" for one with its loop bodies,
// "g" for a group.
bool module_file_name(const OverlayLoader& L, const std::string& name, uint32_t* pc, bool* thumb) {
    const std::string suffix = L.compiler->module_suffix();
    if (name.size() != 19 + suffix.size() || name.compare(19, suffix.size(), suffix) != 0) return false;
    if (name[8] != '_' || name[17] != '_' || std::strchr("atATg", name[18]) == nullptr) return false;
    *pc = uint32_t(std::strtoul(name.substr(0, 8).c_str(), nullptr, 16));
    *thumb = name[18] == 't' || name[18] == 'T';
    return true;
}

// The folder's entries with the units that took their loop bodies in first, so they are the
// ones a function loads, and otherwise by name (the same every run).
std::vector<fs::path> warm_order(const std::string& folder) {
    std::vector<fs::path> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) names.push_back(it->path());
    const auto loops = [](const fs::path& p) {
        const std::string n = p.filename().string();
        return n.size() > 18 && (n[18] == 'A' || n[18] == 'T');
    };
    std::sort(names.begin(), names.end(), [&loops](const fs::path& a, const fs::path& b) {
        return loops(a) != loops(b) ? loops(a) : a.filename() < b.filename();
    });
    return names;
}

// The image of a cached unit found in a folder: the cartridge or BIOS for the backend's own
// folder (RAM overlays from snapshots are never warm-loaded), the copy's bytes for a copy's.
bool warm_image(const OverlayLoader& L, uint32_t pc, bool thumb, int copy, OverlayWorkItem* item) {
    if (copy < 0) return fixed_image(L, pc, item);
    const CodeCopy& c = L.copies[size_t(copy)].copy;
    if (pc < c.run_address || uint64_t(pc) + (thumb ? 2u : 4u) > uint64_t(c.run_address) + c.length) return false;
    copy_image(L, copy, item);
    return true;
}

void print_warm(const OverlayLoader& L, const HealedEntry& e) {
    const CodeCopy& c = L.copies[size_t(e.guard.copy)].copy;
    std::fprintf(stderr, "self_heal: WARM code copy \"%s\" 0x%08X (%s) [0x%08X,0x%08X) from the cartridge's 0x%08X\n",
                 c.name.c_str(), e.pc, set_name(e.thumb), e.pc, e.end, c.source_address + (e.pc - c.run_address));
}

// Whether the session holds as many modules as it keeps (loaded, set aside, parked or being
// compiled); says so once.
bool at_module_cap(OverlayLoader& L) {
    if (L.healed.size() + L.pool.size() + L.parked.size() + L.inflight.size() < L.limits.max_modules) return false;
    if (!L.module_cap_noted) {
        std::fprintf(stderr, "self_heal: %zu overlay modules held, the most a session keeps; further functions stay interpreted\n",
                     L.limits.max_modules);
        L.module_cap_noted = true;
    }
    return true;
}

// A cached group of cartridge functions: every one it holds that no other module gave yet, as
// far as the cap admits.
int warm_load_group(OverlayLoader& L, const std::string& folder, const std::string& name, uint32_t first_pc,
                    std::unordered_set<uint64_t>* seen) {
    OverlayWorkItem image;
    if (!fixed_image(L, first_pc, &image) || image.base != 0x08000000u) return 0;
    std::vector<OverlayCompiled> functions;
    if (!L.compiler->load_group(image, folder, name, &L.callbacks, &functions)) return 0;
    int count = 0;
    for (const OverlayCompiled& c : functions) {
        const uint64_t key = key_of(c.pc, c.thumb);
        if (seen->count(key) || at_module_cap(L)) continue;
        seen->insert(key);
        install_healed(L, key, c, {});
        ++count;
    }
    return count;
}

int warm_load_cache_dir(OverlayLoader& L, const std::string& folder, HealBackend backend, std::unordered_set<uint64_t>* seen,
                        int copy = -1) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    std::string why;
    if (!cache_chain_trusted(L, L.cache_base, folder, &why)) {
        std::fprintf(stderr, "self_heal: not loading cached overlays: %s\n", why.c_str());
        return 0;
    }
    int count = 0;
    for (const fs::path& path : warm_order(folder)) {
        uint32_t pc = 0;
        bool thumb = false;
        const std::string name = path.filename().string();
        if (!module_file_name(L, name, &pc, &thumb)) continue;
        if (at_module_cap(L)) break;
        if (name[18] == 'g') {
            if (copy < 0) count += warm_load_group(L, folder, name.substr(0, 19), pc, seen);
            continue;
        }
        const uint64_t key = key_of(pc, thumb);
        if (!seen->insert(key).second) continue;
        OverlayWorkItem item;
        item.pc = pc & ~1u;
        item.thumb = thumb;
        item.loops = name[18] == 'A' || name[18] == 'T';
        item.cached_name = name.substr(0, 19);
        OverlayCompiled c;
        if (warm_image(L, item.pc, thumb, copy, &item) &&
            L.compiler->compile_one(item, folder, &L.callbacks, false, backend, &c, nullptr)) {
            install_healed(L, key, c, guard_of(item, c, copy));
            if (copy >= 0 && L.verbose) print_warm(L, L.healed[key]);
            ++count;
        } else if (item.loops) {
            seen->erase(key);  // the plain unit may still load
        }
    }
    return count;
}

HealBackend choose_backend(const OverlayLoader& L) {
    const auto v = runtime_settings().heal_backend.text();
    if (v && *v == "gcc") return HealBackend::gcc;
    if (v && (*v == "tcc" || *v == "auto-no-gcc")) return HealBackend::tcc;
    // The tcc shipped beside the program, else g++ (its code runs as fast as the module's: the
    // compile takes longer, on the compile threads, and the cache keeps the result), else a tcc
    // found on PATH.
    if (L.compiler->bundled_tcc_available()) return HealBackend::tcc;
    return L.compiler->compiler_path(HealBackend::gcc).empty() ? HealBackend::tcc : HealBackend::gcc;
}

// The configured code copies that lie in this cartridge, with its bytes of each.
void take_code_copies(OverlayLoader& L) {
    L.copies.clear();
    gba::GbaBus* bus = active_bus();
    for (const CodeCopy& c : L.copy_config) {
        if (!bus || !bus->rom || !code_copy_in_cartridge(c, bus->rom_size)) {
            std::fprintf(stderr, "self_heal: code copy \"%s\": 0x%X bytes from 0x%08X do not lie in the cartridge; its code "
                                 "stays on the interpreter\n",
                         c.name.c_str(), c.length, c.source_address);
            continue;
        }
        const uint8_t* from = bus->rom + (c.source_address - 0x08000000u);
        L.copies.push_back({c, std::vector<uint8_t>(from, from + c.length)});
    }
}

// The cached units of every code copy, from both compilers' folders (the gcc one first).
uint64_t warm_load_copies(OverlayLoader& L) {
    std::unordered_set<uint64_t> seen;
    uint64_t count = 0;
    for (size_t i = 0; i < L.copies.size(); ++i)
        for (HealBackend b : {HealBackend::gcc, HealBackend::tcc})
            count += uint64_t(warm_load_cache_dir(L, copy_dir_for(L, b, L.copies[i].copy), b, &seen, int(i)));
    return count;
}

void copy_bios(OverlayLoader& L, const gba::GbaBios* bios) {
    L.bios_bytes.clear();
    if (!bios || !bios->loaded) return;
    L.bios_bytes.resize(gba::GbaBios::kSize);
    for (uint32_t i = 0; i < gba::GbaBios::kSize; ++i) L.bios_bytes[i] = bios->read8(i);
}

} // namespace

std::string overlay_default_cache_root(const std::string& program_name) {
    if (const auto x = runtime_settings().xdg_cache_home.text(); x && !x->empty() && fs::path(*x).is_absolute())
        return (fs::path(*x) / program_name).string();
    if (const auto home = runtime_settings().home.text(); home && !home->empty())
        return (fs::path(*home) / ".cache" / program_name).string();
    return "quarn_cache";
}

OverlayLoaderPtr overlay_loader_create(const OverlayCompiler* compiler, const std::vector<CodeCopy>& copies,
                                       OverlayLimits limits) {
    return OverlayLoaderPtr(new OverlayLoader(compiler, copies, limits));
}

void OverlayLoaderFree::operator()(OverlayLoader* loader) const { delete loader; }

void overlay_use_loader(OverlayLoader* loader) {
    detail::g_overlay_loader = loader;
    runtime_forget_overlay_answers();
}

namespace {

// A stopping loader's compiles get this long to finish (and reach the cache for the next
// start), those in hand and those of the queue that fit in it; then a compiler still running is
// asked to end, and killed soon after.
constexpr uint64_t kFinishGraceNs = 1'000'000'000;

// The compile threads stopped and joined; the items still queued after the grace are dropped.
void stop_worker(OverlayLoader& L) {
    if (!L.workers.empty()) {
        const uint64_t give_up = platform::monotonic_ns() + kFinishGraceNs;
        L.give_up_ns.store(give_up);
        L.stop.exchange(true);
        {
            std::lock_guard<std::mutex> lock(L.work_mtx);
        }
        L.work_cv.notify_all();
        while (L.workers_running.load() != 0 && platform::monotonic_ns() < give_up) platform::sleep_ns(2'000'000);
        L.abandon.store(true);
        for (std::thread& t : L.workers) t.join();
        L.workers.clear();
    }
    std::lock_guard<std::mutex> lock(L.work_mtx);
    L.work.clear();
}

} // namespace

OverlayLoader::~OverlayLoader() {
    stop_worker(*this);
    if (detail::g_overlay_loader == this) overlay_use_loader(nullptr);
}

namespace {

// The strict and switched-off modes, and a program without a compiler: the line saying why
// the loader stays off, false; true when it may start.
bool may_start(OverlayLoader* L) {
    if (runtime_settings().strict_static.on()) {
        std::printf("strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n");
        return false;
    }
    if (const auto v = runtime_settings().selfheal_recompile.text(); v && (*v == "0" || *v == "false" || *v == "off")) {
        std::printf("self_heal_recompile=DISABLED (%s - pure Stage-1 interpreter bridge this session)\n",
                    "TOLVANE_SELFHEAL_RECOMPILE=0");
        return false;
    }
    if (!L || !L->compiler) {
        std::printf("self_heal_recompile=DISABLED (no overlay compiler in this program)\n");
        return false;
    }
    return true;
}

} // namespace

void overlay_loader_init(const std::string& cache_root, const std::string& rom_sha1_hex, const gba::GbaBios* bios) {
    OverlayLoader* const loader = detail::g_overlay_loader;
    if (loader) loader->active = false;
    if (!may_start(loader)) return;
    OverlayLoader& L = *loader;
    L.ram_heal = runtime_settings().ram_overlay_heal.on();
    L.sync_heal = runtime_settings().sync_overlay_heal.on();
    const auto drains = runtime_settings().heal_test_install_drains.number();
    L.install_drains = drains && *drains > 0 ? uint32_t(std::min<long long>(*drains, 1'000'000)) : 0;
    L.drains = 0;
    L.due.clear();
    L.first_vblank = g_runtime_vblank_starts;
    L.verbose = runtime_settings().selfheal_verbose.on();
    std::string root = cache_root.empty() ? "quarn_cache" : cache_root;
    if (const auto v = runtime_settings().heal_cache.text(); v && !v->empty()) root = *v;
    L.cache_base = (fs::path(root) / rom_sha1_hex).string();
    L.backend = choose_backend(L);
    L.active_cache_dir = cache_dir_for(L, L.backend);
    std::string why;
    if (!L.compiler->make_private_folder(L.active_cache_dir, &why) || !cache_chain_trusted(L, root, L.active_cache_dir, &why)) {
        L.active = false;
        std::printf("self_heal_recompile=DISABLED (cache folder refused: %s)\n", why.c_str());
        return;
    }
    copy_bios(L, bios);
    take_code_copies(L);
    fill_callbacks(L);
    L.active = true;
    L.ever_active = true;

    std::unordered_set<uint64_t> seen;
    L.warm_loaded = uint64_t(warm_load_cache_dir(L, cache_dir_for(L, HealBackend::gcc), HealBackend::gcc, &seen)) +
                    uint64_t(warm_load_cache_dir(L, cache_dir_for(L, HealBackend::tcc), HealBackend::tcc, &seen)) +
                    warm_load_copies(L);
    L.stop.exchange(false);
    L.abandon.store(false);
    L.give_up_ns.store(0);
    const uint32_t threads = compile_thread_count(L.limits);
    L.compile_threads = threads;
    L.workers_running.store(threads);
    for (uint32_t i = 0; i < threads; ++i) L.workers.emplace_back(worker_main, std::ref(L));
    std::printf("self_heal_recompile=ENABLED backend=%s cache=\"%s\" warm_loaded=%llu\n", L.compiler->backend_name(L.backend),
                L.active_cache_dir.c_str(), static_cast<unsigned long long>(L.warm_loaded));
}

namespace {

// Compiles queued or done and not yet drained, at most. Each item holds the bytes it compiles
// from (a RAM area's whole image for RAM code), and a game that offers new functions faster
// than the compiler keeps up made the queue, and the process, grow with play time.
constexpr std::size_t kMaxInFlight = 32;

// A test's install point of a key: 1 to `drains` drains after its request, a spread fixed by
// the key and the setting, so each setting installs the keys in an order of its own.
uint64_t install_delay(uint32_t drains, uint64_t key) {
    uint64_t h = (key + 1) * 0x9E3779B97F4A7C15ull ^ uint64_t(drains) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return 1 + h % drains;
}

// Queues the item for the compile threads; the key is in flight until the next drain.
void queue_compile(OverlayLoader& L, uint64_t key, OverlayWorkItem item, int copy, bool ahead = false) {
    L.inflight.insert(key);
    if (ahead) L.ahead_inflight.insert(key);
    if (L.install_drains) L.due[key] = L.drains + install_delay(L.install_drains, key);
    {
        std::lock_guard<std::mutex> lock(L.work_mtx);
        L.work.push_back({std::move(item), copy, ahead});
    }
    L.work_cv.notify_one();
}

// Keys missed in the first frames wait here (at most this many) and are offered to the compiler
// once those frames are over, as many at a time as the in-flight bound admits.
constexpr std::size_t kMaxDeferred = 256;

bool compiles_begun(const OverlayLoader& L) {
    return g_runtime_vblank_starts - L.first_vblank >= L.limits.first_compile_frame;
}

void offer_deferred(OverlayLoader& L) {
    if (!compiles_begun(L)) return;
    while (!L.deferred.empty() && L.inflight.size() - L.ahead_inflight.size() < kMaxInFlight) {
        const uint64_t key = *L.deferred.begin();
        L.deferred.erase(L.deferred.begin());
        overlay_request_compile(uint32_t(key >> 1), (key & 1u) != 0);
    }
}

void remember_failure(OverlayLoader& L, uint64_t key, std::string reason) {
    std::lock_guard<std::mutex> lock(L.failed_mtx);
    L.failed.emplace(key, std::move(reason));
}

// A compile of a test's fixed install point waits this long at most; then it is taken at a
// later drain, as a compile arriving late would be.
constexpr auto kDueCompileWait = std::chrono::seconds(60);

// The finished compiles of the keys due at this drain (waiting for them), the others left
// queued for their own drains; in key order, so installs follow the guest, not the threads.
std::deque<ReadyEntry> take_due(OverlayLoader& L) {
    ++L.drains;
    std::set<uint64_t> keys;
    for (auto it = L.due.begin(); it != L.due.end();) {
        if (it->second > L.drains) {
            ++it;
            continue;
        }
        keys.insert(it->first);
        it = L.due.erase(it);
    }
    std::deque<ReadyEntry> done;
    if (keys.empty()) return done;
    std::unique_lock<std::mutex> lock(L.ready_mtx);
    const auto all_ready = [&L, &keys] {
        return std::all_of(keys.begin(), keys.end(), [&L](uint64_t k) {
            return std::any_of(L.ready.begin(), L.ready.end(), [k](const ReadyEntry& r) { return r.key == k; });
        });
    };
    // A stopped loader's compiles that were cut short never arrive.
    if (!L.stop.load()) L.ready_cv.wait_for(lock, kDueCompileWait, all_ready);
    for (auto it = L.ready.begin(); it != L.ready.end();) {
        if (keys.count(it->key)) {
            done.push_back(std::move(*it));
            it = L.ready.erase(it);
        } else {
            ++it;
        }
    }
    L.ready_pending.store(uint32_t(L.ready.size()));
    lock.unlock();
    for (const ReadyEntry& r : done) keys.erase(r.key);
    for (const uint64_t k : keys) L.due[k] = L.drains + 1;  // still compiling: the next drain
    std::sort(done.begin(), done.end(), [](const ReadyEntry& a, const ReadyEntry& b) { return a.key < b.key; });
    return done;
}

// Asks, once a frame, for the unit with its loop bodies of each plain one that became hot, a
// compile thread's worth at a time (the compile threads take a cold cache's functions first). A test's fixed install points and the replay's adoption modes keep the
// units as they were asked for.
void ask_loop_units(OverlayLoader& L) {
    if (L.loop_candidates.empty() || L.install_drains || L.adoption != kOverlayInstall) return;
    if (L.loop_scan_vblank == g_runtime_vblank_starts) return;
    L.loop_scan_vblank = g_runtime_vblank_starts;
    if (!compiles_begun(L)) return;
    for (auto it = L.loop_candidates.begin(); it != L.loop_candidates.end() && L.loop_inflight.size() < L.compile_threads;) {
        const uint64_t key = *it;
        const auto e = L.healed.find(key);
        // One set aside is a candidate again when it comes back.
        if (e == L.healed.end() || L.loop_asked.count(key)) {
            it = L.loop_candidates.erase(it);
            continue;
        }
        if (e->second.hits < kLoopUnitHits) {
            ++it;
            continue;
        }
        it = L.loop_candidates.erase(it);
        L.loop_asked.insert(key);
        OverlayWorkItem item;
        item.pc = e->second.pc;
        item.thumb = e->second.thumb;
        item.loops = true;
        // Cartridge code, or a code copy's from the cartridge's bytes (its guard keeps it from
        // running once work RAM holds others); never a snapshot of RAM.
        const int copy = e->second.guard.copy;
        if (copy >= 0) copy_image(L, copy, &item);
        else if (!e->second.guard.bytes.empty() || !fixed_image(L, item.pc, &item) || item.base != 0x08000000u) continue;
        L.loop_inflight.insert(key);
        {
            std::lock_guard<std::mutex> lock(L.work_mtx);
            L.work.push_back({std::move(item), copy});
        }
        L.work_cv.notify_one();
    }
}

// The unit with its loop bodies takes the place of the plain one it was asked for, with its
// count; the plain one's module stays loaded (a frame of it may still be running).
void take_loop_unit(OverlayLoader& L, const ReadyEntry& r) {
    L.loop_inflight.erase(r.key);
    const auto e = L.healed.find(r.key);
    if (!r.ok || e == L.healed.end() || e->second.loops || e->second.guard.copy != r.guard.copy ||
        (r.guard.copy < 0 && !e->second.guard.bytes.empty()))
        return;
    install_healed(L, r.key, r.compiled, r.guard, e->second.hits);
}

// The functions the compile threads found theirs go on into, asked for, and the others their
// walks reached, kept to be asked for ahead (not with the replay's adoption modes or a compile
// waited for).
void ask_successors(OverlayLoader& L) {
    if (!L.successors_pending.load()) return;
    std::vector<uint64_t> keys, more;
    {
        std::lock_guard<std::mutex> lock(L.ready_mtx);
        keys.swap(L.successors);
        more.swap(L.reached);
        L.successors_pending.store(0);
    }
    if (L.sync_heal || L.adoption != kOverlayInstall) return;
    for (const uint64_t key : keys)
        if (!overlay_covers(uint32_t(key >> 1), uint32_t(key & 1u))) overlay_request_compile(uint32_t(key >> 1), (key & 1u) != 0);
    for (const uint64_t key : more)
        if (L.ahead_seen.size() < L.limits.max_modules && L.ahead_seen.insert(key).second) L.ahead.push_back(key);
}

bool request_compile(OverlayLoader& L, uint32_t pc, bool thumb, bool ahead);

// Reached functions asked for while the compiles in flight leave them room and the session
// holds less than its share of the cap for them: cartridge code only, none an installed
// overlay already covers.
void offer_ahead(OverlayLoader& L) {
    if (L.sync_heal || L.adoption != kOverlayInstall || !compiles_begun(L)) return;
    const size_t share = L.limits.max_modules / kAheadShareOfCap;
    while (!L.ahead.empty() && L.ahead_inflight.size() < kMaxAheadInFlight) {
        if (L.healed.size() + L.pool.size() + L.parked.size() + L.inflight.size() >= share) return;
        const uint64_t key = L.ahead.front();
        L.ahead.pop_front();
        if (!overlay_covers(uint32_t(key >> 1), uint32_t(key & 1u))) request_compile(L, uint32_t(key >> 1), (key & 1u) != 0, true);
    }
}

void drain_ready(OverlayLoader& L) {
    if (!L.deferred.empty()) offer_deferred(L);
    ask_loop_units(L);
    ask_successors(L);
    if (!L.ahead.empty()) offer_ahead(L);
    std::deque<ReadyEntry> done;
    if (L.install_drains) {
        done = take_due(L);
    } else {
        if (L.ready_pending.load() == 0) return;
        std::lock_guard<std::mutex> lock(L.ready_mtx);
        done.swap(L.ready);
        L.ready_pending.store(0);
    }
    for (ReadyEntry& r : done) {
        if (r.loops) {
            take_loop_unit(L, r);
            continue;
        }
        L.inflight.erase(r.key);
        L.ahead_inflight.erase(r.key);
        if (!r.ok) remember_failure(L, r.key, std::move(r.error));
        else if (L.adoption == kOverlayPark) L.parked[r.key] = {r.compiled, std::move(r.guard)};
        else install_healed(L, r.key, r.compiled, std::move(r.guard));
    }
}

// A synchronous request waits this long for its compile, a few of the console's frames, and
// then the game goes on interpreting: the compile finishes in the background and is adopted
// at a later drain, so a slow or hung compiler never stalls the game.
constexpr auto kSyncCompileWait = std::chrono::microseconds(4 * 16743);

bool wait_for_compile(OverlayLoader& L, uint64_t key) {
    {
        std::unique_lock<std::mutex> lock(L.ready_mtx);
        L.ready_cv.wait_for(lock, kSyncCompileWait, [&L, key] {
            return std::any_of(L.ready.begin(), L.ready.end(), [key](const ReadyEntry& r) { return r.key == key; });
        });
    }
    drain_ready(L);
    return L.healed.count(key) != 0;
}

// Why nothing at pc can be compiled: the request found no code image for it.
std::string no_image_reason(const OverlayLoader& L, uint32_t pc, bool thumb) {
    RamArea area;
    if (ram_area(pc, &area)) {
        for (const CopyRegion& r : L.copies)
            if (pc >= r.copy.run_address && uint64_t(pc) + (thumb ? 2u : 4u) <= uint64_t(r.copy.run_address) + r.copy.length)
                return "RAM here no longer holds the cartridge's bytes of code copy \"" + r.copy.name +
                       "\" (the game rewrote them)";
        return std::string(pc < 0x06000000u ? "work" : "video") +
               " RAM code outside every code copy, and RAM healing is off (TOLVANE_RAM_OVERLAY_HEAL=1 compiles it)";
    }
    if (pc <= 0x3FFFu) return "no BIOS image to compile from";
    if (pc >= 0x08000000u && pc < 0x0E000000u) {
        const gba::GbaBus* bus = active_bus();
        const uint32_t offset = pc & 0x01FFFFFFu;
        if (pc >= 0x0A000000u && bus && bus->rom && offset < bus->rom_size)
            return "cartridge code run through a wait-state mirror (only code at 0x08000000 is compiled)";
        return "past the end of the cartridge image";
    }
    return "no code image at this address (only the cartridge, the BIOS and RAM hold code that compiles)";
}

// Refusals said on standard error as they happen; a game running wild through memory makes
// one a frame, and the exit summary names them all anyway.
constexpr uint32_t kRefusalsSaid = 32;

// The key fails at once, without a compile; its reason is kept and said once.
void refuse(OverlayLoader& L, uint64_t key, uint32_t pc, bool thumb) {
    std::string why = no_image_reason(L, pc, thumb);
    if (L.refusals_said < kRefusalsSaid)
        std::fprintf(stderr, "self_heal: not compiling 0x%08X (%s): %s - staying on the interpreter bridge this session.\n",
                     pc, set_name(thumb), why.c_str());
    else if (L.refusals_said == kRefusalsSaid)
        std::fprintf(stderr, "self_heal: more functions are not compiled; the exit summary names them\n");
    ++L.refusals_said;
    remember_failure(L, key, std::move(why));
}

std::vector<uint64_t> adopt_parked(OverlayLoader& L) {
    std::vector<uint64_t> keys;
    for (auto& [key, p] : L.parked) {
        install_healed(L, key, p.compiled, std::move(p.guard));
        keys.push_back(key);
    }
    L.parked.clear();
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<uint64_t> active_keys(const OverlayLoader& L) {
    std::vector<uint64_t> keys;
    for (const auto& [key, e] : L.healed) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The guest ran a function asked for ahead: its compile, when still queued, comes before the
// others asked for ahead.
void run_sooner(OverlayLoader& L, uint64_t key) {
    std::lock_guard<std::mutex> lock(L.work_mtx);
    for (Job& j : L.work)
        if (key_of(j.item.pc, j.item.thumb) == key && !j.item.loops) j.ahead = false;
}

// A request of the guest's, or (ahead) of a function a compiled one's walk reached: that one
// compiles only from the cartridge and fails nowhere but in its compile.
bool request_compile(OverlayLoader& L, uint32_t pc, bool thumb, bool ahead) {
    pc &= ~1u;
    const uint64_t key = key_of(pc, thumb);
    if (L.healed.count(key)) return true;
    if (L.inflight.count(key)) {
        if (!ahead && L.ahead_inflight.erase(key)) run_sooner(L, key);
        return false;
    }
    if (L.failed.count(key)) return false;
    // A request beyond the bound is not queued, nor remembered: it is made again at a later
    // miss, once the compile threads have caught up.
    if (L.inflight.size() - L.ahead_inflight.size() >= kMaxInFlight && !ahead) return false;
    if (at_module_cap(L)) return false;
    if (!L.sync_heal && !compiles_begun(L)) {
        if (L.deferred.size() < kMaxDeferred) L.deferred.insert(key);
        return false;
    }

    OverlayWorkItem item;
    item.pc = pc;
    item.thumb = thumb;
    int copy = -1;
    if (ahead) {
        if (!fixed_image(L, pc, &item) || item.base != 0x08000000u || L.adoption != kOverlayInstall) return false;
        queue_compile(L, key, std::move(item), copy, true);
        return false;
    }
    if (!fixed_image(L, pc, &item)) {
        copy = code_copy_at(L, pc, thumb);
        if (copy >= 0) copy_image(L, copy, &item);
        else if (!(L.ram_heal && ram_snapshot(pc, &item))) {
            refuse(L, key, pc, thumb);
            return false;
        }
    }
    // RAM code compiles from the snapshot taken here (a code copy from the cartridge's bytes),
    // in the background like ROM code; the guard keeps it from running once those bytes change.
    if (L.sync_heal) {
        queue_compile(L, key, std::move(item), copy);
        return wait_for_compile(L, key);
    }
    if (L.adoption == kOverlayNoBackground) return false;
    queue_compile(L, key, std::move(item), copy);
    return false;
}

} // namespace

bool overlay_request_compile(uint32_t pc, bool thumb) {
    OverlayLoader* const loader = detail::g_overlay_loader;
    if (!loader || !loader->active) return false;
    return request_compile(*loader, pc, thumb, false);
}

void overlay_drain_ready() {
    if (OverlayLoader* const L = detail::g_overlay_loader) drain_ready(*L);
}

bool overlay_query(uint32_t pc, bool thumb, uint64_t* hits) {
    const OverlayLoader* const L = detail::g_overlay_loader;
    if (!L) return false;
    auto it = L->healed.find(key_of(pc, thumb));
    if (it == L->healed.end()) return false;
    if (hits) *hits = it->second.hits;
    return true;
}

void overlay_counters(uint64_t* healed, uint64_t* native_calls, uint64_t* in_flight, uint64_t* failed) {
    OverlayLoader* const L = detail::g_overlay_loader;
    if (healed) *healed = L ? L->healed.size() : 0;
    if (native_calls) *native_calls = L ? L->native_calls : 0;
    if (in_flight) *in_flight = L ? L->inflight.size() + L->loop_inflight.size() : 0;
    if (failed) {
        *failed = 0;
        if (L) {
            std::lock_guard<std::mutex> lock(L->failed_mtx);
            *failed = L->failed.size();
        }
    }
}

std::vector<OverlayFailure> overlay_failures() {
    std::vector<OverlayFailure> out;
    OverlayLoader* const L = detail::g_overlay_loader;
    if (!L) return out;
    std::lock_guard<std::mutex> lock(L->failed_mtx);
    for (const auto& [key, why] : L->failed) out.push_back({uint32_t(key >> 1), (key & 1u) != 0, why});
    std::sort(out.begin(), out.end(), [](const OverlayFailure& a, const OverlayFailure& b) {
        return a.pc != b.pc ? a.pc < b.pc : a.thumb < b.thumb;
    });
    return out;
}

std::vector<OverlayCopyUnit> overlay_code_copy_units() {
    std::vector<OverlayCopyUnit> units;
    const OverlayLoader* const L = detail::g_overlay_loader;
    if (!L) return units;
    for (const auto& [key, e] : L->healed)
        if (e.guard.copy >= 0) units.push_back({e.pc, e.thumb, L->copies[size_t(e.guard.copy)].copy.name, e.hits});
    std::sort(units.begin(), units.end(), [](const OverlayCopyUnit& a, const OverlayCopyUnit& b) {
        return a.pc != b.pc ? a.pc < b.pc : a.thumb < b.thumb;
    });
    return units;
}

bool overlay_enabled() { return detail::g_overlay_loader && detail::g_overlay_loader->active; }
bool overlay_was_enabled() { return detail::g_overlay_loader && detail::g_overlay_loader->ever_active; }
uint64_t overlay_warm_loaded() { return detail::g_overlay_loader ? detail::g_overlay_loader->warm_loaded : 0; }

void overlay_loader_shutdown() {
    if (OverlayLoader* const L = detail::g_overlay_loader) {
        stop_worker(*L);
        drain_ready(*L);
        L->active = false;
    }
    runtime_forget_overlay_answers();
}

void overlay_set_adoption_mode(OverlayAdoptionMode mode) {
    OverlayLoader* const L = detail::g_overlay_loader;
    if (!L) return;
    if (L->adoption == kOverlayPark && mode != kOverlayPark) adopt_parked(*L);
    L->adoption = mode;
}

std::vector<uint64_t> overlay_adopt_parked() {
    OverlayLoader* const L = detail::g_overlay_loader;
    return L ? adopt_parked(*L) : std::vector<uint64_t>{};
}

std::vector<uint64_t> overlay_active_keys() {
    const OverlayLoader* const L = detail::g_overlay_loader;
    return L ? active_keys(*L) : std::vector<uint64_t>{};
}

namespace {

// The image a replay compiles a key from: the cartridge or BIOS, the code copy work RAM holds
// there, else a snapshot of work RAM (whatever the RAM-healing switch says).
bool replay_image(const OverlayLoader& L, OverlayWorkItem* item, int* copy) {
    if (fixed_image(L, item->pc, item)) return true;
    *copy = code_copy_at(L, item->pc, item->thumb);
    if (*copy < 0) return ram_snapshot(item->pc, item);
    copy_image(L, *copy, item);
    return true;
}

// Installs the key from the pool, else compiles it here; false when neither can.
bool make_native(OverlayLoader& L, uint64_t key) {
    if (auto p = L.pool.find(key); p != L.pool.end()) {
        HealedEntry e = std::move(p->second);
        L.pool.erase(p);
        const uint64_t hits = e.hits;
        install_healed(L, key, OverlayCompiled{e.pc, e.thumb, e.crc, e.end, e.module, e.entry, 0, 0, e.loop_bodies, e.loops},
                       std::move(e.guard), hits);
        return true;
    }
    OverlayWorkItem item;
    item.pc = uint32_t(key >> 1);
    item.thumb = (key & 1u) != 0;
    OverlayCompiled c;
    int copy = -1;
    if (!L.active || !replay_image(L, &item, &copy) ||
        !L.compiler->compile_one(item, job_cache_dir(L, copy), &L.callbacks, true, L.backend, &c, nullptr))
        return false;
    install_healed(L, key, c, guard_of(item, c, copy));
    return true;
}

} // namespace

bool overlay_replay_set_active(const std::vector<uint64_t>& keys, std::string* missing) {
    OverlayLoader* const L = detail::g_overlay_loader;
    if (L) {
        const std::unordered_set<uint64_t> wanted(keys.begin(), keys.end());
        for (const uint64_t key : active_keys(*L))
            if (!wanted.count(key)) move_to_pool(*L, key);
    }
    std::string list;
    for (const uint64_t key : keys) {
        if (L && (L->healed.count(key) || make_native(*L, key))) continue;
        char text[40];
        std::snprintf(text, sizeof text, "%s0x%08X(%s)", list.empty() ? "" : " ", uint32_t(key >> 1),
                      set_name((key & 1u) != 0));
        list += text;
    }
    if (list.empty()) return true;
    if (missing)
        *missing = "cannot make native here: " + list + (L && L->active ? "" : " (self-heal recompile is disabled)");
    return false;
}

} // namespace tolvane

extern "C" GeneratedFn overlay_entry_answer(uint32_t pc, bool thumb, OverlayAnswer* answer) {
    using namespace tolvane;
    OverlayLoader* const L = detail::g_overlay_loader;
    if (!L || !L->active || L->healed.empty()) return nullptr;
    uint32_t resume = 0;
    HealedEntry* e = covering(*L, pc, thumb, &resume);
    if (!e || !e->entry || !guard_holds(*e)) return nullptr;
    ++e->hits;
    ++L->native_calls;
    g_runtime_resume_pc = resume;
    if (answer) {
        const Guard& g = e->guard;
        *answer = {&e->hits, g.bytes.empty() ? 1 : 0, g.bytes.empty() ? nullptr : g.bytes.data(),
                   g.bytes.empty() ? nullptr : guard_live(g), uint32_t(g.bytes.size())};
    }
    return e->entry;
}

extern "C" GeneratedFn overlay_entry_for(uint32_t pc, bool thumb) { return overlay_entry_answer(pc, thumb, nullptr); }

extern "C" int overlay_try_dispatch(uint32_t pc, bool thumb) {
    const GeneratedFn fn = overlay_entry_for(pc, thumb);
    if (!fn) return 0;
    runtime_run_overlay(fn);
    return 1;
}

extern "C" int overlay_covers(uint32_t pc, uint32_t thumb) {
    using namespace tolvane;
    OverlayLoader* const L = detail::g_overlay_loader;
    if (!L || !L->active || L->healed.empty()) return 0;
    uint32_t resume = 0;
    const HealedEntry* e = covering(*L, pc, thumb != 0, &resume);
    return e && e->entry && guard_holds(*e) ? 1 : 0;
}

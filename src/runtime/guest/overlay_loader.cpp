// The overlay loader: the registry of installed overlays, the compile thread and its two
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
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "gba/gba_bios.h"
#include "gba/gba_bus.h"
#include "generated/overlay_request.h"
#include "platform/platform.h"
#include "platform/switches.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/runtime_compare_sites.h"
#include "runtime/guest/runtime_overlay_api.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// RAM code: the guest bytes it was built from, from guest address base on; empty otherwise.
struct Guard {
    uint32_t base = 0;
    std::vector<uint8_t> bytes;
    int copy = -1;  // the code copy it was compiled from, or -1
};

struct HealedEntry {
    uint32_t pc = 0;
    bool thumb = false;
    OverlayEntry entry = nullptr;
    void* module = nullptr;
    uint32_t crc = 0, end = 0;
    uint64_t hits = 0;
    Guard guard;
};

struct ReadyEntry {
    uint64_t key = 0;
    bool ok = false;
    OverlayCompiled compiled;
    Guard guard;
};

struct Parked {
    OverlayCompiled compiled;
    Guard guard;
};

// One request for the compile thread and the code copy its image is (-1: none).
struct Job {
    OverlayWorkItem item;
    int copy = -1;
};

// A code copy of the game that lies in this cartridge, with the cartridge's bytes of it.
struct CopyRegion {
    CodeCopy copy;
    std::vector<uint8_t> bytes;
};

// Only the game thread touches the registry, the key sets, the pools and the mode.
std::unordered_map<uint64_t, HealedEntry> g_healed;
std::map<uint32_t, uint64_t> s_starts[2];  // installed overlays by start, per set: the range lookup
std::unordered_set<uint64_t> s_inflight;
std::unordered_set<uint64_t> s_failed;
std::unordered_map<uint64_t, HealedEntry> s_pool;
std::unordered_map<uint64_t, Parked> s_parked_results;
OverlayAdoptionMode s_adoption = kOverlayInstall;

std::deque<Job> s_work;
std::mutex s_work_mtx;
std::condition_variable s_work_cv;
std::deque<ReadyEntry> s_ready;
std::mutex s_ready_mtx;
std::condition_variable s_ready_cv;  // a compile finished (a synchronous request may wait for it)
std::atomic<uint32_t> s_ready_pending{0};
std::atomic<bool> s_stop{false};
std::thread s_worker;

uint64_t s_native_calls_total = 0;
uint64_t s_warm_loaded = 0;
GbaOverlayCallbacks g_callbacks{};
const OverlayCompiler* s_compiler = nullptr;  // set by the program before the loader starts
std::vector<uint8_t> s_bios_bytes;
HealBackend s_backend = HealBackend::tcc;
std::string s_cache_base;
std::string s_active_cache_dir;
bool s_active = false;
bool s_ever_active = false;
bool s_ram_heal = false, s_sync_heal = false, s_verbose = false;
std::vector<CodeCopy> s_copy_config;  // set by the program before init
std::vector<CopyRegion> s_copies;     // written by init only

uint64_t key_of(uint32_t pc, bool thumb) { return (uint64_t(pc & ~1u) << 1) | (thumb ? 1u : 0u); }
const char* set_name(bool thumb) { return thumb ? "thumb" : "arm"; }

int ovl_should_yield() { return runtime_should_yield() ? 1 : 0; }

void fill_callbacks() {
    GbaOverlayCallbacks& c = g_callbacks;
    c.abi = kOverlayAbiVersion;
    c.cpu = &g_cpu;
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

bool guard_holds(const HealedEntry& e) {
    const Guard& g = e.guard;
    if (g.bytes.empty()) return true;
    RamArea area;
    if (!ram_area(g.base, &area) || uint64_t(g.base - area.base) + g.bytes.size() > area.size) return false;
    return std::memcmp(area.bytes + (g.base - area.base), g.bytes.data(), g.bytes.size()) == 0;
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
bool fixed_image(uint32_t pc, OverlayWorkItem* item) {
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
    if (s_bios_bytes.empty()) return false;
    item->image = s_bios_bytes.data();
    item->size = s_bios_bytes.size();
    item->base = 0;
    return true;
}

// The code copy whose cartridge bytes work RAM holds at pc (the instruction there), or -1.
int code_copy_at(uint32_t pc, bool thumb) {
    RamArea area;
    if (s_copies.empty() || !ram_area(pc, &area)) return -1;
    const uint32_t width = thumb ? 2u : 4u;
    if (uint64_t(pc - area.base) + width > area.size) return -1;
    for (size_t i = 0; i < s_copies.size(); ++i) {
        const CodeCopy& c = s_copies[i].copy;
        if (pc < c.run_address || uint64_t(pc) + width > uint64_t(c.run_address) + c.length) continue;
        if (std::memcmp(area.bytes + (pc - area.base), s_copies[i].bytes.data() + (pc - c.run_address), width) == 0)
            return int(i);
    }
    return -1;
}

// The copy's cartridge bytes as the image, laid out where the copy runs.
void copy_image(int copy, OverlayWorkItem* item) {
    const CopyRegion& r = s_copies[size_t(copy)];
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
struct CoverSlot {
    uint32_t tag;  // pc | thumb
    uint32_t resume;
    HealedEntry* entry;
    bool filled;
};
constexpr uint32_t kCoverSlots = 256;
CoverSlot s_cover[kCoverSlots];

void forget_covering() {
    for (CoverSlot& slot : s_cover) slot.filled = false;
    runtime_forget_overlay_answers();
}

void install_healed(uint64_t key, const OverlayCompiled& c, Guard guard, uint64_t hits = 0) {
    forget_covering();
    HealedEntry& e = g_healed[key];
    e = {c.pc, c.thumb, c.entry, c.module, c.crc, c.end, hits, std::move(guard)};
    s_starts[c.thumb ? 1 : 0][c.pc] = key;
}

void move_to_pool(uint64_t key) {
    auto it = g_healed.find(key);
    if (it == g_healed.end()) return;
    forget_covering();
    s_starts[it->second.thumb ? 1 : 0].erase(it->second.pc);
    s_pool[key] = std::move(it->second);
    g_healed.erase(it);
}

// The installed overlay whose body holds pc; *resume is pc when it is not the start.
HealedEntry* covering_uncached(uint32_t pc, bool thumb, uint32_t* resume) {
    auto exact = g_healed.find(key_of(pc, thumb));
    if (exact != g_healed.end()) {
        *resume = 0;
        return &exact->second;
    }
    const std::map<uint32_t, uint64_t>& starts = s_starts[thumb ? 1 : 0];
    auto it = starts.upper_bound(pc);
    if (it == starts.begin()) return nullptr;
    --it;
    auto e = g_healed.find(it->second);
    if (e == g_healed.end() || pc >= e->second.end) return nullptr;
    *resume = pc;
    return &e->second;
}

HealedEntry* covering(uint32_t pc, bool thumb, uint32_t* resume) {
    pc &= ~1u;
    const uint32_t tag = pc | (thumb ? 1u : 0u);
    CoverSlot& slot = s_cover[((pc >> 1) ^ (pc >> 9) ^ (tag << 7)) & (kCoverSlots - 1)];
    if (!slot.filled || slot.tag != tag) {
        uint32_t r = 0;
        HealedEntry* e = covering_uncached(pc, thumb, &r);
        slot = {tag, r, e, true};
    }
    *resume = slot.resume;
    return slot.entry;
}

// "RAM ", "code copy \"name\" " or nothing: where the unit's bytes came from.
std::string origin_text(bool ram, int copy) {
    if (copy >= 0) return "code copy \"" + s_copies[size_t(copy)].copy.name + "\" ";
    return ram ? "RAM " : "";
}

void print_healed(const OverlayCompiled& c, const std::string& origin, const char* tail) {
    std::fprintf(stderr, "self_heal: HEALED %s0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); %s\n",
                 origin.c_str(), c.pc, set_name(c.thumb), s_compiler->backend_name(s_backend), c.crc, c.pc, c.end, tail);
}

std::string copy_dir_for(HealBackend backend, const CodeCopy& c);
std::string cache_dir_for(HealBackend backend);

// The folder a request's unit is cached in: its code copy's own, else the backend's.
std::string job_cache_dir(int copy) {
    return copy < 0 ? s_active_cache_dir : copy_dir_for(s_backend, s_copies[size_t(copy)].copy);
}

// ---- the compile thread ---------------------------------------------------------------------

void worker_main() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(s_work_mtx);
            s_work_cv.wait(lock, [] { return s_stop.load() || !s_work.empty(); });
            if (s_stop.load()) return;
            job = std::move(s_work.front());
            s_work.pop_front();
        }
        const OverlayWorkItem& item = job.item;
        ReadyEntry r;
        r.key = key_of(item.pc, item.thumb);
        std::string error;
        r.ok = s_compiler->compile_one(item, job_cache_dir(job.copy), &g_callbacks, true, s_backend, &r.compiled, &error);
        if (r.ok) {
            r.guard = guard_of(item, r.compiled, job.copy);
            if (s_verbose)
                print_healed(r.compiled, origin_text(!item.ram.empty(), job.copy), "the interpreter bridge stops for this PC.");
        } else {
            std::fprintf(stderr, "self_heal: compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
                                 "session.\n",
                         item.pc, set_name(item.thumb), error.c_str());
        }
        {
            std::lock_guard<std::mutex> lock(s_ready_mtx);
            s_ready.push_back(std::move(r));
            s_ready_pending.fetch_add(1);
        }
        s_ready_cv.notify_all();
    }
}

// ---- cache folders --------------------------------------------------------------------------

std::string cache_dir_for(HealBackend backend) {
    const std::string abi = "abi" + std::to_string(kOverlayAbiVersion) + "-ram" + std::to_string(kOverlayRamImageVersion) +
                            "-" + s_compiler->codegen_version();
    return (fs::path(s_cache_base) / s_compiler->backend_name(backend) / platform::platform_folder_name() / abi).string();
}

// A code copy's units: named by where it runs and which cartridge bytes it holds (the
// cartridge's digest names the folder above), so they can only ever meet those bytes.
std::string copy_dir_for(HealBackend backend, const CodeCopy& c) {
    char name[48];
    std::snprintf(name, sizeof name, "copy_%08X_%08X_%08X", c.run_address, c.source_address, c.length);
    return (fs::path(cache_dir_for(backend)) / name).string();
}

// Every folder from the cache root down to dir must be ours and writable by nobody else.
bool cache_chain_trusted(const std::string& root, const std::string& dir, std::string* reason) {
    std::vector<fs::path> chain;
    const fs::path top = fs::path(root).lexically_normal();
    for (fs::path p = fs::path(dir).lexically_normal(); !p.empty(); p = p.parent_path()) {
        chain.push_back(p);
        if (p == top || p == p.parent_path()) break;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!s_compiler->cache_path_trusted(it->string(), true, reason)) return false;
    return true;
}

bool module_file_name(const std::string& name, uint32_t* pc, bool* thumb) {
    const std::string suffix = s_compiler->module_suffix();
    if (name.size() != 19 + suffix.size() || name.compare(19, suffix.size(), suffix) != 0) return false;
    if (name[8] != '_' || name[17] != '_' || (name[18] != 'a' && name[18] != 't')) return false;
    *pc = uint32_t(std::strtoul(name.substr(0, 8).c_str(), nullptr, 16));
    *thumb = name[18] == 't';
    return true;
}

// The image of a cached unit found in a folder: the cartridge or BIOS for the backend's own
// folder (RAM overlays from snapshots are never warm-loaded), the copy's bytes for a copy's.
bool warm_image(uint32_t pc, bool thumb, int copy, OverlayWorkItem* item) {
    if (copy < 0) return fixed_image(pc, item);
    const CodeCopy& c = s_copies[size_t(copy)].copy;
    if (pc < c.run_address || uint64_t(pc) + (thumb ? 2u : 4u) > uint64_t(c.run_address) + c.length) return false;
    copy_image(copy, item);
    return true;
}

void print_warm(const HealedEntry& e) {
    const CodeCopy& c = s_copies[size_t(e.guard.copy)].copy;
    std::fprintf(stderr, "self_heal: WARM code copy \"%s\" 0x%08X (%s) [0x%08X,0x%08X) from the cartridge's 0x%08X\n",
                 c.name.c_str(), e.pc, set_name(e.thumb), e.pc, e.end, c.source_address + (e.pc - c.run_address));
}

int warm_load_cache_dir(const std::string& folder, HealBackend backend, std::unordered_set<uint64_t>* seen,
                        int copy = -1) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    std::string why;
    if (!cache_chain_trusted(s_cache_base, folder, &why)) {
        std::fprintf(stderr, "self_heal: not loading cached overlays: %s\n", why.c_str());
        return 0;
    }
    int count = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        uint32_t pc = 0;
        bool thumb = false;
        if (!it->is_regular_file(ec) || !module_file_name(it->path().filename().string(), &pc, &thumb)) continue;
        const uint64_t key = key_of(pc, thumb);
        if (!seen->insert(key).second) continue;
        OverlayWorkItem item;
        item.pc = pc & ~1u;
        item.thumb = thumb;
        if (!warm_image(item.pc, thumb, copy, &item)) continue;
        item.cached_name = it->path().filename().string().substr(0, 19);
        OverlayCompiled c;
        if (s_compiler->compile_one(item, folder, &g_callbacks, false, backend, &c, nullptr)) {
            install_healed(key, c, guard_of(item, c, copy));
            if (copy >= 0 && s_verbose) print_warm(g_healed[key]);
            ++count;
        }
    }
    return count;
}

HealBackend choose_backend() {
    const auto v = platform::sw::heal_backend.text();
    if (v && *v == "gcc") return HealBackend::gcc;
    if (v && (*v == "tcc" || *v == "auto-no-gcc")) return HealBackend::tcc;
    // The tcc shipped beside the program, else g++ (its code runs as fast as the module's: the
    // compile takes longer, on the compile thread, and the cache keeps the result), else a tcc
    // found on PATH.
    if (s_compiler->bundled_tcc_available()) return HealBackend::tcc;
    return s_compiler->compiler_path(HealBackend::gcc).empty() ? HealBackend::tcc : HealBackend::gcc;
}

// The configured code copies that lie in this cartridge, with its bytes of each.
void take_code_copies() {
    s_copies.clear();
    gba::GbaBus* bus = active_bus();
    for (const CodeCopy& c : s_copy_config) {
        if (!bus || !bus->rom || !code_copy_in_cartridge(c, bus->rom_size)) {
            std::fprintf(stderr, "self_heal: code copy \"%s\": 0x%X bytes from 0x%08X do not lie in the cartridge; its code "
                                 "stays on the interpreter\n",
                         c.name.c_str(), c.length, c.source_address);
            continue;
        }
        const uint8_t* from = bus->rom + (c.source_address - 0x08000000u);
        s_copies.push_back({c, std::vector<uint8_t>(from, from + c.length)});
    }
}

// The cached units of every code copy, from both compilers' folders (the gcc one first).
uint64_t warm_load_copies() {
    std::unordered_set<uint64_t> seen;
    uint64_t count = 0;
    for (size_t i = 0; i < s_copies.size(); ++i)
        for (HealBackend b : {HealBackend::gcc, HealBackend::tcc})
            count += uint64_t(warm_load_cache_dir(copy_dir_for(b, s_copies[i].copy), b, &seen, int(i)));
    return count;
}

void copy_bios(const gba::GbaBios* bios) {
    s_bios_bytes.clear();
    if (!bios || !bios->loaded) return;
    s_bios_bytes.resize(gba::GbaBios::kSize);
    for (uint32_t i = 0; i < gba::GbaBios::kSize; ++i) s_bios_bytes[i] = bios->read8(i);
}

} // namespace

std::string overlay_default_cache_root(const std::string& program_name) {
    if (const auto x = platform::sw::xdg_cache_home.text(); x && !x->empty() && fs::path(*x).is_absolute())
        return (fs::path(*x) / program_name).string();
    if (const auto home = platform::sw::home.text(); home && !home->empty())
        return (fs::path(*home) / ".cache" / program_name).string();
    return "quarn_cache";
}

void overlay_set_compiler(const OverlayCompiler* compiler) { s_compiler = compiler; }

void overlay_set_code_copies(const std::vector<CodeCopy>& copies) { s_copy_config = copies; }

void overlay_loader_init(const std::string& cache_root, const std::string& rom_sha1_hex, const gba::GbaBios* bios) {
    if (platform::sw::strict_static.on()) {
        s_active = false;
        std::printf("strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n");
        return;
    }
    if (const auto v = platform::sw::selfheal_recompile.text(); v && (*v == "0" || *v == "false" || *v == "off")) {
        s_active = false;
        std::printf("self_heal_recompile=DISABLED (%s - pure Stage-1 interpreter bridge this session)\n",
                    "TOLVANE_SELFHEAL_RECOMPILE=0");
        return;
    }
    if (!s_compiler) {
        s_active = false;
        std::printf("self_heal_recompile=DISABLED (no overlay compiler in this program)\n");
        return;
    }
    s_ram_heal = platform::sw::ram_overlay_heal.on();
    s_sync_heal = platform::sw::sync_overlay_heal.on();
    s_verbose = platform::sw::selfheal_verbose.on();
    std::string root = cache_root.empty() ? "quarn_cache" : cache_root;
    if (const auto v = platform::sw::heal_cache.text(); v && !v->empty()) root = *v;
    s_cache_base = (fs::path(root) / rom_sha1_hex).string();
    s_backend = choose_backend();
    s_active_cache_dir = cache_dir_for(s_backend);
    std::string why;
    if (!s_compiler->make_private_folder(s_active_cache_dir, &why) || !cache_chain_trusted(root, s_active_cache_dir, &why)) {
        s_active = false;
        std::printf("self_heal_recompile=DISABLED (cache folder refused: %s)\n", why.c_str());
        return;
    }
    copy_bios(bios);
    take_code_copies();
    fill_callbacks();
    s_active = true;
    s_ever_active = true;

    std::unordered_set<uint64_t> seen;
    s_warm_loaded = uint64_t(warm_load_cache_dir(cache_dir_for(HealBackend::gcc), HealBackend::gcc, &seen)) +
                    uint64_t(warm_load_cache_dir(cache_dir_for(HealBackend::tcc), HealBackend::tcc, &seen)) +
                    warm_load_copies();
    s_stop.exchange(false);
    s_worker = std::thread(worker_main);
    std::printf("self_heal_recompile=ENABLED backend=%s cache=\"%s\" warm_loaded=%llu\n", s_compiler->backend_name(s_backend),
                s_active_cache_dir.c_str(), static_cast<unsigned long long>(s_warm_loaded));
}

namespace {

// Queues the item for the compile thread; the key is in flight until the next drain.
void queue_compile(uint64_t key, OverlayWorkItem item, int copy) {
    s_inflight.insert(key);
    {
        std::lock_guard<std::mutex> lock(s_work_mtx);
        s_work.push_back({std::move(item), copy});
    }
    s_work_cv.notify_one();
}

// A synchronous request waits this long for its compile, a few of the console's frames, and
// then the game goes on interpreting: the compile finishes in the background and is adopted
// at a later drain, so a slow or hung compiler never stalls the game.
constexpr auto kSyncCompileWait = std::chrono::microseconds(4 * 16743);

bool wait_for_compile(uint64_t key) {
    {
        std::unique_lock<std::mutex> lock(s_ready_mtx);
        s_ready_cv.wait_for(lock, kSyncCompileWait, [key] {
            return std::any_of(s_ready.begin(), s_ready.end(), [key](const ReadyEntry& r) { return r.key == key; });
        });
    }
    overlay_drain_ready();
    return g_healed.count(key) != 0;
}

} // namespace

bool overlay_request_compile(uint32_t pc, bool thumb) {
    if (!s_active) return false;
    pc &= ~1u;
    const uint64_t key = key_of(pc, thumb);
    if (g_healed.count(key)) return true;
    if (s_inflight.count(key) || s_failed.count(key)) return false;

    OverlayWorkItem item;
    item.pc = pc;
    item.thumb = thumb;
    int copy = -1;
    if (!fixed_image(pc, &item)) {
        copy = code_copy_at(pc, thumb);
        if (copy >= 0) copy_image(copy, &item);
        else if (!(s_ram_heal && ram_snapshot(pc, &item))) {
            s_failed.insert(key);
            return false;
        }
    }
    // RAM code compiles from the snapshot taken here (a code copy from the cartridge's bytes),
    // in the background like ROM code; the guard keeps it from running once those bytes change.
    if (s_sync_heal) {
        queue_compile(key, std::move(item), copy);
        return wait_for_compile(key);
    }
    if (s_adoption == kOverlayNoBackground) return false;
    queue_compile(key, std::move(item), copy);
    return false;
}

void overlay_drain_ready() {
    if (s_ready_pending.load() == 0) return;
    std::deque<ReadyEntry> done;
    {
        std::lock_guard<std::mutex> lock(s_ready_mtx);
        done.swap(s_ready);
        s_ready_pending.store(0);
    }
    for (ReadyEntry& r : done) {
        s_inflight.erase(r.key);
        if (!r.ok) s_failed.insert(r.key);
        else if (s_adoption == kOverlayPark) s_parked_results[r.key] = {r.compiled, std::move(r.guard)};
        else install_healed(r.key, r.compiled, std::move(r.guard));
    }
}

bool overlay_query(uint32_t pc, bool thumb, uint64_t* hits) {
    auto it = g_healed.find(key_of(pc, thumb));
    if (it == g_healed.end()) return false;
    if (hits) *hits = it->second.hits;
    return true;
}

void overlay_counters(uint64_t* healed, uint64_t* native_calls, uint64_t* in_flight, uint64_t* failed) {
    if (healed) *healed = g_healed.size();
    if (native_calls) *native_calls = s_native_calls_total;
    if (in_flight) *in_flight = s_inflight.size();
    if (failed) *failed = s_failed.size();
}

std::vector<OverlayCopyUnit> overlay_code_copy_units() {
    std::vector<OverlayCopyUnit> units;
    for (const auto& [key, e] : g_healed)
        if (e.guard.copy >= 0) units.push_back({e.pc, e.thumb, s_copies[size_t(e.guard.copy)].copy.name, e.hits});
    std::sort(units.begin(), units.end(), [](const OverlayCopyUnit& a, const OverlayCopyUnit& b) {
        return a.pc != b.pc ? a.pc < b.pc : a.thumb < b.thumb;
    });
    return units;
}

bool overlay_enabled() { return s_active; }
bool overlay_was_enabled() { return s_ever_active; }
uint64_t overlay_warm_loaded() { return s_warm_loaded; }

void overlay_loader_shutdown() {
    if (s_worker.joinable()) {
        s_stop.exchange(true);
        {
            std::lock_guard<std::mutex> lock(s_work_mtx);
        }
        s_work_cv.notify_all();
        s_worker.join();
    }
    {
        std::lock_guard<std::mutex> lock(s_work_mtx);
        s_work.clear();
    }
    overlay_drain_ready();
    s_active = false;
    runtime_forget_overlay_answers();
}

void overlay_set_adoption_mode(OverlayAdoptionMode mode) {
    if (s_adoption == kOverlayPark && mode != kOverlayPark) overlay_adopt_parked();
    s_adoption = mode;
}

std::vector<uint64_t> overlay_adopt_parked() {
    std::vector<uint64_t> keys;
    for (auto& [key, p] : s_parked_results) {
        install_healed(key, p.compiled, std::move(p.guard));
        keys.push_back(key);
    }
    s_parked_results.clear();
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<uint64_t> overlay_active_keys() {
    std::vector<uint64_t> keys;
    for (const auto& [key, e] : g_healed) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

namespace {

// The image a replay compiles a key from: the cartridge or BIOS, the code copy work RAM holds
// there, else a snapshot of work RAM (whatever the RAM-healing switch says).
bool replay_image(OverlayWorkItem* item, int* copy) {
    if (fixed_image(item->pc, item)) return true;
    *copy = code_copy_at(item->pc, item->thumb);
    if (*copy < 0) return ram_snapshot(item->pc, item);
    copy_image(*copy, item);
    return true;
}

} // namespace

bool overlay_replay_set_active(const std::vector<uint64_t>& keys, std::string* missing) {
    const std::unordered_set<uint64_t> wanted(keys.begin(), keys.end());
    for (const uint64_t key : overlay_active_keys())
        if (!wanted.count(key)) move_to_pool(key);
    std::string list;
    for (const uint64_t key : keys) {
        if (g_healed.count(key)) continue;
        if (auto p = s_pool.find(key); p != s_pool.end()) {
            HealedEntry e = std::move(p->second);
            s_pool.erase(p);
            const uint64_t hits = e.hits;
            install_healed(key, OverlayCompiled{e.pc, e.thumb, e.crc, e.end, e.module, e.entry, 0, 0}, std::move(e.guard),
                           hits);
            continue;
        }
        OverlayWorkItem item;
        item.pc = uint32_t(key >> 1);
        item.thumb = (key & 1u) != 0;
        OverlayCompiled c;
        int copy = -1;
        bool ok = s_active && replay_image(&item, &copy) &&
                  s_compiler->compile_one(item, job_cache_dir(copy), &g_callbacks, true, s_backend, &c, nullptr);
        if (ok) {
            install_healed(key, c, guard_of(item, c, copy));
            continue;
        }
        char text[40];
        std::snprintf(text, sizeof text, "%s0x%08X(%s)", list.empty() ? "" : " ", item.pc, set_name(item.thumb));
        list += text;
    }
    if (list.empty()) return true;
    if (missing)
        *missing = "cannot make native here: " + list + (s_active ? "" : " (self-heal recompile is disabled)");
    return false;
}

} // namespace tolvane

extern "C" GeneratedFn overlay_entry_answer(uint32_t pc, bool thumb, OverlayAnswer* answer) {
    using namespace tolvane;
    if (!s_active || g_healed.empty()) return nullptr;
    uint32_t resume = 0;
    HealedEntry* e = covering(pc, thumb, &resume);
    if (!e || !e->entry || !guard_holds(*e)) return nullptr;
    ++e->hits;
    ++s_native_calls_total;
    g_runtime_resume_pc = resume;
    if (answer) *answer = {&e->hits, &s_native_calls_total, e->guard.bytes.empty() ? 1 : 0};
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
    if (!s_active || g_healed.empty()) return 0;
    uint32_t resume = 0;
    const HealedEntry* e = covering(pc, thumb != 0, &resume);
    return e && e->entry && guard_holds(*e) ? 1 : 0;
}

#pragma once
// The overlay loader's record: everything one run's loader holds. The session owns it (through
// runtime_overlay_api.h) and hands it to the guest, whose overlay calls reach it through
// detail::g_overlay_loader; nothing of a run's overlays outlives its loader.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/code_copies.h"
#include "generated/overlay_request.h"
#include "runtime/guest/runtime_overlay_api.h"
#include "runtime/guest/runtime_state.h"

namespace tolvane {

namespace overlay {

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
    uint32_t loop_bodies = 0;  // bodies after it its loops run through
    bool loops = false;        // this unit took them in
};

struct ReadyEntry {
    uint64_t key = 0;
    bool ok = false;
    bool loops = false;  // the unit with the loop bodies of an installed function
    OverlayCompiled compiled;
    Guard guard;
    std::string error;  // why the compile failed, when it did
};

struct Parked {
    OverlayCompiled compiled;
    Guard guard;
};

// One request for the compile thread and the code copy its image is (-1: none). ahead: asked
// for because a compiled function's walk reached it, not because the guest ran it.
struct Job {
    OverlayWorkItem item;
    int copy = -1;
    bool ahead = false;
};

// A code copy of the game that lies in this cartridge, with the cartridge's bytes of it.
struct CopyRegion {
    CodeCopy copy;
    std::vector<uint8_t> bytes;
};

// A recent answer of the range look-up, by PC and set.
struct CoverSlot {
    uint32_t tag;  // pc | thumb
    uint32_t resume;
    HealedEntry* entry;
    bool filled;
};
constexpr uint32_t kCoverSlots = 256;
// Functions of the cartridge one compile builds into one module at most. A group's compile
// takes as long as its functions' together, and one still running when the program ends has
// the same second of grace as a single function's: a small group keeps most of them.
constexpr size_t kMaxGroupFunctions = 4;
// A function whose loops run through the functions after it is built again with their bodies
// once it has been entered this often in a session: the plain unit comes first, as fast as a
// cold cache needs it, and only the hot ones pay for the second, larger compile.
constexpr uint64_t kLoopUnitHits = 16384;
// Functions asked for ahead of the guest: how many may be in flight, beside the bound of what
// the guest misses (each is cartridge code and holds no bytes of its own), and the share of the
// session's module cap past which none is: the cache keeps them, and the next starts load them,
// so a game's whole call graph would otherwise take the cap from the code it runs.
constexpr size_t kMaxAheadInFlight = 64;
constexpr size_t kAheadShareOfCap = 2;  // none once the session holds 1 / this of max_modules

} // namespace overlay

struct OverlayLoader {
    OverlayLoader(const OverlayCompiler* compiler, std::vector<CodeCopy> copies, OverlayLimits limits)
        : compiler(compiler), copy_config(std::move(copies)), limits(limits) {}
    // Joins the compile threads, so none outlives the queues and tables it works on.
    ~OverlayLoader();
    OverlayLoader(const OverlayLoader&) = delete;
    OverlayLoader& operator=(const OverlayLoader&) = delete;

    // Every native entry counts here, the dispatcher's kept answers too.
    uint64_t native_calls = 0;

    // Only the game thread touches the registry, the key sets, the pools and the mode.
    std::unordered_map<uint64_t, overlay::HealedEntry> healed;
    std::map<uint32_t, uint64_t> starts[2];  // installed overlays by start, per set: the range lookup
    std::unordered_set<uint64_t> inflight;
    std::unordered_set<uint64_t> ahead_inflight;  // those of inflight asked for ahead
    std::unordered_map<uint64_t, std::string> failed;  // with the reason each was given up on
    std::mutex failed_mtx;  // held to change `failed` and to list it off the game thread (the debug server)
    uint32_t refusals_said = 0;  // keys failed without a compile, said so far
    std::unordered_map<uint64_t, overlay::HealedEntry> pool;
    std::unordered_map<uint64_t, overlay::Parked> parked;
    OverlayAdoptionMode adoption = kOverlayInstall;
    overlay::CoverSlot cover[overlay::kCoverSlots] = {};

    std::deque<overlay::Job> work;
    std::mutex work_mtx;
    std::condition_variable work_cv;
    std::deque<overlay::ReadyEntry> ready;
    std::mutex ready_mtx;
    std::condition_variable ready_cv;  // a compile finished (a synchronous request may wait for it)
    std::atomic<uint32_t> ready_pending{0};
    // Where the functions the compile threads took go on into the next one (keys, under
    // ready_mtx), for the game thread to ask for: the interpreter runs on into those without a
    // look-up, so they are missed only once the first runs natively.
    std::vector<uint64_t> successors;
    // The other cartridge functions their walks reached (keys, under ready_mtx), nearest first.
    std::vector<uint64_t> reached;
    std::atomic<uint32_t> successors_pending{0};
    std::atomic<bool> stop{false};
    // Raised when the loader stops and the compiles in hand have had their grace: the
    // compilers still running are ended. workers_running: compile threads not yet returned.
    std::atomic<bool> abandon{false};
    // When the stopping loader gives up on its compiles (monotonic ns; 0 while it runs): until
    // then the compile threads go on with the queue as long as a compile fits before it.
    std::atomic<uint64_t> give_up_ns{0};
    std::atomic<uint32_t> workers_running{0};
    std::vector<std::thread> workers;
    uint32_t compile_threads = 1;  // how many, written before they start

    // Written by init before the compile threads start, read by every thread after.
    const OverlayCompiler* compiler;
    std::vector<CodeCopy> copy_config;
    std::vector<overlay::CopyRegion> copies;
    GbaOverlayCallbacks callbacks{};
    TolvaneOverlayLinkGate link_gate{};  // what the table's link_gate points at
    std::vector<uint8_t> bios_bytes;
    HealBackend backend = HealBackend::tcc;
    std::string cache_base;
    std::string active_cache_dir;
    uint64_t warm_loaded = 0;
    const OverlayLimits limits;
    uint64_t first_vblank = 0;  // the guest's VBlank count when the loader started
    std::set<uint64_t> deferred;  // keys missed in the first frames, offered once those are over
    // Reached keys waiting for room in flight, in the order found; every key ever put there is
    // in ahead_seen (a session asks ahead for each one once, for as many as the cap at most).
    std::deque<uint64_t> ahead;
    std::unordered_set<uint64_t> ahead_seen;
    // Installed plain units whose loops run through the functions after them, not yet asked
    // for with those bodies; those asked for (compiling, failed or done) are in loop_asked.
    std::vector<uint64_t> loop_candidates;
    std::unordered_set<uint64_t> loop_asked, loop_inflight;
    uint64_t loop_scan_vblank = ~0ull;  // the frame the candidates were last looked at
    bool module_cap_noted = false;  // the cap has been reported once
    bool active = false;
    bool ever_active = false;
    bool ram_heal = false, sync_heal = false, verbose = false;
    // Tests: each compile is installed exactly this many drains after its request (0: as it
    // arrives), so a run installs at the same guest points whatever the compiler's speed.
    uint32_t install_drains = 0;
    uint64_t drains = 0;
    std::map<uint64_t, uint64_t> due;  // key -> the drain that installs it
};

namespace detail {
// The loader the session handed the guest; null when none.
inline constexpr OverlayLoader*& g_overlay_loader = g_machine.overlay_loader;

// False when overlay_covers() answers 0 for every address without looking: the bridge asks
// it at every transfer.
inline bool overlays_installed() {
    const OverlayLoader* L = g_overlay_loader;
    return L && L->active && !L->healed.empty();
}
} // namespace detail

} // namespace tolvane

#pragma once
// The overlay loader: native code for guest functions the generated module lacks. A dispatch
// miss asks for a compile; a compile thread builds the function with the compile driver
// (RAM code from the bytes it had at the miss; in synchronous mode the miss waits a few frames
// for it); the game thread installs finished compiles at its next guest step, and dispatch
// finds them through overlay_try_dispatch from then on. At start the loader installs every cached module whose
// guest bytes still match.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/code_copies.h"

namespace gba {
class GbaBios;
}

namespace tolvane {

struct OverlayCompiler;

// 0: install finished background compiles at the next drain; 1: park them (a diagnostics
// recording runs); 2: queue no background compiles (playback).
enum OverlayAdoptionMode : int { kOverlayInstall = 0, kOverlayPark = 1, kOverlayNoBackground = 2 };

// The per-user cache root: $XDG_CACHE_HOME, else ~/.cache, joined with the program's name;
// "quarn_cache" in the current folder when neither gives a folder.
std::string overlay_default_cache_root(const std::string& program_name);

// One run's loader: its installed overlays, compile threads, queues and cache folders. The
// session makes one for its run and hands it to the guest; every function below works on the
// one handed, and answers as a loader that is off when none is. Freeing a loader stops and
// joins its compile threads first, and the guest forgets it.
struct OverlayLoader;
struct OverlayLoaderFree {
    void operator()(OverlayLoader* loader) const;
};
using OverlayLoaderPtr = std::unique_ptr<OverlayLoader, OverlayLoaderFree>;

// A loader that asks compiler for overlays (it outlives the loader; without one,
// overlay_loader_init leaves the loader off) and knows the code the cartridge copies to work
// RAM (the game TOML's code copies): code that runs from RAM holding a copy's cartridge bytes
// compiles from those bytes, is cached in the copy's own folder and is warm-loaded at the next
// start.
struct OverlayLimits {
    // Overlays a session holds at most (about 20 KiB each alone in a module): a game that keeps
    // offering new functions, RAM code above all, would otherwise grow the process with play
    // time. Past it a function stays interpreted; a replay's own keys are still compiled, so its
    // verdict never depends on it.
    std::size_t max_modules = 1024;
    // Frames the guest runs before a missed function is offered to the compiler (until then it
    // is interpreted and offered again at a later miss; a synchronous heal waits for nothing). A
    // start that ends within them, a tool's one-frame run, begins no compile it would leave
    // unfinished, and the boot code run once is not compiled.
    uint32_t first_compile_frame = 0;
    // Compile threads, each running one compiler at a time; 0: from the machine's processors
    // (half of them, 1 to kMaxCompileThreads). One thread of g++ at a fifth of a second a
    // function left a cold cache's hundreds of functions arriving for minutes of play, the
    // process growing by each module long after the game had shown all its code.
    uint32_t compile_threads = 1;
};
inline constexpr uint32_t kMaxCompileThreads = 4;
// What the program's session uses.
inline constexpr OverlayLimits kSessionOverlayLimits{1024, 3, 0};
OverlayLoaderPtr overlay_loader_create(const OverlayCompiler* compiler, const std::vector<CodeCopy>& copies,
                                       OverlayLimits limits = {});
// The loader the guest reaches from now on (null: none); the dispatcher's kept answers of the
// one before are forgotten.
void overlay_use_loader(OverlayLoader* loader);

// An installed unit of a code copy and how often it ran: what the coverage report lists.
struct OverlayCopyUnit {
    uint32_t pc = 0;
    bool thumb = false;
    std::string copy;  // the copy's name
    uint64_t hits = 0;
};
std::vector<OverlayCopyUnit> overlay_code_copy_units();

// Reads the switches, chooses the backend, fills the callbacks table, installs the cached
// modules of this ROM and BIOS and starts the compile threads; prints its one line.
void overlay_loader_init(const std::string& cache_root, const std::string& rom_sha1_hex, const gba::GbaBios* bios);
// Stops and joins the compile threads (items still queued are dropped), then drains.
void overlay_loader_shutdown();

// True when native code for the function is installed now.
bool overlay_request_compile(uint32_t pc, bool thumb);
// Installs (or parks) the compiles the thread finished; one atomic read when there are none.
void overlay_drain_ready();

bool overlay_query(uint32_t pc, bool thumb, uint64_t* hits);
void overlay_counters(uint64_t* healed, uint64_t* native_calls, uint64_t* in_flight, uint64_t* failed);
// A function given up on for this session, and why: the compiler's error, or the reason it was
// never compiled (no code image there, RAM code while RAM healing is off, ...).
struct OverlayFailure {
    uint32_t pc = 0;
    bool thumb = false;
    std::string reason;
};
// Every failed function, by address then mode.
std::vector<OverlayFailure> overlay_failures();
bool overlay_enabled();
bool overlay_was_enabled();
// How many overlays the start-up installed from the cache.
uint64_t overlay_warm_loaded();

void overlay_set_adoption_mode(OverlayAdoptionMode mode);
std::vector<uint64_t> overlay_adopt_parked();
std::vector<uint64_t> overlay_active_keys();
bool overlay_replay_set_active(const std::vector<uint64_t>& keys, std::string* missing);

} // namespace tolvane

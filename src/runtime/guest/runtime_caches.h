#pragma once
// The machine's private records (guest_machine.h): the dispatch caches, the slice checks'
// decodes, idle-loop elision's sites, the clock's settings and the self-heal ledger. Each is
// read only by the file named at it; they are declared here so the machine can hold them. All
// start as zero.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "armv4t/arm_ir.h"
#include "runtime/guest/arm_runtime.h"

namespace tolvane::detail {

inline constexpr uint32_t kCacheSlots = 4096;
inline constexpr uint32_t kTemplateCacheSlots = 256;

struct CacheSlot {
    const DispatchEntry* table;
    const DispatchEntry* entry;
};

// The template resolve last chose for pc. Where the template needs every byte and its copy
// lies in one piece of work RAM, the slot also holds what an entry needs (tag set): the next
// entry compares the bytes in place and skips the look-up. A new console empties the slots
// (live points into its memory).
struct TemplateSlot {
    uint32_t pc;
    uint32_t base;
    const NativeRamEntry* entry;
    uint32_t tag;           // (pc | thumb) + 1 when the rest is filled, else 0
    uint32_t resume;        // the resume point to set, or 0
    uint32_t len;
    GeneratedFn fn;
    const uint8_t* bytes;   // the template's own copy
    const uint8_t* live;    // where work RAM holds them
};

// The lookup caches and the registered RAM-code templates (arm_runtime_dispatch.cpp). The
// generated module registers its templates from a static initialiser, before dynamic
// initialisers would run.
struct DispatchTables {
    CacheSlot cache[kCacheSlots] = {};
    TemplateSlot template_cache[kTemplateCacheSlots] = {};
    const NativeRamTemplate* templates = nullptr;
    uint32_t template_count = 0;
    const NativeRamEntry* entries = nullptr;
    uint32_t entry_count = 0;
    bool cart_templates = false;  // some template runs from a mapped cartridge window
};

// The answers of the module's table for cartridge code, by guest address, in front of all of
// resolve: direct-mapped, checked by one compare. Only module functions at cartridge
// addresses are kept: the table is fixed for the run and everything resolve asks before it is
// checked on the way in, so nothing but a new console empties it. The windows a page mapper
// maps are passed by while it is on (their code is live bytes then).
struct FastSlot {
    uint32_t tag;     // (pc | thumb) + 1, so that no address matches an empty slot's 0
    uint32_t resume;  // the resume point to set, or 0
    GeneratedFn fn;
};
inline constexpr uint32_t kFastSlots = 8192;

// The same for overlays of cartridge code: an installed overlay built from the fixed image
// answers until the installed set changes or another loader is handed over (the loader
// empties this then), so its entry skips resolve too. The counters an entry through resolve
// bumps are bumped here as well: a kept slot means the loader that answered is still handed.
struct OverlaySlot {
    uint32_t tag;  // as FastSlot's
    uint32_t resume;
    GeneratedFn fn;
    uint64_t* hits;
};
inline constexpr uint32_t kOverlaySlots = 2048;

// The same for overlays of code in work RAM, with the bytes each was translated from: an
// entry compares them with what RAM holds now, as the look-up would, and skips the rest of it.
struct RamOverlaySlot {
    uint32_t tag;  // as FastSlot's
    uint32_t resume;
    GeneratedFn fn;
    uint64_t* hits;
    const uint8_t* bytes;  // the overlay's own copy
    const uint8_t* live;   // where work RAM holds them
    uint32_t size;
};
inline constexpr uint32_t kRamOverlaySlots = 256;

struct DispatchCaches {
    DispatchTables tables;
    FastSlot fast[kFastSlots] = {};
    OverlaySlot overlay_fast[kOverlaySlots] = {};
    RamOverlaySlot ram_overlay_fast[kRamOverlaySlots] = {};
    GeneratedFn overlay_fn = nullptr;  // the overlay function resolve chose, for the trampoline that runs it
    DispatchEntry template_entry = {};  // the entry resolve made for the RAM-code template it chose
};

// The decodes of the dispatch-miss paths' slice checks (interp_fallback.cpp): every Thumb
// opcode's, and a bounded map of ARM ones. Made at first use.
struct SliceDecodes {
    std::unique_ptr<armv4t::Instr>* thumb = nullptr;
    std::unordered_map<uint32_t, armv4t::Instr>* arm = nullptr;
};

// An instrumented loop head's evidence (idle_elision.cpp).
struct IdleSite;

// Recently visited sites by loop head, in front of the table (its nodes never move).
struct SiteCacheSlot {
    uint32_t pc;
    IdleSite* site;
};
inline constexpr uint32_t kSiteCacheSlots = 64;

// Idle-loop elision's sites and its two switches, latched at first use (0: not yet read).
// Atomic, so that two threads reading one first is no data race; relaxed loads cost what
// plain ones do.
struct IdleElision {
    SiteCacheSlot cache[kSiteCacheSlots] = {};
    // Made at first use and kept until exit on purpose: the exit report reads it from a static
    // destructor.
    std::unordered_map<uint32_t, IdleSite>* sites = nullptr;
    std::atomic<int8_t> elision_switch{0};
    std::atomic<int8_t> vcount_spin_switch{0};
};
inline constexpr int8_t kSwitchUnread = 0;
inline constexpr int8_t kSwitchOff = 1;
inline constexpr int8_t kSwitchOn = 3;  // shares no bit with unread, one with off

// The clock's settings (runtime_timing.cpp), read once: a plain record so the per-entry paths
// pay no initialisation guard. Zero until read; the reading gives the defaults.
struct ClockSettings {
    bool loaded = false;
    bool phase_prof = false;
    bool yield_on_vblank = false;
    uint32_t depth_limit = 0;
    size_t stack_budget = 0;
    uint64_t cyc_lo = 0, cyc_hi = 0;
    bool hang_watchdog = false;
    double hang_seconds = 0;
};

// The miss ledger and the report paths (self_heal_report.cpp).
struct SelfHealState;

} // namespace tolvane::detail

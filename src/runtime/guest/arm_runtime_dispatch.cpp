// Dispatch of guest addresses to host functions, the RAM-code templates and the call-return
// stack that mirrors guest calls on the host stack.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stdexcept>

#include "common/bytes.h"
#include "common/sha1.h"
#include "gba/gba_console.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/host_stack_guard.h"
#include "runtime/guest/overlay_loader_internal.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/runtime_session.h"
#include "runtime/guest/runtime_state.h"

namespace {

using tolvane::detail::CacheSlot;
using tolvane::detail::FastSlot;
using tolvane::detail::kCacheSlots;
using tolvane::detail::kFastSlots;
using tolvane::detail::kOverlaySlots;
using tolvane::detail::kTemplateCacheSlots;
using tolvane::detail::OverlaySlot;
using tolvane::detail::kRamOverlaySlots;
using tolvane::detail::RamOverlaySlot;
using tolvane::detail::TemplateSlot;

// The lookup caches and the registered RAM-code templates, the kept answers for cartridge
// code and for overlays of it (runtime_caches.h), in the machine.
constexpr tolvane::detail::DispatchTables& g_tables = tolvane::detail::g_machine.dispatch_caches.tables;
constexpr auto& g_fast = tolvane::detail::g_machine.dispatch_caches.fast;
constexpr auto& g_overlay_fast = tolvane::detail::g_machine.dispatch_caches.overlay_fast;
constexpr auto& g_ram_overlay_fast = tolvane::detail::g_machine.dispatch_caches.ram_overlay_fast;

inline FastSlot& fast_slot(uint32_t pc) { return g_fast[((pc >> 1) ^ (pc >> 14)) & (kFastSlots - 1)]; }

inline bool mapped_window(uint32_t pc) {
    if ((pc & 0x01FFE000u) != 0) return false;
    const gba::GbaConsole* console = tolvane::machine().console();
    return console && console->bus().mapper.enabled;
}

bool fast_cacheable(uint32_t pc) { return pc >= 0x08000000u && pc <= 0x0DFFFFFFu && !mapped_window(pc); }

// Nothing that resolve looks at before the table stands in the way.
inline bool fast_path_open(uint32_t pc) {
    return !tolvane::g_dispatch.suspended && !tolvane::detail::g_resumable && !g_runtime_force_interp_hook &&
           !mapped_window(pc);
}

inline OverlaySlot& overlay_slot(uint32_t pc) { return g_overlay_fast[((pc >> 1) ^ (pc >> 12)) & (kOverlaySlots - 1)]; }

// The kept overlay for pc, its resume point set and its counters bumped; null when none is kept
// or something resolve honours first stands in the way.
inline GeneratedFn kept_overlay(uint32_t pc, uint32_t thumb) {
    const OverlaySlot& o = overlay_slot(pc);
    if (o.tag != (pc | thumb) + 1 || !fast_path_open(pc)) return nullptr;
    ++*o.hits;
    ++tolvane::detail::g_overlay_loader->native_calls;
    g_runtime_resume_pc = o.resume;
    return o.fn;
}

inline RamOverlaySlot& ram_overlay_slot(uint32_t pc) {
    return g_ram_overlay_fast[((pc >> 1) ^ (pc >> 9)) & (kRamOverlaySlots - 1)];
}

// The kept overlay of work-RAM code for pc while RAM still holds the bytes it was built from
// and nothing resolve honours first (a RAM-code template, the RAM dispatch hook) can answer.
inline GeneratedFn kept_ram_overlay(uint32_t pc, uint32_t thumb) {
    const RamOverlaySlot& r = ram_overlay_slot(pc);
    if (r.tag != (pc | thumb) + 1 || !fast_path_open(pc) || g_runtime_ram_dispatch_hook || g_tables.entry_count != 0 ||
        std::memcmp(r.live, r.bytes, r.size) != 0)
        return nullptr;
    ++*r.hits;
    ++tolvane::detail::g_overlay_loader->native_calls;
    g_runtime_resume_pc = r.resume;
    return r.fn;
}

// Links stand for kept answers while the trace and the watched entries, which the dispatcher
// serves on each entry, are off (a unit's own test of a call's link reads the same words).
inline bool links_open(uint32_t pc) { return fast_path_open(pc) && !g_runtime_trace_enabled && !g_runtime_observed_pc_count; }

// A unit's link takes the dispatcher's kept answer for its target.
void fill_link(TolvaneOverlayLink* link, uint32_t pc, uint32_t thumb) {
    const OverlaySlot& o = overlay_slot(pc);
    if (!link || o.tag != (pc | thumb) + 1 || !links_open(pc) || !tolvane::detail::g_overlay_loader) return;
    *link = {g_runtime_overlay_link_gen, link->target, o.resume, 0, o.fn, o.hits,
             &tolvane::detail::g_overlay_loader->native_calls};
}

constexpr DispatchEntry& g_template_entry = tolvane::detail::g_machine.dispatch_caches.template_entry;

// The overlay function resolve chose, for the trampoline entry that runs it.
constexpr GeneratedFn& g_overlay_fn = tolvane::detail::g_machine.dispatch_caches.overlay_fn;
void overlay_trampoline() { runtime_run_overlay(g_overlay_fn); }
const DispatchEntry kOverlayEntry = {0, 0, 0, overlay_trampoline};

bool is_work_ram(uint32_t pc) { return pc >= 0x02000000u && pc <= 0x03FFFFFFu; }
bool is_cart(uint32_t pc) { return pc >= 0x08000000u && pc <= 0x0DFFFFFFu; }
bool is_pow2(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

const DispatchEntry* static_lookup(const DispatchEntry* table, uint32_t len, uint32_t pc, uint32_t thumb) {
    if (len == 0) return nullptr;
    const bool t = thumb != 0;
    CacheSlot& slot = g_tables.cache[((pc >> 1) ^ (pc >> 12) ^ thumb) & (kCacheSlots - 1)];
    if (slot.table == table && slot.entry && slot.entry->pc == pc && (slot.entry->thumb != 0) == t) return slot.entry;
    uint32_t lo = 0, hi = len;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].pc < pc) lo = mid + 1;
        else hi = mid;
    }
    for (uint32_t i = lo; i < len && table[i].pc == pc; ++i) {
        if ((table[i].thumb != 0) == t) {
            slot.table = table;
            slot.entry = &table[i];
            return &table[i];
        }
    }
    return nullptr;
}

// Native BIOS code is right only for the image it was translated from (asked for BIOS
// addresses of a module that has BIOS code, so the comparison stays off the common path).
bool bios_table_usable() {
    gba::GbaConsole* console = tolvane::active_console();
    return console && kBiosDispatchTableSha1[0] != '\0' &&
           gba::digest_text_equal(console->bios().sha1_hex, kBiosDispatchTableSha1);
}

const DispatchEntry* static_entry_for(uint32_t pc, uint32_t thumb) {
    if (pc <= 0x3FFFu) {
        if (kBiosDispatchTableLen == 0 || !bios_table_usable()) return nullptr;
        return static_lookup(kBiosDispatchTable, kBiosDispatchTableLen, pc, thumb);
    }
    return static_lookup(kDispatchTable, kDispatchTableLen, pc, thumb);
}

uint32_t read_le(const uint8_t* p, uint32_t width) {
    return width == 2 ? tolvane::load_le16(p) : tolvane::load_le32(p);
}

bool template_has_fn(const NativeRamTemplate& t, uint32_t pc) { return is_cart(pc) ? t.rom_fn != nullptr : t.ram_fn != nullptr; }

// Live bytes against the template. Every call into RAM code asks this, so an unmasked
// template is one compare of the whole run; bytes are walked only to name a mismatch.
bool template_bytes_match(const NativeRamTemplate& t, uint32_t base, const uint8_t* live, uint32_t pc) {
    if (!t.mask && std::memcmp(live, t.bytes, t.len) == 0) return true;
    uint32_t i = 0;
    if (t.mask) {
        for (; i + 8 <= t.len; i += 8) {
            uint64_t a, b, m;
            std::memcpy(&a, live + i, 8);
            std::memcpy(&b, t.bytes + i, 8);
            std::memcpy(&m, t.mask + i, 8);
            if (((a ^ b) & m) != 0) break;
        }
    }
    for (; i < t.len; ++i) {
        const uint8_t m = t.mask ? t.mask[i] : 0xFF;
        if (((live[i] ^ t.bytes[i]) & m) != 0) {
            if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_CODE_MISMATCH, pc, base + i, live[i], t.bytes[i]);
            return false;
        }
    }
    return true;
}

bool template_entry_fits(const NativeRamEntry& e, uint32_t pc, uint32_t thumb) {
    if (e.template_index >= g_tables.template_count) return false;
    const NativeRamTemplate& t = g_tables.templates[e.template_index];
    return (t.thumb != 0) == (thumb != 0) && e.offset < t.len && template_has_fn(t, pc);
}

inline TemplateSlot& template_slot(uint32_t pc) {
    return g_tables.template_cache[((pc >> 1) ^ (pc >> 11)) & (kTemplateCacheSlots - 1)];
}

// Where len bytes from base lie in one piece of work RAM, the view answers with a place in that
// memory itself (else with a copy it made, which the next view overwrites).
bool view_in_place(uint32_t base, uint32_t len) {
    const uint32_t r = base >> 24;
    if (r == 3u) return (base & 0x7FFFu) + len <= 0x8000u;
    if (r == 2u) return (base & 0x3FFFFu) + len <= 0x40000u;
    return false;
}

// The chosen template kept with what its next entry needs, when that entry can compare the
// bytes in place: an unmasked template run from work RAM, whose copy does not wrap.
void keep_template(TemplateSlot& slot, uint32_t pc, uint32_t thumb, uint32_t base, const NativeRamEntry& e) {
    slot = {pc, base, &e, 0, 0, 0, nullptr, nullptr, nullptr};
    const NativeRamTemplate& t = g_tables.templates[e.template_index];
    if (!is_work_ram(pc) || t.mask || !t.ram_fn || !view_in_place(base, t.len)) return;
    const uint8_t* live = g_runtime_ram_code_view(base, t.len);
    if (!live) return;
    const uint32_t resume = e.offset == 0 ? 0 : e.offset + 0x03000000u;
    slot = {pc, base, &e, (pc | thumb) + 1, resume, t.len, t.ram_fn, t.bytes, live};
}

// Whether len bytes at a and b are the same: 16 bytes at a time, the last piece overlapping the
// one before it (templates hold a few dozen bytes, and this runs at every entry).
__attribute__((always_inline)) inline bool same_bytes(const uint8_t* a, const uint8_t* b, uint32_t len) {
    typedef uint64_t Pair __attribute__((vector_size(16)));
    const auto pair = [](const uint8_t* p) {
        Pair v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    const auto word = [](const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    if (len >= 16) {
        Pair diff = pair(a + len - 16) ^ pair(b + len - 16);
        for (uint32_t i = 0; i + 16 < len; i += 16) diff |= pair(a + i) ^ pair(b + i);
        return (diff[0] | diff[1]) == 0;
    }
    if (len >= 8) return ((word(a) ^ word(b)) | (word(a + len - 8) ^ word(b + len - 8))) == 0;
    if (len >= 4)
        return ((tolvane::load_le32(a) ^ tolvane::load_le32(b)) |
                (tolvane::load_le32(a + len - 4) ^ tolvane::load_le32(b + len - 4))) == 0;
    uint32_t diff = 0;
    for (uint32_t i = 0; i < len; ++i) diff |= uint32_t(a[i] ^ b[i]);
    return diff == 0;
}

const NativeRamEntry* template_lookup(uint32_t pc, uint32_t thumb, uint32_t* base_out) {
    if (!is_work_ram(pc) && !(is_cart(pc) && g_tables.cart_templates)) return nullptr;
    if (!thumb && (pc & 3u) != 0) return nullptr;
    if (!g_runtime_ram_code_view || g_tables.entry_count == 0 || !g_tables.entries) return nullptr;

    TemplateSlot& slot = template_slot(pc);
    if (slot.pc == pc && slot.entry && template_entry_fits(*slot.entry, pc, thumb)) {
        const NativeRamTemplate& t = g_tables.templates[slot.entry->template_index];
        const uint8_t* live = g_runtime_ram_code_view(slot.base, t.len);
        if (live && template_bytes_match(t, slot.base, live, pc)) {
            *base_out = slot.base;
            return slot.entry;
        }
    }

    const uint32_t width = thumb ? 2u : 4u;
    const uint8_t* first = g_runtime_ram_code_view(pc, width);
    if (!first) return nullptr;
    const uint32_t insn = read_le(first, width);
    const uint64_t keys[2] = {uint64_t(insn) * 2 + (thumb ? 1 : 0), uint64_t(insn & 0xFFFFF000u) * 2};
    const int nkeys = (!thumb && (insn & 0xFFFu) != 0) ? 2 : 1;
    for (int k = 0; k < nkeys; ++k) {
        uint32_t lo = 0, hi = g_tables.entry_count;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (g_tables.entries[mid].key < keys[k]) lo = mid + 1;
            else hi = mid;
        }
        for (uint32_t i = lo; i < g_tables.entry_count && g_tables.entries[i].key == keys[k]; ++i) {
            const NativeRamEntry& e = g_tables.entries[i];
            if (pc < e.offset) continue;
            const uint32_t base = pc - e.offset;
            if ((base >> 24) != (pc >> 24)) continue;
            if (!template_entry_fits(e, pc, thumb)) continue;
            const NativeRamTemplate& t = g_tables.templates[e.template_index];
            const uint8_t* live = g_runtime_ram_code_view(base, t.len);
            if (!live || !template_bytes_match(t, base, live, pc)) continue;
            keep_template(slot, pc, thumb, base, e);
            *base_out = base;
            return &e;
        }
    }
    return nullptr;
}

// The globals a template's function reads on entry: where its copy lies and where in it to
// start.
inline void enter_template(const NativeRamEntry& e, uint32_t base, uint32_t pc) {
    g_runtime_native_ram_base = base;
    if (e.offset == 0) g_runtime_resume_pc = 0;
    else g_runtime_resume_pc = e.offset + (pc < 0x08000000u ? 0x03000000u : 0x08000000u);
}

} // namespace

namespace tolvane {

void observe_entry(uint32_t pc, uint32_t thumb) {
    const uint32_t observed = g_runtime_observed_pc_count < 4 ? g_runtime_observed_pc_count : 4;
    for (uint32_t i = 0; i < observed; ++i) {
        if (g_runtime_observed_pcs[i] == pc) {
            if (g_runtime_dispatch_observer) g_runtime_dispatch_observer(pc, thumb);
            break;
        }
    }
}

} // namespace tolvane

namespace {

// Resolution steps shared by every dispatch form; null when the target was handled otherwise.
const DispatchEntry* resolve(uint32_t target) {
    if (tolvane::g_dispatch.suspended) {
        tolvane::machine().cpu().R[15] = tolvane::g_dispatch.suspended_pc;
        return nullptr;
    }
    const uint32_t pc = target & ~1u;
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_DISPATCH, pc, target, 0, 0);
    const uint32_t thumb = (tolvane::machine().cpu().cpsr >> 5) & 1u;

    tolvane::observe_entry(pc, thumb);

    if (tolvane::detail::g_resumable && tolvane::detail::context_filter_stops(pc, thumb)) {
        tolvane::machine().cpu().R[15] = pc;
        tolvane::runtime_suspend_dispatch();
        return nullptr;
    }

    if (g_runtime_force_interp_hook && g_runtime_force_interp_hook(pc, thumb)) {
        if (tolvane::runtime_has_resumable_context()) throw std::logic_error("multiplayer requires native dispatch coverage");
        runtime_bridge_interpret(pc, thumb, 0, 0);
        return nullptr;
    }

    uint32_t base = 0;
    if (const NativeRamEntry* e = template_lookup(pc, thumb, &base)) {
        const NativeRamTemplate& t = g_tables.templates[e->template_index];
        enter_template(*e, base, pc);
        g_template_entry = {pc, uint8_t(thumb), uint8_t(e->offset != 0), is_cart(pc) ? t.rom_fn : t.ram_fn};
        return &g_template_entry;
    }

    if (is_work_ram(pc) && g_runtime_ram_dispatch_hook && tolvane::detail::context_admits_ram(pc, thumb)) {
        const bool saved_yield = tolvane::g_dispatch.return_yield;
        tolvane::g_dispatch.return_yield = false;
        const int handled = g_runtime_ram_dispatch_hook(pc, thumb);
        tolvane::g_dispatch.return_yield = saved_yield;
        if (handled) return nullptr;
    }

    bool live_code = false;
    if (g_tables.entry_count != 0 && g_runtime_ram_code_view) live_code = g_runtime_ram_code_view(pc, thumb ? 2 : 4) != nullptr;
    if (!live_code) {
        if (const DispatchEntry* e = static_entry_for(pc, thumb)) {
            g_runtime_resume_pc = e->resume ? pc : 0;
            if (fast_cacheable(pc)) fast_slot(pc) = {(pc | thumb) + 1, g_runtime_resume_pc, e->fn};
            return e;
        }
    }

    OverlayAnswer answer{};
    if (const GeneratedFn fn = overlay_entry_answer(pc, thumb != 0, &answer)) {
        if (answer.fixed && fast_cacheable(pc) && !g_tables.cart_templates) {
            overlay_slot(pc) = {(pc | thumb) + 1, g_runtime_resume_pc, fn, answer.hits};
        } else if (!answer.fixed && answer.guard && answer.live && is_work_ram(pc) && g_tables.entry_count == 0) {
            ram_overlay_slot(pc) = {(pc | thumb) + 1, g_runtime_resume_pc, fn, answer.hits, answer.guard, answer.live,
                                    answer.guard_size};
        }
        g_overlay_fn = fn;
        return &kOverlayEntry;
    }
    if (tolvane::runtime_has_resumable_context()) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "multiplayer native dispatch entry is missing: %08x (%s)", pc, thumb ? "Thumb" : "ARM");
        throw std::logic_error(msg);
    }
    runtime_dispatch_miss(target);
    return nullptr;
}

void push_return(uint32_t return_pc) {
    tolvane::g_call_stack.entries[tolvane::g_call_stack.depth++] = return_pc;
    if (g_runtime_trace_enabled)
        runtime_trace_event(RUNTIME_TRACE_CALL, return_pc, return_pc, tolvane::g_call_stack.depth, 1);
}

// The stack is a cache of where host frames wait, not a record the guest relies on: when it
// is full of them, they are given up (the guest's own link registers and stack still say
// where each call returns) and this call is not pushed.
void overflow(uint32_t return_pc) {
    const uint64_t unwinds = ++tolvane::g_call_stack.overflows;
    if (is_pow2(unwinds))
        std::fprintf(stderr, "runtime_arm: call-return stack full at return_pc=0x%08X: native frames unwound (#%llu)\n",
                     return_pc, static_cast<unsigned long long>(unwinds));
    tolvane::request_call_unwind();
}

// The RAM-code template resolve last chose for pc, when its copy is still intact and nothing
// resolve honours before templates stands in the way: a call into work RAM then skips the
// rest of resolve. Masked templates, wrapping copies and changed bytes go through resolve,
// which reports them.
inline GeneratedFn kept_ram_template(uint32_t pc, uint32_t thumb, uint32_t target) {
    const TemplateSlot& slot = template_slot(pc);
    if (slot.tag != (pc | thumb) + 1 || !fast_path_open(pc) || !same_bytes(slot.live, slot.bytes, slot.len))
        return nullptr;
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_DISPATCH, pc, target, 0, 0);
    if (g_runtime_observed_pc_count) tolvane::observe_entry(pc, thumb);
    g_runtime_native_ram_base = slot.base;
    g_runtime_resume_pc = slot.resume;
    return slot.fn;
}

void dispatch_rest(uint32_t target);

} // namespace

extern "C" {

void runtime_dispatch(uint32_t target) {
    // The two kept answers most transfers take, with nothing to report and the host stack
    // clear, run from here; this part calls nothing else, and every way out is a jump. Only
    // cartridge addresses have fast slots, only work RAM has kept templates.
    const uint32_t pc = target & ~1u;
    const uint32_t tag = (pc | ((tolvane::machine().cpu().cpsr >> 5) & 1u)) + 1;
    const bool quiet = !(g_runtime_trace_enabled | g_runtime_observed_pc_count);
    if (is_work_ram(pc)) {
        const TemplateSlot& t = template_slot(pc);
        if (t.tag == tag && quiet && !tolvane::detail::host_stack_near_budget() && fast_path_open(pc) &&
            same_bytes(t.live, t.bytes, t.len)) {
            g_runtime_native_ram_base = t.base;
            g_runtime_resume_pc = t.resume;
            t.fn();
            return;
        }
    } else {
        const FastSlot& s = fast_slot(pc);
        if (s.tag == tag && quiet && fast_path_open(pc)) {
            g_runtime_resume_pc = s.resume;
            s.fn();
            return;
        }
    }
    dispatch_rest(target);
}

} // extern "C"

namespace {

// Everything else the dispatcher does for target: the kept answers again with their reports,
// the host-stack check, the overlays' kept answers and resolve.
__attribute__((noinline)) void dispatch_rest(uint32_t target) {
    const uint32_t pc = target & ~1u;
    const uint32_t thumb = (tolvane::machine().cpu().cpsr >> 5) & 1u;
    const FastSlot& s = fast_slot(pc);
    if (s.tag == (pc | thumb) + 1 && fast_path_open(pc)) {
        if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_DISPATCH, pc, target, 0, 0);
        if (g_runtime_observed_pc_count) tolvane::observe_entry(pc, thumb);
        g_runtime_resume_pc = s.resume;
        s.fn();
        return;
    }
    tolvane::detail::check_host_stack(target);
    GeneratedFn kept = nullptr;
    if (is_work_ram(pc)) {
        if (const GeneratedFn fn = kept_ram_template(pc, thumb, target)) {
            fn();
            return;
        }
        kept = kept_ram_overlay(pc, thumb);
    }
    if (const GeneratedFn fn = kept ? kept : kept_overlay(pc, thumb)) {
        if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_DISPATCH, pc, target, 0, 0);
        if (g_runtime_observed_pc_count) tolvane::observe_entry(pc, thumb);
        runtime_run_overlay(fn);
        return;
    }
    if (const DispatchEntry* e = resolve(target)) e->fn();
}

} // namespace

extern "C" {

void runtime_forget_overlay_answers(void) {
    std::memset(g_overlay_fast, 0, sizeof g_overlay_fast);
    std::memset(g_ram_overlay_fast, 0, sizeof g_ram_overlay_fast);
    // No generation is 0, the mark of a link never filled.
    if (++g_runtime_overlay_link_gen == 0) g_runtime_overlay_link_gen = 1;
}

void runtime_forget_dispatch_answers(void) {
    std::memset(g_fast, 0, sizeof g_fast);
    std::memset(g_tables.template_cache, 0, sizeof(g_tables.template_cache));
    runtime_forget_overlay_answers();
}

void runtime_run_overlay(GeneratedFn fn) {
    fn();
    runtime_overlay_finish_tail();
}

void runtime_overlay_finish_tail(void) {
    while (const uint32_t pending = g_runtime_tail_dispatch[0]) {
        g_runtime_tail_dispatch[0] = 0;
        const uint32_t target = g_runtime_tail_dispatch[1];
        const uint32_t pc = target & ~1u;
        const uint32_t thumb = (tolvane::machine().cpu().cpsr >> 5) & 1u;
        TolvaneOverlayLink* const link = pending == 2 ? g_runtime_tail_link : nullptr;
        // A good link does what the kept answer's entry does (the loop's stack is the same at
        // every pass: the check at the first stands for it).
        if (link && link->gen == g_runtime_overlay_link_gen && links_open(pc)) {
            ++*link->hits;
            ++*link->native_calls;
            g_runtime_resume_pc = link->resume;
            link->fn();
            continue;
        }
        tolvane::detail::check_host_stack(target);
        GeneratedFn kept = is_work_ram(pc) ? kept_ram_overlay(pc, thumb) : kept_overlay(pc, thumb);
        if (kept) {
            if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_DISPATCH, pc, target, 0, 0);
            if (g_runtime_observed_pc_count) tolvane::observe_entry(pc, thumb);
        } else {
            const DispatchEntry* e = resolve(target);
            if (!e) return;
            if (e != &kOverlayEntry) {
                e->fn();
                return;
            }
            kept = g_overlay_fn;
        }
        fill_link(link, pc, thumb);
        kept();
    }
}

void runtime_overlay_link_call(TolvaneOverlayLink* link) {
    const uint32_t thumb = (tolvane::machine().cpu().cpsr >> 5) & 1u;
    runtime_dispatch(link->target);
    // The dispatcher's kept answer is good while it stands, whatever the call did meanwhile.
    fill_link(link, link->target & ~1u, thumb);
}

void runtime_dispatch_with_exchange(uint32_t target) {
    tolvane::machine().cpu().cpsr = (tolvane::machine().cpu().cpsr & ~0x20u) | ((target & 1u) << 5);
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_EXCHANGE, target & ~1u, target, 0, 0);
    runtime_dispatch(target);
}

void runtime_dispatch_tail(void) { runtime_dispatch(g_runtime_tail_arg); }
void runtime_dispatch_with_exchange_tail(void) { runtime_dispatch_with_exchange(g_runtime_tail_arg); }

uint32_t runtime_has_static_entry(uint32_t pc, uint32_t thumb) {
    pc &= ~1u;
    thumb = thumb ? 1u : 0u;
    uint32_t base = 0;
    if (template_lookup(pc, thumb, &base)) return 1;
    if (g_tables.entry_count != 0 && g_runtime_ram_code_view && g_runtime_ram_code_view(pc, thumb ? 2 : 4)) return 0;
    return static_entry_for(pc, thumb) ? 1u : 0u;
}

void runtime_register_native_ram_templates(const NativeRamTemplate* templates, uint32_t template_count,
                                           const NativeRamEntry* entries, uint32_t entry_count) {
    g_tables.templates = templates;
    g_tables.template_count = templates ? template_count : 0;
    g_tables.entries = entries;
    g_tables.entry_count = entries ? entry_count : 0;
    g_tables.cart_templates = false;
    for (uint32_t i = 0; i < g_tables.template_count; ++i) g_tables.cart_templates |= templates[i].rom_fn != nullptr;
    std::memset(g_tables.template_cache, 0, sizeof(g_tables.template_cache));
}

int runtime_native_ram_instruction_matches_masked(uint32_t addr, uint32_t expected, uint32_t width, uint32_t mask) {
    if (width != 2 && width != 4) return 0;
    if (!g_runtime_ram_code_view) return 0;
    const uint8_t* p = g_runtime_ram_code_view(addr, width);
    if (!p) return 0;
    return ((read_le(p, width) ^ expected) & mask) == 0 ? 1 : 0;
}

int runtime_native_ram_instruction_matches(uint32_t addr, uint32_t expected, uint32_t width) {
    return runtime_native_ram_instruction_matches_masked(addr, expected, width, 0xFFFFFFFFu);
}

uint32_t runtime_native_arm_immediate(uint32_t pc) {
    const uint8_t* p = g_runtime_ram_code_view ? g_runtime_ram_code_view(pc, 4) : nullptr;
    if (!p) runtime_unimplemented_op("native immediate view", pc);
    const uint32_t word = read_le(p, 4);
    const uint32_t rot = 2 * ((word >> 8) & 15u);
    const uint32_t imm = word & 0xFFu;
    return rot == 0 ? imm : (imm >> rot) | (imm << (32 - rot));
}

void runtime_call_push_return(uint32_t return_pc) {
    return_pc &= ~1u;
    if (tolvane::g_call_stack.depth < kCallReturnCapacity) {
        push_return(return_pc);
        return;
    }
    if (tolvane::g_call_stack.floor >= tolvane::g_call_stack.hostless) {
        overflow(return_pc);
        return;
    }
    const uint32_t n = (tolvane::g_call_stack.hostless - tolvane::g_call_stack.floor + 1) / 2;
    std::memmove(&tolvane::g_call_stack.entries[tolvane::g_call_stack.floor], &tolvane::g_call_stack.entries[tolvane::g_call_stack.floor + n],
                 (tolvane::g_call_stack.depth - tolvane::g_call_stack.floor - n) * sizeof(uint32_t));
    tolvane::g_call_stack.depth -= n;
    tolvane::g_call_stack.hostless -= n;
    ++g_runtime_call_return_evictions;
    if (is_pow2(g_runtime_call_return_evictions)) {
        std::fprintf(stderr, "runtime_arm: evicted %u host-less call-return entries at return_pc=0x%08X (eviction #%llu)\n",
                     n, return_pc, static_cast<unsigned long long>(g_runtime_call_return_evictions));
    }
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_CALL, return_pc, n, tolvane::g_call_stack.depth, 6);
    if (tolvane::g_call_stack.depth >= kCallReturnCapacity) {
        overflow(return_pc);
        return;
    }
    push_return(return_pc);
}

uint32_t runtime_call_should_return(uint32_t pc) {
    pc &= ~1u;
    for (uint32_t i = tolvane::g_call_stack.depth; i-- > tolvane::g_call_stack.floor;) {
        if (tolvane::g_call_stack.entries[i] == pc) {
            if (g_runtime_trace_enabled)
                runtime_trace_event(RUNTIME_TRACE_CALL, pc, pc, tolvane::g_call_stack.depth, i + 1 == tolvane::g_call_stack.depth ? 2 : 5);
            tolvane::g_call_stack.depth = i;
            if (tolvane::g_call_stack.hostless > i) tolvane::g_call_stack.hostless = i;
            return 1;
        }
    }
    if (g_runtime_trace_enabled) {
        const uint32_t top = tolvane::g_call_stack.depth ? tolvane::g_call_stack.entries[tolvane::g_call_stack.depth - 1] : 0xFFFFFFFFu;
        runtime_trace_event(RUNTIME_TRACE_CALL, pc, top, tolvane::g_call_stack.depth, 3);
    }
    return 0;
}

void runtime_call_cancel_return(uint32_t return_pc) {
    if (tolvane::g_dispatch.suspended) {
        tolvane::machine().cpu().R[15] = tolvane::g_dispatch.suspended_pc;
        return;
    }
    return_pc &= ~1u;
    tolvane::CallReturnStack& cs = tolvane::g_call_stack;
    if (cs.depth > cs.floor && cs.entries[cs.depth - 1] == return_pc) {
        if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_CALL, return_pc, return_pc, cs.depth, 4);
        --cs.depth;
        if (cs.hostless > cs.depth) cs.hostless = cs.depth;
        return;
    }
    // While the whole host stack leaves, a frame further out may have taken a deeper call's
    // return for its own (the guest stopped at that frame's return address, reached from the
    // same call site): it ran on and left its entry behind. What lies above the leaving
    // frame's entry belongs to frames already gone.
    if (!tolvane::detail::g_session.present.quit && !tolvane::g_dispatch.unwind_calls) return;
    const uint32_t low = cs.floor > cs.hostless ? cs.floor : cs.hostless;
    for (uint32_t i = cs.depth; i-- > low;) {
        if (cs.entries[i] != return_pc) continue;
        if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_CALL, return_pc, return_pc, cs.depth, 4);
        cs.depth = i;
        return;
    }
}

uint32_t runtime_call_stack_depth(void) { return tolvane::g_call_stack.depth; }
uint32_t runtime_call_stack_floor(void) { return tolvane::g_call_stack.floor; }
const uint32_t* runtime_call_stack_data(void) { return tolvane::g_call_stack.entries; }

void runtime_call_stack_restore(const uint32_t* entries, uint32_t count) {
    const uint32_t n = count < kCallReturnCapacity ? count : kCallReturnCapacity;
    if (n && entries) std::memmove(tolvane::g_call_stack.entries, entries, n * sizeof(uint32_t));
    tolvane::g_call_stack.depth = entries ? n : 0;
    tolvane::g_call_stack.hostless = tolvane::g_call_stack.depth;
    // A floor above the restored depth would hide nothing and break floor <= depth.
    if (tolvane::g_call_stack.floor > tolvane::g_call_stack.depth) tolvane::g_call_stack.floor = tolvane::g_call_stack.depth;
}

} // extern "C"

namespace tolvane::detail {
bool module_has_entries() { return kDispatchTableLen != 0 || kBiosDispatchTableLen != 0 || g_tables.entry_count != 0; }
} // namespace tolvane::detail

// Idle-loop elision: at instrumented loop back-edges, iterations that provably repeat with no
// side effect are skipped in batches that end before the next device event.
#include <atomic>
#include <cstdio>
#include <unordered_map>

#include "gba/gba_console.h"
#include "platform/platform.h"
#include "runtime/guest/runtime_settings.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_state.h"

// An instrumented loop head's evidence: its last snapshot and how often it repeated.
struct tolvane::detail::IdleSite {
    uint32_t regs[15];
    uint32_t cpsr;
    uint32_t prefetch_head;
    uint64_t cycles;
    uint64_t epoch;
    uint64_t quiet_steps;
    uint64_t period;
    uint32_t confirmations;
    uint8_t period_valid;
    uint8_t has_snapshot;
    uint8_t busy_visits;  // visits in a row that found another state, up to kBusyVisits
    uint8_t skips_left;   // visits a busy loop passes before it is compared again
};

namespace {

// A loop that came back in another state on this many visits in a row is doing work: from then
// on only every kBusyStride-th visit compares and snapshots, until one finds the state again. A
// visit compared with an older snapshot still proves a fixed point, over a longer period.
constexpr uint8_t kBusyVisits = 16;
constexpr uint8_t kBusyStride = 16;

using Site = tolvane::detail::IdleSite;
using tolvane::detail::kSiteCacheSlots;
using tolvane::detail::kSwitchOff;
using tolvane::detail::kSwitchOn;
using tolvane::detail::kSwitchUnread;
using tolvane::detail::SiteCacheSlot;

// The sites, the cache in front of them and the two switches (runtime_caches.h), in the machine.
constexpr tolvane::detail::IdleElision& g_elision = tolvane::detail::g_machine.idle_elision;
constexpr auto& g_site_cache = g_elision.cache;

std::unordered_map<uint32_t, Site>& sites() {
    if (!g_elision.sites) g_elision.sites = new std::unordered_map<uint32_t, Site>();
    return *g_elision.sites;
}

Site& site_for(uint32_t pc) {
    SiteCacheSlot& slot = g_site_cache[(pc >> 1) & (kSiteCacheSlots - 1)];
    if (slot.site && slot.pc == pc) return *slot.site;
    Site& site = sites().try_emplace(pc, Site{}).first->second;
    slot = {pc, &site};
    return site;
}

bool exactly_zero(const tolvane::platform::SwitchValue& s) {
    const auto& v = s.text();
    return v && *v == "0";
}

// The two switches, read once.
constexpr std::atomic<int8_t>& g_elision_switch = g_elision.elision_switch;
constexpr std::atomic<int8_t>& g_vcount_spin_switch = g_elision.vcount_spin_switch;

bool latch(std::atomic<int8_t>& latched, const tolvane::platform::SwitchValue& s) {
    int8_t v = latched.load(std::memory_order_relaxed);
    if (v == kSwitchUnread) {
        v = exactly_zero(s) ? kSwitchOff : kSwitchOn;
        latched.store(v, std::memory_order_relaxed);
    }
    return v == kSwitchOn;
}

bool elision_on() { return latch(g_elision_switch, tolvane::runtime_settings().idle_elision); }

// The visit's state as the site's snapshot, for the next visit to compare with.
void take_snapshot(Site& site) {
    for (int i = 0; i < 15; ++i) site.regs[i] = tolvane::machine().cpu().R[i];
    site.cpsr = tolvane::machine().cpu().cpsr;
    site.prefetch_head = g_runtime_waits.prefetch_head;
    site.has_snapshot = 1;
    site.cycles = g_runtime_cycles;
    site.epoch = tolvane::g_clock.idle_disturb_epoch;
    site.quiet_steps = tolvane::g_clock.idle_quiet_steps;
}

// What a VCOUNT spin may skip: up to the next device event, and no further than the end of
// the line, where VCOUNT moves on without an event. The devices stand where the spin's read
// left them (any later step would have made the visit unquiet), so that is the end of the
// line the read saw: a spin that passed it since skips nothing.
int64_t spin_budget() {
    const int64_t budget = tolvane::clock_budget();
    const gba::GbaConsole* console = tolvane::machine().console();
    if (!console) return budget;
    const int64_t line_end =
        int64_t(tolvane::g_clock.stepped_to + console->ppu().cycles_to_line_end() - g_runtime_cycles);
    return line_end < budget ? line_end : budget;
}

// A visit back in the snapshot's state: whether the iteration since was quiet, and whether
// its period confirms the one before (then the batch that fits before the next event is
// skipped).
[[gnu::noinline]] void revisit(Site& site, uint32_t pc, bool spin_on) {
    const uint64_t now = g_runtime_cycles;
    const uint64_t epoch = tolvane::g_clock.idle_disturb_epoch;
    // VCOUNT changes only at a line's end; DISPSTAT's flags do not, so a read that takes
    // them too is no VCOUNT spin.
    const bool vcount_spin = spin_on && pc == tolvane::g_clock.last_mmio_read_pc && tolvane::g_clock.last_mmio_read_width != 0 &&
                             tolvane::g_clock.last_mmio_read_addr > 0x04000004u &&
                             tolvane::g_clock.last_mmio_read_addr <= 0x04000006u &&
                             0x04000006u < tolvane::g_clock.last_mmio_read_addr + tolvane::g_clock.last_mmio_read_width;
    // Quiet: no side effect since the last visit, or only the VCOUNT read of a VCOUNT spin,
    // or, for a loop that reads no I/O, only device steps that wrote no memory and raised no
    // interrupt (what such a loop reads is exactly as before them). A VCOUNT spin sees every
    // device step: the line or the flags it reads may have moved.
    const uint64_t quiet_steps = tolvane::g_clock.idle_quiet_steps;
    const bool quiet = epoch == site.epoch || (vcount_spin && epoch == site.epoch + 1) ||
                       (!vcount_spin && epoch - site.epoch == quiet_steps - site.quiet_steps);

    if (!quiet) {
        // Back in the same state, but something with a side effect happened on the way (a
        // device step, an I/O access, a write): this iteration proves nothing. The period
        // measured before stays, so the next iteration can settle it alone: run wholly after
        // the event with no side effect, from this state back to it, it shows the loop is
        // a fixed point of memory as it now is, and its period matching the old one shows
        // the timing is steady, the same two facts three quiet visits establish.
        site.confirmations = 0;
    } else {
        const uint64_t period = now - site.cycles;
        if (site.period_valid && site.period == period) {
            ++site.confirmations;
            const int64_t budget = vcount_spin ? spin_budget() : tolvane::clock_budget();
            if (int64_t(period) > 0 && int64_t(period) < budget && int64_t(period) <= budget - 1) {
                const uint64_t k = uint64_t(budget - 1) / period;
                const uint64_t skip = k * period;
                ++tolvane::g_idle.confirmed_sites;
                tolvane::g_idle.skipped_iters += k;
                tolvane::g_idle.skipped_cycles += skip;
                g_runtime_cycles += skip;
                if (vcount_spin) ++tolvane::g_clock.vcount_spin_progress;
            }
        } else {
            site.period = period;
            site.period_valid = 1;
            site.confirmations = 0;
        }
    }
    take_snapshot(site);
}

// A visit to `site`: compared with its snapshot first, since most visits come back in another
// state and only take the snapshot.
[[gnu::always_inline]] inline void visit(Site& site, uint32_t pc, bool spin_on) {
    // A loop is measured between device steps, and its batch ends short of the next event: an
    // event the CPU passed without stopping is stepped first, as the stop would have.
    tolvane::clock_catch_up_passed_event();
    if (site.skips_left) {
        --site.skips_left;
        return;
    }
    bool same_state = site.has_snapshot && tolvane::machine().cpu().cpsr == site.cpsr && g_runtime_waits.prefetch_head == site.prefetch_head &&
                      g_runtime_cycles != site.cycles;
    for (int i = 0; same_state && i < 15; ++i) same_state = tolvane::machine().cpu().R[i] == site.regs[i];
    if (same_state) [[unlikely]] {
        site.busy_visits = 0;
        return revisit(site, pc, spin_on);
    }
    // Any other state: no period stands, only the snapshot for the next visit.
    site.period_valid = 0;
    site.confirmations = 0;
    if (site.busy_visits < kBusyVisits) ++site.busy_visits;
    else site.skips_left = kBusyStride - 1;
    take_snapshot(site);
}

// The visits that find no latched switch or no cached site. Apart, so that the common visit
// saves no registers: every path out of it is a return or a jump.
[[gnu::noinline]] void visit_slow(uint32_t pc) {
    if (!elision_on() || g_runtime_shadow_tick) return;
    // The switch is latched at the first visit, not at the first revisit.
    const bool spin_on = latch(g_vcount_spin_switch, tolvane::runtime_settings().vcount_spin_elision);
    visit(site_for(pc), pc, spin_on);
}

} // namespace

extern "C" void runtime_idle_backedge(uint32_t pc) {
    const int8_t on = g_elision_switch.load(std::memory_order_relaxed);
    const int8_t spin = g_vcount_spin_switch.load(std::memory_order_relaxed);
    if (on == kSwitchOff) return;
    // Off ruled out, one AND finds either switch unread.
    if ((on & spin) == kSwitchUnread) [[unlikely]] return visit_slow(pc);
    if (g_runtime_shadow_tick) return;
    const SiteCacheSlot& slot = g_site_cache[(pc >> 1) & (kSiteCacheSlots - 1)];
    if (!slot.site || slot.pc != pc) [[unlikely]] return visit_slow(pc);
    visit(*slot.site, pc, spin == kSwitchOn);
}

namespace tolvane {

// Asked after every device event: the latched switch is read in place, the switch itself only
// the first time.
bool idle_elision_on() {
    const int8_t v = g_elision_switch.load(std::memory_order_relaxed);
    return v == kSwitchUnread ? elision_on() : v == kSwitchOn;
}

void idle_reset_sites() {
    for (SiteCacheSlot& slot : g_site_cache) slot = {};
    sites().clear();
}
size_t idle_site_count() { return sites().size(); }

void idle_print_report() {
    if (!elision_on() || tolvane::g_idle.skipped_cycles == 0) return;
    std::printf("[idle] elided %llu loop iterations (%llu cycles) over %llu skip ops across %zu site(s)\n",
                static_cast<unsigned long long>(tolvane::g_idle.skipped_iters),
                static_cast<unsigned long long>(tolvane::g_idle.skipped_cycles),
                static_cast<unsigned long long>(tolvane::g_idle.confirmed_sites), sites().size());
}

} // namespace tolvane

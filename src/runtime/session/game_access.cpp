#include "runtime/session/game_access.h"

#include "armv4t/arm_cpu_state.h"
#include "gba/gba_bus.h"
#include "gba/gba_ppu.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_state.h"

namespace tolvane {

namespace {

// The return address of a side call: no guest code lives there.
constexpr uint32_t kSideReturnMarker = 0xF0000001;

// The generated code calls its compare-site and function-entry hooks by name, without a
// context, and they are the process's own: the game's hooks and their contexts wait here, with
// a forwarder installed in their place.
struct GameHooks {
    CompareSiteOverride compare = nullptr;
    void* compare_ctx = nullptr;
    FunctionEntryHook entry = nullptr;
    void* entry_ctx = nullptr;
};
GameHooks g_game_hooks;

int forward_compare(uint32_t site, uint32_t imm, uint32_t* out) {
    return g_game_hooks.compare(g_game_hooks.compare_ctx, site, imm, out);
}
void forward_entry(uint32_t pc) { g_game_hooks.entry(g_game_hooks.entry_ctx, pc); }

} // namespace

struct SideRun::Saved {
    ArmCpuState cpu;
    uint32_t shadow_tick = 0;
    uint64_t shadow_cycles = 0, cycles = 0, deadline = 0;
};

SideRun::SideRun() : saved_(std::make_unique<Saved>()) {}
SideRun::~SideRun() = default;

// The game reads the register file as it lies: its timer counters are brought up first.
const gba::GbaBus* game_bus() {
    gba::GbaBus* bus = active_bus();
    if (bus) bus->io.settle_timers();
    return bus;
}
const gba::GbaPpu* game_ppu() { return active_ppu(); }
gba::PpuHooks* game_ppu_hooks() {
    gba::GbaPpu* ppu = active_ppu();
    return ppu ? &ppu->hooks() : nullptr;
}

void set_compare_site_override(CompareSiteOverride hook, void* ctx) {
    g_game_hooks.compare = hook;
    g_game_hooks.compare_ctx = ctx;
    g_runtime_thumb_alu_imm_override = hook ? forward_compare : nullptr;
}

// The session clears the runtime's hook when it starts; then no game hook is installed.
FunctionEntryHook function_entry_hook() {
    return g_runtime_fn_entry_hook == forward_entry ? g_game_hooks.entry : nullptr;
}
void set_function_entry_hook(FunctionEntryHook hook, void* ctx) {
    g_game_hooks.entry = hook;
    g_game_hooks.entry_ctx = ctx;
    g_runtime_fn_entry_hook = hook ? forward_entry : nullptr;
}
uint32_t game_register(unsigned n) { return tolvane::machine().cpu().R[n & 15]; }

// Call-return entries above the host-less ones belong to guest calls whose host frames are live.
bool guest_code_running() { return g_call_stack.depth > g_call_stack.hostless; }

gba::GbaBus* SideRun::begin() {
    gba::GbaBus* bus = active_bus();
    if (!bus) return nullptr;
    Saved& s = *saved_;
    s.cpu = tolvane::machine().cpu();
    s.shadow_tick = g_runtime_shadow_tick;
    s.shadow_cycles = g_runtime_shadow_cycles;
    // The side run's native code counts into the guest clock: it is put back afterwards, and
    // no device event is due meanwhile.
    s.cycles = g_runtime_cycles;
    s.deadline = g_runtime_deadline;
    g_runtime_shadow_tick = 1;
    g_runtime_deadline = UINT64_MAX;
    return bus;
}

void SideRun::call_thumb(uint32_t pc, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3) {
    tolvane::machine().cpu().R[0] = r0;
    tolvane::machine().cpu().R[1] = r1;
    tolvane::machine().cpu().R[2] = r2;
    tolvane::machine().cpu().R[3] = r3;
    tolvane::machine().cpu().cpsr |= 0x20;
    tolvane::machine().cpu().R[14] = kSideReturnMarker;
    runtime_call_push_return(kSideReturnMarker);
    runtime_dispatch(pc | 1);
    runtime_call_cancel_return(kSideReturnMarker);
}

void SideRun::end() {
    const Saved& s = *saved_;
    g_runtime_shadow_tick = s.shadow_tick;
    g_runtime_shadow_cycles = s.shadow_cycles;
    g_runtime_cycles = s.cycles;
    g_runtime_deadline = s.deadline;
    tolvane::machine().cpu() = s.cpu;
}

} // namespace tolvane

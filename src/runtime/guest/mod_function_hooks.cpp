// The mod function-entry hooks: a fixed registry of 32 named hooks, each bound to one guest
// function entry, offered every entry into that function while enabled. Every generated
// function and every overlay check it at each function head, the interpreter before each
// instruction; with no hook enabled the check is one load and a branch.
#include <atomic>
#include <cstring>

#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/runtime_session.h"

namespace {

using FunctionEntryCallback = ModFunctionEntryCallback;
using tolvane::detail::FunctionEntryHook;

constexpr int kMaxHooks = tolvane::detail::kMaxModHooks;
constexpr tolvane::detail::ModHooks& g_mods = tolvane::detail::g_session.mod_hooks;
std::atomic<int>& g_active = tolvane::detail::g_mod_hooks_enabled;

bool same_name(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// The count generated code reads before it calls in (plain C: a relaxed store of the same count).
void mirror_active() { __atomic_store_n(&g_runtime_mod_hooks_active, uint32_t(g_active.load()), __ATOMIC_RELAXED); }

} // namespace

extern "C" {

int gba_mod_register_function_entry_plugin(const char* name, uint32_t address, uint32_t thumb,
                                           FunctionEntryCallback callback) {
    if (!name || !*name || !callback || thumb > 1) return 0;
    if (thumb ? (address & 1u) : (address & 3u)) return 0;
    for (int i = 0; i < g_mods.count; ++i) {
        const FunctionEntryHook& h = g_mods.hooks[i];
        if (same_name(h.name, name) && h.address == address && h.thumb == thumb && h.callback == callback) return 1;
    }
    if (g_mods.count >= kMaxHooks) return 0;
    FunctionEntryHook& h = g_mods.hooks[g_mods.count];
    h.name = name;
    h.address = address;
    h.thumb = thumb;
    h.enabled.store(0);
    h.callback = callback;
    ++g_mods.count;
    return 1;
}

int gba_mod_set_function_hook_enabled(const char* name, int enabled) {
    if (!name || g_mods.count == 0) return 0;
    int matched = 0;
    for (int i = 0; i < g_mods.count; ++i) {
        FunctionEntryHook& h = g_mods.hooks[i];
        if (!same_name(h.name, name)) continue;
        matched = 1;
        const uint32_t before = h.enabled.exchange(enabled ? 1u : 0u);
        if (enabled && before != 1) g_active.fetch_add(1);
        if (!enabled && before != 0) g_active.fetch_sub(1);
    }
    mirror_active();
    return matched;
}

void gba_mod_disable_all_function_hooks(void) {
    for (int i = 0; i < g_mods.count; ++i) g_mods.hooks[i].enabled.store(0);
    g_active.store(0);
    mirror_active();
}

int gba_mod_function_hook_enabled(const char* name) {
    if (!name) return 0;
    for (int i = 0; i < g_mods.count; ++i)
        if (same_name(g_mods.hooks[i].name, name) && g_mods.hooks[i].enabled.load()) return 1;
    return 0;
}

int gba_mod_function_entry(uint32_t pc, uint32_t thumb, ArmCpuState* cpu) {
    if (!cpu || g_active.load(std::memory_order_relaxed) == 0) return 0;
    const uint32_t address = pc & ~1u;
    const uint32_t mode = thumb ? 1u : 0u;
    for (int i = 0; i < g_mods.count; ++i) {
        FunctionEntryHook& h = g_mods.hooks[i];
        if (!h.enabled.load() || h.address != address || h.thumb != mode) continue;
        const ArmCpuState before = *cpu;
        if (h.callback(address, mode, cpu)) {
            g_mods.hits.fetch_add(1);
            return 1;
        }
        *cpu = before;  // a declining hook leaves no trace in the CPU record
    }
    return 0;
}

uint64_t gba_mod_function_hook_hits(void) { return g_mods.hits.load(); }

} // extern "C"

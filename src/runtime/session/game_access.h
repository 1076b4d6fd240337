#pragma once
// What the game layer reaches of the running machine besides the records its hooks are handed:
// the bound console's bus and picture unit, the guest hooks the game installs and the guest
// calls its developer aids make between frames. The game includes no header of the guest
// runtime; these are the runtime's public way in.
#include <cstdint>
#include <memory>

namespace gba {
class GbaBus;
class GbaPpu;
struct PpuHooks;
} // namespace gba

namespace tolvane {

// The bound console's bus and picture unit; null while no session runs.
const gba::GbaBus* game_bus();
const gba::GbaPpu* game_ppu();
// The bound console's picture-unit hooks, where the game's providers go; null while no
// session runs.
gba::PpuHooks* game_ppu_hooks();

// Replaces the encoded immediate of the configured Thumb compare sites (nonzero: *out is the
// operand); called with `ctx`; null removes it. The session clears it when it starts.
using CompareSiteOverride = int (*)(void* ctx, uint32_t site, uint32_t imm, uint32_t* out);
void set_compare_site_override(CompareSiteOverride hook, void* ctx);

// Told the address of every guest function entered, before its first instruction runs, with
// the registers as the caller left them (game_register), and called with `ctx`. One hook at a
// time; null removes it. The session clears it when it starts.
using FunctionEntryHook = void (*)(void* ctx, uint32_t pc);
FunctionEntryHook function_entry_hook();
void set_function_entry_hook(FunctionEntryHook hook, void* ctx);
// Guest register r0..r15 now.
uint32_t game_register(unsigned n);

// Guest calls of the game's own, made between frames. None may be made while guest code is
// running (guest calls whose host frames are live).
bool guest_code_running();

// A side run: the CPU and the guest clock as begin found them, put back by end. The caller
// keeps it, so one run's side calls share nothing with another's.
class SideRun {
public:
    SideRun();
    ~SideRun();
    SideRun(const SideRun&) = delete;
    SideRun& operator=(const SideRun&) = delete;

    // Opens the run: no device event falls due until end. Returns the bus, whose memory the
    // calls may change: what they change is the caller's to put back. Null (and no run
    // opened) while no session runs.
    gba::GbaBus* begin();
    // Calls the Thumb routine at pc with r0..r3 and returns once it has returned.
    void call_thumb(uint32_t pc, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3);
    void end();

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

} // namespace tolvane

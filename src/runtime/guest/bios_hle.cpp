// The BIOS high-level mode: installs the native SWI handler and writes the post-boot state.
#include "runtime/guest/bios_hle.h"

#include "armv4t/bus.h"
#include "gba/gba_bus.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/runtime_state.h"

namespace gba {
namespace {

// Guest memory for the native calls: the runtime's timed bus functions, one unit at a time.
class TimedBus final : public armv4t::Bus {
public:
    uint8_t read8(uint32_t a) override { return uint8_t(bus_read_u8(a)); }
    uint16_t read16(uint32_t a) override { return uint16_t(bus_read_u16(a & ~1u)); }
    uint32_t read32(uint32_t a) override { return bus_read_u32(a & ~3u); }
    void write8(uint32_t a, uint8_t v) override { bus_write_u8(a, v); }
    void write16(uint32_t a, uint16_t v) override { bus_write_u16(a & ~1u, v); }
    void write32(uint32_t a, uint32_t v) override { bus_write_u32(a & ~3u, v); }
    int access_cycles(uint32_t a, uint8_t size, bool seq) const override {
        return int(runtime_mem_cycles(a, size, seq ? 1u : 0u));
    }
};

// A long call's time reaches the machine in slices while it runs, with interrupts masked as
// in the BIOS's own handler; frame boundaries are presented, and a quit stops the call: once
// seen, every later charge says stop too, so a loop asked again after it cannot go on.
class SlicedWork final : public BiosWork {
public:
    bool charge(uint32_t cycles) override {
        if (stopped_) return false;
        pending_ += cycles;
        if (pending_ < kSlice) return true;
        const uint32_t saved = tolvane::machine().cpu().cpsr;
        tolvane::machine().cpu().cpsr |= 0x80u;
        runtime_tick(pending_);
        tolvane::machine().cpu().cpsr = saved;
        ticked_ += pending_;
        pending_ = 0;
        if (tolvane::yield_check_due()) runtime_should_yield();
        stopped_ = tolvane::runtime_quit_requested();
        return !stopped_;
    }
    uint64_t ticked() const { return ticked_; }

private:
    static constexpr uint32_t kSlice = 1u << 16;
    uint32_t pending_ = 0;
    uint64_t ticked_ = 0;
    bool stopped_ = false;
};

int dispatch(uint32_t swi) {
    TimedBus mem;
    SlicedWork work;
    uint32_t r[4] = {tolvane::machine().cpu().R[0], tolvane::machine().cpu().R[1], tolvane::machine().cpu().R[2], tolvane::machine().cpu().R[3]};
    uint32_t cycles = 0;
    if (!bios_hle_call(swi, r, mem, &cycles, &work)) return 0;
    for (int i = 0; i < 4; ++i) tolvane::machine().cpu().R[i] = r[i];
    if (cycles > work.ticked() && !tolvane::runtime_quit_requested()) runtime_tick(uint32_t(cycles - work.ticked()));
    return 1;
}

} // namespace

void bios_hle_set_mode(BiosHleMode mode) {
    tolvane::g_exceptions.bios_hle_mode = mode;
    tolvane::g_exceptions.bios_hle_hook = mode == kBiosHleHle ? dispatch : nullptr;
}

BiosHleMode bios_hle_mode() { return BiosHleMode(tolvane::g_exceptions.bios_hle_mode); }

const char* bios_hle_mode_name(BiosHleMode mode) {
    switch (mode) {
    case kBiosHleLle: return "LLE (recompiled BIOS)";
    case kBiosHleHle: return "HLE (with LLE fallback)";
    default: return "unknown";
    }
}

void bios_hle_boot_skip(uint32_t entry) {
    for (int i = 0; i <= 12; ++i) tolvane::machine().cpu().R[i] = 0;
    tolvane::machine().cpu().R[13] = 0x03007F00u;
    tolvane::machine().cpu().R[14] = 0;
    tolvane::machine().cpu().R[15] = entry;
    tolvane::machine().cpu().cpsr = 0x0000001Fu;
    tolvane::machine().cpu().r13_bank[0] = 0x03007F00u;
    tolvane::machine().cpu().r13_bank[2] = 0x03007FA0u;
    tolvane::machine().cpu().r13_bank[3] = 0x03007FE0u;
    tolvane::machine().cpu().r14_bank[2] = 0;
    tolvane::machine().cpu().r14_bank[3] = 0;
    bus_write_u32(0x03007FFC, 0);
    // The console BIOS leaves the affine backgrounds at the identity scale; games and test
    // cartridges that draw in the bitmap modes rely on it.
    for (uint32_t reg : {0x04000020u, 0x04000026u, 0x04000030u, 0x04000036u}) bus_write_u16(reg, 0x0100);
    // POSTFLG says the console has booted. Only BIOS code may store it, so it is set here
    // rather than through the bus.
    if (gba::GbaBus* bus = tolvane::active_bus()) bus->io.regs[0x300] = 1;
}

} // namespace gba

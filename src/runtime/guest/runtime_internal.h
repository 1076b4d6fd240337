#pragma once
// State shared between the runtime's own translation units; not part of the generated-code
// interface.
#include <cstdint>

#include "armv4t/arm_ir.h"
#include "armv4t/bus.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/runtime_state.h"

namespace gba {
class GbaBus;
class GbaConsole;
} // namespace gba

namespace tolvane {
// The bound machine, read directly on the per-access paths.
extern gba::GbaConsole* g_console;
} // namespace tolvane

namespace tolvane::detail {

// Fills the CPU helpers' hooks (SWI ledger pop, IRQ return, refill waits).
void install_cpu_hooks();

// The bus's halt flag (false without a bus).
bool cpu_halted();
// Tells the bus whether the BIOS may be read from the current pc, and the pipeline state.
void set_bios_readable_from_pc(uint32_t pc);
// Loads the bus's BIOS open-bus latch for a halt at pc.
void refresh_bios_latch(uint32_t pc, bool thumb);

// The interpreter's bus for one step: data through the timed bus functions (device
// catch-up, I/O side effects), cycle questions to the wrapped bus's wait-state model.
class ForceInterpBus final : public armv4t::Bus {
public:
    explicit ForceInterpBus(gba::GbaBus* bus) : bus_(bus) {}
    uint8_t read8(uint32_t a) override { return uint8_t(bus_read_u8(a)); }
    uint16_t read16(uint32_t a) override { return uint16_t(bus_read_u16(a)); }
    uint32_t read32(uint32_t a) override { return bus_read_u32(a); }
    void write8(uint32_t a, uint8_t v) override { bus_write_u8(a, v); }
    void write16(uint32_t a, uint16_t v) override { bus_write_u16(a, v); }
    void write32(uint32_t a, uint32_t v) override { bus_write_u32(a, v); }
    int access_cycles(uint32_t a, uint8_t w, bool seq) const override;
    int code_wait(uint32_t a, bool thumb, bool seq) const override;
    int prefetch_stall(int cycles, uint32_t pc, bool thumb) override;

private:
    gba::GbaBus* bus_;
};

// Fetches and decodes the instruction at pc through the bus's own reads.
armv4t::Instr fetch_decode(gba::GbaBus* bus, uint32_t pc, bool thumb);

// After an interpreted instruction at addr: when it was a call that was taken, the function
// entry hook sees the callee's address (with g_cpu holding its arguments), as a generated
// function's prologue reports its own entry.
void note_call_entry(const armv4t::Instr& in, uint32_t addr, bool thumb);

// Starts the PC sampler thread once when TOLVANE_SAMPLE is set.
void sampler_start_once();
} // namespace tolvane::detail

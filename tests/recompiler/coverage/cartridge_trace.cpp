#include "cartridge_trace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/bytes.h"
#include "gba/gba_console.h"
#include "platform/platform.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/bios_hle.h"
#include "runtime/guest/guest_machine.h"
#include "support/testdata.h"

namespace finder_test {

namespace {

constexpr uint64_t kSettleSteps = 200'000;
constexpr uint64_t kMaxHaltedWaits = 3'000;  // a halted CPU waits up to a frame each time

CartridgeTrace* g_recording = nullptr;

// Asked by the runtime before every instruction it runs, the step loop's and those of the
// interrupt handlers it enters on its own: records the PC and has the instruction interpreted.
bool record_and_interpret(uint32_t pc, uint32_t thumb) {
    if (g_recording && pc >= 0x08000000u && pc < 0x0E000000u) g_recording->rom_pcs.insert({pc, thumb != 0});
    return true;
}

uint32_t irq_vector_word(const gba::GbaBus& bus) {
    return tolvane::load_le32(bus.iwram + 0x7FFC);
}

}  // namespace

CartridgeTrace trace_cartridge(const std::filesystem::path& rom_path, uint64_t max_steps) {
    CartridgeTrace out;
    std::string error;
    EXPECT_TRUE(tolvane::platform::read_file(rom_path, &out.rom, 64u << 20, &error)) << error;
    gba::GbaBios bios;
    EXPECT_TRUE(bios.load_from_file(tolvane_test::project_bios().string(), "", &error)) << error;

    tolvane::runtime_reset_state();
    auto console = std::make_unique<gba::GbaConsole>(out.rom, bios);
    tolvane::set_active_console(console.get());
    // Every BIOS call runs the BIOS's own code, so interrupts reach the program's handler
    // through the BIOS vector, one interpreted instruction at a time.
    gba::bios_hle_set_mode(gba::kBiosHleLle);
    gba::bios_hle_boot_skip(0x08000000);
    g_runtime_force_interp_hook = record_and_interpret;
    g_recording = &out;

    uint32_t last_pc = 0xFFFFFFFF, last_vector = 0;
    uint64_t same = 0, waits = 0;
    while (out.steps < max_steps && same < kSettleSteps && waits < kMaxHaltedWaits) {
        if (console->halted()) {
            ++waits;
        } else {
            const uint32_t pc = g_cpu.R[15];
            same = pc == last_pc ? same + 1 : 0;
            last_pc = pc;
            ++out.steps;
        }
        tolvane::runtime_step();
        const uint32_t vector = irq_vector_word(console->bus());
        if (vector != last_vector && vector != 0) out.irq_handlers.insert(vector);
        last_vector = vector;
    }
    out.settled = same >= kSettleSteps;

    g_recording = nullptr;
    g_runtime_force_interp_hook = nullptr;
    tolvane::set_active_console(nullptr);
    return out;
}

}  // namespace finder_test

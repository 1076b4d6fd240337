// Random guest code on the console as the session runs it with every instruction interpreted:
// the bus and its devices, interrupts, the BIOS and the BIOS calls answered natively, in
// whatever mode the code reaches (handlers that never return, undefined instructions, the
// BIOS code behind a call). The first byte picks the start (ARM or Thumb; cartridge, work RAM
// or internal RAM) and whether interrupts are armed; the rest is the code, which is also the
// cartridge image. Each input runs for a bounded number of steps and guest cycles, so a guest
// that loops is no finding; a step that does not come back to the loop is.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gba/gba_console.h"
#include "runtime/guest/runtime_control.h"
#include "platform/platform.h"
#include "runtime/guest/bios_hle.h"
#include "runtime/guest/host_stack_guard.h"
#include "runtime/guest/runtime_state.h"

namespace {

constexpr uint32_t kMaxSteps = 5000;
constexpr uint64_t kMaxCycles = gba::kPpuCyclesPerFrame;
constexpr uint32_t kStarts[4] = {0x08000000u, 0x02000000u, 0x03000000u, 0x08000000u};

const gba::GbaBios& bios() {
    static const gba::GbaBios image = [] {
        gba::GbaBios b;
        std::string error;
        if (!b.load_from_file(TOLVANE_FUZZ_BIOS, "", &error)) {
            std::fprintf(stderr, "interpreter fuzz: %s\n", error.c_str());
            std::abort();
        }
        return b;
    }();
    return image;
}

void copy_into(gba::GbaBus& bus, uint32_t at, const uint8_t* code, size_t size, uint32_t room) {
    for (size_t i = 0; i < size && i < room; ++i) bus.write8(at + uint32_t(i), code[i]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)bios();
    gba::bios_hle_set_mode(gba::kBiosHleHle);
    uintptr_t low = 0;
    std::size_t size = 0;
    if (tolvane::platform::current_thread_stack(&low, &size)) tolvane::host_stack_guard_arm_current(size);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const uint8_t* code = data + 1;
    const size_t code_size = size - 1;

    tolvane::runtime_reset_state();
    auto console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>(code, code + code_size), bios());
    gba::GbaBus& bus = console->bus();
    tolvane::set_active_console(console.get());
    runtime_init(&bus);
    tolvane::g_dispatch.force_interp = true;

    const uint32_t start = kStarts[(flags >> 1) & 3];
    if (start == 0x02000000u) copy_into(bus, start, code, code_size, gba::kEwramSize);
    if (start == 0x03000000u) copy_into(bus, start, code, code_size, 0x7F00);
    gba::bios_hle_boot_skip(start);
    if (flags & 1) g_cpu.cpsr |= 0x20u;
    if (flags & 8) {
        // Interrupts armed: the handler is the code itself, VBlank, HBlank and timer 0 enabled.
        bus_write_u32(0x03007FFC, start | (flags & 1));
        bus_write_u16(0x04000004, 0x0018);
        bus_write_u16(0x04000102, 0x00C0);
        bus_write_u16(0x04000200, 0x000B);
        bus_write_u16(0x04000208, 1);
    }

    // Bounded as a session is: past the cycle budget the present hook asks to quit, which the
    // yield points inside longer runtime calls honour; the loop itself stops at the budget of
    // steps or cycles (a halted CPU waits up to a frame per step).
    const uint64_t first = g_runtime_cycles;
    auto spent = [first] { return g_runtime_cycles - first >= kMaxCycles; };
    tolvane::runtime_set_frame_present_hook(spent);
    for (uint32_t step = 0; step < kMaxSteps && !spent() && !tolvane::runtime_quit_requested(); ++step) {
        tolvane::runtime_step();
    }
    tolvane::set_active_console(nullptr);
    return 0;
}

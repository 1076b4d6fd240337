#pragma once
// A bound console for runtime tests: bus, picture unit, the project's BIOS and a cartridge,
// with the runtime's global state reset and a small guest step loop.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "gba/gba_bus.h"
#include "gba/gba_ppu.h"
#include "platform/platform.h"
#include "runtime/arm_runtime.h"
#include "runtime/bios_hle.h"
#include "runtime/self_heal.h"
#include "support/testdata.h"

namespace runtime_test {

inline void reset_runtime_globals() {
    g_cpu = ArmCpuState{};
    runtime_init(nullptr);
    runtime_trace_reset();
    g_runtime_cycles = 0;
    g_pending_cycles = 0;
    g_event_budget = 0;
    g_runtime_vblank_starts = 0;
    g_runtime_yielded_vblank_start = 0;
    g_irq_nest_depth = 0;
    g_irq_iret_depth = 0;
    g_runtime_irq_entries = 0;
    g_force_interp = false;
    g_runtime_force_interp_hook = nullptr;
    g_runtime_break_pc = 0;
    tolvane::runtime_set_frame_present_hook({});
    tolvane::idle_reset_sites();
    tolvane::self_heal_reset();
}

struct Machine {
    gba::GbaBios bios;
    std::vector<uint8_t> rom;
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();

    // Binds a bus and picture unit with the project's BIOS and an optional cartridge image.
    explicit Machine(const std::string& cartridge = {}) {
        reset_runtime_globals();
        std::string error;
        EXPECT_TRUE(bios.load_from_file(tolvane_test::project_bios().string(), "", &error)) << error;
        if (!cartridge.empty()) {
            EXPECT_TRUE(tolvane::platform::read_file(tolvane_test::cartridge(cartridge), &rom, 64u << 20, &error)) << error;
        }
        bus->bios = &bios;
        bus->rom = rom.empty() ? nullptr : rom.data();
        bus->rom_size = rom.size();
        bus->mapper.configure(bus->rom, rom.size());
        bus->io.ppu = ppu.get();
        tolvane::set_active_bus(bus.get());
        tolvane::set_active_ppu(ppu.get());
    }
    ~Machine() {
        tolvane::set_active_bus(nullptr);
        tolvane::set_active_ppu(nullptr);
        gba::bios_hle_set_mode(gba::kBiosHleLle);
    }

    // Replaces BIOS words (ARM code for the vectors a test needs).
    void bios_words(uint32_t offset, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            for (int i = 0; i < 4; ++i) bios.image[offset + i] = uint8_t(w >> (8 * i));
            offset += 4;
        }
    }
    void ram_halfwords(uint32_t addr, std::initializer_list<uint16_t> hws) {
        for (uint16_t h : hws) {
            bus->write16(addr, h);
            addr += 2;
        }
    }
    void ram_words(uint32_t addr, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            bus->write32(addr, w);
            addr += 4;
        }
    }

    // One guest step as the session takes it: a halted CPU only advances the hardware.
    void step() {
        if (bus->io.halted) {
            runtime_tick(tolvane::runtime_next_event_cycles());
            return;
        }
        if (g_force_interp) {
            runtime_force_interp_step();
        } else {
            runtime_dispatch(g_cpu.R[15]);
        }
    }

    // Steps until pred() holds; false when max_steps ran out first.
    template <typename Pred>
    bool run_until(Pred pred, uint64_t max_steps) {
        for (uint64_t i = 0; i < max_steps; ++i) {
            if (pred()) return true;
            step();
        }
        return pred();
    }

    uint32_t ewram32(uint32_t addr) const {
        const uint32_t o = addr & 0x3FFFF;
        return uint32_t(bus->ewram[o]) | uint32_t(bus->ewram[o + 1]) << 8 | uint32_t(bus->ewram[o + 2]) << 16 |
               uint32_t(bus->ewram[o + 3]) << 24;
    }
};

} // namespace runtime_test

#pragma once
// A bound console for runtime tests: the project's BIOS and a cartridge, with the runtime's
// state reset and the session's guest step.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "gba/gba_console.h"
#include "platform/platform.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/bios_hle.h"
#include "runtime/guest/runtime_state.h"
#include "runtime/guest/self_heal.h"
#include "support/testdata.h"

namespace runtime_test {

inline void reset_runtime_globals() { tolvane::runtime_reset_state(); }

inline std::vector<uint8_t> cartridge_image(const std::string& cartridge) {
    std::vector<uint8_t> rom;
    if (cartridge.empty()) return rom;
    std::string error;
    EXPECT_TRUE(tolvane::platform::read_file(tolvane_test::cartridge(cartridge), &rom, 64u << 20, &error)) << error;
    return rom;
}

inline gba::GbaBios project_bios() {
    gba::GbaBios bios;
    std::string error;
    EXPECT_TRUE(bios.load_from_file(tolvane_test::project_bios().string(), "", &error)) << error;
    return bios;
}

struct Machine {
    std::unique_ptr<gba::GbaConsole> console;
    gba::GbaBios& bios;
    gba::GbaBus* bus;
    gba::GbaPpu* ppu;

    // A console with the project's BIOS and an optional cartridge image, bound to a freshly
    // reset runtime.
    explicit Machine(const std::string& cartridge = {})
        : console((reset_runtime_globals(), std::make_unique<gba::GbaConsole>(cartridge_image(cartridge), project_bios()))),
          bios(console->bios()), bus(&console->bus()), ppu(&console->ppu()) {
        tolvane::set_active_console(console.get());
    }
    ~Machine() {
        tolvane::set_active_console(nullptr);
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
    void step() { tolvane::runtime_step(); }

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
        return tolvane::load_le32(bus->ewram + (addr & 0x3FFFF));
    }
};

} // namespace runtime_test

#pragma once
// A console with a small patterned cartridge and a loaded fake BIOS, shared by the bus, DMA and
// timer tests.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/bytes.h"
#include "gba/gba_bios.h"
#include "gba/gba_bus.h"
#include "gba/gba_console.h"

namespace bus_test {

// Cartridge byte at image offset i.
inline uint8_t rom_byte(uint64_t i) { return uint8_t((i * 13) ^ (i >> 9)); }

inline std::vector<uint8_t> make_rom(uint64_t size) {
    std::vector<uint8_t> rom(size);
    for (uint64_t i = 0; i < size; ++i) rom[i] = rom_byte(i);
    return rom;
}

inline gba::GbaBios fake_bios() {
    gba::GbaBios bios;
    for (uint32_t i = 0; i < gba::GbaBios::kSize; ++i) bios.image[i] = uint8_t(0xB0 ^ i ^ (i >> 8));
    bios.loaded = true;
    return bios;
}

class BusFixture : public ::testing::Test {
protected:
    BusFixture()
        : console(std::make_unique<gba::GbaConsole>(make_rom(kRomSize), fake_bios())),
          bus(&console->bus()),
          bios(&console->bios()),
          rom(console->rom()) {}

    uint32_t rom_word(uint64_t i) const {
        return tolvane::load_le32(rom.data() + i);
    }

    static constexpr uint64_t kRomSize = 1u << 20;  // 1 MiB
    std::unique_ptr<gba::GbaConsole> console;
    gba::GbaBus* bus;
    gba::GbaBios* bios;
    const std::vector<uint8_t>& rom;
};

} // namespace bus_test

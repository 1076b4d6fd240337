#pragma once
// A standalone console bus with a small patterned cartridge and a loaded fake BIOS, shared by
// the bus, DMA and timer tests.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gba/gba_bios.h"
#include "gba/gba_bus.h"

namespace bus_test {

// Cartridge byte at image offset i.
inline uint8_t rom_byte(uint64_t i) { return uint8_t((i * 13) ^ (i >> 9)); }

inline std::vector<uint8_t> make_rom(uint64_t size) {
    std::vector<uint8_t> rom(size);
    for (uint64_t i = 0; i < size; ++i) rom[i] = rom_byte(i);
    return rom;
}

class BusFixture : public ::testing::Test {
protected:
    void SetUp() override {
        bus = std::make_unique<gba::GbaBus>();
        bios = std::make_unique<gba::GbaBios>();
        for (uint32_t i = 0; i < gba::GbaBios::kSize; ++i) bios->image[i] = uint8_t(0xB0 ^ i ^ (i >> 8));
        bios->loaded = true;
        rom = make_rom(kRomSize);
        bus->bios = bios.get();
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        bus->mapper.configure(rom.data(), rom.size());
    }

    uint32_t rom_word(uint64_t i) const {
        return uint32_t(rom[i]) | (uint32_t(rom[i + 1]) << 8) | (uint32_t(rom[i + 2]) << 16) |
               (uint32_t(rom[i + 3]) << 24);
    }

    static constexpr uint64_t kRomSize = 1u << 20;  // 1 MiB
    std::unique_ptr<gba::GbaBus> bus;
    std::unique_ptr<gba::GbaBios> bios;
    std::vector<uint8_t> rom;
};

} // namespace bus_test

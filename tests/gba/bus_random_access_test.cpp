#include <gtest/gtest.h>

#include <random>

#include "bus_fixture.h"

namespace {

// Addresses that sit on the edges where an access could run past an array: region starts
// and ends, mirror seams, the image's end (the image is not a multiple of 4 here).
uint32_t edge_address(std::mt19937& rng, uint64_t rom_size) {
    static const uint32_t kEdges[] = {
        0x00000000, 0x00003FFC, 0x00004000, 0x01FFFFFC, 0x02000000, 0x0203FFFC, 0x02FFFFFC, 0x03000000,
        0x03007FFC, 0x03FFFFFC, 0x04000000, 0x040003FC, 0x04000400, 0x04000800, 0x0400FFFC, 0x04FFFFFC,
        0x05000000, 0x050003FC, 0x06000000, 0x06017FFC, 0x06018000, 0x0601FFFC, 0x06FFFFFC, 0x07000000,
        0x070003FC, 0x08000000, 0x080000C4, 0x08800100, 0x09FFFFFC, 0x0D000000, 0x0DFFFFFC, 0x0E000000,
        0x0E00FFFC, 0x0FFFFFFC, 0x10000000, 0xFFFFFFFC,
    };
    const uint32_t pick = rng() % 4;
    if (pick == 0) return uint32_t(rng());
    if (pick == 1) return 0x08000000u + uint32_t(rom_size) - 4 + (rng() % 8);
    return kEdges[rng() % (sizeof kEdges / sizeof kEdges[0])] + (rng() % 8) - 4;
}

// Random traffic of every width over the whole address space, with each save kind and the
// cartridge devices in turn: nothing may read or write outside the bus's arrays.
TEST(BusRandomAccess, EdgesOfEveryRegionStayInBounds) {
    auto console = std::make_unique<gba::GbaConsole>(bus_test::make_rom((1u << 20) + 3), gba::GbaBios{});
    gba::GbaBus* bus = &console->bus();
    const std::vector<uint8_t>& rom = console->rom();
    std::mt19937 rng(2024);
    for (int round = 0; round < 4; ++round) {
        if (round == 1) bus->save.configure_sram(32768);
        if (round == 2) bus->save.configure_flash(131072);
        if (round == 3) bus->save.configure_eeprom(512);
        for (int i = 0; i < 50000; ++i) {
            const uint32_t a = edge_address(rng, rom.size());
            const uint32_t v = uint32_t(rng());
            bus->open_bus_pc = edge_address(rng, rom.size()) & ~1u;
            bus->open_bus_thumb = (rng() & 1) != 0;
            bus->bios_readable = (rng() & 1) != 0;
            switch (rng() % 6) {
            case 0: bus->read8(a); break;
            case 1: bus->read16(a & ~1u); break;
            case 2: bus->read32(a & ~3u); break;
            case 3: bus->write8(a, uint8_t(v)); break;
            case 4: bus->write16(a & ~1u, uint16_t(v)); break;
            default: bus->write32(a & ~3u, v); break;
            }
            (void)bus->native_code_view(a, 1 + rng() % 80);
        }
        EXPECT_GE(bus->waits->n16[2], 1);
    }
    EXPECT_GT(bus->unmapped_count, 0u);
}

} // namespace

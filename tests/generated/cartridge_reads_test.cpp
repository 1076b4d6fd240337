// The cartridge reads that translated code in the cartridge makes itself (tolvane_cart_read*)
// answer as the bus does: the image in place where the bus reads it as it lies, the bus's own
// answer where a read override, the page mapper or the end of the image stands between.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generated/generated_form.h"
#include "generated/machine_fixture.h"

namespace {

constexpr uint32_t kImageSize = 0x40000;
constexpr uint32_t kPc = 0x08000200u;

std::vector<uint8_t> image() {
    std::vector<uint8_t> rom(kImageSize);
    uint32_t x = 0x2545F491u;
    for (uint8_t& b : rom) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return rom;
}

int flip16(uint32_t, uint16_t value, uint16_t* out) {
    *out = uint16_t(~value);
    return 1;
}
int flip32(uint32_t, uint32_t value, uint32_t* out) {
    *out = ~value;
    return 1;
}

TEST(CartridgeReads, AnswerAsTheBusDoes) {
    module_test::Machine m(image());
    gba::GbaBus& bus = m.bus();
    const uint32_t addresses[] = {0x08000000u, 0x08000040u, 0x080000C0u, 0x080000CCu, 0x08001234u, 0x08001FFEu,
                                  0x08002000u, 0x0803FFFCu, 0x0803FFFEu, 0x0803FFFFu, 0x08040000u, 0x08040012u,
                                  0x09000010u, 0x0A001001u, 0x0C03FFFCu};
    enum Setting { kPlain, kOverride16, kOverride32, kMapper };
    for (const Setting setting : {kPlain, kOverride16, kOverride32, kMapper}) {
        bus.rom_read16_override = setting == kOverride16 ? flip16 : nullptr;
        bus.rom_read32_override = setting == kOverride32 ? flip32 : nullptr;
        // Pages from the image's far end mapped over the window's first 8 KiB.
        bus.mapper.enabled = setting == kMapper;
        for (uint32_t i = 0; i < 16; ++i) bus.mapper.pages[i] = kImageSize - 0x2000u + i * 0x200u;
        for (const uint32_t a : addresses) {
            for (const uint32_t width : {1u, 2u, 4u}) {
                const uint32_t at = a & ~(width - 1u);
                SCOPED_TRACE(testing::Message() << "setting " << int(setting) << std::hex << " at " << at << " width "
                                                << width);
                const uint32_t got = width == 1u   ? tolvane_cart_read8(at, kPc)
                                     : width == 2u ? tolvane_cart_read16(at, kPc)
                                                   : tolvane_cart_read32(at, kPc);
                const uint32_t want = width == 1u ? bus.read8(at) : width == 2u ? bus.read16(at) : bus.read32(at);
                EXPECT_EQ(got, want);
            }
        }
    }
    bus.rom_read16_override = nullptr;
    bus.rom_read32_override = nullptr;
    bus.mapper.enabled = false;
}

} // namespace

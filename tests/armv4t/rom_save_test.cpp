// The public save-memory test cartridges through the interpreter over the console bus, with
// the save memory configured from the cartridge's own save-type marker.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gba/gba_bios.h"
#include "gba/gba_bus.h"
#include "gba/gba_console.h"
#include "gba/gba_rom_header.h"
#include "rom_runner.h"
#include "support/testdata.h"

namespace {

// Each cartridge is booted through the project BIOS on a console whose save memory matches the
// expected type, and runs until it idles on one instruction. The type found in the image must
// equal the expected one before anything is configured, and R12 must end at zero.
struct SaveRom {
    const char* file;
    gba::SaveType type;
};

class RomSaveMemory : public ::testing::TestWithParam<SaveRom> {};

TEST_P(RomSaveMemory, PassesWithTheDetectedSaveType) {
    const SaveRom& c = GetParam();
    auto rom = cpu_test::read_binary(tolvane_test::testdata_file(c.file));
    auto bios_image = cpu_test::read_binary(tolvane_test::project_bios());
    ASSERT_FALSE(rom.empty());
    ASSERT_EQ(bios_image.size(), gba::GbaBios::kSize);

    // Detection has to come before the image is moved into the console, which leaves rom unusable.
    ASSERT_EQ(gba::detect_save_type(rom.data(), rom.size(), nullptr, nullptr), c.type);

    gba::GbaBios bios;
    ASSERT_TRUE(bios.load_from_bytes(bios_image.data(), bios_image.size(), "", nullptr));
    auto console = std::make_unique<gba::GbaConsole>(std::move(rom), bios);
    // Borrowed from the console, which must outlive it.
    gba::GbaBus* bus = &console->bus();
    switch (c.type) {
    case gba::SaveType::Sram: bus->save.configure_sram(32768); break;
    case gba::SaveType::Flash64: bus->save.configure_flash(65536); break;
    case gba::SaveType::Flash128: bus->save.configure_flash(131072); break;
    default: break;
    }

    // Reset state: supervisor mode, both interrupts masked, ARM code from address 0.
    armv4t::CPUState s{};
    armv4t::set_mode(s, 0x13);
    armv4t::set_flag(s, armv4t::kFlagI, 1);
    armv4t::set_flag(s, armv4t::kFlagF, 1);
    s.R[15] = 0;
    cpu_test::RunOutcome out = cpu_test::run_until_idle(s, *bus, 40'000'000);
    // A run that hits the step cap leaves idle_lo at 0, so the message then shows address 0.
    ASSERT_TRUE(out.settled) << "stopped at 0x" << std::hex << out.idle_lo;
    EXPECT_GE(out.idle_lo, 0x02000000u) << "never left the BIOS";
    EXPECT_EQ(s.R[12], 0u) << "failed test number";
}

INSTANTIATE_TEST_SUITE_P(Cartridges, RomSaveMemory,
                         ::testing::Values(SaveRom{"gba-tests/save/sram.gba", gba::SaveType::Sram},
                                           SaveRom{"gba-tests/save/flash64.gba", gba::SaveType::Flash64},
                                           SaveRom{"gba-tests/save/flash128.gba", gba::SaveType::Flash128}),
                         [](const ::testing::TestParamInfo<SaveRom>& info) {
                             // Test names allow no slash or dot: "gba-tests/save/flash64.gba"
                             // becomes "flash64".
                             std::string f = info.param.file;
                             auto a = f.rfind('/') + 1;
                             return f.substr(a, f.rfind('.') - a);
                         });

} // namespace

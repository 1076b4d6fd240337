// Public CPU test cartridges through the interpreter over the flat fake bus (the ones that
// need no devices; the rest run over the console bus).
#include <gtest/gtest.h>

#include "flat_bus.h"
#include "rom_runner.h"
#include "support/testdata.h"

namespace {

struct RomCase {
    const char* file;
    int result_reg;  // the register that holds the number of the first failed test
};

class RomFlatBus : public ::testing::TestWithParam<RomCase> {};

TEST_P(RomFlatBus, SettlesWithNoFailedTest) {
    const RomCase& c = GetParam();
    auto rom = cpu_test::read_binary(tolvane_test::testdata_file(c.file));
    ASSERT_FALSE(rom.empty());
    auto bus = std::make_unique<cpu_test::FlatBus>();
    bus->load_rom(rom);
    armv4t::CPUState s{};
    cpu_test::cartridge_entry_state(s);
    cpu_test::RunOutcome out = cpu_test::run_until_idle(s, *bus, 20'000'000);
    ASSERT_TRUE(out.settled) << "stopped with result " << int(out.stop) << " at 0x" << std::hex
                             << out.idle_lo << " after " << std::dec << out.steps << " steps";
    EXPECT_EQ(s.R[c.result_reg], 0u) << "failed test number, idle at 0x" << std::hex << out.idle_lo;
}

INSTANTIATE_TEST_SUITE_P(Cartridges, RomFlatBus,
                         ::testing::Values(RomCase{"gba-tests/arm/arm.gba", 12},
                                           RomCase{"gba-tests/thumb/thumb.gba", 7}),
                         [](const auto& info) {
                             std::string f = info.param.file;
                             auto a = f.rfind('/') + 1;
                             return f.substr(a, f.rfind('.') - a);
                         });

} // namespace

// Public CPU test cartridges through the interpreter over the console bus, booted by a BIOS
// image (the public replacement and the project's own).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gba/gba_bios.h"
#include "gba/gba_bus.h"
#include "gba/gba_console.h"
#include "rom_runner.h"
#include "support/testdata.h"

namespace {

struct RomCase {
    const char* file;
    int result_reg;  // holds the number of the first failed test, 0 when all passed
};

enum class Bios { Replacement, Project };

// The runner has no clock: after each I/O write the console is stepped by the few cycles a
// transfer waits before it starts, so one the write triggered runs before the next step.
class TransferStartingBus final : public armv4t::Bus {
public:
    explicit TransferStartingBus(gba::GbaConsole& console) : console_(console), bus_(console.bus()) {}
    uint8_t read8(uint32_t a) override { return bus_.read8(a); }
    uint16_t read16(uint32_t a) override { return bus_.read16(a); }
    uint32_t read32(uint32_t a) override { return bus_.read32(a); }
    void write8(uint32_t a, uint8_t v) override {
        bus_.write8(a, v);
        after(a);
    }
    void write16(uint32_t a, uint16_t v) override {
        bus_.write16(a, v);
        after(a);
    }
    void write32(uint32_t a, uint32_t v) override {
        bus_.write32(a, v);
        after(a);
    }
    int access_cycles(uint32_t a, uint8_t size, bool seq) const override { return bus_.access_cycles(a, size, seq); }
    int code_wait(uint32_t a, bool thumb, bool seq) const override { return bus_.code_wait(a, thumb, seq); }
    int prefetch_stall(int cycles, uint32_t pc, bool thumb) override { return bus_.prefetch_stall(cycles, pc, thumb); }

private:
    void after(uint32_t a) {
        if ((a >> 24) == 0x04) console_.step(gba::GbaIo::kDmaStartDelay);
    }
    gba::GbaConsole& console_;
    gba::GbaBus& bus_;
};

class RomConsoleBus : public ::testing::TestWithParam<std::tuple<RomCase, Bios>> {};

TEST_P(RomConsoleBus, BootsAndSettlesWithNoFailedTest) {
    const RomCase& c = std::get<0>(GetParam());
    const auto bios_path = std::get<1>(GetParam()) == Bios::Replacement
                               ? tolvane_test::testdata_file("bios/replacement-bios.bin")
                               : tolvane_test::project_bios();
    auto rom = cpu_test::read_binary(tolvane_test::testdata_file(c.file));
    auto bios_image = cpu_test::read_binary(bios_path);
    ASSERT_FALSE(rom.empty());
    ASSERT_EQ(bios_image.size(), gba::GbaBios::kSize);

    gba::GbaBios bios;
    ASSERT_TRUE(bios.load_from_bytes(bios_image.data(), bios_image.size(), "", nullptr));
    auto console = std::make_unique<gba::GbaConsole>(std::move(rom), bios);
    TransferStartingBus bus(*console);

    // Reset: supervisor mode, interrupts masked, ARM, at the reset vector.
    armv4t::CPUState s{};
    armv4t::set_mode(s, 0x13);
    armv4t::set_flag(s, armv4t::kFlagI, 1);
    armv4t::set_flag(s, armv4t::kFlagF, 1);
    s.R[15] = 0;
    cpu_test::RunOutcome out = cpu_test::run_until_idle(s, bus, 20'000'000);
    ASSERT_TRUE(out.settled) << "stopped with result " << int(out.stop) << " at 0x" << std::hex
                             << out.idle_lo << " after " << std::dec << out.steps << " steps";
    EXPECT_GE(out.idle_lo, 0x02000000u) << "never left the BIOS";
    EXPECT_EQ(s.R[c.result_reg], 0u) << "failed test number, idle at 0x" << std::hex << out.idle_lo;
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<RomCase, Bios>>& info) {
    std::string f = std::get<0>(info.param).file;
    auto a = f.rfind('/') + 1;
    return f.substr(a, f.rfind('.') - a) +
           (std::get<1>(info.param) == Bios::Replacement ? "_replacement_bios" : "_project_bios");
}

INSTANTIATE_TEST_SUITE_P(
    Cartridges, RomConsoleBus,
    ::testing::Combine(::testing::Values(RomCase{"gba-tests/arm/arm.gba", 12},
                                         RomCase{"gba-tests/thumb/thumb.gba", 7},
                                         RomCase{"gba-tests/memory/memory.gba", 12},
                                         RomCase{"gba-tests/nes/nes.gba", 12}),
                       ::testing::Values(Bios::Replacement, Bios::Project)),
    case_name);

} // namespace

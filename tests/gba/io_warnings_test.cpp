#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "gba/gba_io.h"
#include "switches_fixture.h"

namespace {

uint64_t g_cycles = 0;
uint32_t fake_pc() { return 0x08000ABC; }

std::size_t count_lines(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

TEST(IoWarnings, DistinctWarningsThenOneSuppressionLine) {
    gba::GbaIo io;
    io.set_guest_clock_sources(&g_cycles, fake_pc);
    testing::internal::CaptureStderr();
    io.read16(0x3FF);  // quiet without the switch, and not remembered
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    io.verbose_warnings = switches_test::switches_from({{"TOLVANE_VERBOSE_IO_WARNINGS", "1"}}).verbose_io_warnings;

    g_cycles = 12345;
    testing::internal::CaptureStderr();
    io.read16(0x3FF);
    io.write32(0x500, 0xCAFE);
    io.read16(0x3FF);  // same key again: silent
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[gba:io] unhandled R2 @ 0x040003ff = 0x0 pc=0x08000abc cycles=12345\n"
              "[gba:io] unhandled W4 @ 0x04000500 = 0xcafe pc=0x08000abc cycles=12345\n");

    // Same offset, other width or direction: distinct keys.
    testing::internal::CaptureStderr();
    io.read8(0x500);
    io.write8(0x500, 1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(err), 2u);

    // 4 reported so far; 60 more fill the table, the next new one is suppressed.
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 60; ++i) io.read8(0x1000 + i);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(err), 60u);

    testing::internal::CaptureStderr();
    io.read8(0x2000);
    io.read8(0x2001);
    io.read16(0x3FF);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[gba:io] further unhandled-I/O warnings suppressed; the aggregate io_unhandled counter remains "
              "available\n");
    EXPECT_EQ(io.io_unhandled, 1u + 2u + 1u + 2u + 60u + 3u);
}

// Each unit keeps its own table: a second console reports an access the first already did.
TEST(IoWarnings, EachUnitReportsItsOwnAccesses) {
    gba::GbaIo first, second;
    first.verbose_warnings = second.verbose_warnings = true;
    testing::internal::CaptureStderr();
    first.read16(0x3FF);
    first.read16(0x3FF);
    second.read16(0x3FF);
    EXPECT_EQ(count_lines(testing::internal::GetCapturedStderr()), 2u);
}

} // namespace

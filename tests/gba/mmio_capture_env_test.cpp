#include <gtest/gtest.h>

#include <cstdlib>

#include "gba/gba_io.h"

namespace {

// The switch is decided once per process, so each case decides it in a child process of
// its own, after setting the environment.
int capture_after_one_write(const char* cap, const char* dump) {
    if (cap) {
        ::setenv("TOLVANE_MMIO_CAP", cap, 1);
    } else {
        ::unsetenv("TOLVANE_MMIO_CAP");
    }
    if (dump) {
        ::setenv("TOLVANE_MMIO_DUMP", dump, 1);
    } else {
        ::unsetenv("TOLVANE_MMIO_DUMP");
    }
    gba::GbaIo io;
    io.write16(0x000, 1);
    const bool on = gba::gba_mmio_cap_enabled();
    if (on != (gba::gba_mmio_cap_total() == 1)) return 3;  // switch and ring disagree
    return on ? 1 : 0;
}

TEST(MmioCaptureEnv, SwitchFromEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
    struct Case {
        const char* cap;
        const char* dump;
        int on;
    };
    const Case cases[] = {
        {"0", nullptr, 0}, {nullptr, nullptr, 0}, {"", nullptr, 0},   {"1", nullptr, 1},
        {"yes", nullptr, 1}, {nullptr, "io.csv", 1}, {"0", "io.csv", 1}, {nullptr, "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(std::exit(capture_after_one_write(c.cap, c.dump)), ::testing::ExitedWithCode(c.on), "")
            << (c.cap ? c.cap : "(unset)") << " / " << (c.dump ? c.dump : "(unset)");
    }
}

} // namespace

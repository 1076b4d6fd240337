#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "gba/gba_bus.h"
#include "gba/gba_io.h"
#include "switches_fixture.h"

namespace {

// The capture switch as the session reads it, handed to a bus: the ring records the next
// write exactly when the switch is on.
int capture_after_one_write(const char* cap, const char* dump) {
    std::map<std::string, std::string> env;
    if (cap) env["TOLVANE_MMIO_CAP"] = cap;
    if (dump) env["TOLVANE_MMIO_DUMP"] = dump;
    auto bus = std::make_unique<gba::GbaBus>();
    bus->apply_switches(switches_test::switches_from(env));
    bus->io.write16(0x000, 1);
    const bool on = bus->io.write_capture.enabled();
    if (on != (bus->io.write_capture.total() == 1)) return 3;  // switch and ring disagree
    return on ? 1 : 0;
}

TEST(MmioCaptureEnv, SwitchFromEnvironment) {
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
        EXPECT_EQ(capture_after_one_write(c.cap, c.dump), c.on)
            << (c.cap ? c.cap : "(unset)") << " / " << (c.dump ? c.dump : "(unset)");
    }
}

} // namespace

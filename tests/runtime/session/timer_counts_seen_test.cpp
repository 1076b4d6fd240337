// The session's readers of the register file (the replay fingerprint's I/O region, the game's
// view of the bus) see the timer counters as they stand, though the console counts them only
// where they are seen.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gba/gba_io.h"
#include "runtime/session/game_access.h"
#include "runtime/session/replay_host.h"
#include "support/runtime_machine.h"

namespace {

const uint8_t* replay_io_region(runtime_test::Machine& m) {
    static std::vector<tolvane::DiagnosticRegion> regions;
    tolvane::list_replay_regions(*m.console, regions);
    for (const auto& r : regions) {
        if (std::string(r.name) == "IO") return static_cast<const uint8_t*>(r.data);
    }
    return nullptr;
}

TEST(TimerCountsSeen, SessionReadersOfTheRegisterFile) {
    struct Case {
        const char* reader;
        std::function<const uint8_t*(runtime_test::Machine&)> regs;
    };
    const Case cases[] = {
        {"replay regions", replay_io_region},
        {"game's bus", [](runtime_test::Machine&) { return tolvane::game_bus()->io.regs; }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reader);
        runtime_test::Machine m;
        gba::GbaIo reference;
        for (gba::GbaIo* io : {&m.bus->io, &reference}) {
            io->write16(0x108, 0x1000);
            io->write16(0x10A, 0x0081);  // timer 2 at 64 cycles a tick
        }
        m.console->step(50000);
        reference.tick_timers(50000);
        const uint8_t* regs = k.regs(m);
        ASSERT_NE(regs, nullptr);
        uint16_t seen;
        std::memcpy(&seen, regs + 0x108, sizeof seen);
        EXPECT_EQ(seen, reference.read16(0x108));
        EXPECT_NE(seen, 0x1000);
    }
}

} // namespace

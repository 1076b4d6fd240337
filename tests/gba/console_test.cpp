// The console object: how it is wired from its images, its step to the device events, the
// wait of a halted CPU and the picture it hands out.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gba/gba_console.h"
#include "gba/gba_serial_device.h"

namespace {

using gba::GbaConsole;
using gba::Timers;

std::unique_ptr<GbaConsole> bare_console() {
    return std::make_unique<GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{});
}

struct CountingListener final : gba::ConsoleListener {
    GbaConsole* console = nullptr;
    int vblanks = 0, frames = 0;
    bool latched_at_vblank = false;
    void vblank_started() override {
        ++vblanks;
        latched_at_vblank = console->ppu().framebuffer_latched;
    }
    void frame_started() override { ++frames; }
};

TEST(Console, WiringFollowsTheImages) {
    gba::GbaBios loaded;
    loaded.loaded = true;
    const struct {
        std::vector<uint8_t> rom;
        bool bios_loaded;
    } cases[] = {{{}, false}, {std::vector<uint8_t>(0x400, 0x5A), true}};
    for (const auto& c : cases) {
        GbaConsole console(c.rom, c.bios_loaded ? loaded : gba::GbaBios{});
        EXPECT_EQ(console.bus().rom == nullptr, c.rom.empty());
        EXPECT_EQ(console.bus().rom_size, c.rom.size());
        // An image that is not loaded leaves the BIOS region to the open-bus latch.
        EXPECT_EQ(console.bus().bios == &console.bios(), c.bios_loaded);
        EXPECT_EQ(console.bus().io.ppu, &console.ppu());
        if (!c.rom.empty()) {
            EXPECT_EQ(console.bus().read8(0x08000010), 0x5A);
        }
    }
}

TEST(Console, StepReachesEachFrameEvent) {
    auto console = bare_console();
    CountingListener l;
    l.console = console.get();
    console->set_listener(&l);
    console->io().write16(0x004, 0x0018);  // VBlank and HBlank interrupts
    console->step(160 * 1232 + 1);         // one cycle short of line 160's VBlank request
    EXPECT_EQ(l.vblanks, 0);
    EXPECT_EQ(console->io().if_reg() & 3, 2);
    console->step(1);
    EXPECT_EQ(l.vblanks, 1);
    EXPECT_TRUE(l.latched_at_vblank);
    EXPECT_EQ(l.frames, 0);
    EXPECT_EQ(console->io().if_reg() & 3, 3);
    console->step(68 * 1232 - 2);
    EXPECT_EQ(l.frames, 1);
    EXPECT_EQ(console->ppu().frame_count, 1u);
    console->set_listener(nullptr);
    console->step(228 * 1232);  // no listener: the frame still runs
    EXPECT_EQ(console->ppu().frame_count, 2u);
}

// Each display request reaches IF at its own cycle of the frame: one cycle short of it
// nothing has come yet. (The HBlank transfers start with their line's request: the
// console-timing cartridge shows it.)
TEST(Console, EachDisplayRequestComesAtItsOwnCycle) {
    struct Case {
        const char* name;
        uint16_t dispstat;
        uint32_t at;  // cycles from the frame's start
        uint16_t request;
    } cases[] = {
        {"HBlank of line 0", 0x0010, 1009, 0x0002},
        {"HBlank of line 120", 0x0010, 120 * 1232 + 1009, 0x0002},
        {"HBlank of VBlank line 200", 0x0010, 200 * 1232 + 1009, 0x0002},
        {"VBlank", 0x0008, 160 * 1232 + 2, 0x0001},
        {"VCount of line 100", uint16_t(0x0020 | 100 << 8), 100 * 1232 + 3, 0x0004},
        {"VCount of line 0 in the next frame", 0x0020, 228 * 1232 + 3, 0x0004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto console = bare_console();
        gba::GbaIo& io = console->io();
        console->step(4);  // past line 0's own points
        io.write16(0x004, c.dispstat);
        console->step(c.at - 4 - 2);
        io.write16(0x202, 0xFFFF);  // the lines before requested too
        console->step(1);
        EXPECT_EQ(io.if_reg() & c.request, 0) << "a cycle early";
        console->step(1);
        EXPECT_EQ(io.if_reg() & c.request, c.request);
    }
}

TEST(Console, NextEventCountsEveryDevice) {
    auto console = bare_console();
    console->step(1300);  // in line 1, a sample event nearer than its HBlank
    const uint32_t picture = console->ppu().cycles_until_next_event();
    const uint32_t sample = console->audio().cycles_until_next_sample();
    ASSERT_LT(sample, picture);
    // A sample event runs inside a step unless asked to end one.
    EXPECT_EQ(console->cycles_to_next_event(), picture);
    console->audio().set_events_end_steps(true);
    EXPECT_EQ(console->cycles_to_next_event(), sample);
    console->step(sample);
    console->audio().set_events_end_steps(false);
    EXPECT_EQ(console->cycles_to_next_event(), picture - sample);
    EXPECT_GT(console->cycles_to_next_event(), 64u);
    console->io().write16(0x128, 0x0083);  // an 8-bit transfer at 2 MHz: 64 cycles
    EXPECT_EQ(console->cycles_to_next_event(), std::min(picture - sample, 64u));
}

// The distance to the next event, asked of every device afresh.
uint32_t fresh_horizon(GbaConsole& c) {
    gba::GbaIo& io = c.io();
    const uint32_t h = std::min({c.ppu().cycles_until_next_event(), c.audio().cycles_until_deadline(),
                                 io.cycles_until_next_timer_event(), io.cycles_until_next_sio_event(),
                                 io.cycles_until_irq_sync(), io.cycles_until_dma_start()});
    return h == 0 ? 1 : h;
}

struct LinkPartner final : gba::GbaSerialDevice {
    uint32_t next = 0xFFFFFFFFu;
    uint32_t overrun = 0;  // ticks that went past its event
    uint16_t read16(uint32_t) override { return 0; }
    void write16(uint32_t, uint16_t, uint16_t) override {}
    void tick(uint32_t cycles) override {
        if (next == 0xFFFFFFFFu) return;
        overrun += cycles > next;
        next = cycles >= next ? 1 : next - cycles;
    }
    uint32_t cycles_until_next_event() override { return next; }
};

TEST(Console, NextEventFollowsEveryScheduleChange) {
    // Each change comes between two questions for the horizon; the console keeps the I/O
    // unit's part between steps and must never answer from before the change.
    struct Case {
        const char* name;
        void (*change)(GbaConsole& c);
    };
    static LinkPartner partner;
    const Case cases[] = {
        {"timer started", [](GbaConsole& c) {
             c.io().write16(0x100, 0xFFF0);
             c.io().write16(0x102, 0x0080);
         }},
        {"timer started by a byte write", [](GbaConsole& c) {
             c.io().write16(0x104, 0xFFFE);
             c.io().write8(0x106, 0x80);
         }},
        {"timers started by a word write", [](GbaConsole& c) { c.io().write32(0x108, 0x0080FFF8); }},
        {"serial transfer", [](GbaConsole& c) { c.io().write16(0x128, 0x0083); }},
        {"interrupt requested", [](GbaConsole& c) {
             c.io().write16(0x200, 0x0001);
             c.io().request_irq(0x0001);
         }},
        {"immediate transfer", [](GbaConsole& c) {
             c.io().write32(0x0D4, 0x02000000);
             c.io().write32(0x0D8, 0x02001000);
             c.io().write32(0x0DC, 0x80000004);
         }},
        {"transfer started by a byte write to its control", [](GbaConsole& c) {
             c.io().write32(0x0D4, 0x02000000);
             c.io().write32(0x0D8, 0x02001000);
             c.io().write16(0x0DC, 0x0004);
             c.io().write8(0x0DF, 0x80);
         }},
        {"picture unit's line loaded", [](GbaConsole& c) {
             auto other = bare_console();
             other->step(1000);  // 9 cycles short of its HBlank
             tolvane::debug::SnapshotWriter w;
             other->ppu().serialize(w);
             tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
             c.ppu().deserialize(r);
             ASSERT_TRUE(r.ok);
         }},
        {"state with a running timer loaded", [](GbaConsole& c) {
             auto other = bare_console();
             other->io().write16(0x10C, 0xFF00);
             other->io().write16(0x10E, 0x0080);
             tolvane::debug::SnapshotWriter w;
             other->io().serialize(w);
             tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
             c.io().deserialize(r);
             ASSERT_TRUE(r.ok);
         }},
        {"link partner attached", [](GbaConsole& c) {
             partner.next = 40;
             c.io().set_serial_device(&partner);
         }},
        {"link partner moved its event", [](GbaConsole& c) {
             partner.next = 0xFFFFFFFFu;
             c.io().set_serial_device(&partner);
             c.step(7);
             partner.next = 9;
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto console = bare_console();
        console->step(1);
        const uint32_t before = console->cycles_to_next_event();
        console->step(5);  // a step that reaches no event keeps the horizon
        ASSERT_EQ(console->cycles_to_next_event(), before - 5);
        k.change(*console);
        EXPECT_EQ(console->cycles_to_next_event(), fresh_horizon(*console));
        EXPECT_LT(console->cycles_to_next_event(), before - 5);
        for (int i = 0; i < 50; ++i) {
            console->step(3 + 11 * uint32_t(i % 4));
            ASSERT_EQ(console->cycles_to_next_event(), fresh_horizon(*console)) << "after step " << i;
        }
        console->io().set_serial_device(nullptr);
    }
}

// A step over the end of an interrupt request's synchroniser leaves every unit, its entries
// and the video-write timing as steps of one cycle at a time leave them, with other events
// at, just after or long after that end.
TEST(Console, AStepOverTheInterruptSynchroniserMatchesSingleCycles) {
    struct Case {
        const char* name;
        uint32_t start;  // cycles from the frame's start to the request
        void (*setup)(GbaConsole& c, LinkPartner& partner);
        uint32_t step;
    };
    constexpr uint32_t kMidLine = 10 * 1232 + 100, kHblank = 10 * 1232 + 1009;
    const Case cases[] = {
        {"alone, the step ending there", kMidLine, [](GbaConsole&, LinkPartner&) {}, gba::GbaIo::kIrqSyncCycles},
        {"alone, the step going on", kMidLine, [](GbaConsole&, LinkPartner&) {}, 40},
        {"a timer overflowing at the same cycle", kMidLine,
         [](GbaConsole& c, LinkPartner&) {
             c.io().write16(0x100, 0xFFFF);
             c.io().write16(0x102, 0x00C0);
         },
         20},
        {"a timer overflowing a cycle later", kMidLine,
         [](GbaConsole& c, LinkPartner&) {
             c.io().write16(0x100, 0xFFFE);
             c.io().write16(0x102, 0x00C0);
         },
         20},
        {"IME's synchroniser ending after it", kMidLine,
         [](GbaConsole& c, LinkPartner&) {
             c.step(1);
             c.io().write16(0x208, 0x0001);
         },
         2},
        {"IME's synchroniser ending within the step", kMidLine,
         [](GbaConsole& c, LinkPartner&) {
             c.step(1);
             c.io().write16(0x208, 0x0001);
         },
         30},
        {"the line's HBlank after it", kHblank - 4, [](GbaConsole&, LinkPartner&) {}, 10},
        {"VBlank lines crossed after it", 226 * 1232 + 1200, [](GbaConsole&, LinkPartner&) {}, 100},
        {"a link partner", kMidLine,
         [](GbaConsole& c, LinkPartner& partner) {
             partner.next = 5;
             c.io().set_serial_device(&partner);
         },
         20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LinkPartner partners[2];  // one a console, outliving both consoles
        auto make = [&k](LinkPartner& partner) {
            auto c = bare_console();
            c->step(k.start);
            c->io().write16(0x200, 0x0009);
            c->io().request_irq(0x0001);
            k.setup(*c, partner);
            return c;
        };
        auto whole = make(partners[0]), single = make(partners[1]);
        whole->step(k.step);
        for (uint32_t i = 0; i < k.step; ++i) single->step(1);
        auto bytes = [](GbaConsole& c) {
            tolvane::debug::SnapshotWriter w;
            c.io().serialize(w);
            c.ppu().serialize(w);
            return w.bytes;
        };
        EXPECT_EQ(bytes(*whole), bytes(*single));
        EXPECT_EQ(whole->io().irq_pending(), single->io().irq_pending());
        EXPECT_EQ(whole->bus().video_timed, single->bus().video_timed);
        EXPECT_EQ(whole->cycles_to_next_event(), single->cycles_to_next_event());
        EXPECT_EQ(whole->cycles_to_next_event(), fresh_horizon(*whole));
        EXPECT_EQ(partners[0].overrun, 0u) << "a link partner's event passed";
    }
}

// Timer 0 started from `reload`, its interrupt asked for in IE too.
void timer_interrupt(GbaConsole& c, uint16_t reload) {
    c.io().write16(0x200, uint16_t(c.io().ie() | 0x0008));
    c.io().write16(0x100, reload);
    c.io().write16(0x102, 0x00C0);
}

// Where the CPU next has to stop: past the visible lines' HBlanks only while nothing but the
// drawing happens at them, past a timer's overflow only to where the interrupt request it
// raises reaches the CPU, never past another device's event or a request point.
TEST(Console, NextStopPassesOnlyHBlanksThatDraw) {
    constexpr uint32_t kLine = 1232, kNow = 10 * kLine + 100;  // line 10, short of its HBlank
    constexpr uint32_t kToHblank = 1009 - 100, kToVblank = 150 * kLine + 2 - 100;
    struct Case {
        const char* name;
        void (*setup)(GbaConsole& c);
        uint32_t stop;  // 0: the next event, whatever it is
    } cases[] = {
        {"nothing asked at the HBlanks", [](GbaConsole&) {}, kToVblank},
        {"HBlank requests", [](GbaConsole& c) { c.io().write16(0x004, 0x0010); }, kToHblank},
        {"an HBlank transfer enabled",
         [](GbaConsole& c) {
             c.io().write32(0x0B0, 0x02000000);
             c.io().write32(0x0B4, 0x02001000);
             c.io().write32(0x0B8, 0xA0000001);
         },
         kToHblank},
        {"a channel enabled for another timing",
         [](GbaConsole& c) {
             c.io().write32(0x0C8, 0x02000000);
             c.io().write32(0x0CC, 0x02001000);
             c.io().write32(0x0D0, 0x90000001);  // at VBlank
         },
         kToHblank},
        {"VCount requests for a line ahead", [](GbaConsole& c) { c.io().write16(0x004, 0x6420); }, 90 * kLine + 3 - 100},
        {"VCount requests for a line gone by", [](GbaConsole& c) { c.io().write16(0x004, 0x0520); }, kToVblank},
        {"a timer overflowing first",
         [](GbaConsole& c) {
             c.io().write16(0x100, 0x0000);
             c.io().write16(0x102, 0x0080);
         },
         Timers::kStartDelay + 0x10000},
        {"a timer's interrupt, the CPU's stop where its request reaches the CPU",
         [](GbaConsole& c) { timer_interrupt(c, 0x0000); },
         Timers::kStartDelay + 0x10000 + gba::GbaIo::kIrqSyncCycles},
        {"a timer's interrupt IE does not ask for",
         [](GbaConsole& c) {
             timer_interrupt(c, 0x0000);
             c.io().write16(0x200, 0x0000);
         },
         Timers::kStartDelay + 0x10000},
        {"a timer's interrupt with a request on the line already",
         [](GbaConsole& c) {
             c.io().write16(0x202, 0xFFFF);
             c.io().write16(0x200, 0x0001);
             c.io().request_irq(0x0001);
             c.step(gba::GbaIo::kIrqSyncCycles);
             timer_interrupt(c, 0x0000);
         },
         Timers::kStartDelay + 0x10000},
        {"a timer's interrupt, a count-up timer after it",
         [](GbaConsole& c) {
             c.io().write16(0x106, 0x0084);
             timer_interrupt(c, 0x0000);
         },
         Timers::kStartDelay + 0x10000},
        {"a timer's interrupt at the cycle of an HBlank",
         [](GbaConsole& c) { timer_interrupt(c, uint16_t(0x10000 - (kToHblank - Timers::kStartDelay))); }, kToHblank},
        {"a timer's interrupt, the timers the next entry", [](GbaConsole& c) { timer_interrupt(c, 0xFFF0); },
         Timers::kStartDelay + 0x10 + gba::GbaIo::kIrqSyncCycles},
        {"a timer's interrupt, a transfer enabled",
         [](GbaConsole& c) {
             c.io().write32(0x0D0, 0x90000001);  // at VBlank
             timer_interrupt(c, 0xFFF0);
         },
         Timers::kStartDelay + 0x10},
        {"video capture lines", [](GbaConsole& c) { c.io().write16(0x0DE, 0xB000); }, 0},
        {"in VBlank", [](GbaConsole& c) { c.step(150 * kLine); }, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto console = bare_console();
        console->step(kNow);
        k.setup(*console);
        const uint32_t next = console->cycles_to_next_event();
        EXPECT_EQ(console->cycles_to_next_stop(), k.stop ? k.stop : next);
        EXPECT_GE(console->cycles_to_next_stop(), next);
    }
}

// A word write of an affine background's reference point acts as its two halfword writes: the
// register and the point the lines after it take.
TEST(Console, AffineReferenceWordWriteActsAsItsHalves) {
    auto frame_after = [](uint32_t offset, bool word) {
        auto c = bare_console();
        gba::GbaBus& bus = c->bus();
        for (uint32_t i = 0; i < 0x10000; ++i) bus.vram[i] = uint8_t(i * 7 + (i >> 8));
        for (uint32_t i = 0; i < 0x200; ++i) bus.palette[i] = uint8_t(i * 13);
        gba::GbaIo& io = c->io();
        io.write16(0x000, 0x0C02);  // mode 2, BG2 and BG3
        io.write16(0x00C, 0x0100);  // BG3's map away from BG2's
        io.write16(0x020, 0x0100);
        io.write16(0x036, 0x0100);
        c->step(10 * 1232);
        const uint32_t point = 0x00012345;
        if (word) {
            io.write32(offset, point);
        } else {
            io.write16(offset, uint16_t(point));
            io.write16(offset + 2, uint16_t(point >> 16));
        }
        c->step(151 * 1232);  // past line 160's VBlank: the frame latched
        std::vector<uint8_t> out(c->ppu().view_bytes());
        c->copy_picture(out.data());
        std::vector<uint8_t> regs(io.regs + 0x20, io.regs + 0x40);
        return std::make_pair(regs, out);
    };
    for (uint32_t offset : {0x028u, 0x02Cu, 0x038u, 0x03Cu}) {
        SCOPED_TRACE(offset);
        const auto halves = frame_after(offset, false);
        EXPECT_EQ(frame_after(offset, true), halves);
        EXPECT_NE(frame_after(0x040, true).second, halves.second) << "the point shows in the frame";
    }
}

TEST(Console, HaltedWaitEndsAtWakeOrBudget) {
    static GbaConsole* under_test = nullptr;
    auto console = bare_console();
    under_test = console.get();
    // What the runtime does: step the devices, and let a request the CPU sees end the halt.
    auto advance = [](uint32_t n) {
        under_test->step(n);
        if (under_test->io().irq_requested()) under_test->io().halted = false;
    };
    console->io().halted = true;
    EXPECT_EQ(console->wait_halted(5000, advance), 5000u) << "nothing can wake it";
    EXPECT_TRUE(console->halted());

    console->io().write16(0x004, 0x0008);  // VBlank interrupt; IME stays off
    console->io().write16(0x200, 0x0001);
    const uint32_t to_vblank = 160 * 1232 + gba::kPpuVblankIrqCycle - 5000;
    EXPECT_EQ(console->wait_halted(gba::kPpuCyclesPerFrame, advance), to_vblank + gba::GbaIo::kIrqSyncCycles);
    EXPECT_FALSE(console->halted());
    under_test = nullptr;
}

TEST(Console, PictureIsTheLatchedFrameUnlessRedrawn) {
    auto console = bare_console();
    console->bus().palette[0] = 0x1F;  // red backdrop
    std::vector<uint8_t> before(console->ppu().view_bytes(), 0xEE);
    console->copy_picture(before.data());
    EXPECT_EQ(before[0], 0xFF) << "nothing latched yet: drawn from the memories";
    console->step(160 * 1232 + gba::kPpuVblankIrqCycle);  // lines drawn and latched at VBlank
    console->bus().palette[0] = 0x00;
    std::vector<uint8_t> latched(console->ppu().view_bytes()), redrawn(console->ppu().view_bytes());
    console->copy_picture(latched.data());
    console->copy_picture(redrawn.data(), true);
    EXPECT_EQ(latched[0], 0xFF);
    EXPECT_EQ(redrawn[0], 0x00);
}

// The picture shown is the frame latched at the last VBlank on every row, however far the
// next frame has been drawn, and each latch shows the frame drawn since the one before.
TEST(Console, LatchedFrameStandsWhileTheNextOneIsDrawn) {
    auto console = bare_console();
    const size_t bytes = console->ppu().view_bytes();
    auto every_pixel = [&](uint8_t red, uint8_t blue) {
        std::vector<uint8_t> shown(bytes);
        console->copy_picture(shown.data());
        size_t wrong = 0;
        for (size_t i = 0; i < bytes; i += 3) wrong += shown[i] != red || shown[i + 2] != blue;
        return wrong;
    };
    const uint16_t backdrops[] = {0x001F, 0x7C00, 0x0000};  // red, blue, black
    console->bus().palette[0] = uint8_t(backdrops[0]);
    console->bus().palette[1] = uint8_t(backdrops[0] >> 8);
    console->step(160 * 1232 + gba::kPpuVblankIrqCycle);
    for (int frame = 1; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const uint16_t was = backdrops[frame - 1], now = backdrops[frame];
        const uint8_t was_red = (was & 0x1F) ? 0xFF : 0x00, was_blue = (was & 0x7C00) ? 0xFF : 0x00;
        EXPECT_EQ(every_pixel(was_red, was_blue), 0u) << "latched at the VBlank";
        console->bus().palette[0] = uint8_t(now);
        console->bus().palette[1] = uint8_t(now >> 8);
        console->step(gba::kPpuCyclesPerFrame - 40 * 1232);  // into the next frame's line 120
        EXPECT_EQ(every_pixel(was_red, was_blue), 0u) << "lines drawn since do not show";
        console->step(40 * 1232);
    }
    EXPECT_EQ(every_pixel(0x00, 0x00), 0u);
}

} // namespace

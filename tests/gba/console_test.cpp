// The console object: how it is wired from its images, its step to the device events, the
// wait of a halted CPU and the picture it hands out.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gba/gba_console.h"

namespace {

using gba::GbaConsole;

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
    console->step(160 * 1232);             // up to the first line of VBlank
    EXPECT_EQ(l.vblanks, 1);
    EXPECT_TRUE(l.latched_at_vblank);
    EXPECT_EQ(l.frames, 0);
    EXPECT_EQ(console->io().if_reg() & 3, 3);
    console->step(68 * 1232);
    EXPECT_EQ(l.frames, 1);
    EXPECT_EQ(console->ppu().frame_count, 1u);
    console->set_listener(nullptr);
    console->step(228 * 1232);  // no listener: the frame still runs
    EXPECT_EQ(console->ppu().frame_count, 2u);
}

TEST(Console, NextEventCountsEveryDevice) {
    auto console = bare_console();
    console->step(1);  // past the sound unit's start-up event
    const uint32_t picture = console->ppu().cycles_until_next_event();
    EXPECT_EQ(console->cycles_to_next_event(), std::min(picture, console->audio().cycles_until_next_sample()));
    EXPECT_GT(console->cycles_to_next_event(), 64u);
    console->io().write16(0x128, 0x0083);  // an 8-bit transfer at 2 MHz: 64 cycles
    EXPECT_EQ(console->cycles_to_next_event(), std::min(picture, 64u));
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
    const uint32_t to_vblank = 160 * 1232 - 5000;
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
    console->step(160 * 1232);  // lines drawn and latched at VBlank
    console->bus().palette[0] = 0x00;
    std::vector<uint8_t> latched(console->ppu().view_bytes()), redrawn(console->ppu().view_bytes());
    console->copy_picture(latched.data());
    console->copy_picture(redrawn.data(), true);
    EXPECT_EQ(latched[0], 0xFF);
    EXPECT_EQ(redrawn[0], 0x00);
}

} // namespace

// The timing bridge over a bound bus and picture unit: lazy device stepping, catch-up before
// I/O reads, interrupt entry and wake-up from HALT, and the present-in-place frame point.
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "runtime/guest/runtime_settings.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_state.h"
#include "support/runtime_machine.h"

namespace {

constexpr uint32_t kSubsPcLr4 = 0xE25EF004;
// An IRQ vector that acknowledges every pending interrupt and returns.
#define ACK_AND_RETURN 0xE3A00301u, 0xE2800C02u, 0xE1D010B2u, 0xE1C010B2u, kSubsPcLr4

class Timing : public testing::Test {
protected:
    void SetUp() override {
        m_ = std::make_unique<runtime_test::Machine>();
        gba::bios_hle_boot_skip(0x08000000);
        m_->bios_words(0x18, {ACK_AND_RETURN});
        runtime_tick(1); // settle the first event horizon
    }
    void TearDown() override { m_.reset(); }
    std::unique_ptr<runtime_test::Machine> m_;
};

TEST_F(Timing, ZeroTickDoesNothingEvenWithAnInterruptPending) {
    m_->bus->io.store16(0x200, 1);
    m_->bus->io.store16(0x202, 1);
    m_->bus->io.regs[0x208] = 1;
    tolvane::refresh_deadline();  // changed behind the runtime's back: it is told
    const uint64_t cycles = g_runtime_cycles, entries = g_runtime_irq_entries;
    runtime_tick(0);
    EXPECT_EQ(g_runtime_cycles, cycles);
    EXPECT_EQ(g_runtime_irq_entries, entries);
    runtime_tick(1);
    EXPECT_EQ(g_runtime_irq_entries, entries + 1);
}

TEST_F(Timing, IoReadCatchesTheDevicesUp) {
    bus_write_u16(0x04000100, 0);      // reload 0
    bus_write_u16(0x04000102, 0x0080); // start, prescaler 1
    const uint16_t start = uint16_t(bus_read_u16(0x04000100));
    ASSERT_GT(tolvane::clock_budget(), 100);
    runtime_tick(60);
    EXPECT_EQ(tolvane::clock_pending(), 60u) << "no device event yet: the cycles wait";
    EXPECT_EQ(uint16_t(bus_read_u16(0x04000100)), uint16_t(start + 60 - gba::GbaIo::kTimerStartDelay));
    EXPECT_EQ(tolvane::clock_pending(), 0u);
}

TEST_F(Timing, WorkRamAccessesAtTheEndGoThroughTheBus) {
    m_->bus->ewram[0x3FFFE] = 0x11;
    m_->bus->ewram[0x3FFFF] = 0x22;
    m_->bus->ewram[0] = 0x33;
    m_->bus->ewram[1] = 0x44;
    struct Case {
        uint32_t addr;
        int width;
    } cases[] = {{0x0203FFFE, 4}, {0x0203FFFF, 2}, {0x0203FFFC, 4}, {0x03007FFE, 4}, {0x02000000, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        const uint32_t via_bridge = c.width == 4 ? bus_read_u32(c.addr) : bus_read_u16(c.addr);
        const uint32_t via_bus = c.width == 4 ? m_->bus->read32(c.addr) : m_->bus->read16(c.addr);
        EXPECT_EQ(via_bridge, via_bus);
    }
    const uint64_t epoch = tolvane::g_clock.idle_disturb_epoch;
    bus_read_u32(0x02000000);
    bus_read_u16(0x08000000);
    EXPECT_EQ(tolvane::g_clock.idle_disturb_epoch, epoch) << "work RAM and ROM reads have no side effect";
    bus_read_u16(0x04000006);
    EXPECT_GT(tolvane::g_clock.idle_disturb_epoch, epoch);
    EXPECT_EQ(tolvane::g_clock.last_mmio_read_addr, 0x04000006u);
    EXPECT_EQ(tolvane::g_clock.last_mmio_read_width, 2u);
}

// The bridge reads plain cartridge bytes itself: it must answer as the bus does wherever
// something else answers (the header's port, the end of the image, a read override).
TEST(TimingCartridge, ReadsAgreeWithTheBus) {
    runtime_test::Machine m("never_idle");
    const uint32_t size = uint32_t(m.bus->mapper.image_size);
    ASSERT_GT(size, 0x400u);
    static bool replace = false;
    m.bus->rom_read32_override = [](uint32_t address, uint32_t, uint32_t* out) {
        if (!replace || address != 0x08000200u) return 0;
        *out = 0x12345678u;
        return 1;
    };
    struct Case {
        uint32_t addr;
        int width;
        bool replaced;
    } cases[] = {
        {0x08000000, 4, false}, {0x080000C4, 2, false}, {0x08000100, 4, false}, {0x08000101, 2, false},
        {0x0A000102, 4, false}, {0x0C000203, 1, false}, {0x08000000 + size - 2, 4, false},
        {0x08000000 + size - 2, 2, false}, {0x08000000 + size + 0x10, 4, false}, {0x08000200, 4, true},
        {0x08000200, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr << " width " << c.width);
        replace = c.replaced;
        const uint32_t via_bridge = c.width == 4 ? bus_read_u32(c.addr) : c.width == 2 ? bus_read_u16(c.addr) : bus_read_u8(c.addr);
        const uint32_t via_bus = c.width == 4 ? m.bus->read32(c.addr) : c.width == 2 ? m.bus->read16(c.addr) : m.bus->read8(c.addr);
        EXPECT_EQ(via_bridge, via_bus);
        if (c.replaced && c.width == 4) {
            EXPECT_EQ(via_bridge, 0x12345678u);
        }
    }
    m.bus->rom_read32_override = nullptr;
}

// Stores to palette, VRAM and OAM from translated code land as the bus's own writes land,
// whether the picture shows them (the devices brought forward) or not (stored in place): the
// value cut to the store's width, bytes doubled or ignored, mirrors and the bitmap modes' cut.
TEST_F(Timing, VideoStoresLandAsTheBusWrites) {
    const uint16_t dispcnts[] = {0x0000, 0x0404, 0x1140};
    const uint32_t addresses[] = {0x05000000, 0x05000203, 0x050003FE, 0x06000001, 0x0600A002, 0x06010001,
                                  0x06014002, 0x06017FFE, 0x06018004, 0x0601C006, 0x07000001, 0x070003FC};
    const uint32_t value = 0xA5C3E781;  // high bits set above every width
    auto clear = [&] {
        std::fill_n(m_->bus->palette, gba::kPaletteSize, uint8_t(0));
        std::fill_n(m_->bus->vram, gba::kVramSize, uint8_t(0));
        std::fill_n(m_->bus->oam, gba::kOamSize, uint8_t(0));
    };
    auto memory = [&] {
        std::vector<uint8_t> all(m_->bus->palette, m_->bus->palette + gba::kPaletteSize);
        all.insert(all.end(), m_->bus->vram, m_->bus->vram + gba::kVramSize);
        all.insert(all.end(), m_->bus->oam, m_->bus->oam + gba::kOamSize);
        return all;
    };
    for (uint16_t dispcnt : dispcnts) {
        m_->bus->write16(0x04000000, dispcnt);
        for (uint32_t address : addresses) {
            for (uint32_t width : {1u, 2u, 4u}) {
                SCOPED_TRACE(testing::Message() << std::hex << "DISPCNT " << dispcnt << " address " << address << " width "
                                                << width);
                const uint32_t a = address & ~(width - 1);
                clear();
                if (width == 1) bus_write_u8(a, value);
                else if (width == 2) bus_write_u16(a, value);
                else bus_write_u32(a, value);
                const std::vector<uint8_t> bridged = memory();
                clear();
                if (width == 1) m_->bus->write8(a, uint8_t(value));
                else if (width == 2) m_->bus->write16(a, uint16_t(value));
                else m_->bus->write32(a, value);
                EXPECT_TRUE(bridged == memory());
            }
        }
    }
}

// Translated code's in-place video store takes a store only where the whole path would bring
// no device to it: one the picture may show on the line being drawn is left to the whole path
// (0, nothing stored), which splits the line; any in VBlank lands as the bus's own write lands;
// with a write observer every one is left to the bus.
TEST_F(Timing, InPlaceVideoStoresLeaveTheOnesThatMayShow) {
    struct Observer : gba::BusWriteObserver {
        bool on_bus_write(uint8_t, uint32_t, uint32_t, uint8_t, uint32_t, uint32_t) override { return false; }
    } observer;
    struct Case {
        const char* name;
        bool vblank, observed;
        uint32_t addr, width;
        bool taken;
    } const cases[] = {
        {"a backdrop colour on a shown line", false, false, 0x05000000, 2, false},
        {"a backdrop colour word on a shown line", false, false, 0x05000000, 4, false},
        {"an object's attributes on a shown line", false, false, 0x07000000, 2, false},
        {"a backdrop colour in VBlank", true, false, 0x05000000, 2, true},
        {"a backdrop colour byte in VBlank", true, false, 0x05000001, 1, true},
        {"a tile's word in VBlank", true, false, 0x06000004, 4, true},
        {"an object's attributes in VBlank, in a mirror", true, false, 0x07000402, 2, true},
        {"a write observer in VBlank", true, true, 0x05000000, 2, false},
    };
    const uint32_t value = 0x12345A5Au;
    m_->bus->write16(0x04000000, 0x1100);  // mode 0, BG0 and objects on: the backdrop shows on every line
    ASSERT_NE(g_runtime_direct_memory.video_store, nullptr);
    auto memory = [&] {
        std::vector<uint8_t> all(m_->bus->palette, m_->bus->palette + 16);
        all.insert(all.end(), m_->bus->vram, m_->bus->vram + 16);
        all.insert(all.end(), m_->bus->oam, m_->bus->oam + 16);
        return all;
    };
    auto clear = [&] {
        std::fill_n(m_->bus->palette, 16, uint8_t(0));
        std::fill_n(m_->bus->vram, 16, uint8_t(0));
        std::fill_n(m_->bus->oam, 16, uint8_t(0));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.vblank && m_->bus->video_timed) tolvane::tick_devices(161 * 1232);
        ASSERT_EQ(m_->bus->video_timed, c.vblank ? 0u : 1u);
        clear();
        m_->bus->write_observer = c.observed ? &observer : nullptr;
        const uint32_t taken = g_runtime_direct_memory.video_store(c.addr, value, c.width);
        m_->bus->write_observer = nullptr;
        EXPECT_EQ(taken != 0, c.taken);
        const std::vector<uint8_t> after = memory();
        clear();
        if (!c.taken) {
            EXPECT_EQ(after, memory()) << "nothing stored";
            continue;
        }
        if (c.width == 1) m_->bus->write8(c.addr, uint8_t(value));
        else if (c.width == 2) m_->bus->write16(c.addr, uint16_t(value));
        else m_->bus->write32(c.addr, value);
        EXPECT_EQ(after, memory()) << "stored as the bus stores it";
    }
}

// Translated code's stores of a colour no line shows go in place: the lines after the object
// takes that colour's bank show it all the same, whichever store made it.
TEST_F(Timing, InPlaceColourStoresShowOnceTheColourIsUsed) {
    struct Case {
        const char* name;
        void (*store)(uint32_t addr, uint32_t value);
    } const cases[] = {
        {"a halfword store", [](uint32_t a, uint32_t v) { bus_write_u16(a, v); }},
        {"a word store", [](uint32_t a, uint32_t v) { bus_write_u32(a & ~3u, v << 16); }},
        {"a byte store", [](uint32_t a, uint32_t v) { bus_write_u8(a, v); }},
        {"the in-place store", [](uint32_t a, uint32_t v) { ASSERT_NE(g_runtime_direct_memory.video_store(a, v, 2), 0u); }},
    };
    gba::GbaBus& bus = *m_->bus;
    gba::GbaPpu& ppu = *m_->ppu;
    // One 64x64 object over lines 12-75, colour 1 of bank 0.
    std::fill_n(bus.vram + 0x10000, 64 * 32, uint8_t(0x11));
    bus.write16(0x05000202, 0x03E0);
    for (uint32_t n = 0; n < 128; ++n) bus.write16(0x07000000 + n * 8, 0x0200);
    bus.write32(0x07000000, (0xC000u | 100) << 16 | 12);
    bus.write16(0x04000000, 0x1040);
    // To `cycle` of `line` in the next frame that has it.
    auto reach = [&](uint32_t line, uint32_t cycle) {
        const uint32_t now = ppu.line * gba::kPpuCyclesPerLine + ppu.line_cycle(), at = line * gba::kPpuCyclesPerLine + cycle;
        tolvane::tick_devices(at > now ? at - now : gba::kPpuCyclesPerFrame - now + at);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.write16(0x07000004, 0);  // bank 0
        reach(19, 1100);
        bus_write_u16(0x05000222, 1);  // asks the picture unit, which brings its scene up
        reach(20, 1100);
        c.store(0x05000222, 0x7C1F);  // bank 1, read by no object: in place
        reach(30, 1100);
        bus.write16(0x07000004, 0x1000);  // the object takes bank 1
        reach(gba::kPpuVblankLine, gba::kPpuVblankIrqCycle + 8);
        ASSERT_TRUE(ppu.framebuffer_latched);
        gba::GbaPpu fresh;
        std::vector<uint8_t> want(fresh.view_bytes());
        fresh.render(want.data(), bus.io.load16(0), bus.io.regs, bus.vram, bus.oam, bus.palette);
        const std::size_t from = 31 * 240 * 3, to = 76 * 240 * 3;
        EXPECT_TRUE(std::equal(want.begin() + from, want.begin() + to, ppu.latched_image() + from));
        EXPECT_NE(want[from + 110 * 3], ppu.latched_image()[29 * 240 * 3 + 110 * 3]) << "the colour changed";
    }
}

// POSTFLG and HALTCNT take writes from the BIOS's own code only.
TEST_F(Timing, SystemControlAnswersTheBiosOnly) {
    struct Case {
        uint32_t pc;
        bool taken;
    } cases[] = {{0x08000100, false}, {0x02000100, false}, {0x03000100, false}, {0x00000100, true}, {0x00003FFC, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pc);
        m_->bus->io.halted = false;
        m_->bus->io.regs[0x300] = 0;
        g_cpu.R[15] = c.pc;
        bus_write_u8(0x04000300, 1);
        EXPECT_EQ(bus_read_u8(0x04000300), c.taken ? 1u : 0u);
        bus_write_u16(0x04000300, 0);
        EXPECT_EQ(bus_read_u8(0x04000300), c.taken ? 0u : 0u);
        bus_write_u8(0x04000301, 0);
        EXPECT_EQ(m_->bus->io.halted, c.taken);
    }
    m_->bus->io.halted = false;
}

TEST_F(Timing, HaltedCpuWakesWithSevenCycles) {
    g_cpu.cpsr = 0x1F;
    g_cpu.R[15] = 0x08000500;
    m_->bus->io.halted = true;
    m_->bus->io.store16(0x200, 1);
    m_->bus->io.store16(0x202, 1);
    m_->bus->io.regs[0x208] = 1;
    tolvane::refresh_deadline();  // changed behind the runtime's back: it is told
    const uint64_t before = g_runtime_cycles;
    runtime_tick(5);
    EXPECT_FALSE(m_->bus->io.halted);
    RuntimeIrqLogRecord rec;
    ASSERT_EQ(runtime_irq_log_copy_recent(&rec, 1), 1u);
    EXPECT_EQ(rec.from_halt, 1u);
    EXPECT_EQ(rec.cycles, before + 5 + 7);
    EXPECT_EQ(rec.return_pc, 0x08000500u);
    EXPECT_EQ(g_cpu.R[15], 0x08000500u) << "the handler returned to the halted instruction's successor";

    // With I set nothing is taken, halted or not.
    m_->bus->io.halted = true;
    g_cpu.cpsr = 0x9F;
    tolvane::refresh_deadline();
    const uint64_t entries = g_runtime_irq_entries;
    runtime_tick(5);
    EXPECT_TRUE(m_->bus->io.halted);
    EXPECT_EQ(g_runtime_irq_entries, entries);
}

TEST_F(Timing, UnacknowledgedInterruptNestsBoundedly) {
    m_->bios_words(0x18, {kSubsPcLr4}); // returns without acknowledging
    g_cpu.cpsr = 0x1F;
    g_cpu.R[15] = 0x08000500;
    m_->bus->io.store16(0x200, 1);
    m_->bus->io.store16(0x202, 1);
    m_->bus->io.regs[0x208] = 1;
    tolvane::refresh_deadline();  // changed behind the runtime's back: it is told
    g_runtime_irq_max_depth = 0;
    runtime_tick(1);
    EXPECT_EQ(g_runtime_irq_max_depth, 64u);
    EXPECT_EQ(tolvane::g_exceptions.irq_nest_depth, 0u);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    EXPECT_EQ(g_cpu.R[15], 0x08000500u);
}

TEST_F(Timing, DeviceStepsRaiseDisplayInterrupts) {
    bus_write_u16(0x04000004, 0x0018); // VBlank and HBlank IRQs
    const uint64_t vblanks = g_runtime_vblank_starts;
    g_cpu.cpsr = 0x9F; // keep them pending
    for (int i = 0; i < 228 * 1232 / 1000 + 2; ++i) runtime_tick(1000);
    EXPECT_EQ(g_runtime_vblank_starts, vblanks + 1);
    EXPECT_EQ(m_->bus->io.load16(0x202) & 3, 3);
    EXPECT_GE(g_runtime_cycles, 228u * 1232);
}

// Idle elision lets a loop that reads only work RAM and the cartridge skip through a quiet
// device step at once: one that moved no memory and raised no interrupt.
TEST_F(Timing, DeviceStepsThatALoopCannotSeeAreQuiet) {
    struct Case {
        const char* name;
        void (*arrange)();
        uint32_t cycles;
        bool quiet;
    } cases[] = {
        {"a few cycles", [] {}, 100, true},
        {"a line end with its interrupts off", [] {}, 1300, true},
        {"the start of the vertical blank", [] {}, 160 * 1232 + 10, false},
        {"the start of a frame", [] { tolvane::tick_devices(227 * 1232); }, 1300, false},
        {"a timer overflow raising its request",
         [] {
             bus_write_u16(0x04000100, 0xFFF0);
             bus_write_u16(0x04000102, 0x00C0);  // start, interrupt on overflow
         },
         200, false},
        {"a request already waiting", [] { tolvane::active_bus()->io.store16(0x202, 1); bus_write_u16(0x04000200, 1); },
         100, false},
        {"an HBlank transfer",
         [] {
             bus_write_u32(0x040000B0, 0x02000000);
             bus_write_u32(0x040000B4, 0x02000100);
             bus_write_u16(0x040000B8, 1);
             bus_write_u16(0x040000BA, 0xA000);  // enable, at HBlank
         },
         1300, false},
        {"a transfer started just before",
         [] {
             bus_write_u32(0x040000D4, 0x02000000);
             bus_write_u32(0x040000D8, 0x02000100);
             bus_write_u16(0x040000DC, 4);
             bus_write_u16(0x040000DE, 0x8000);  // enable, at once
         },
         100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange();
        runtime_mmio_catch_up();
        const uint64_t quiet = tolvane::g_clock.idle_quiet_steps, epoch = tolvane::g_clock.idle_disturb_epoch;
        tolvane::tick_devices(c.cycles);
        EXPECT_EQ(tolvane::g_clock.idle_disturb_epoch, epoch + 1) << "every step moves the epoch";
        EXPECT_EQ(tolvane::g_clock.idle_quiet_steps - quiet, c.quiet ? 1u : 0u);
    }
}

TEST_F(Timing, WaitTableFollowsTheBoundBus) {
    bus_write_u16(0x04000204, 0x4000); // prefetch on
    EXPECT_EQ(g_runtime_waits.prefetch_enabled, 1u);
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), m_->bus);
    tolvane::set_active_console(nullptr);
    EXPECT_EQ(g_runtime_waits.prefetch_enabled, 0u);
    EXPECT_EQ(g_runtime_waits.n16[8], 4);
    EXPECT_EQ(g_runtime_ram_code_view, nullptr);
    EXPECT_EQ(bus_read_u32(0x02000000), 0u) << "no bus: reads give 0";
    tolvane::set_active_console(m_->console.get());
    EXPECT_EQ(g_runtime_waits.prefetch_enabled, 1u) << "binding copies the bus's waits";
}

// Translated code keeps the wait states, the work-RAM pointers and whether a read override
// stands between in locals, and reads them again after a runtime call only when the wait
// table's generation moved: each way the runtime changes one of them moves it.
TEST_F(Timing, WhatTranslatedCodeKeepsInLocalsMovesTheGeneration) {
    struct Change {
        const char* name;
        void (*apply)(runtime_test::Machine&);
    };
    const Change changes[] = {
        {"WAITCNT written", [](runtime_test::Machine&) { bus_write_u16(0x04000204, 0x4317); }},
        {"memory control written", [](runtime_test::Machine&) { bus_write_u32(0x04000800, 0x0E000020u); }},
        {"console unbound", [](runtime_test::Machine&) { tolvane::set_active_console(nullptr); }},
        {"console bound", [](runtime_test::Machine& m) { tolvane::set_active_console(m.console.get()); }},
        {"read override restored", [](runtime_test::Machine&) {
             tolvane::RuntimeArmContext ctx;
             tolvane::runtime_capture_arm_context(ctx);
             tolvane::runtime_restore_arm_context(ctx);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const uint32_t before = g_runtime_waits.generation;
        c.apply(*m_);
        EXPECT_NE(g_runtime_waits.generation, before);
    }
}

// A binding holds the machine from bind() to its end or release(), on every way out; one that
// never bound leaves another's console where it is.
TEST_F(Timing, MachineBindingHoldsTheConsoleForItsScope) {
    tolvane::set_active_console(nullptr);
    {
        tolvane::MachineBinding binding;
        binding.bind(*m_->console);
        EXPECT_EQ(tolvane::machine().console(), m_->console.get());
        EXPECT_EQ(tolvane::active_bus(), m_->bus);
    }
    EXPECT_EQ(tolvane::machine().console(), nullptr) << "the end of the binding unbinds";
    try {
        tolvane::MachineBinding binding;
        binding.bind(*m_->console);
        throw std::runtime_error("run failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(tolvane::machine().console(), nullptr) << "a run that throws unbinds too";

    tolvane::set_active_console(m_->console.get());
    {
        tolvane::MachineBinding idle;
        tolvane::MachineBinding released;
        released.bind(*m_->console);
        released.release();
        EXPECT_EQ(tolvane::machine().console(), nullptr);
        tolvane::set_active_console(m_->console.get());
        released.release();  // a second release does nothing
        EXPECT_EQ(tolvane::machine().console(), m_->console.get());
    }
    EXPECT_EQ(tolvane::machine().console(), m_->console.get()) << "bindings that hold nothing leave the machine as it is";
}

class PresentPoint : public Timing {
protected:
    void SetUp() override {
        Timing::SetUp();
        calls_ = 0;
        tolvane::runtime_set_frame_present_hook([this] {
            ++calls_;
            if (unwind_in_hook_) tolvane::runtime_request_present_unwind();
            return quit_;
        });
        tolvane::runtime_mark_present_stack_base();
        g_cpu.cpsr = 0x1F;
        g_cpu.R[15] = 0x08000100;
    }
    void TearDown() override {
        tolvane::runtime_set_frame_present_hook({});
        runtime_init(nullptr);
        Timing::TearDown();
    }
    void vblank() { ++g_runtime_vblank_starts; }
    int calls_ = 0;
    bool quit_ = false;
    bool unwind_in_hook_ = false;
};

TEST_F(PresentPoint, HookRunsInPlaceOncePerVblank) {
    EXPECT_EQ(runtime_should_yield(), 0u);
    EXPECT_EQ(calls_, 0);
    vblank();
    EXPECT_EQ(runtime_should_yield(), 0u) << "presented in place";
    EXPECT_EQ(calls_, 1);
    EXPECT_EQ(runtime_should_yield(), 0u);
    EXPECT_EQ(calls_, 1);
}

TEST_F(PresentPoint, OnlyInUserOrSystemModeOutsideHandlers) {
    vblank();
    g_cpu.cpsr = 0x12;
    EXPECT_EQ(runtime_should_yield(), 0u);
    g_cpu.cpsr = 0x1F;
    tolvane::g_exceptions.irq_nest_depth = 1;
    EXPECT_EQ(runtime_should_yield(), 0u);
    EXPECT_EQ(calls_, 0);
    tolvane::g_exceptions.irq_nest_depth = 0;
    g_cpu.cpsr = 0x10;
    runtime_should_yield();
    EXPECT_EQ(calls_, 1) << "taken at the first boundary in user mode";
}

TEST_F(PresentPoint, QuitAndUnwindRequests) {
    tolvane::runtime_request_present_unwind(); // outside the hook: no effect
    vblank();
    EXPECT_EQ(runtime_should_yield(), 0u);
    unwind_in_hook_ = true;
    vblank();
    EXPECT_EQ(runtime_should_yield(), 1u);
    EXPECT_EQ(runtime_should_yield(), 0u) << "the request is used up";
    unwind_in_hook_ = false;
    quit_ = true;
    vblank();
    EXPECT_EQ(runtime_should_yield(), 1u);
    EXPECT_TRUE(tolvane::runtime_quit_requested());
    EXPECT_EQ(runtime_should_yield(), 1u) << "a quit keeps yielding";
    tolvane::runtime_set_frame_present_hook({});
    EXPECT_FALSE(tolvane::runtime_quit_requested());
}

TEST_F(PresentPoint, DeepGuestCallsForceAnUnwind) {
    for (int i = 0; i < 600; ++i) runtime_call_push_return(0x08000000 + 4 * i);
    std::vector<bool> printed;
    for (int i = 0; i < 4; ++i) {
        vblank();
        testing::internal::CaptureStderr();
        EXPECT_EQ(runtime_should_yield(), 1u);
        const std::string err = testing::internal::GetCapturedStderr();
        printed.push_back(!err.empty());
        if (i == 0) {
            EXPECT_EQ(err, "runtime: present-in-place call-depth unwind depth=600 limit=512 count=1 pc=0x08000100\n");
        }
    }
    EXPECT_EQ(calls_, 4) << "the hook still ran";
    EXPECT_EQ(printed, (std::vector<bool>{true, true, false, true}));
}

TEST_F(PresentPoint, HaltedCpuYields) {
    m_->bus->io.halted = true;
    EXPECT_EQ(runtime_should_yield(), 1u);
    m_->bus->io.halted = false;
    g_runtime_break_pc = 0x08000100;
    EXPECT_EQ(runtime_should_yield(), 1u);
    g_runtime_break_pc = 0;
    EXPECT_EQ(runtime_should_yield(), 0u);
}

// The switches are read once, so each case runs in a child process.
TEST(TimingDeathTest, PresentSwitches) {
    struct Case {
        const char* var;
        const char* value;
        bool hook;
        int pushes;
        const char* stderr_text;
        uint32_t yield;
    } cases[] = {
        {"TOLVANE_YIELD_ON_VBLANK", "0", false, 0, "", 0},
        {"TOLVANE_YIELD_ON_VBLANK", "00", false, 0, "", 1},
        {"TOLVANE_PRESENT_IN_PLACE_CALL_DEPTH", "2000", true, 600, "limit=512", 1},
        {"TOLVANE_PRESENT_IN_PLACE_CALL_DEPTH", "0x40", true, 100, "limit=64", 1},
        {"TOLVANE_PRESENT_IN_PLACE_STACK_KB", "32", true, 0, "", 0},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.var << "=" << c.value);
        EXPECT_EXIT(
            {
                setenv(c.var, c.value, 1);
                tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
                runtime_test::Machine m;
                if (c.hook) tolvane::runtime_set_frame_present_hook([] { return false; });
                tolvane::runtime_mark_present_stack_base();
                for (int i = 0; i < c.pushes; ++i) runtime_call_push_return(0x08000000 + 4 * i);
                g_cpu.cpsr = 0x1F;
                g_runtime_vblank_starts = 1;
                std::exit(int(runtime_should_yield()) + 10);
            },
            testing::ExitedWithCode(int(c.yield) + 10), c.stderr_text);
    }
}

} // namespace

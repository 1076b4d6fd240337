// Session execution: a host that runs the guest in slices of cycles, steps the devices between
// them and resumes later, against one uninterrupted run of the same cartridge; the slice
// marks, the resumable context's IRQ continuations and its dispatch callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "gba/gba_console.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/bios_hle.h"
#include "runtime/guest/runtime_session.h"
#include "runtime/guest/runtime_state.h"
#include "support/runtime_machine.h"
#include "support/testdata.h"

namespace {

// A public test cartridge on a freshly reset runtime, entered at the cartridge as the BIOS
// would leave it.
struct RomMachine {
    std::unique_ptr<gba::GbaConsole> console;
    explicit RomMachine(const char* file) {
        tolvane::runtime_reset_state();
        std::vector<uint8_t> rom;
        std::string error;
        EXPECT_TRUE(tolvane::platform::read_file(tolvane_test::testdata_file(file), &rom, 64u << 20, &error)) << error;
        console = std::make_unique<gba::GbaConsole>(std::move(rom), runtime_test::project_bios());
        tolvane::set_active_console(console.get());
        runtime_init(&console->bus());
        gba::bios_hle_set_mode(gba::kBiosHleHle);
        gba::bios_hle_boot_skip(0x08000000u);
    }
    ~RomMachine() {
        tolvane::runtime_session_execution(false);
        tolvane::runtime_set_resumable_context(nullptr);
        tolvane::runtime_set_return_yield(false);
        g_runtime_break_pc = 0;
        tolvane::set_active_console(nullptr);
        gba::bios_hle_set_mode(gba::kBiosHleLle);
    }
};

struct Final {
    ArmCpuState cpu{};
    uint64_t cycles = 0;
    uint64_t frames = 0;
    uint32_t vcount = 0;
    std::vector<uint8_t> screen, vram;
};

Final final_state(gba::GbaConsole& c) {
    Final f;
    f.cpu = g_cpu;
    f.cycles = g_runtime_cycles;
    f.frames = c.ppu().frame_count;
    f.vcount = c.ppu().vcount;
    f.screen.resize(c.ppu().view_bytes());
    c.copy_picture(f.screen.data(), true);
    f.vram.assign(c.bus().vram, c.bus().vram + gba::kVramSize);
    return f;
}

void advance_halted(uint32_t n) {
    g_runtime_cycles += n;
    tolvane::runtime_session_tick_devices(n);
}

// The slice host: each slice runs the guest from R15 until the runtime suspends dispatch at
// the slice's end, then the devices catch up with the cycles the slice used. With
// `to_events`, a slice also ends no later than the machine's next device event or the end of
// the line, where VCOUNT moves on without one.
Final run_in_slices(const char* file, uint32_t slice, bool to_events, uint64_t until, uint64_t* slices) {
    RomMachine m(file);
    tolvane::runtime_session_execution(true);
    tolvane::runtime_set_return_yield(true);
    *slices = 0;
    while (g_runtime_cycles < until) {
        const uint64_t start = g_runtime_cycles;
        const uint32_t next_event = std::min(m.console->cycles_to_next_event(), m.console->ppu().cycles_to_line_end());
        tolvane::runtime_session_begin_slice(start + (to_events && next_event < slice ? next_event : slice));
        tolvane::runtime_session_begin_instruction();
        if (m.console->halted()) {
            m.console->wait_halted(slice, advance_halted);
            continue;
        }
        while (!tolvane::runtime_dispatch_suspended()) runtime_dispatch(g_cpu.R[15]);
        tolvane::runtime_set_return_yield(true); // clears the suspension for the next slice
        tolvane::runtime_session_tick_devices(uint32_t(g_runtime_cycles - start));
        ++*slices;
    }
    return final_state(*m.console);
}

// The ordinary session step until the clock reaches `cycles`, stopping at every arrival at pc.
Final run_uninterrupted(const char* file, uint32_t pc, uint64_t cycles) {
    RomMachine m(file);
    g_runtime_break_pc = pc;
    uint64_t steps = 0;
    while (g_runtime_cycles < cycles && steps++ < 50000000) tolvane::runtime_step();
    runtime_mmio_catch_up();
    return final_state(*m.console);
}

struct SliceCase {
    const char* file;
    int result_reg;  // 0 when every case of the cartridge passed
    uint32_t slice;
    bool to_events;
};

class SlicedRun : public ::testing::TestWithParam<SliceCase> {};

// Within a slice the devices stand still, so an I/O read sees them as the slice began: slices
// that end at the device events and the line ends see what one run sees, to the cycle. Plain slices of a few
// thousand cycles read VCOUNT late in the cartridges' wait for the display, which moves the
// clock but not the results.
TEST_P(SlicedRun, ReachesTheScreenAndRegistersOfOneRun) {
    const SliceCase& c = GetParam();
    constexpr uint64_t kUntil = 6000000;
    uint64_t slices = 0;
    const Final sliced = run_in_slices(c.file, c.slice, c.to_events, kUntil, &slices);
    EXPECT_GE(slices, kUntil / c.slice) << "the run was cut into slices";
    EXPECT_EQ(sliced.cpu.R[c.result_reg], 0u) << "failed case of the cartridge";
    EXPECT_GE(sliced.cpu.R[15], 0x08000000u) << "idles in the cartridge";

    // The uninterrupted run lands exactly there only if every instruction cost the same.
    const Final whole = run_uninterrupted(c.file, sliced.cpu.R[15], sliced.cycles);
    if (c.to_events) {
        EXPECT_EQ(whole.cycles, sliced.cycles);
        EXPECT_EQ(whole.frames, sliced.frames);
        EXPECT_EQ(whole.vcount, sliced.vcount);
    } else {
        // The next arrival at the idle loop (or the end of a batch that idle elision skipped).
        EXPECT_GE(whole.cycles, sliced.cycles);
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(whole.cpu.R[i], sliced.cpu.R[i]) << "r" << i;
    EXPECT_EQ(whole.cpu.cpsr, sliced.cpu.cpsr);
    EXPECT_EQ(0, std::memcmp(&whole.cpu, &sliced.cpu, sizeof(ArmCpuState))) << "banked registers";
    EXPECT_TRUE(whole.vram == sliced.vram) << "VRAM differs";
    EXPECT_TRUE(whole.screen == sliced.screen) << "the final screen differs";
    size_t lit = 0;
    for (uint8_t b : sliced.screen) lit += b != 0;
    EXPECT_GT(lit, 0u) << "the cartridge drew its result";
}

INSTANTIATE_TEST_SUITE_P(Cartridges, SlicedRun,
                         ::testing::Values(SliceCase{"gba-tests/arm/arm.gba", 12, 4096, true},
                                           SliceCase{"gba-tests/thumb/thumb.gba", 7, 4096, true},
                                           SliceCase{"gba-tests/arm/arm.gba", 12, 4096, false},
                                           SliceCase{"gba-tests/thumb/thumb.gba", 7, 3000, false}),
                         [](const ::testing::TestParamInfo<SliceCase>& info) {
                             std::string f = info.param.file;
                             const size_t a = f.rfind('/') + 1;
                             return f.substr(a, f.rfind('.') - a) + "_" + std::to_string(info.param.slice) +
                                    (info.param.to_events ? "_to_events" : "_plain");
                         });

// A machine without a cartridge: code in EWRAM, the IRQ vector a short handler that clears
// the request, clobbers r0, r1 and r12 and returns with SUBS pc, lr, #4.
struct IrqMachine : runtime_test::Machine {
    static constexpr uint32_t kLoop = 0x02000000u;
    IrqMachine() {
        bios_words(0x18, {0xE3A00301u,    // mov r0, #0x04000000
                          0xE2800C02u,    // add r0, r0, #0x200
                          0xE3A01001u,    // mov r1, #1
                          0xE1C010B2u,    // strh r1, [r0, #2]   IF = 1
                          0xE3A0C0AAu,    // mov r12, #0xAA
                          0xE25EF004u});  // subs pc, lr, #4
        ram_words(kLoop, {0xE2822001u,    // add r2, r2, #1
                          0xEAFFFFFDu});  // b kLoop
        g_cpu.cpsr = 0x1Fu;
        g_cpu.R[13] = 0x03007F00u;
        g_cpu.r13_bank[2] = 0x03007FA0u;
        g_cpu.R[15] = kLoop;
        g_cpu.R[0] = 0x11u;
        g_cpu.R[1] = 0x22u;
        g_cpu.R[12] = 0x33u;
        bus->io.regs[0x200] = 1;  // IE: VBlank
        bus->io.regs[0x208] = 1;  // IME
    }
    ~IrqMachine() {
        tolvane::runtime_session_execution(false);
        tolvane::runtime_set_resumable_context(nullptr);
        tolvane::runtime_set_return_yield(false);
    }
    void request_vblank() { bus->io.regs[0x202] = 1; }
    size_t continuations() {
        tolvane::RuntimeArmContext now;
        tolvane::runtime_capture_arm_context(now);
        return now.irq_continuations.size();
    }
    // One interpreted instruction; a suspension (or the yield thrown for it) is cleared and
    // reported.
    bool step_suspends() {
        try {
            runtime_force_interp_step();
        } catch (const tolvane::RuntimeDispatchYield& y) {
            EXPECT_EQ(y.pc, g_cpu.R[15]);
            return true;
        }
        if (!tolvane::runtime_dispatch_suspended()) return false;
        tolvane::runtime_set_return_yield(true);
        return true;
    }
};

struct ContinuationCase {
    const char* name;
    bool session;       // taken by the slice rules, else by the ordinary clock after an instruction
    bool return_yield;  // suspend by flag, else by the thrown yield
};

class IrqContinuation : public ::testing::TestWithParam<ContinuationCase> {};

TEST_P(IrqContinuation, HandlerReturnsThroughTheContinuation) {
    const ContinuationCase& c = GetParam();
    IrqMachine m;
    tolvane::RuntimeArmContext ctx;
    tolvane::runtime_set_resumable_context(&ctx);
    tolvane::runtime_set_return_yield(c.return_yield);
    if (c.session) tolvane::runtime_session_execution(true);
    for (int i = 0; i < 4; ++i) ASSERT_FALSE(m.step_suspends());
    const uint32_t interrupted = g_cpu.R[15];
    const uint64_t entries = g_runtime_irq_entries;

    m.request_vblank();
    int steps = 0;
    // The ordinary clock sees the request after the next instruction, the slice rules before.
    while (!m.step_suspends()) ASSERT_LT(++steps, 3);
    const uint32_t resumed = (c.session ? interrupted : (interrupted == IrqMachine::kLoop ? interrupted + 4 : IrqMachine::kLoop));
    EXPECT_EQ(g_cpu.R[15], 0x18u) << "dispatch suspended at the vector";
    EXPECT_EQ(g_cpu.cpsr & 0x1Fu, 0x12u);
    EXPECT_EQ(g_cpu.R[14], resumed + 4);
    EXPECT_EQ(g_runtime_irq_entries, entries + 1);
    EXPECT_EQ(m.continuations(), 1u);
    EXPECT_EQ(tolvane::g_exceptions.irq_nest_depth, 1u);

    // The handler runs as ordinary guest code; its return pops the continuation and suspends
    // once more, at the interrupted instruction.
    steps = 0;
    while (!m.step_suspends()) ASSERT_LT(++steps, 10) << "the handler never returned";
    EXPECT_EQ(steps, 5) << "five instructions, then the return";
    EXPECT_EQ(g_cpu.R[15], resumed);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    EXPECT_EQ(g_cpu.R[0], 0x11u);
    EXPECT_EQ(g_cpu.R[1], 0x22u);
    EXPECT_EQ(g_cpu.R[12], 0x33u);
    EXPECT_EQ(m.continuations(), 0u);
    EXPECT_EQ(tolvane::g_exceptions.irq_nest_depth, 0u);
    EXPECT_EQ(m.bus->io.load16(0x202), 0u) << "the handler cleared the request";
    // And the guest goes on.
    const uint32_t r2 = g_cpu.R[2];
    for (int i = 0; i < 4; ++i) ASSERT_FALSE(m.step_suspends());
    EXPECT_EQ(g_cpu.R[2], r2 + 2);
}

INSTANTIATE_TEST_SUITE_P(Paths, IrqContinuation,
                         ::testing::Values(ContinuationCase{"session_flag", true, true},
                                           ContinuationCase{"session_thrown", true, false},
                                           ContinuationCase{"clock_flag", false, true}),
                         [](const ::testing::TestParamInfo<ContinuationCase>& info) { return info.param.name; });

// Without a resumable context the same interrupt runs to its return inside one step.
TEST(IrqContinuation, WithoutAContextTheHandlerRunsSynchronously) {
    IrqMachine m;
    tolvane::runtime_session_execution(true);
    m.request_vblank();
    EXPECT_FALSE(m.step_suspends());
    EXPECT_EQ(g_runtime_irq_entries, 1u);
    EXPECT_EQ(tolvane::g_exceptions.irq_nest_depth, 0u);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    EXPECT_EQ(g_cpu.R[12], 0x33u);
}

// In session execution the clock only counts; the devices move when the host steps them, and
// a slice ends at the first slice-safe instruction once the deadline is reached.
TEST(SessionExecution, ClockCountsDevicesWaitSlicesEndAtSafeInstructions) {
    IrqMachine m;
    m.bus->io.regs[0x208] = 0;
    // ldrh r3, [r4] (r4 = VCOUNT: not slice-safe), then the loop.
    m.ram_words(0x02000100u, {0xE1D430B0u, 0xE2822001u, 0xEAFFFFFCu});
    g_cpu.R[4] = 0x04000006u;
    g_cpu.R[15] = 0x02000100u;
    tolvane::runtime_set_return_yield(true);
    tolvane::runtime_session_execution(true);
    const uint32_t line = m.ppu->vcount;
    runtime_tick(5000);
    EXPECT_EQ(g_runtime_cycles, 5000u);
    EXPECT_EQ(m.ppu->vcount, line) << "the devices wait for the host";

    tolvane::runtime_session_begin_slice(g_runtime_cycles);  // already due
    EXPECT_EQ(runtime_should_yield(), 0u) << "an I/O load cannot end a slice";
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[3], line) << "the load sees the devices where the host left them";
    EXPECT_EQ(runtime_should_yield(), 1u) << "the next instruction can";
    EXPECT_TRUE(tolvane::runtime_dispatch_suspended());
    EXPECT_EQ(g_cpu.R[15], 0x02000104u);
    runtime_dispatch(0x02000104u);
    EXPECT_EQ(g_cpu.R[15], 0x02000104u) << "a suspended dispatch runs nothing";

    tolvane::runtime_set_return_yield(true);
    tolvane::runtime_session_tick_devices(5000);
    EXPECT_EQ(m.ppu->vcount, line + 4) << "5000 cycles are four lines";
    const uint64_t before = g_runtime_cycles;
    tolvane::runtime_session_execution(false);
    runtime_tick(1300);
    EXPECT_EQ(g_runtime_cycles, before + 1300);
    // The CPU passes the HBlanks that only draw: a register read brings the devices up.
    runtime_mmio_catch_up();
    EXPECT_EQ(m.ppu->vcount, line + 5) << "the ordinary clock steps the devices again";
}

// The host of a session steps the frames itself: the vblank-input and frame-start hooks stay
// quiet while the vblank count still moves.
TEST(SessionExecution, FrameHooksAreNotCalled) {
    IrqMachine m;
    m.bus->io.regs[0x208] = 0;
    int vblank_calls = 0, frame_calls = 0;
    tolvane::runtime_set_vblank_input_hook([&] { ++vblank_calls; });
    tolvane::runtime_set_frame_start_hook([&] { ++frame_calls; });
    tolvane::runtime_session_execution(true);
    const uint64_t vblanks = g_runtime_vblank_starts;
    for (int i = 0; i < 4; ++i) tolvane::runtime_session_tick_devices(gba::kPpuCyclesPerFrame / 2);
    EXPECT_EQ(g_runtime_vblank_starts, vblanks + 2);
    EXPECT_EQ(vblank_calls, 0);
    EXPECT_EQ(frame_calls, 0);
    tolvane::runtime_session_execution(false);
    for (int i = 0; i < 4; ++i) runtime_tick(gba::kPpuCyclesPerFrame / 2);
    EXPECT_EQ(vblank_calls, 2);
    EXPECT_EQ(frame_calls, 2);
    tolvane::runtime_set_vblank_input_hook({});
    tolvane::runtime_set_frame_start_hook({});
}

// A RAM dispatch boundary ends the slice before an instruction has started, and throws the
// yield once one has.
TEST(SessionExecution, RamDispatchBoundary) {
    IrqMachine m;
    tolvane::runtime_set_return_yield(true);
    tolvane::runtime_session_execution(true);
    tolvane::runtime_session_begin_instruction();
    tolvane::runtime_session_ram_dispatch_boundary(0x02000000u);
    EXPECT_EQ(runtime_should_yield(), 1u);
    EXPECT_TRUE(tolvane::runtime_dispatch_suspended());

    tolvane::runtime_set_return_yield(true);
    tolvane::runtime_session_begin_instruction();
    EXPECT_EQ(runtime_should_yield(), 0u) << "the instruction starts";
    try {
        tolvane::runtime_session_ram_dispatch_boundary(0x02000040u);
        ADD_FAILURE() << "no yield thrown";
    } catch (const tolvane::RuntimeDispatchYield& y) {
        EXPECT_EQ(y.pc, 0x02000040u);
        EXPECT_EQ(g_cpu.R[15], 0x02000040u);
    }
}

// The context's callbacks: the filter stops dispatch at its pcs, the admit predicate keeps
// the RAM hook out, and the notifier hears of every pc handed to the hook.
std::vector<uint32_t> g_notified, g_hooked;
bool filter_0200(uint32_t pc, uint32_t) { return pc == 0x02000200u; }
bool admit_not_0300(uint32_t pc, uint32_t) { return pc < 0x03000000u; }
void notify(uint32_t pc, uint32_t) { g_notified.push_back(pc); }
int ram_hook(uint32_t pc, uint32_t) {
    g_hooked.push_back(pc);
    return 1;
}

TEST(ResumableContext, DispatchCallbacks) {
    IrqMachine m;
    g_notified.clear();
    g_hooked.clear();
    tolvane::RuntimeArmContext ctx;
    ctx.dispatch_filter = filter_0200;
    ctx.ram_admit = admit_not_0300;
    ctx.ram_notify = notify;
    g_runtime_ram_dispatch_hook = ram_hook;
    tolvane::runtime_set_resumable_context(&ctx);
    tolvane::runtime_set_return_yield(true);

    runtime_dispatch(0x02000200u);
    EXPECT_TRUE(tolvane::runtime_dispatch_suspended());
    EXPECT_EQ(g_cpu.R[15], 0x02000200u);
    EXPECT_TRUE(g_hooked.empty()) << "the filter stopped it first";
    tolvane::runtime_set_return_yield(true);

    runtime_dispatch(0x02000100u);
    EXPECT_FALSE(tolvane::runtime_dispatch_suspended());
    EXPECT_EQ(g_notified, std::vector<uint32_t>{0x02000100u});
    EXPECT_EQ(g_hooked, std::vector<uint32_t>{0x02000100u});

    // Not admitted: past the hook to the miss, which a resumable context does not interpret.
    EXPECT_THROW(runtime_dispatch(0x03000100u), std::logic_error);
    EXPECT_EQ(g_hooked.size(), 1u);
    EXPECT_EQ(g_notified.size(), 1u);

    tolvane::runtime_set_resumable_context(nullptr);
    runtime_dispatch(0x03000100u);
    EXPECT_EQ(g_hooked.size(), 2u) << "without a context every work-RAM pc reaches the hook";
    g_runtime_ram_dispatch_hook = nullptr;
}

} // namespace

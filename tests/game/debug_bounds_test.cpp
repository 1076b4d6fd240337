// The debug server's run bounds on guests that never come back to a frame boundary the usual
// way (a BIOS call that never ends, one of hours, a handler that never returns, a mode never
// left, a stack pointer that points at nothing), through the real program: every bound (a
// frame, a step, a pause, a quit) is answered within a frame's worth of guest work, and SIGTERM
// writes the save and ends the session.
#include <gtest/gtest.h>

#include <chrono>

#include "debug_session.h"

using program_test::DebugSession;
using program_test::has_line;
using program_test::Scratch;
namespace fs = std::filesystem;

namespace {

// A fault cartridge with a game.toml of its own in the scratch folder (SRAM at guest.sav).
fs::path guest_toml(const Scratch& s, const std::string& name) {
    const fs::path rom = s.copy_in(tolvane_test::cartridge("fault_" + name), name + "/guest.gba");
    const fs::path bios = s.copy_in(tolvane_test::project_bios(), name + "/bios.bin");
    return s.write(name + "/game.toml", "[bios]\npath = \"bios.bin\"\nsha1 = \"" + program_test::sha1_of_file(bios) +
                                            "\"\n[rom]\npath = \"guest.gba\"\nsha1 = \"" + program_test::sha1_of_file(rom) +
                                            "\"\n[save]\npath = \"guest.sav\"\ntype = \"sram\"\n");
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

TEST(DebugBounds, EveryBoundHoldsWhereverTheGuestIs) {
    const char* guests[] = {"bios_huffman", "bios_affine", "stuck_irq", "stuck_svc", "undefined", "wild_stack",
                            "spin_forever"};
    for (const char* g : guests) {
        SCOPED_TRACE(g);
        Scratch s(std::string("debug_bounds_") + g);
        DebugSession d(s, {"--state-dir", (s.dir / "states").string(), guest_toml(s, g).string()}, {});
        ASSERT_TRUE(d.connected()) << d.output();
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(d.ask(R"({"cmd":"run_frames","n":1})").find(R"({"ok":true,"frames":1,)"), 0u) << d.output();
        EXPECT_EQ(d.ask(R"({"cmd":"run_frames","n":3})").find(R"({"ok":true,"frames":3,)"), 0u);
        EXPECT_EQ(d.ask(R"({"cmd":"step_inst"})").find(R"({"ok":true,)"), 0u);
        EXPECT_EQ(d.ask(R"({"cmd":"step"})").find(R"({"ok":true,)"), 0u);
        EXPECT_LT(seconds_since(t0), 20.0) << "five bounded requests";
        EXPECT_EQ(d.ask(R"({"cmd":"registers"})").find(R"({"ok":true,)"), 0u);
        // A state is saved at a frame boundary, or refused while the guest is inside a BIOS call
        // or a handler; either way the request is answered.
        const std::string saved = d.ask(R"({"cmd":"savestate_save","path":"here.state"})");
        EXPECT_TRUE(saved.find(R"({"ok":true,)") == 0 || saved.find("parked inside a BIOS call") != std::string::npos)
            << saved;
        EXPECT_EQ(d.ask(R"({"cmd":"continue"})"), R"({"ok":true,"run":"running"})");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        t0 = std::chrono::steady_clock::now();
        EXPECT_NE(d.ask(R"({"cmd":"pause"})").find(R"("parked":true)"), std::string::npos);
        EXPECT_LT(seconds_since(t0), 3.0);
        EXPECT_EQ(d.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
        EXPECT_EQ(d.wait_exit(), 0) << d.output();
    }
}

// SIGTERM while a long run_frames waits on a guest inside a BIOS call that never ends: the
// session writes the save the guest made and exits with the status of a terminated program.
TEST(DebugBounds, SigtermInsideANeverEndingBiosCallWritesTheSave) {
    Scratch s("debug_bounds_sigterm");
    const fs::path toml = guest_toml(s, "save_then_huffman");
    DebugSession d(s, {"--state-dir", (s.dir / "states").string(), toml.string()}, {});
    ASSERT_TRUE(d.connected()) << d.output();
    EXPECT_EQ(d.ask(R"({"cmd":"run_frames","n":2})").find(R"({"ok":true,"frames":2,)"), 0u);
    ASSERT_TRUE(d.send(R"({"cmd":"run_frames","n":1000000})"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = std::chrono::steady_clock::now();
    ::kill(d.pid(), SIGTERM);
    EXPECT_EQ(d.wait_exit(), 128 + SIGTERM) << d.output();
    EXPECT_LT(seconds_since(t0), 10.0);
    const std::string o = d.output();
    EXPECT_TRUE(has_line(o, "[tolvane:runtime] terminated (SIGTERM) at frame ")) << o;
    const fs::path save = toml.parent_path() / "guest.sav";
    EXPECT_EQ(program_test::read_text(save).substr(0, 4), "HUFF") << o;
}

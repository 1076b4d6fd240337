// Ways a player's progress used to be lost, through the real program over the session's probe
// cartridge (it writes SRAM every frame): a save marker at the very end of the image, a
// headless run killed before its end, and the terminal signals.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "probe_cartridge.h"
#include "program_child.h"

using program_test::Child;
using program_test::has_line;
using program_test::Probe;
using program_test::Scratch;
namespace fs = std::filesystem;

// The probe image cut right after its save marker, so the marker's last bytes are the image's:
// the cartridge still has its SRAM, and every save it writes reaches the file.
TEST(LostProgress, ASaveMarkerAtTheVeryEndStillGivesTheCartridgeItsSave) {
    Scratch s("marker_at_end");
    Probe p(s);
    std::string rom = program_test::read_text(p.rom);
    const std::size_t marker = rom.find("SRAM_V113");
    ASSERT_NE(marker, std::string::npos);
    rom.resize(marker + 12);
    s.write("probe/probe.gba", rom);
    const std::string sha = program_test::sha1_of_file(p.rom);
    const fs::path toml = s.write("probe/game.toml", "[bios]\npath = \"bios.bin\"\nsha1 = \"" +
                                                         program_test::sha1_of_file(p.bios) + "\"\n[rom]\npath = \"probe.gba\"\nsha1 = \"" +
                                                         sha + "\"\n[save]\npath = \"probe.sav\"\n");
    auto r = s.run({"--no-window", "--frames", "3", toml.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(has_line(r.output, " save=SRAM signature=SRAM_V\n")) << r.output;
    EXPECT_TRUE(has_line(r.output, "save_flushed path=\"" + p.save.string() + "\" size=32768")) << r.output;
    EXPECT_EQ(program_test::read_text(p.save).substr(0, 4), "PRBE");
}

// A headless run writes the save while it runs, as a window does, even when the guest never
// halts (so the guest step returns only at the final frame): killed long before its frame
// bound, it has lost at most the last few hundred frames, not the whole session.
TEST(LostProgress, AHeadlessRunKilledMidwayHasWrittenItsSave) {
    for (const char* mode : {"present in place", "classic loop", "forced interpretation"}) {
        SCOPED_TRACE(mode);
        Scratch s(std::string("killed_") + mode[0]);
        const fs::path rom = s.copy_in(tolvane_test::cartridge("fault_sram_spin"), "spin/spin.gba");
        const fs::path bios = s.copy_in(tolvane_test::project_bios(), "spin/bios.bin");
        const fs::path save = s.dir / "spin" / "spin.sav";
        const fs::path toml = s.write("spin/game.toml", "[bios]\npath = \"bios.bin\"\nsha1 = \"" +
                                                           program_test::sha1_of_file(bios) + "\"\n[rom]\npath = \"spin.gba\"\nsha1 = \"" +
                                                           program_test::sha1_of_file(rom) +
                                                           "\"\n[save]\npath = \"spin.sav\"\ntype = \"sram\"\n");
        const char* variable = mode[0] == 'c' ? "TOLVANE_PRESENT_IN_PLACE" : "TOLVANE_FORCE_INTERP";
        if (mode[0] != 'p') ::setenv(variable, mode[0] == 'c' ? "0" : "1", 1);
        Child c(s, "", {"--no-window", "--frames", "100000000", toml.string()});
        ::unsetenv(variable);
        // The guest writes SRAM on every frame, so the save is due 600 frames in.
        bool saved = false;
        for (int i = 0; i < 1500 && !saved; ++i) {
            saved = fs::exists(save);
            if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        c.signal(SIGKILL);
        EXPECT_EQ(c.wait(10000), 128 + SIGKILL);
        ASSERT_TRUE(saved) << c.output();
        const std::string image = program_test::read_text(save);
        ASSERT_EQ(image.size(), 32768u);
        EXPECT_EQ(image.substr(0, 4), "SPIN");
        EXPECT_GE(uint8_t(image[4]) | uint8_t(image[5]) << 8, 590) << "the frames counted before the write";
    }
}

// Each terminal signal ends a headless run the way SIGTERM does: the battery is written, the
// suspend state too when the game uses one (its marker kept for the next start), and the exit
// status is 128 plus the signal's number.
TEST(LostProgress, TerminalSignalsWriteTheSaveAndTheSuspendState) {
    const struct {
        int sig;
        const char* name;
    } signals[] = {{SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGHUP, "SIGHUP"},  {SIGTERM, "SIGTERM"},
                   {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}};
    for (const auto& g : signals) {
        SCOPED_TRACE(g.name);
        Scratch s(std::string("signal_") + g.name);
        Probe p(s, "[state]\nsuspend = true\n");
        Child c(s, "", {"--no-window", "--frames", "100000000", p.toml.string()});
        for (int i = 0; i < 1500 && !fs::exists(p.save); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.signal(g.sig);
        ASSERT_EQ(c.wait(30000), 128 + g.sig) << c.output();
        const std::string o = c.output();
        EXPECT_TRUE(has_line(o, std::string("[tolvane:runtime] terminated (") + g.name + ") at frame ")) << o;
        EXPECT_TRUE(has_line(o, "save_flushed path=\"" + p.save.string() + "\"")) << o;
        const fs::path state = s.dir / "probe" / "probe.suspend.state";
        EXPECT_TRUE(has_line(o, "[tolvane:runtime] terminating: save=flushed suspend_state=" + state.string() + "\n")) << o;
        EXPECT_TRUE(fs::exists(state));
        EXPECT_TRUE(fs::exists(s.dir / "probe" / "probe.suspend.pending")) << "kept for the next start";
    }
}

// Headless runs of the real program: the start-up and summary lines, the frame dump, the
// bounds of --frames and --steps, the battery file across runs and the per-game TOML search.
#include <gtest/gtest.h>

#include <regex>

#include "program_helpers.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

using program_test::has_line;
using program_test::Demo;
using program_test::Scratch;
namespace fs = std::filesystem;

namespace {

std::string field(const std::string& out, const std::string& key) {
    std::smatch m;
    if (std::regex_search(out, m, std::regex(key + "=([^ \n]*)"))) return m[1];
    return "";
}

} // namespace

TEST(HeadlessRun, DemoStartupLinesFrameDumpAndSummary) {
    Scratch s("demo");
    Demo d(s);
    const fs::path png = s.dir / "out.png";
    auto r = s.run({"--no-window", "--frames", "120", "--dump-png", png.string(), d.toml.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string& o = r.output;
    EXPECT_TRUE(has_line(o, "bios_loaded sha1=" + d.bios_sha + " size=16384\n")) << o;
    EXPECT_TRUE(has_line(o, "rom_loaded sha1=" + d.rom_sha + " size=" + std::to_string(fs::file_size(d.rom)) +
                                " title=\"TOLVANEDEMO\" code=TDMO entry=0x")) << o;
    EXPECT_TRUE(has_line(o, " save=")) << o;
    EXPECT_TRUE(has_line(o, "scanline_backend=HLE (tile-span native-color composition)\n"));
    EXPECT_TRUE(has_line(o, "memory_backend=HLE (native ordinary RAM)\n"));
    // This build carries no recompiled functions, and the line says so.
    EXPECT_TRUE(has_line(o, "cpu_backend=interpreter bridge (no recompiled functions in this build)\n")) << o;
    EXPECT_FALSE(has_line(o, "static-recompiled")) << o;
    EXPECT_TRUE(has_line(o, "force_interp=DISABLED\n"));
    EXPECT_TRUE(has_line(o, "save_config source=game-config type=SRAM size=32768 (detected=")) << o;
    EXPECT_TRUE(has_line(o, "bios_boot=HLE (intro skipped)\n"));
    EXPECT_TRUE(has_line(o, "[tolvane:runtime] headless present-in-place ON (unwind at final frame only; "
                            "TOLVANE_PRESENT_IN_PLACE=0 to disable)\n"));
    EXPECT_TRUE(has_line(o, "bounded_run start_frame=0 end_frame=120 presented=0 view_width=240 uncapped=0 seconds="))
        << o;
    EXPECT_TRUE(has_line(o, "\nfinal_pc=0x")) << o;
    EXPECT_EQ(field(o, "ppu_frames"), "120");
    EXPECT_TRUE(has_line(o, " vram_nonzero=")) << o;
    // The boot counter the demo keeps in SRAM reached the battery file.
    EXPECT_TRUE(has_line(o, "save_flushed path=\"" + (d.rom.parent_path() / "demo.sav").string() + "\" size=32768\n"))
        << o;
    EXPECT_EQ(fs::file_size(d.rom.parent_path() / "demo.sav"), 32768u);

    int w = 0, h = 0, n = 0;
    uint8_t* px = stbi_load(png.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 160);
    bool any = false;
    for (int i = 0; i < w * h * 3; ++i) any = any || px[i] != 0;
    stbi_image_free(px);
    EXPECT_TRUE(any) << "the demo's picture is all black";

    // The second run loads the battery file the first one wrote.
    auto again = s.run({"--no-window", "--frames", "1", d.toml.string()});
    EXPECT_EQ(again.exit_code, 0) << again.output;
    EXPECT_TRUE(has_line(again.output, "save_loaded path=\"" + (d.rom.parent_path() / "demo.sav").string() +
                                           "\" size=32768/32768\n"))
        << again.output;
}

TEST(HeadlessRun, BoundsOfFramesAndSteps) {
    Scratch s("bounds");
    Demo d(s);
    struct Case {
        std::vector<std::string> args;
        std::string steps;
        std::string frames;
        bool summary;
        std::vector<std::string> env = {};
    };
    const std::vector<Case> cases = {
        // No step at all; the final lines still appear.
        {{"--steps", "0"}, "0", "0", false},
        {{"--steps", "5"}, "5", "", false},
        // Below 0 counts as 0.
        {{"--steps", "-3"}, "0", "0", false},
        // Port 0 asks for no debug server: a plain headless start of one frame.
        {{"--tcp", "0", "--no-window"}, "", "1", true},
        // A frame bound of 0 stops after the first step.
        {{"--frames", "0"}, "1", "0", true},
        // A plain headless start runs one frame.
        {{"--no-window"}, "", "1", true},
        // The classic loop notices the frame boundaries itself.
        {{"--frames", "3"}, "", "3", true, {"TOLVANE_PRESENT_IN_PLACE=0"}},
        {{"--frames", "3"}, "", "3", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(d.toml.string());
        auto r = s.run(args, {}, c.env);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_TRUE(has_line(r.output, "\nfinal_pc=0x")) << r.output;
        EXPECT_EQ(has_line(r.output, "headless present-in-place ON"), c.summary && c.env.empty()) << r.output;
        if (!c.steps.empty()) {
            EXPECT_EQ(field(r.output, "steps"), c.steps) << r.output;
        }
        if (!c.frames.empty()) {
            EXPECT_EQ(field(r.output, "ppu_frames"), c.frames) << r.output;
        }
        EXPECT_EQ(has_line(r.output, "bounded_run start_frame="), c.summary) << r.output;
    }
}

TEST(HeadlessRun, PublicTestRoms) {
    Scratch s("public");
    const fs::path bios = tolvane_test::testdata_file("bios/replacement-bios.bin");
    struct Case { const char* rom; uint64_t battery_size; }; // 0 = no battery file
    const Case cases[] = {
        {"gba-tests/arm/arm.gba", 0},          {"gba-tests/ppu/hello.gba", 0},
        {"gba-tests/save/sram.gba", 32768},    {"gba-tests/save/flash64.gba", 65536},
        {"gba-tests/save/flash128.gba", 131072}, {"gba-tests/save/none.gba", 0},
    };
    for (const Case& c : cases) {
        const fs::path path = tolvane_test::testdata_file(c.rom);
        const fs::path png = s.dir / "frame.png";
        const fs::path sav = s.dir / "x.sav";
        fs::remove(png);
        fs::remove(sav);
        auto r = s.run({"--no-window", "--frames", "30", "--bios", bios.string(), "--rom", path.string(), "--rom-sha1",
                        program_test::sha1_of_file(path), "--save", sav.string(), "--dump-png", png.string()});
        EXPECT_EQ(r.exit_code, 0) << c.rom << "\n" << r.output;
        EXPECT_TRUE(has_line(r.output, "rom_loaded sha1=" + program_test::sha1_of_file(path))) << r.output;
        EXPECT_TRUE(has_line(r.output, "bounded_run start_frame=0 end_frame=30 ")) << r.output;
        EXPECT_TRUE(fs::exists(png)) << c.rom;
        if (c.battery_size) {
            EXPECT_TRUE(has_line(r.output, "save_flushed path=\"" + sav.string() + "\" size=" +
                                               std::to_string(c.battery_size) + "\n"))
                << c.rom << "\n" << r.output;
            EXPECT_EQ(fs::exists(sav) ? fs::file_size(sav) : 0, c.battery_size) << c.rom;
        } else {
            EXPECT_FALSE(fs::exists(sav)) << c.rom;
        }
    }
}

TEST(ProgramEntry, FindsThePerGameTomlBesideTheProgram) {
    // Under the current directory, then the parent of the program's folder, then its folder.
    struct Case { std::string exe_subdir; std::string toml_base; std::string cwd; };
    const std::vector<Case> cases = {
        {"", "", ""},
        {"bin", "", "elsewhere"},
        {"bin", "bin", "elsewhere"},
    };
    for (const Case& c : cases) {
        Scratch s("entry", c.exe_subdir);
        Demo d(s, c.toml_base.empty() ? "variants/gelvo_bimbam" : c.toml_base + "/variants/gelvo_bimbam");
        fs::create_directories(s.dir / c.cwd);
        auto r = s.run({"--no-window", "--steps", "0"}, s.dir / c.cwd);
        EXPECT_EQ(r.exit_code, 0) << c.exe_subdir << "|" << c.toml_base << "\n" << r.output;
        EXPECT_TRUE(has_line(r.output, "rom_loaded sha1=" + d.rom_sha)) << r.output;
    }
    // The launcher switches are taken out before the session parses the arguments.
    {
        Scratch s("entry_launchers");
        Demo d(s);
        for (const char* flag : {"--classic-launcher", "--no-launcher", "--launcher"}) {
            auto r = s.run({flag, "--steps", "0", d.toml.string()});
            EXPECT_EQ(r.exit_code, 0) << flag << "\n" << r.output;
        }
    }
    // Naming a configuration on the command line suppresses the search; --launcher is accepted.
    Scratch s("entry_named");
    Demo found(s, "variants/gelvo_bimbam");
    auto r = s.run({"--no-window", "--launcher", "--steps", "0", "--bios", found.bios.string(),
                    (s.dir / "missing.toml").string()});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_TRUE(has_line(r.output, "[tolvane:runtime] missing expected ROM SHA-1")) << r.output;
}

// The demo misses native code, so every run leaves its self-heal reports: in the state folder
// (--state-dir, else the cartridge's folder) unless a setting names them, never by default in
// the folder the program was started from.
TEST(HeadlessRun, SelfHealReportsGoToTheStateFolder) {
    Scratch s("reports");
    Demo d(s);
    const fs::path cwd = s.dir / "work", states = s.dir / "states", fresh = s.dir / "new" / "states";
    fs::create_directories(cwd);
    fs::create_directories(states);
    const std::string frag = "quarn_master_misses_TDMO.toml.frag", cov = "quarn_coverage_TDMO.json";
    const struct {
        const char* what;
        std::vector<std::string> args, env;
        fs::path frag, cov;
    } cases[] = {
        // Never beside the cartridge: the per-user state folder, under the program's name.
        {"default", {}, {}, s.state() / frag, s.state() / cov},
        {"state folder", {"--state-dir", states.string()}, {}, states / frag, states / cov},
        // Made at start, its missing parents too, before anything is written into it.
        {"state folder not made yet", {"--state-dir", fresh.string()}, {}, fresh / frag, fresh / cov},
        {"settings", {}, {"TOLVANE_MISS_FRAG=mine.frag", "TOLVANE_COVERAGE_JSON=mine.json"}, cwd / "mine.frag",
         cwd / "mine.json"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--no-window", "--frames", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(d.toml.string());
        const auto r = s.run(args, cwd, c.env);
        EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.output;
        EXPECT_TRUE(fs::exists(c.frag)) << c.what << "\n" << r.output;
        EXPECT_TRUE(fs::exists(c.cov)) << c.what;
        EXPECT_TRUE(has_line(r.output, "see " + (c.frag.parent_path() == cwd ? c.frag.filename().string() : c.frag.string()) +
                                           " for [[extra_func]]"))
            << c.what << "\n" << r.output;
        EXPECT_FALSE(fs::exists(cwd / frag)) << c.what;
        EXPECT_FALSE(fs::exists(cwd / cov)) << c.what;
        EXPECT_FALSE(fs::exists(s.dir / "demo" / frag)) << c.what;
        EXPECT_FALSE(fs::exists(s.dir / "demo" / cov)) << c.what;
        fs::remove(c.frag);
        fs::remove(c.cov);
    }
    for (const fs::path& made : {s.dir / "new", fresh})
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
}

TEST(HeadlessRun, FailedStateDumpStillShutsDownWithExitOne) {
    Scratch s("dumpstate");
    Demo d(s);
    const fs::path png = s.dir / "out.png";
    auto r = s.run({"--no-window", "--frames", "2", "--dump-state", (s.dir / "no/dir/x.state").string(), "--dump-png",
                    png.string(), d.toml.string()});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_TRUE(has_line(r.output, "Final diagnostic snapshot failed: ")) << r.output;
    // The rest of the shutdown still ran: battery flush, frame dump, summary lines.
    EXPECT_TRUE(has_line(r.output, "save_flushed path=")) << r.output;
    EXPECT_TRUE(fs::exists(png));
    EXPECT_TRUE(has_line(r.output, "\nfinal_pc=0x")) << r.output;
}

TEST(ProgramWindow, BoundedRunPresentsEveryFrameAndStaysQuiet) {
    Scratch s("window");
    Demo d(s);
    const fs::path png = s.dir / "w.png";
    auto r = s.run({"--window", "--frames", "10", "--dump-png", png.string(), d.toml.string()}, {},
                   {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(has_line(r.output, "bounded_window start_frame=0 end_frame=10 presented=10 view_width=240 ")) << r.output;
    EXPECT_TRUE(has_line(r.output, "frames_presented=10\n")) << r.output;
    // A window session is quiet: no start-up or battery lines.
    EXPECT_FALSE(has_line(r.output, "rom_loaded ")) << r.output;
    EXPECT_FALSE(has_line(r.output, "save_flushed ")) << r.output;
    EXPECT_EQ(fs::file_size(d.rom.parent_path() / "demo.sav"), 32768u);
    EXPECT_TRUE(fs::exists(png));

    // A window that cannot be opened ends the session with exit code 1.
    auto no_window = s.run({"--window", "--frames", "10", d.toml.string()}, {}, {"SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(no_window.exit_code, 1) << no_window.output;
    EXPECT_FALSE(has_line(no_window.output, "bounded_window")) << no_window.output;
}

// Text from the cartridge header reaches the terminal only as printable characters: an escape
// sequence in the title is shown as \xNN, never sent to the terminal.
TEST(HeadlessRun, HeaderTextIsMadePrintable) {
    Scratch s("header");
    Demo d(s);
    std::string image = program_test::read_text(d.rom);
    const std::string title = std::string("\x1b[2J\"A\\", 7) + std::string(5, '\0');
    image.replace(0xA0, 12, title);
    uint8_t sum = 0;
    for (int i = 0xA0; i <= 0xBC; ++i) sum = uint8_t(sum + uint8_t(image[i]));
    image[0xBD] = char(uint8_t(0u - sum - 0x19u));
    const fs::path rom = s.write("odd.gba", image);
    auto r = s.run({"--no-window", "--frames", "0", "--bios", d.bios.string(), "--rom", rom.string(), "--rom-sha1",
                    program_test::sha1_of_file(rom)});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
    EXPECT_TRUE(has_line(r.output, " title=\"\\x1B[2J\\x22A\\x5C\" code=TDMO ")) << r.output;
}

// A save folder that cannot be written never drops the progress: the run says why, keeps the
// image in a rescue file in the per-user state folder, prints its path and ends with 1.
TEST(HeadlessRun, UnwritableSaveFolderKeepsTheProgressInARescueFile) {
    Scratch s("rescue");
    Demo d(s);
    s.write("blocker", "a file where the save folder should be");
    const fs::path save = s.dir / "blocker" / "demo.sav";
    const fs::path rescued = s.state() / "rescued-saves";
    fs::remove_all(rescued);
    auto r = s.run({"--no-window", "--frames", "3", "--save", save.string(), d.toml.string()});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_TRUE(has_line(r.output, "[tolvane:runtime] could not create save directory " + (s.dir / "blocker").string()))
        << r.output;
    std::vector<fs::path> files;
    if (fs::is_directory(rescued))
        for (const auto& e : fs::directory_iterator(rescued)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u) << r.output;
    EXPECT_TRUE(has_line(r.output, "[tolvane:runtime] the game could not be saved to " + save.string() +
                                       " (could not create save directory "))
        << r.output;
    EXPECT_TRUE(has_line(r.output, "; the progress was kept in " + files[0].string() + "\n")) << r.output;
    // The demo's boot counter, as the game wrote it.
    const std::string image = program_test::read_text(files[0]);
    ASSERT_EQ(image.size(), 32768u);
    EXPECT_EQ(image.substr(0, 4), "TLVN");
    fs::remove_all(rescued);
}

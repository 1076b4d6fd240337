// The game's compare sites through the program, in every way it runs guest code: the
// interpreter bridge, forced interpretation, self-heal overlays (tcc and g++) and a program
// built with the cartridge's module. The compare_sites cartridge culls five X positions with
// CMP #0 / BLT at 0x080010D6 and CMP #239 / BGT at 0x080010DA each frame, keeps the answers in
// SRAM and shows a red object at each position it passes; in a 284-wide view the game layer's
// hook widens both bounds by the 22-column margins, so the positions in the margins pass and
// their objects are drawn there, and every mode must say so. The sites belong to the cartridge
// whose record names them: its TOML file's list, or the module generated from it (the game's
// ten by default); a cartridge whose TOML names none gets none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "common/sha1.h"
#include "platform/platform.h"
#include "support/program_runs.h"
#include "support/testdata.h"

namespace {

namespace fs = std::filesystem;

tolvane::platform::SpawnResult spawn(const std::vector<std::string>& argv, const fs::path& cwd,
                                     const std::vector<std::string>& settings) {
    tolvane::platform::SpawnOptions o;
    o.capture_output = true;
    o.timeout_ms = 300000;
    o.cwd = cwd;
    o.environment = tolvane_test::environment_with(settings);
    return tolvane::platform::spawn_process(argv, o);
}

struct Mode {
    const char* name;
    bool native;   // the program built with the cartridge's module
    bool overlay;  // self-heal overlays
    std::vector<std::string> env;
    const char* evidence;  // a line the run must print to show the mode ran the site
};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

// Visible (1) or culled (0) for X = -10, 250, 100, -30, 270.
const std::string kNative = std::string("\0\0\1\0\0", 5);
const std::string kWide = std::string("\1\1\1\0\0", 5);
// The cartridge's TOML naming its two sites.
const std::string kNamedSites = "[compare_override]\nsites = [0x080010D6, 0x080010DA]\n";

// Red pixels of a PNG picture inside a rectangle.
int red_pixels(const fs::path& png, int x0, int y0, int x1, int y1) {
    int w = 0, h = 0, n = 0;
    uint8_t* px = stbi_load(png.string().c_str(), &w, &h, &n, 3);
    if (!px) return -1;
    int red = 0;
    for (int y = y0; y < y1 && y < h; ++y)
        for (int x = x0; x < x1 && x < w; ++x) {
            const uint8_t* p = px + (size_t(y) * w + x) * 3;
            red += p[0] > 200 && p[1] < 40 && p[2] < 40;
        }
    stbi_image_free(px);
    return red;
}

class CompareSites : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tolvane_compare_" + std::to_string(getpid()) + "_" + GetParam().name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        rom_ = tolvane_test::cartridge("compare_sites");
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // The five answers of the last frame of a run at the given width, with the game.toml
    // text given (the cartridge's own identity lines are added), and its last picture in png
    // when one is named.
    std::string answers(int width, const std::string& toml_extra = kNamedSites, const fs::path& png = {}) {
        const std::string rom = tolvane_test::file_text(rom_);
        const fs::path toml = dir_ / "game.toml";
        std::ofstream(toml) << "[rom]\npath = \"" << rom_.string() << "\"\nsha1 = \""
                            << gba::sha1(rom.data(), rom.size()).hex() << "\"\n[bios]\npath = \""
                            << tolvane_test::project_bios().string() << "\"\n[save]\ntype = \"sram\"\n"
                            << toml_extra;
        const Mode& m = GetParam();
        const fs::path program = m.native ? fs::path(TOLVANE_PROGRAMS_DIR) / "native_compare_sites" / "GelvoBimBamQuarn"
                                          : tolvane_test::program_path();
        std::vector<std::string> env = m.env;
        env.push_back("TOLVANE_NO_DIALOG=1");
        // One cache per list of sites, kept across runs: overlays compile in the background, so
        // an overlay run is made again until every function it ran was native from the start
        // (loaded from the cache) and nothing was interpreted.
        env.push_back("TOLVANE_HEAL_CACHE=" + (dir_ / ("cache_" + std::to_string(std::hash<std::string>{}(toml_extra)))).string());
        const fs::path save = dir_ / ("w" + std::to_string(width) + ".sav");
        tolvane::platform::SpawnResult r;
        for (int attempt = 0;; ++attempt) {
            fs::remove(save);
            std::vector<std::string> argv = {program.string(), "--no-window", "--frames", "20", "--view-width",
                                             std::to_string(width), "--save-path", save.string(), "--state-dir",
                                             (dir_ / "state").string(), toml.string()};
            if (!png.empty()) argv.insert(argv.end(), {"--dump-png", png.string()});
            r = spawn(argv, dir_, env);
            if (!m.overlay || r.output.find(" interpreted_insns=0 ") != std::string::npos) break;
            if (attempt == 40) {
                ADD_FAILURE() << "the overlays never all reached the cache\n" << r.output;
                break;
            }
        }
        EXPECT_EQ(r.exit_code, 0) << r.output;
        if (m.evidence) {
            EXPECT_NE(r.output.find(m.evidence), std::string::npos) << r.output;
        }
        if (m.overlay) {
            EXPECT_EQ(r.output.find(" native_calls=0 "), std::string::npos) << r.output;
        }
        const std::string sram = tolvane_test::file_text(save);
        EXPECT_GE(sram.size(), 6u) << r.output;
        if (sram.size() < 6) return {};
        EXPECT_EQ(uint8_t(sram[5]), 0xA5) << "the cartridge never finished a pass\n" << r.output;
        return sram.substr(0, 5);
    }

    fs::path dir_, rom_;
};

TEST_P(CompareSites, MarginPositionsPassTheWidenedBoundsOnlyInAWideView) {
    // The module's own cartridge needs no list: the sites were written into its code.
    const std::string toml = GetParam().native ? "" : kNamedSites;
    EXPECT_EQ(answers(240, toml), kNative);
    EXPECT_EQ(answers(284, toml), kWide);
}

// What the player sees: in the wide view the objects at X = -10 and 250 are drawn in the left
// and right margins (rows 16..31 and 40..55); in the native view the one at -10 is culled.
TEST_P(CompareSites, TheObjectsPassedShowInTheMargins) {
    const std::string toml = GetParam().native ? "" : kNamedSites;
    const fs::path wide = dir_ / "wide.png", native = dir_ / "native.png";
    EXPECT_EQ(answers(284, toml, wide), kWide);
    EXPECT_EQ(red_pixels(wide, 12, 16, 22, 32), 10 * 16) << "X = -10: columns 12..21 of the left margin";
    EXPECT_EQ(red_pixels(wide, 272, 40, 284, 56), 12 * 16) << "X = 250: columns 272..283 of the right margin";
    EXPECT_EQ(red_pixels(wide, 122, 64, 138, 80), 16 * 16) << "X = 100 on the native screen";
    EXPECT_EQ(red_pixels(wide, 0, 0, 284, 160), 16 * 16 + 16 * 16 + 12 * 16) << "nothing else";
    EXPECT_EQ(answers(240, toml, native), kNative);
    EXPECT_EQ(red_pixels(native, 0, 0, 240, 160), 16 * 16) << "only X = 100";
}

// The modes that read the TOML file at run time; a module's sites are fixed when tolvane_gen
// writes it (see the generator's test below).
class CompareSiteList : public CompareSites {};

// A cartridge that is not the one this program's code was made from, and whose TOML names no
// sites, keeps its own bounds in a wide view: the game's hook leaves its compares alone.
TEST_P(CompareSiteList, ACartridgeWhoseRecordNamesNoSitesGetsNone) {
    const fs::path wide = dir_ / "wide.png";
    EXPECT_EQ(answers(284, "", wide), kNative);
    EXPECT_EQ(red_pixels(wide, 0, 0, 22, 160), 0) << "nothing in the left margin";
    EXPECT_EQ(red_pixels(wide, 262, 0, 284, 160), 0) << "nothing in the right margin";
}

// With only the second site configured, the first compare keeps its native bound.
TEST_P(CompareSiteList, TheTomlListReplacesTheDefaultSites) {
    EXPECT_EQ(answers(284, "[compare_override]\nsites = [0x080010DA]  # the right bound only\n"),
              std::string("\0\1\1\0\0", 5));
    EXPECT_EQ(answers(284, "[compare_override]\nsites = []\n"), kNative);
}

const Mode kBridge{"bridge", false, false, {"TOLVANE_SELFHEAL_RECOMPILE=0"}, "cpu_backend=interpreter bridge"};
const Mode kForced{"forced", false, false, {"TOLVANE_FORCE_INTERP=1", "TOLVANE_SELFHEAL_RECOMPILE=0"},
                   "cpu_backend=interpreter"};
const Mode kOverlayTcc{"overlay_tcc", false, true,
                       {"TOLVANE_SELFHEAL_RECOMPILE=1", "TOLVANE_SELFHEAL_VERBOSE=1", "TOLVANE_HEAL_BACKEND=tcc"},
                       "self_heal_recompile=ENABLED backend=tcc"};
const Mode kOverlayGcc{"overlay_gcc", false, true,
                       {"TOLVANE_SELFHEAL_RECOMPILE=1", "TOLVANE_SELFHEAL_VERBOSE=1", "TOLVANE_HEAL_BACKEND=gcc"},
                       "self_heal_recompile=ENABLED backend=gcc"};
const Mode kNativeModule{"native", true, false, {"TOLVANE_SELFHEAL_RECOMPILE=0", "TOLVANE_STRICT_STATIC=1"},
                         "cpu_backend=static-recompiled"};

std::string mode_name(const ::testing::TestParamInfo<Mode>& i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(Modes, CompareSites,
                         ::testing::Values(kBridge, kForced, kOverlayTcc, kOverlayGcc, kNativeModule), mode_name);
INSTANTIATE_TEST_SUITE_P(Modes, CompareSiteList, ::testing::Values(kBridge, kForced, kOverlayTcc, kOverlayGcc),
                         mode_name);

// tolvane_gen writes the hook's operand at exactly the configured sites: the game's ten by
// default, the TOML file's list when it has one; a bad list is refused with its line.
TEST(CompareSitesGenerator, WritesTheOperandAtExactlyTheConfiguredSites) {
    const fs::path dir = fs::temp_directory_path() / ("tolvane_compare_gen_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path rom = tolvane_test::cartridge("compare_sites");
    struct Case {
        const char* toml;  // after the [rom] table
        bool d6, da;
    } cases[] = {
        {"", true, true},
        {"[compare_override]\nsites = [0x080010DA]\n", false, true},
        {"[compare_override]\nsites = [ 0x080010D6, 0x080010DA, ]\n", true, true},
        {"[compare_override]\nsites = []\n", false, false},
    };
    for (const Case& c : cases) {
        const fs::path toml = dir / "game.toml", out = dir / "module";
        fs::remove_all(out);
        std::ofstream(toml) << "[rom]\npath = \"" << rom.string() << "\"\n" << c.toml;
        const auto r = spawn({TOLVANE_GEN_PATH, "--config", toml.string(), "--out", out.string()}, dir, {});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        std::string units;
        for (const auto& e : fs::directory_iterator(out)) units += tolvane_test::file_text(e.path());
        EXPECT_EQ(units.find("runtime_thumb_alu_immediate(0x080010D6u, 0x00000000u)") != std::string::npos, c.d6) << c.toml;
        EXPECT_EQ(units.find("runtime_thumb_alu_immediate(0x080010DAu, 0x000000EFu)") != std::string::npos, c.da) << c.toml;
        // No other instruction of the cartridge asks the hook.
        size_t calls = 0;
        for (size_t p = units.find("runtime_thumb_alu_immediate("); p != std::string::npos;
             p = units.find("runtime_thumb_alu_immediate(", p + 1))
            ++calls;
        EXPECT_EQ(calls, size_t(c.d6) + size_t(c.da)) << c.toml;
    }
    const fs::path toml = dir / "game.toml";
    std::ofstream(toml) << "[rom]\npath = \"" << rom.string() << "\"\n[compare_override]\nsites = [0x080010D7]\n";
    const auto bad = spawn({TOLVANE_GEN_PATH, "--config", toml.string(), "--out", (dir / "bad").string()}, dir, {});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.output.find("game.toml:4: [compare_override] sites: \"0x080010D7\" is not the address of a Thumb "
                              "instruction (odd)"),
              std::string::npos)
        << bad.output;
    fs::remove_all(dir);
}

} // namespace

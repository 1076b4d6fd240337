// The mid-line cartridge through the program in every way it runs guest code: the interpreter
// bridge, forced interpretation, self-heal overlays and the program built with the
// cartridge's module. Each of its writes (a palette colour in mode 4, BG2X in mode 2, OAM,
// DISPCNT) lands a while into its line: the dumped frame shows the line before the write on
// the left, after it on the right, and every path puts the split at the same column, since
// each brings the clock to the write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "cartridges/midline/midline.h"
#include "common/sha1.h"
#include "platform/platform.h"
#include "support/program_runs.h"
#include "support/testdata.h"

namespace {

namespace fs = std::filesystem;

struct Mode {
    const char* name;
    bool native;   // the program built with the cartridge's module
    bool overlay;  // self-heal overlays, run again until all of them come from the cache
    std::vector<std::string> env;
};
const Mode kModes[] = {
    {"bridge", false, false, {"TOLVANE_SELFHEAL_RECOMPILE=0"}},
    {"forced", false, false, {"TOLVANE_FORCE_INTERP=1", "TOLVANE_SELFHEAL_RECOMPILE=0"}},
    {"overlays", false, true, {"TOLVANE_SELFHEAL_RECOMPILE=1", "TOLVANE_HEAL_BACKEND=tcc"}},
    {"native", true, false, {"TOLVANE_SELFHEAL_RECOMPILE=0", "TOLVANE_STRICT_STATIC=1"}},
};

using Rgb = uint32_t;  // 0xRRGGBB
constexpr Rgb kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kWhite = 0xFFFFFF;

Rgb bands(int x) { return (x & 127) < 64 ? kRed : kBlue; }
Rgb bands_moved(int x) { return bands(x + 64); }

// The cases as the cartridge writes them: the line, and the picture before and after.
struct Case {
    const char* name;
    int line;
    Rgb (*before)(int x);
    Rgb (*after)(int x);
};
const Case kCases[] = {
    {"palette in mode 4", MIDL_PALETTE_LINE, [](int) { return kRed; }, [](int) { return kBlue; }},
    {"BG2X in mode 2", MIDL_BG2X_LINE, bands, bands_moved},
    {"OAM", MIDL_OAM_LINE, [](int) { return kGreen; }, bands_moved},
    {"DISPCNT forced blank", MIDL_BLANK_LINE, bands_moved, [](int) { return kWhite; }},
};

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    Rgb at(int x, int y) const {
        const uint8_t* p = px.data() + (std::size_t(y) * w + x) * 3;
        return (Rgb(p[0]) << 16) | (Rgb(p[1]) << 8) | p[2];
    }
};

Picture load_png(const fs::path& png) {
    Picture pic;
    int n = 0;
    uint8_t* px = stbi_load(png.string().c_str(), &pic.w, &pic.h, &n, 3);
    if (px) pic.px.assign(px, px + std::size_t(pic.w) * pic.h * 3);
    stbi_image_free(px);
    return pic;
}

// The column from which the case's line shows the write, or -1 where the line is not the
// picture before up to some column and the picture after from there on.
int split_column(const Picture& pic, const Case& c) {
    int k = 0;
    while (k < 240 && pic.at(k, c.line) == c.before(k)) ++k;
    for (int x = k; x < 240; ++x)
        if (pic.at(x, c.line) != c.after(x)) return -1;
    return k;
}

fs::path dump_frame(const Mode& m, const fs::path& dir) {
    const fs::path rom = tolvane_test::cartridge("midline");
    const std::string image = tolvane_test::file_text(rom);
    const fs::path toml = dir / "game.toml";
    std::ofstream(toml) << "[rom]\npath = \"" << rom.string() << "\"\nsha1 = \"" << gba::sha1(image.data(), image.size()).hex()
                        << "\"\n[bios]\npath = \"" << tolvane_test::project_bios().string() << "\"\n";
    const fs::path program =
        m.native ? fs::path(TOLVANE_PROGRAMS_DIR) / "native_midline" / "GelvoBimBamQuarn" : tolvane_test::program_path();
    std::vector<std::string> env = m.env;
    env.push_back("TOLVANE_NO_DIALOG=1");
    env.push_back("TOLVANE_HEAL_CACHE=" + (dir / "cache").string());
    tolvane::platform::SpawnOptions o;
    o.capture_output = true;
    o.timeout_ms = 300000;
    o.cwd = dir;
    o.environment = tolvane_test::environment_with(env);
    const fs::path png = dir / (std::string(m.name) + ".png");
    for (int attempt = 0;; ++attempt) {
        const auto r = tolvane::platform::spawn_process({program.string(), "--no-window", "--frames", "12", "--dump-png",
                                                         png.string(), "--save-path", (dir / "m.sav").string(),
                                                         "--state-dir", (dir / "state").string(), toml.string()},
                                                        o);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        if (!m.overlay || r.output.find(" interpreted_insns=0 ") != std::string::npos) break;
        if (attempt == 40) {
            ADD_FAILURE() << "the overlays never all reached the cache\n" << r.output;
            break;
        }
    }
    return png;
}

TEST(MidlineProgram, EveryPathSplitsTheLineAtTheSameColumn) {
    const fs::path dir = fs::temp_directory_path() / ("tolvane_midline_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::map<std::string, std::vector<int>> columns;
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        const Picture pic = load_png(dump_frame(m, dir));
        ASSERT_EQ(pic.w, 240);
        ASSERT_EQ(pic.h, 160);
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            for (int x = 0; x < 240; ++x) {
                ASSERT_EQ(pic.at(x, c.line - 1), c.before(x)) << "line above, x " << x;
                ASSERT_EQ(pic.at(x, c.line + 1), c.after(x)) << "line below, x " << x;
            }
            const int k = split_column(pic, c);
            // Inside the line: a line drawn whole shows the write on every column.
            EXPECT_GT(k, 8);
            EXPECT_LT(k, 232);
            columns[m.name].push_back(k);
        }
    }
    for (const Mode& m : kModes) EXPECT_EQ(columns[m.name], columns[kModes[0].name]) << m.name;
    if (!HasFailure()) fs::remove_all(dir);
}

} // namespace

// Headless runs of the real program across a save state: --dump-state after N frames, then
// --load-state and M more frames, shows the very frame an uninterrupted run of N + M frames
// shows; and a state the session must not load ends the start with its reason.
#include <gtest/gtest.h>

#include <memory>

#include "program_helpers.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

using program_test::has_line;
using program_test::Scratch;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> pixels(const fs::path& png) {
    int w = 0, h = 0, n = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> data(stbi_load(png.c_str(), &w, &h, &n, 3), stbi_image_free);
    if (!data) return {};
    return std::vector<uint8_t>(data.get(), data.get() + std::size_t(w) * std::size_t(h) * 3);
}

struct Cartridge {
    std::string rom, sha1;
    std::vector<std::string> args(const fs::path& save) const {
        return {"--no-window", "--rom", rom, "--rom-sha1", sha1, "--bios", tolvane_test::project_bios().string(),
                "--save-path", save.string()};
    }
};

Cartridge cartridge(const fs::path& rom) { return {rom.string(), program_test::sha1_of_file(rom)}; }

} // namespace

TEST(SaveStateRun, DumpThenLoadContinuesAsIfUninterrupted) {
    const std::vector<fs::path> roms = {
        tolvane_test::testdata_file("gba-tests/arm/arm.gba"),     tolvane_test::testdata_file("gba-tests/thumb/thumb.gba"),
        tolvane_test::testdata_file("gba-tests/memory/memory.gba"), tolvane_test::testdata_file("gba-tests/ppu/hello.gba"),
        tolvane_test::testdata_file("gba-tests/ppu/shades.gba"),  tolvane_test::testdata_file("gba-tests/ppu/stripes.gba"),
        tolvane_test::cartridge("demo"),
        // Its picture is its own timing under the wait states it set once at boot: a loaded
        // state must bring the wait table in line with the WAITCNT it restores.
        tolvane_test::cartridge("wait_probe"),
    };
    for (const fs::path& rom : roms) {
        Scratch s("continue_" + rom.stem().string());
        const Cartridge c = cartridge(rom);
        auto with = [&](const char* sav, std::vector<std::string> more) {
            std::vector<std::string> a = c.args(s.dir / sav);
            a.insert(a.end(), more.begin(), more.end());
            return a;
        };
        const fs::path whole = s.dir / "whole.png", split = s.dir / "split.png", state = s.dir / "split.state";
        auto r = s.run(with("a.sav", {"--frames", "45", "--dump-png", whole.string()}));
        ASSERT_EQ(r.exit_code, 0) << rom << "\n" << r.output;
        const std::vector<uint8_t> a = pixels(whole);
        ASSERT_EQ(a.size(), std::size_t(240 * 160 * 3)) << rom;
        // Split after the first guest step (the CPU test cartridges are in the middle of their
        // cases then) and after 20 frames.
        for (int at : {0, 20}) {
            const std::string n = std::to_string(at), rest = std::to_string(45 - at);
            fs::remove(s.dir / "b.sav");
            r = s.run(with("b.sav", {"--frames", n, "--dump-state", state.string()}));
            ASSERT_EQ(r.exit_code, 0) << rom << "\n" << r.output;
            ASSERT_TRUE(fs::exists(state)) << rom;
            r = s.run(with("b.sav", {"--frames", rest, "--load-state", state.string(), "--dump-png", split.string()}));
            ASSERT_EQ(r.exit_code, 0) << rom << "\n" << r.output;
            EXPECT_TRUE(has_line(r.output, "savestate_loaded path=\"" + state.string() + "\" pc=0x")) << r.output;
            EXPECT_TRUE(has_line(r.output, "bounded_run start_frame=" + n + " end_frame=45 ")) << r.output;
            EXPECT_FALSE(has_line(r.output, "bios_boot=")) << "a loaded state does not boot: " << r.output;
            EXPECT_TRUE(pixels(split) == a) << rom << ": frame 45 differs after a state taken at frame " << at;
        }
    }
}

TEST(SaveStateRun, StatesTheStartRefuses) {
    Scratch s("refused");
    const Cartridge arm = cartridge(tolvane_test::testdata_file("gba-tests/arm/arm.gba"));
    const Cartridge thumb = cartridge(tolvane_test::testdata_file("gba-tests/thumb/thumb.gba"));
    const fs::path state = s.dir / "arm.state";
    auto args = [&](const Cartridge& c, std::vector<std::string> more) {
        std::vector<std::string> a = c.args(s.dir / "x.sav");
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    ASSERT_EQ(s.run(args(arm, {"--frames", "2", "--dump-state", state.string()})).exit_code, 0);
    s.write("folder.state/keep", "");
    struct Case {
        const char* name;
        const Cartridge& cart;
        fs::path file;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"another cartridge's state", thumb, state,
         "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)"},
        {"no such file", arm, s.dir / "none.state", "snapshot: cannot open for read: " + (s.dir / "none.state").string()},
        {"a folder", arm, s.dir / "folder.state", "snapshot: not a regular file: " + (s.dir / "folder.state").string()},
    };
    for (const Case& c : cases) {
        auto r = s.run(args(c.cart, {"--frames", "1", "--load-state", c.file.string()}));
        EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << r.output;
        EXPECT_TRUE(has_line(r.output, "[tolvane:runtime] --load-state \"" + c.file.string() + "\" failed: " + c.reason + "\n"))
            << c.name << "\n" << r.output;
        EXPECT_FALSE(has_line(r.output, "bounded_run")) << c.name;
    }
}

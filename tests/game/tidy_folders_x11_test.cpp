// What a player's runs leave in the program's folder and in the folder they start it from:
// nothing. A read-only copy of the program folder, started from an empty folder: a headless run
// that captures the game's screens, the game's own launcher playing the demo, and the shared
// launcher opened and closed. Settings go to the per-user folder, captures to the state folder,
// saves beside the cartridges.
#include <gtest/gtest.h>

#include <algorithm>

#include "program_child.h"
#include "support/x11_session.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace fs = std::filesystem;
using program_test::Child;
using program_test::Demo;
using program_test::Scratch;

namespace {

// Every path below a folder, relative to it, sorted.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(TidyFoldersX11, NothingBesideTheProgramNorInTheFolderItStartsFrom) {
    x11_test::XServer x(1280, 720);
    if (!x.ready()) GTEST_SKIP() << x.why();
    Scratch s("tidy", "program");
    // A copy, not a link: what the program finds as its own folder is this one.
    fs::remove(s.exe);
    fs::copy_file(tolvane_test::program_path(), s.exe);
    const fs::path program = s.exe.parent_path(), work = s.dir / "work";
    fs::create_directories(work);
    Demo d(s, "carts/demo");
    const fs::path ui_rom = s.copy_in(tolvane_test::cartridge("ui_screens"), "carts/ui/ui_screens.gba");
    const fs::path ui_toml = s.write("carts/ui/game.toml", "[bios]\npath = \"" + d.bios.string() + "\"\nsha1 = \"" + d.bios_sha +
                                                               "\"\n[rom]\npath = \"ui_screens.gba\"\nsha1 = \"" +
                                                               program_test::sha1_of_file(ui_rom) + "\"\n");
    fs::permissions(program, fs::perms(0555));
    const std::vector<std::string> before = listing(program);

    const auto captured = s.run({"--no-window", "--frames", "230", ui_toml.string()}, work);
    EXPECT_EQ(captured.exit_code, 0) << captured.output;
    EXPECT_TRUE(program_test::has_line(captured.output, "gelvo_ui: captured title -> " + s.state().string()))
        << captured.output;
    {
        Child own(s, x.name(), {d.toml.string()}, {"GELVO_LAUNCHER_AUTOPLAY=1"}, work);
        EXPECT_TRUE(own.wait_for_output("host_window: render surface", 60000)) << own.output();
        EXPECT_EQ(own.terminate(30000), 143) << own.output();
    }
    {
        Child shared(s, x.name(), {"--classic-launcher", d.toml.string()}, {"LNG_SCRIPT=wait:20;quit"}, work);
        EXPECT_EQ(shared.wait(60000), 0) << shared.output();
    }
    EXPECT_EQ(listing(program), before);
    EXPECT_EQ(listing(work), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(s.settings() / "gelvo_launcher.ini"));
    EXPECT_TRUE(fs::exists(s.dir / "carts" / "demo" / "demo.sav"));
    fs::permissions(program, fs::perms(0755));
}

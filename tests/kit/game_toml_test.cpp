// The cartridge the native build takes from a game.toml: its [rom] table's path, which wins
// over a TOLVANE_GAME_ROM an earlier configure left in the cache. Read through the build's own
// CMake function, run by cmake itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "support/scratch_dir.h"
#include "support/testdata.h"

namespace fs = std::filesystem;

// Each case writes a game.toml into a scratch directory, runs a small CMake script on it in a
// separate cmake process, and searches the output for the path the function returned. The script
// is written once and gets the file's location through a variable. Without cmake the test is
// skipped.
TEST(GameToml, TheNativeBuildTakesTheRomTablesPath) {
    if (tolvane::platform::find_program("cmake").empty()) GTEST_SKIP() << "cmake is not on PATH";
    tolvane_test::ScratchDir scratch("game_toml");
    const fs::path dir = scratch.path();
    // ${TOML} and ${rom} are expanded by cmake, not here. The brackets make an empty result
    // visible and stop a longer path from passing as a match.
    const fs::path script = scratch.write("print.cmake", "include(" + (tolvane_test::source_dir() / "cmake" / "game_toml.cmake").string() +
                                                             ")\ntolvane_game_toml_rom_path(\"${TOML}\" rom)\nmessage(\"rom=[${rom}]\")\n");
    // An empty want means no cartridge path was found. A relative path is taken from the toml's
    // own directory, so path=z.gba becomes z.gba inside the scratch directory.
    struct Case {
        const char* what;
        std::string toml;
        std::string want;
    } cases[] = {
        {"relative to the file", "[rom]\npath = \"carts/arm.gba\"\nsha1 = \"ab\"\n", (dir / "carts" / "arm.gba").string()},
        {"absolute, with a comment", "[game]\npath = \"no.gba\"\n[rom]  # the dump\npath = \"/x/y.gba\"  # mine\n",
         "/x/y.gba"},
        {"another table's path is not the cartridge's", "[save]\npath = \"a.sav\"\n[rom]\nsha1 = \"ab\"\n", ""},
        {"a later table ends [rom]", "[rom]\nsha1 = \"ab\"\n[bios]\npath = \"b.bin\"\n", ""},
        {"indented and unquoted", "[rom]\n   path=z.gba\n", (dir / "z.gba").string()},
        {"no [rom] at all", "[[extra_func]]\naddr = 0x08000100\n", ""},
    };
    for (const Case& c : cases) {
        const fs::path toml = scratch.write("game.toml", c.toml);
        // The -D definition has to come before -P, or the script would not see TOML.
        const auto r = tolvane::platform::spawn_process({"cmake", "-DTOML=" + toml.string(), "-P", script.string()},
                                                        60000, true);
        ASSERT_EQ(r.exit_code, 0) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find("rom=[" + c.want + "]"), std::string::npos) << c.what << "\n" << r.output;
    }
    // none.toml is never written: a file that does not exist must give an empty path.
    const auto missing = tolvane::platform::spawn_process(
        {"cmake", "-DTOML=" + (dir / "none.toml").string(), "-P", script.string()}, 60000, true);
    EXPECT_NE(missing.output.find("rom=[]"), std::string::npos) << missing.output;
}

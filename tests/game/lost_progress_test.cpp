// Ways a player's progress used to be lost, through the real program over the session's probe
// cartridge (it writes SRAM every frame): a save marker at the very end of the image, a
// headless run killed before its end, and the terminal signals.
#include <gtest/gtest.h>

#include "probe_cartridge.h"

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

// The offline module generator: its configuration file, the units it writes for a small
// image, and the tolvane_gen command line with its errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "gba/sha1.h"
#include "overlay_image.h"
#include "platform/platform.h"
#include "recompiler/module_writer.h"
#include "support/scratch_dir.h"
#include "support/testdata.h"

namespace {

namespace fs = std::filesystem;
using namespace overlay_test;

struct Folder {
    tolvane_test::ScratchDir scratch;
    fs::path dir;
    explicit Folder(const char* tag) : scratch(std::string("tolvane_modgen_") + tag), dir(scratch.path()) {}
    fs::path write(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ModuleConfig, ReadsTheCartridgeAndItsExtraFunctions) {
    Folder f("config");
    const fs::path toml = f.write("game.toml", "[game]\ntitle = \"x\"\n\n[rom]\npath = \"roms/game.gba\" # mine\n"
                                               "sha1 = \"ABCDEF\"\n\n[[extra_func]]\naddr = 0x08000100\nmode = \"thumb\"\n"
                                               "note = \"proposed\"\n\n[[extra_func]]\naddr = 0x08000200\nmode = \"arm\"\n"
                                               "name = \"irq_entry\"\n");
    tolvane::ModuleConfig c;
    std::string why;
    ASSERT_TRUE(tolvane::read_module_config(toml, &c, &why)) << why;
    EXPECT_EQ(c.rom_path, (f.dir / "roms/game.gba").string());
    EXPECT_EQ(c.rom_sha1, "ABCDEF");
    ASSERT_EQ(c.seeds.size(), 2u);
    EXPECT_EQ(c.seeds[0].address, 0x08000100u);
    EXPECT_EQ(c.seeds[0].mode, tolvane::CpuMode::Thumb);
    EXPECT_EQ(c.seeds[1].mode, tolvane::CpuMode::ARM);
    EXPECT_EQ(c.seeds[1].name, "irq_entry");
}

TEST(ModuleConfig, RefusesEntriesItCannotUse) {
    struct Case {
        const char* entry;
        const char* error;
    };
    const Case cases[] = {
        {"mode = \"thumb\"\n", "[[extra_func]] at line 3: addr is missing or not a 32-bit number"},
        {"addr = 0x1FFFFFFFF\nmode = \"arm\"\n", "[[extra_func]] at line 3: addr is missing or not a 32-bit number"},
        {"addr = 0x08000100\nmode = \"x86\"\n", "[[extra_func]] at line 3: mode must be \"arm\" or \"thumb\""},
        {"addr = 0x08000102\nmode = \"arm\"\n", "[[extra_func]] at line 3: addr is not aligned for its mode"},
        {"addr = 0x08000101\nmode = \"thumb\"\n", "[[extra_func]] at line 3: addr is not aligned for its mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Folder f("bad");
        const fs::path toml = f.write("game.toml", std::string("[rom]\npath = \"a.gba\"\n[[extra_func]]\n") + c.entry + "\n");
        tolvane::ModuleConfig cfg;
        std::string why;
        EXPECT_FALSE(tolvane::read_module_config(toml, &cfg, &why));
        EXPECT_EQ(why, c.error);
    }
}

TEST(ModuleWriter, WritesSixteenFunctionUnitsAndThreeTableUnits) {
    tolvane::ModuleInput in;
    in.rom = image();
    put32(in.rom, kBase, 0xEA000000u | ((kCopyWord - kBase - 8) >> 2));  // b kCopyWord
    in.seeds.push_back({kSpin, tolvane::CpuMode::Thumb, "spin", 0, false, true});
    const tolvane::GeneratedModule m = tolvane::generate_module(in);
    ASSERT_EQ(m.files.size(), 19u);
    std::set<std::string> names;
    for (const auto& [name, text] : m.files) names.insert(name);
    for (int k = 0; k < 16; ++k) {
        char unit[32];
        std::snprintf(unit, sizeof unit, "recompiled_%03d.cpp", k);
        EXPECT_TRUE(names.count(unit)) << unit;
    }
    EXPECT_TRUE(names.count("dispatch_table.cpp") && names.count("symbol_map.cpp") && names.count("bios_dispatch_stub.cpp"));
    std::string all;
    for (const auto& [name, text] : m.files) all += text;
    // The start vector reaches kCopyWord by a direct tail call; the configured seed keeps its name.
    EXPECT_NE(all.find("TOLVANE_TAIL_CALL(gf_afunc_08000C00);"), std::string::npos);
    EXPECT_NE(all.find("void gf_spin(void) {"), std::string::npos);
    const std::string& table = m.files[16].second;
    EXPECT_NE(table.find("{0x08000B10u, 1, 0, gf_spin},\n    {0x08000B12u, 1, 1, gf_spin},"), std::string::npos);
    EXPECT_NE(m.files[17].second.find("{0x08000B10u, 0u, \"gf_spin\"}"), std::string::npos);
    EXPECT_NE(m.files[18].second.find("const DispatchEntry kBiosDispatchTable[1] = {};"), std::string::npos);
    EXPECT_NE(m.files[18].second.find("const char kBiosDispatchTableSha1[] = \"\";"), std::string::npos);
    EXPECT_EQ(m.stats.functions, 3u);  // the start vector, kCopyWord and the seed
    EXPECT_EQ(m.stats.dispatch_entries, 1u + 3u + 2u);
}

TEST(ModuleWriter, ABiosImageFillsTheBiosTableFromItsVectors) {
    tolvane::ModuleInput in;
    in.rom = image();
    std::string why;
    ASSERT_TRUE(tolvane::platform::read_file(tolvane_test::project_bios(), &in.bios, 16384, &why)) << why;
    const tolvane::GeneratedModule m = tolvane::generate_module(in);
    EXPECT_GT(m.stats.bios_entries, 0u);
    const std::string& bios = m.files[18].second;
    EXPECT_NE(bios.find("const DispatchEntry kBiosDispatchTable[] = {\n    {0x00000000u, 0, 0, gf_afunc_00000000},"),
              std::string::npos)
        << bios.substr(0, 400);
    EXPECT_NE(bios.find("{0x00000018u, 0, 0, gf_afunc_00000018}"), std::string::npos) << "the IRQ vector";
    EXPECT_EQ(m.files[16].second.find("0x00000018u"), std::string::npos) << "BIOS code stays out of the cartridge table";
    EXPECT_NE(bios.find("const char kBiosDispatchTableSha1[] = \"" + gba::sha1(in.bios.data(), in.bios.size()).hex() +
                        "\";"),
              std::string::npos)
        << "the image it came from, for dispatch to check";
}

// ---- the command line ------------------------------------------------------------------------

tolvane::platform::SpawnResult gen(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TOLVANE_GEN_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return tolvane::platform::spawn_process(argv, 60000, true);
}

TEST(TolvaneGen, WritesTheUnitsForACartridge) {
    Folder f("cli");
    const std::vector<uint8_t> rom = image();
    const fs::path path = f.write("game.gba", std::string(rom.begin(), rom.end()));
    const auto r = gen({"--rom", path.string(), "--out", (f.dir / "module").string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("tolvane_gen: "), std::string::npos);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(f.dir / "module")) files += e.path().extension() == ".cpp";
    EXPECT_EQ(files, 19u);
    EXPECT_NE(read_all(f.dir / "module/recompiled_000.cpp").find(gba::sha1(rom.data(), rom.size()).hex()),
              std::string::npos);
}

TEST(TolvaneGen, RefusesBadInputWithOneLine) {
    Folder f("cli_bad");
    const std::vector<uint8_t> rom = image();
    const fs::path path = f.write("game.gba", std::string(rom.begin(), rom.end()));
    const fs::path tiny = f.write("tiny.gba", "x");
    const fs::path wrong = f.write("wrong.toml", "[rom]\npath = \"game.gba\"\nsha1 = \"0000\"\n");
    const fs::path bios = f.write("bios.bin", "short");
    const std::string sha = gba::sha1(rom.data(), rom.size()).hex();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string line;
    };
    const std::string out = (f.dir / "out").string();
    const Case cases[] = {
        {{"--rom", path.string()}, 2, "usage: tolvane_gen"},
        {{"--out", out}, 2, "usage: tolvane_gen"},
        {{"--rom", tiny.string(), "--out", out}, 1, "tolvane_gen: " + tiny.string() + " is too small for a cartridge (1 bytes)\n"},
        {{"--config", wrong.string(), "--out", out}, 1,
         "tolvane_gen: " + path.string() + " has SHA-1 " + sha + ", the configuration expects 0000\n"},
        {{"--rom", path.string(), "--bios", bios.string(), "--out", out}, 1,
         "tolvane_gen: " + bios.string() + " is not a 16384-byte BIOS image\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = gen(c.args);
        EXPECT_EQ(r.exit_code, c.code);
        EXPECT_EQ(r.output.rfind(c.line, 0), 0u) << r.output;
    }
    EXPECT_FALSE(fs::exists(out)) << "nothing is written for bad input";
}

} // namespace

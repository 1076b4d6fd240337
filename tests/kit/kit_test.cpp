// The project's own BIOS and demo cartridge are built from source with valid shapes, and the
// game.toml beside each cartridge says what its start-up copies to IWRAM.
#include "common/bytes.h"
#include "support/testdata.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "recompiler/module_writer.h"

namespace {

// Reads the built BIOS, cartridges and their game.toml files from disk and checks bytes, text and
// addresses in them. A file that cannot be opened loads as an empty vector, so the tests assert
// the size before they index into it. For the IWRAM copy, the symbols nm lists from each ELF are
// the reference against which the parsed module configuration is compared.
std::vector<uint8_t> load(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Does no bounds check: callers make sure that at + 4 lies within the buffer.
uint32_t word(const std::vector<uint8_t>& b, size_t at) {
    return tolvane::load_le32(b.data() + at);
}

} // namespace

TEST(Kit, BiosIsSixteenKibWithBranchVectors) {
    auto bios = load(tolvane_test::project_bios());
    ASSERT_EQ(bios.size(), 16384u);
    // A top byte of 0xEA is ARM's unconditional branch; the loop covers the eight words from 0x00
    // to 0x1C.
    for (size_t v = 0; v < 0x20; v += 4) EXPECT_EQ(word(bios, v) >> 24, 0xEAu) << "vector " << v;
}

TEST(Kit, DemoCartridgeHasAValidHeader) {
    auto rom = load(tolvane_test::cartridge("demo"));
    // Covers the header bytes read below, the last of which is at 0xBD.
    ASSERT_GE(rom.size(), 0xC0u);
    EXPECT_EQ(rom.size() % 4, 0u);
    EXPECT_EQ(word(rom, 0) >> 24, 0xEAu);
    EXPECT_EQ(rom[0xB2], 0x96);
    // The header checksum wraps modulo 256: if the bytes added up to 0x10, sum would be 0xF0 and
    // the stored byte 0xD7.
    uint8_t sum = 0;
    for (int i = 0xA0; i <= 0xBC; ++i) sum = uint8_t(sum - rom[i]);
    EXPECT_EQ(uint8_t(sum - 0x19), rom[0xBD]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rom[0xAC]), 4), "TDMO");
    // Built from the whole range, so zero bytes in the image do not end the search early.
    std::string body(rom.begin(), rom.end());
    EXPECT_NE(body.find("SRAM_V"), std::string::npos);
}

TEST(Kit, DemoTomlNamesTheImageAndItsDigest) {
    // The text is searched, not parsed, so spacing around the equals signs matters. A missing file
    // leaves it empty and fails the searches.
    std::ifstream in(tolvane_test::cartridge_dir() / "demo" / "game.toml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[rom]"), std::string::npos);
    EXPECT_NE(text.find("path = \"demo.gba\""), std::string::npos);
    EXPECT_NE(text.find("sha1 = \""), std::string::npos);
    EXPECT_NE(text.find("type = \"sram\""), std::string::npos);
}

// The three symbols of the IWRAM copy, as the cartridge's ELF has them.
std::map<std::string, uint32_t> iwram_symbols(const std::string& name) {
    const auto elf = tolvane_test::cartridge(name).replace_extension(".elf");
    const auto r = tolvane::platform::spawn_process({"arm-none-eabi-nm", elf.string()}, 60000, true);
    // A fatal assertion cannot be used in a function that returns a value; the caller's check on
    // the symbol count stops the test instead.
    EXPECT_TRUE(r.started && r.exit_code == 0) << r.output;
    std::map<std::string, uint32_t> out;
    std::istringstream in(r.output);
    std::string address, type, symbol;
    // nm prints address, type and name for a defined symbol; rfind at position 0 tests for the
    // prefix.
    while (in >> address >> type >> symbol)
        if (symbol.rfind("__iwram_", 0) == 0) out[symbol] = uint32_t(std::stoul(address, nullptr, 16));
    return out;
}

TEST(Kit, GameTomlNamesTheCodeCopiedToIwram) {
    // never_idle, runtime_calls and module_basic run functions from IWRAM; the demo has none.
    for (const char* name : {"never_idle", "runtime_calls", "module_basic", "demo"}) {
        SCOPED_TRACE(name);
        std::map<std::string, uint32_t> sym = iwram_symbols(name);
        // Must come before the lookups below, since operator[] would quietly add a missing symbol
        // as 0.
        ASSERT_EQ(sym.size(), 3u);
        tolvane::ModuleConfig config;
        std::string why;
        ASSERT_TRUE(tolvane::read_module_config(tolvane_test::cartridge(name).parent_path() / "game.toml", &config, &why))
            << why;
        // Equal start and end symbols mean nothing is copied, and then the configuration must list
        // no copy at all.
        const uint32_t length = sym["__iwram_end"] - sym["__iwram_start"];
        if (length == 0) {
            EXPECT_TRUE(config.code_copies.empty());
            continue;
        }
        ASSERT_EQ(config.code_copies.size(), 1u);
        EXPECT_EQ(config.code_copies[0].run_address, sym["__iwram_start"]);
        // The source is the load address in the cartridge image, as opposed to the address the
        // code runs at.
        EXPECT_EQ(config.code_copies[0].source_address, sym["__iwram_lma"]);
        EXPECT_EQ(config.code_copies[0].length, length);
        EXPECT_EQ(config.code_copies[0].name, "iwram");
    }
}

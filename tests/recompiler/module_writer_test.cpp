// The offline module generator: its configuration file, the units it writes for a small
// image, and the tolvane_gen command line with its errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "common/sha1.h"
#include "overlay_image.h"
#include "platform/platform.h"
#include "recompiler/module_writer.h"
#include "support/scratch_dir.h"
#include "support/testdata.h"

namespace {

namespace fs = std::filesystem;
using namespace overlay_test;

// A scratch directory for one test, plus a way to put files into it. The tag becomes part of the
// scratch name, so a directory can be told apart by the test that made it.
struct Folder {
    tolvane_test::ScratchDir scratch;
    // Members are initialised in the order they are declared, and this one takes its value from
    // scratch.path(), so scratch has to stay above it.
    fs::path dir;
    explicit Folder(const char* tag) : scratch(std::string("tolvane_modgen_") + tag), dir(scratch.path()) {}
    fs::path write(const std::string& name, const std::string& text) const {
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // on disk before the path is returned and a spawned generator can read it. Binary mode
        // matters because cartridge images are written this way too.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
};

// A file that cannot be opened reads as an empty string, not as an error, so a missing unit shows
// up in the callers as a failed search for the text they expect.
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
    // The path in the file is relative and comes back joined to the directory of the
    // configuration, with the trailing comment dropped. No such cartridge exists in the scratch
    // directory, so reading the configuration must not depend on opening it.
    EXPECT_EQ(c.rom_path, (f.dir / "roms/game.gba").string());
    // The hash is kept exactly as written: upper case stays, and six digits are accepted here.
    // Comparing it with a cartridge is left to the generator, which the command line test below
    // covers.
    EXPECT_EQ(c.rom_sha1, "ABCDEF");
    ASSERT_EQ(c.seeds.size(), 2u);
    EXPECT_EQ(c.seeds[0].address, 0x08000100u);
    EXPECT_EQ(c.seeds[0].mode, tolvane::CpuMode::Thumb);
    EXPECT_EQ(c.seeds[1].mode, tolvane::CpuMode::ARM);
    EXPECT_EQ(c.seeds[1].name, "irq_entry");
}

TEST(ModuleConfig, ReadsTheCodeCopies) {
    Folder f("copies");
    const fs::path toml = f.write("game.toml", "[rom]\npath = \"game.gba\"\n\n[[code_copy]]  # crt0's IWRAM copy\n"
                                               "run_address = 0x03000000\nsource_address = 0x08001304\nlength = 0x354\n"
                                               "name = \"iwram\"\n\n[[extra_func]]\naddr = 0x08000100\nmode = \"arm\"\n\n"
                                               "[[code_copy]]\nrun_address = 0x02000000\nsource_address = 0x08002000\n"
                                               "length = 64\n");
    tolvane::ModuleConfig c;
    std::string why;
    ASSERT_TRUE(tolvane::read_module_config(toml, &c, &why)) << why;
    ASSERT_EQ(c.code_copies.size(), 2u);
    EXPECT_EQ(c.code_copies[0].run_address, 0x03000000u);
    EXPECT_EQ(c.code_copies[0].source_address, 0x08001304u);
    EXPECT_EQ(c.code_copies[0].length, 0x354u);
    EXPECT_EQ(c.code_copies[0].name, "iwram");
    EXPECT_EQ(c.code_copies[1].run_address, 0x02000000u);
    // Lengths may be decimal or hexadecimal: 64 here, 0x354 in the first copy.
    EXPECT_EQ(c.code_copies[1].length, 64u);
    // A copy's name is optional and stays empty when it is left out.
    EXPECT_EQ(c.code_copies[1].name, "");
    ASSERT_EQ(c.seeds.size(), 1u) << "the entry between the copies is read as one";
    EXPECT_EQ(c.seeds[0].address, 0x08000100u);
}

TEST(ModuleConfig, RefusesEntriesItCannotUse) {
    struct Case {
        const char* entry;
        const char* error;
    };
    // 0x1FFFFFFFF needs 33 bits and gets the same error as a missing address. 0x08000102 is a
    // multiple of 2 but not of 4, so it fails for ARM. 0x08000101 fails even for Thumb: an address
    // is given without the mode in its low bit.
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
    // The range check covers the whole copy, not just its start: 0x03FFFFF0 lies in work RAM, but
    // 32 bytes from there end at 0x04000010. A length of 0 is a number, so it has an error of its
    // own, unlike the word "many".
    const Case copies[] = {
        {"source_address = 0x08001000\nlength = 16\n", "[[code_copy]] at line 3: run_address is missing or not a 32-bit number"},
        {"run_address = 0x03000000\nlength = 16\n", "[[code_copy]] at line 3: source_address is missing or not a 32-bit number"},
        {"run_address = 0x03000000\nsource_address = 0x08001000\nlength = many\n",
         "[[code_copy]] at line 3: length is missing or not a 32-bit number"},
        {"run_address = 0x03000000\nsource_address = 0x08001000\nlength = 0\n", "[[code_copy]] at line 3: length is 0"},
        {"run_address = 0x06000000\nsource_address = 0x08001000\nlength = 16\n",
         "[[code_copy]] at line 3: the copy does not run in work RAM (0x02000000 to 0x03FFFFFF)"},
        {"run_address = 0x03FFFFF0\nsource_address = 0x08001000\nlength = 32\n",
         "[[code_copy]] at line 3: the copy does not run in work RAM (0x02000000 to 0x03FFFFFF)"},
    };
    for (const Case& c : copies) {
        SCOPED_TRACE(c.entry);
        Folder f("bad_copy");
        const fs::path toml = f.write("game.toml", std::string("[rom]\npath = \"a.gba\"\n[[code_copy]]\n") + c.entry + "\n");
        tolvane::ModuleConfig cfg;
        std::string why;
        EXPECT_FALSE(tolvane::read_module_config(toml, &cfg, &why));
        EXPECT_EQ(why, c.error);
    }
}

TEST(ModuleWriter, WritesTheFunctionUnitsAndThreeTableUnits) {
    tolvane::ModuleInput in;
    in.rom = image();
    // An ARM branch counts words from its own address plus 8. For a distance of 0xC00 the field is
    // (0xC00 - 8) >> 2 = 0x2FE, which makes the word 0xEA0002FE. The target must lie ahead of the
    // branch: a negative distance is not masked to 24 bits here and would spill into the opcode.
    put32(in.rom, kBase, 0xEA000000u | ((kCopyWord - kBase - 8) >> 2));  // b kCopyWord
    in.seeds.push_back({kSpin, tolvane::CpuMode::Thumb, "spin", 0, false, true});
    const tolvane::GeneratedModule m = tolvane::generate_module(in);
    // The files come in a fixed order, first the numbered units, then the dispatch table, the
    // symbol map and the BIOS table. The tests index them by kModuleUnits + 0, 1 and 2, so this
    // assertion also guards the indexing below.
    ASSERT_EQ(m.files.size(), size_t(tolvane::kModuleUnits) + 3u);
    std::set<std::string> names;
    // With the file count fixed above, finding each unit name and the three table names leaves no
    // place for a duplicate or an unexpected file.
    for (const auto& [name, text] : m.files) names.insert(name);
    for (int k = 0; k < tolvane::kModuleUnits; ++k) {
        char unit[32];
        std::snprintf(unit, sizeof unit, "recompiled_%03d.cpp", k);
        EXPECT_TRUE(names.count(unit)) << unit;
    }
    EXPECT_TRUE(names.count("dispatch_table.cpp") && names.count("symbol_map.cpp") && names.count("bios_dispatch_stub.cpp"));
    // Joined so that the searches for functions hold whichever unit a function is placed in.
    std::string all;
    for (const auto& [name, text] : m.files) all += text;
    // The start vector reaches kCopyWord by a direct tail call; the configured seed keeps its name.
    EXPECT_NE(all.find("TOLVANE_TAIL_CALL(gf_afunc_08000C00);"), std::string::npos);
    EXPECT_NE(all.find("void gf_spin(void) {"), std::string::npos);
    const std::string& table = m.files[tolvane::kModuleUnits].second;
    // A function has a row for its start and for the later instructions it can be entered at. The
    // second field is 1 for Thumb and the third is 0 at the start and 1 inside, so the
    // two-instruction spin loop gives 0x08000B10 and 0x08000B12, both leading to gf_spin.
    EXPECT_NE(table.find("{0x08000B10u, 1, 0, gf_spin},\n    {0x08000B12u, 1, 1, gf_spin},"), std::string::npos);
    EXPECT_NE(m.files[tolvane::kModuleUnits + 1].second.find("{0x08000B10u, 0u, \"gf_spin\"}"), std::string::npos);
    // With no BIOS in the input the table is still defined, so that code naming it links. C++ has
    // no arrays of length zero, hence the single zeroed element.
    EXPECT_NE(m.files[tolvane::kModuleUnits + 2].second.find("const DispatchEntry kBiosDispatchTable[1] = {};"), std::string::npos);
    EXPECT_NE(m.files[tolvane::kModuleUnits + 2].second.find("const char kBiosDispatchTableSha1[] = \"\";"), std::string::npos);
    EXPECT_EQ(m.stats.functions, 3u);  // the start vector, kCopyWord and the seed
    // One entry for each instruction: the branch in the start vector, three in kCopyWord and two
    // in the seed.
    EXPECT_EQ(m.stats.dispatch_entries, 1u + 3u + 2u);
}

// The start vector jumps to an ARM function that the cartridge copies to IWRAM: it becomes a
// RAM-code template, which resumes by its offset (0x03000000 + offset) wherever it was
// found, and stays out of the dispatch table.
TEST(ModuleWriter, FunctionsInACodeCopyBecomeRamTemplates) {
    // The same code has two addresses: its bytes lie in the cartridge from kSource, and it runs
    // from kRun. The function sits 0x10 bytes into the copy, so that its run address differs from
    // the base used for resume points.
    constexpr uint32_t kSource = 0x08000800u, kRun = 0x03000000u, kFunction = 0x03000010u;
    tolvane::ModuleInput in;
    in.rom = image();
    // The PC reads as the instruction's address plus 8, so this loads the word right after it,
    // which the next line sets to kFunction. A plain branch could not do it: it reaches about 32
    // MB, and IWRAM is 80 MB below the cartridge.
    put32(in.rom, kBase, 0xE51FF004u);  // ldr pc, [pc, #-4]
    put32(in.rom, kBase + 4, kFunction);
    const uint32_t code[] = {0xE3A00001u, 0xE2800002u, 0xE12FFF1Eu};  // mov r0, #1; add r0, r0, #2; bx lr
    for (uint32_t i = 0; i < 3; ++i) put32(in.rom, kSource + 0x10 + 4 * i, code[i]);
    in.code_copies.push_back({kRun, kSource, 0x40, "iwram"});
    const tolvane::GeneratedModule m = tolvane::generate_module(in);
    EXPECT_EQ(m.stats.templates, 1u);
    const std::string& table = m.files[tolvane::kModuleUnits].second;
    // The template keeps the instruction bytes in memory order, so 0xE3A00001 appears as 01 00 A0
    // E3. Only the function's 12 bytes are stored, not the 0x40 of the whole copy.
    EXPECT_NE(table.find("static const uint8_t ram_bytes_0[12] = {0x01, 0x00, 0xA0, 0xE3, 0x02, 0x00, 0x80, 0xE2, 0x1E, "
                         "0xFF, 0x2F, 0xE1};"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("{ram_bytes_0, 12u, 0, ram_aot_0, nullptr, nullptr},"), std::string::npos);
    EXPECT_NE(table.find("ram_template_count = 1, ram_entry_count = 3;"), std::string::npos);
    EXPECT_EQ(table.find("0x03000010u, 0,"), std::string::npos) << "work RAM code has no fixed entry";
    const std::string& unit = m.files[0].second;
    const size_t fn = unit.find("void ram_aot_0(void) {");
    ASSERT_NE(fn, std::string::npos) << unit;
    // The body ends at the first closing brace in column 0, which works as long as the generator
    // indents the inner braces.
    const std::string body = unit.substr(fn, unit.find("\n}\n", fn) - fn);
    // The second instruction is at offset 4 in the template and resumes as 0x03000004, although it
    // runs at 0x03000014 in this copy. That keeps one body usable wherever the same bytes are
    // loaded.
    EXPECT_NE(body.find("case 0x03000004u: goto L_03000004;"), std::string::npos) << body;
    EXPECT_NE(body.find("case 0x03000008u: goto L_03000008;"), std::string::npos) << body;
    EXPECT_EQ(body.find("0x03000014u"), std::string::npos) << "no resume point by the copy's own address";
    // Work RAM can be rewritten, so the body compares the live word at offset 8 with the BX LR it
    // was translated from. The order around && matters: tolvane_code_changed is reached only when
    // the words differ.
    EXPECT_NE(body.find("TOLVANE_LOAD(uint32_t, _cg + 8u) != 0xE12FFF1Eu && "
                        "tolvane_code_changed(_code, _ram_base, 8u, 0xE12FFF1Eu, 4u, 0xFFFFFFFFu)"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("_code = tolvane_code_span(_ram_base, 12u);"), std::string::npos) << body;
}

// The finder cuts copied code at every branch target; a loop that runs through several of the
// pieces also makes one template from its head to its last back edge's piece, in which the
// loop is a jump within one host function. The pieces stay for copies that hold only some of it.
TEST(ModuleWriter, ALoopThroughCopiedPiecesIsAlsoOneTemplate) {
    constexpr uint32_t kSource = 0x08000800u, kRun = 0x03000000u, kFunction = 0x03000010u;
    tolvane::ModuleInput in;
    in.rom = image();
    put32(in.rom, kBase, 0xE51FF004u);  // ldr pc, [pc, #-4]
    put32(in.rom, kBase + 4, kFunction);
    // The numbers on the left are offsets in the copy. The branch at 1C goes to 24 and the one at
    // 28 goes back to 14, so the code is cut into pieces starting at 10, 14 and 24. The loop runs
    // from 14 through 28, six instructions or 24 bytes, with the exit at 20 inside it.
    const uint32_t code[] = {
        0xE3A00000u,  // 10: mov r0, #0
        0xE2800001u,  // 14: add r0, r0, #1
        0xE3500008u,  // 18: cmp r0, #8
        0x1A000000u,  // 1C: bne 24
        0xE12FFF1Eu,  // 20: bx lr
        0xE2811002u,  // 24: add r1, r1, #2
        0xEAFFFFF9u,  // 28: b 14
    };
    for (uint32_t i = 0; i < 7; ++i) put32(in.rom, kSource + 0x10 + 4 * i, code[i]);
    in.code_copies.push_back({kRun, kSource, 0x40, "iwram"});
    const tolvane::GeneratedModule m = tolvane::generate_module(in);
    const std::string& table = m.files[tolvane::kModuleUnits].second;
    // Three pieces and the joined loop. The pieces take indices 0 to 2 in address order and the
    // loop comes last as 3, which the lookups below rely on.
    EXPECT_EQ(m.stats.templates, 4u) << table;
    EXPECT_NE(table.find("{ram_bytes_3, 24u, 0, ram_aot_3, nullptr, nullptr},"), std::string::npos) << table;
    // The loop is the template chosen first at each of its instructions (the longest first).
    EXPECT_NE(table.find("{0x1C6A00010ull, 3u, 4u},\n    {0x1C6A00010ull, 1u, 4u},"), std::string::npos) << table;
    std::string all;
    for (int k = 0; k < tolvane::kModuleUnits; ++k) all += m.files[k].second;
    // Gives the text of one template's function, or an empty string if no unit has it. The
    // assertion after the two calls catches that before anything is searched for inside them.
    const auto text_of = [&](int index) {
        const std::string head = "void ram_aot_" + std::to_string(index) + "(void) {";
        const size_t at = all.find(head);
        return at == std::string::npos ? std::string() : all.substr(at, all.find("\n}\n", at) - at);
    };
    const std::string loop = text_of(3), tail = text_of(2);
    ASSERT_FALSE(loop.empty() || tail.empty()) << all;
    // These are offsets from the loop's head, not addresses in the copy: the back edge at 28 is
    // 0x14 bytes past the head at 14, so it is labelled 03000014 and its target becomes
    // L_03000000.
    const size_t back = loop.find("/* 03000014");
    ASSERT_NE(back, std::string::npos) << loop;
    EXPECT_NE(loop.find("goto L_03000000;", back), std::string::npos) << loop;
    EXPECT_EQ(loop.find("TOLVANE_TAIL_DISPATCH(((_ram_base + 0u) + 0x00000000u))"), std::string::npos) << loop;
    EXPECT_NE(loop.find("_code = tolvane_code_span(_ram_base, 24u);"), std::string::npos) << loop;
    // The piece that holds only the back edge leaves through the dispatcher, as before.
    EXPECT_NE(tail.find("TOLVANE_TAIL_DISPATCH("), std::string::npos) << tail;
}

TEST(ModuleWriter, ABiosImageFillsTheBiosTableFromItsVectors) {
    tolvane::ModuleInput in;
    in.rom = image();
    std::string why;
    ASSERT_TRUE(tolvane::platform::read_file(tolvane_test::project_bios(), &in.bios, 16384, &why)) << why;
    const tolvane::GeneratedModule m = tolvane::generate_module(in);
    EXPECT_GT(m.stats.bios_entries, 0u);
    const std::string& bios = m.files[tolvane::kModuleUnits + 2].second;
    // The open array bound tells a filled table from the one-element placeholder written without a
    // BIOS. Its first row is the reset vector at address 0, in ARM mode.
    EXPECT_NE(bios.find("const DispatchEntry kBiosDispatchTable[] = {\n    {0x00000000u, 0, 0, gf_afunc_00000000},"),
              std::string::npos)
        << bios.substr(0, 400);
    EXPECT_NE(bios.find("{0x00000018u, 0, 0, gf_afunc_00000018}"), std::string::npos) << "the IRQ vector";
    EXPECT_EQ(m.files[tolvane::kModuleUnits].second.find("0x00000018u"), std::string::npos) << "BIOS code stays out of the cartridge table";
    EXPECT_NE(bios.find("const char kBiosDispatchTableSha1[] = \"" + gba::sha1(in.bios.data(), in.bios.size()).hex() +
                        "\";"),
              std::string::npos)
        << "the image it came from, for dispatch to check";
}

// ---- the command line ------------------------------------------------------------------------

tolvane::platform::SpawnResult gen(const std::vector<std::string>& args) {
    // The program's own path goes first, as the child expects in argv[0], and the test's arguments
    // follow.
    std::vector<std::string> argv{TOLVANE_GEN_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return tolvane::platform::spawn_process(argv, 60000, true);
}

TEST(TolvaneGen, WritesTheUnitsForACartridge) {
    Folder f("cli");
    const std::vector<uint8_t> rom = image();
    const fs::path path = f.write("game.gba", std::string(rom.begin(), rom.end()));
    // The output directory does not exist yet, so the generator has to create it.
    const auto r = gen({"--rom", path.string(), "--out", (f.dir / "module").string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("tolvane_gen: "), std::string::npos);
    size_t files = 0;
    // The comparison adds 1 for a .cpp file and 0 for anything else, so other files in the
    // directory would not disturb the count.
    for (const auto& e : fs::directory_iterator(f.dir / "module")) files += e.path().extension() == ".cpp";
    EXPECT_EQ(files, size_t(tolvane::kModuleUnits) + 3u);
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
    // The copy starts inside the cartridge but runs past its end: offset 0xFC0 plus 0x80 is
    // 0x1040, or 4160 bytes of 4096. The configuration alone reads without error; this can only be
    // found once the cartridge's size is known.
    const fs::path far_copy = f.write("far.toml", "[rom]\npath = \"game.gba\"\n[[code_copy]]\nrun_address = 0x03000000\n"
                                                  "source_address = 0x08000FC0\nlength = 0x80\nname = \"iwram\"\n");
    const std::string sha = gba::sha1(rom.data(), rom.size()).hex();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string line;
    };
    const std::string out = (f.dir / "out").string();
    // Exit code 2 stands for a command line that lacks the cartridge or the output directory, and
    // 1 for input that was named but cannot be used.
    const Case cases[] = {
        {{"--rom", path.string()}, 2, "usage: tolvane_gen"},
        {{"--out", out}, 2, "usage: tolvane_gen"},
        {{"--rom", tiny.string(), "--out", out}, 1, "tolvane_gen: " + tiny.string() + " is too small for a cartridge (1 bytes)\n"},
        {{"--config", wrong.string(), "--out", out}, 1,
         "tolvane_gen: " + path.string() + " has SHA-1 " + sha + ", the configuration expects 0000\n"},
        {{"--rom", path.string(), "--bios", bios.string(), "--out", out}, 1,
         "tolvane_gen: " + bios.string() + " is not a 16384-byte BIOS image\n"},
        {{"--config", far_copy.string(), "--out", out}, 1,
         "tolvane_gen: code copy iwram: 0x80 bytes from 0x08000FC0 do not lie in the 4096-byte cartridge\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = gen(c.args);
        EXPECT_EQ(r.exit_code, c.code);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The usage cases need that, as they give just the opening words of the text.
        EXPECT_EQ(r.output.rfind(c.line, 0), 0u) << r.output;
    }
    // The cases that name an output directory share this one, so a single check at the end covers
    // them together.
    EXPECT_FALSE(fs::exists(out)) << "nothing is written for bad input";
}

// The callback_roots cartridge hands its sort a comparator that only the analysis of the
// caller from its entry sees (made before an unrelated call, moved to r2 after it): the
// comparator's body is found, translated and in the dispatch table.
TEST(TolvaneGen, TranslatesACallbackPassedInARegisterThroughAnEarlierCall) {
    Folder f("roots");
    const auto r = gen({"--rom", tolvane_test::cartridge("callback_roots").string(), "--out", (f.dir / "module").string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // The units are joined because the test does not depend on which of them a function lands in.
    std::string units;
    for (int i = 0; i < tolvane::kModuleUnits; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "module/recompiled_%03d.cpp", i);
        units += read_all(f.dir / name);
    }
    const std::string table = read_all(f.dir / "module/dispatch_table.cpp");
    // compare_descending at 0x08001078: SUBS r0, r1, r0 then BX LR.
    EXPECT_NE(units.find("void gf_tfunc_08001078(void) {"), std::string::npos);
    // A translated body is not enough: the comparator is called through a register, so its address
    // must also have a row in the table for a lookup at run time to find it.
    EXPECT_NE(table.find("0x08001078u"), std::string::npos) << table;
    // The sort and its veneer were there before; the comparator is the callback's own body.
    EXPECT_NE(units.find("void gf_tfunc_08001038(void) {"), std::string::npos);
    EXPECT_NE(units.find("void gf_tfunc_08001072(void) {"), std::string::npos);
}

} // namespace

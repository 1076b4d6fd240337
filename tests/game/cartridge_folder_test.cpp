// A cartridge in a folder the player cannot write (a shared library, a mounted disc), through
// the real program: its battery save and states go to the state folder under the cartridge's
// SHA-1, the start says so once and ends well, and the progress of one run is there in the
// next; a save beside the cartridge is carried over; rescued saves newer than the save are
// named at the start.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>

#include "program_child.h"
#include "program_helpers.h"

namespace fs = std::filesystem;
using program_test::Child;
using program_test::has_line;
using program_test::read_text;
using program_test::Scratch;

namespace {

// The demo with a TOML file that names no save path, in a folder made read-only.
struct Library {
    fs::path folder, rom, toml, store;
    std::string sha;
    Library(const Scratch& s, const std::string& extra_toml = "") {
        folder = s.dir / "library";
        rom = s.copy_in(tolvane_test::cartridge("demo"), "library/demo.gba");
        const fs::path bios = s.copy_in(tolvane_test::project_bios(), "library/bios.bin");
        sha = program_test::sha1_of_file(rom);
        toml = s.write("library/game.toml", "[bios]\npath = \"bios.bin\"\nsha1 = \"" + program_test::sha1_of_file(bios) +
                                                 "\"\n[rom]\npath = \"demo.gba\"\nsha1 = \"" + sha +
                                                 "\"\n[save]\ntype = \"sram\"\n" + extra_toml);
        store = s.state() / "cartridges" / sha;
    }
    void lock() const { fs::permissions(folder, fs::perms(0555)); }
    void unlock() const { fs::permissions(folder, fs::perms(0755)); }
};

// The demo's boot counter: "TLVN" and the count at offset 4.
uint32_t boots(const fs::path& save) {
    const std::string b = read_text(save);
    if (b.size() < 8 || b.compare(0, 4, "TLVN") != 0) return 0;
    return uint32_t(uint8_t(b[4])) | uint32_t(uint8_t(b[5])) << 8;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(CartridgeFolder, AReadOnlyFolderKeepsTheProgressInTheStateFolder) {
    Scratch s("readonly_cart");
    Library lib(s);
    lib.lock();
    const std::vector<std::string> shipped = names_in(lib.folder);
    const std::string line = "[tolvane:runtime] the cartridge's folder " + lib.folder.string() +
                             " cannot be written: its battery save and save states are kept in " + lib.store.string() +
                             "\n";
    for (uint32_t run = 1; run <= 2; ++run) {
        const auto r = s.run({"--no-window", "--frames", "60", lib.toml.string()});
        EXPECT_EQ(r.exit_code, 0) << "run " << run << "\n" << r.output;
        EXPECT_TRUE(has_line(r.output, line)) << r.output;
        EXPECT_EQ(r.output.find("cannot be written"), r.output.rfind("cannot be written")) << "said once\n" << r.output;
        EXPECT_EQ(has_line(r.output, "save_loaded path=\"" + (lib.store / "demo.sav").string() + "\""), run == 2)
            << r.output;
        EXPECT_EQ(boots(lib.store / "demo.sav"), run) << "the progress of the run before is kept";
    }
    EXPECT_EQ(names_in(lib.folder), shipped) << "nothing written beside the cartridge";
    EXPECT_EQ(fs::status(lib.store).permissions() & fs::perms::all, fs::perms::owner_all);
    lib.unlock();
}

// A save that lay beside the cartridge (from before its folder became read-only) is carried
// into the state folder and continued; the one beside the cartridge stays as it was.
TEST(CartridgeFolder, ASaveBesideTheCartridgeIsCarriedOver) {
    Scratch s("readonly_carry");
    Library lib(s);
    std::string old = "TLVN" + std::string("\x05\0\0\0", 4);
    old.resize(32768, '\0');
    s.write("library/demo.sav", old);
    lib.lock();
    const auto r = s.run({"--no-window", "--frames", "60", lib.toml.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(has_line(r.output, " kept in " + lib.store.string() + " (the save beside it, " +
                                       (lib.folder / "demo.sav").string() + ", was copied there)\n"))
        << r.output;
    EXPECT_EQ(boots(lib.store / "demo.sav"), 6u);
    EXPECT_EQ(read_text(lib.folder / "demo.sav"), old);
    lib.unlock();
}

// The states follow the save: a headless run ended by SIGTERM keeps its suspend state in the
// state folder, and the next start resumes from there.
TEST(CartridgeFolder, StatesGoWithTheSave) {
    Scratch s("readonly_states");
    Library lib(s, "[state]\nsuspend = true\n");
    lib.lock();
    {
        Child c(s, "", {"--no-window", "--frames", "100000", lib.toml.string()});
        ASSERT_TRUE(c.wait_for_output("cannot be written", 30000)) << c.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(c.terminate(30000), 128 + SIGTERM) << c.output();
    }
    EXPECT_TRUE(fs::exists(lib.store / "suspend.state"));
    const auto r = s.run({"--no-window", "--frames", "1", lib.toml.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(has_line(r.output, "suspend_resumed path=\"" + (lib.store / "suspend.state").string() + "\"")) << r.output;
    EXPECT_EQ(names_in(lib.folder), (std::vector<std::string>{"bios.bin", "demo.gba", "game.toml"}));
    lib.unlock();
}

// Progress a run could not write and kept in a rescue file is named at the next start while it
// is newer than the save the start loads; an older one is not.
TEST(CartridgeFolder, RescuedSavesNewerThanTheSaveAreNamed) {
    Scratch s("rescued_named");
    Library lib(s);
    ASSERT_EQ(s.run({"--no-window", "--frames", "30", lib.toml.string()}).exit_code, 0);  // writes demo.sav
    const fs::path save = lib.folder / "demo.sav";
    ASSERT_TRUE(fs::exists(save));
    const fs::path newer = s.write("state/GelvoBimBamQuarn/rescued-saves/demo.20990101-000000.sav", "x");
    const fs::path older = s.write("state/GelvoBimBamQuarn/rescued-saves/demo.20000101-000000.sav", "x");
    const fs::path other = s.write("state/GelvoBimBamQuarn/rescued-saves/other.20990101-000000.sav", "x");
    fs::last_write_time(older, fs::last_write_time(save) - std::chrono::hours(24));
    fs::last_write_time(newer, fs::last_write_time(save) + std::chrono::hours(1));
    fs::last_write_time(other, fs::last_write_time(save) + std::chrono::hours(1));
    const auto r = s.run({"--no-window", "--frames", "1", lib.toml.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(has_line(r.output, "[tolvane:runtime] rescued saves newer than " + save.string() +
                                       " (copy one over it to go on from there): " + newer.string() + "\n"))
        << r.output;
    EXPECT_FALSE(has_line(r.output, older.string())) << r.output;
    EXPECT_FALSE(has_line(r.output, other.string())) << r.output;
}

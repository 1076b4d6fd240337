// Per-console options: battery-save import and clearing keep a verified backup, memory-card
// switches survive a restart, the game password record, players and pak ports.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "launcher/model/launcher_model.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;

namespace {

class LauncherOptionsTest : public LauncherTempDir {
protected:
    LauncherModel model_with_save(const std::string& save) {
        save_path = save;
        game = gba_game("options_test.cfg");
        game.save_path = save_path.c_str();
        LauncherModel m;
        launcher_model_init(&m, nullptr, &game, nullptr);
        return m;
    }
    std::string save_path;
    QuarnLauncherCGame game;
};

TEST_F(LauncherOptionsTest, ImportKeepsAVerifiedBackupAndRefusesItself) {
    const std::string save = (dir / "game.sav").string();
    write_bytes(save, {1, 2, 3, 4});
    write_bytes(dir / "other.sav", {9, 9});
    LauncherModel m = model_with_save(save);

    EXPECT_EQ(launcher_model_import_sram(&m, save.c_str()), 0);
    EXPECT_EQ(launcher_model_import_sram(&m, (dir / "." / "game.sav").c_str()), 0);
    EXPECT_EQ(read_bytes(save), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(fs::exists(save + ".bak"));

    EXPECT_EQ(launcher_model_import_sram(&m, (dir / "other.sav").c_str()), 1);
    EXPECT_EQ(read_bytes(save), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(read_bytes(save + ".bak"), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(fs::exists(save + ".tmp"));

    // A source that cannot be read leaves the save as it was.
    EXPECT_EQ(launcher_model_import_sram(&m, (dir / "missing.sav").c_str()), 0);
    EXPECT_EQ(read_bytes(save), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(launcher_model_import_sram(nullptr, save.c_str()), 0);
}

TEST_F(LauncherOptionsTest, ClearDeletesOnlyAfterTheBackup) {
    const std::string save = (dir / "game.sav").string();
    write_bytes(save, {5, 6, 7});
    LauncherModel m = model_with_save(save);
    // The backup cannot be written (a folder is in the way): the save stays.
    fs::create_directory(save + ".bak");
    fs::create_directory(save + ".bak.tmp");
    EXPECT_EQ(launcher_model_clear_sram(&m), 0);
    EXPECT_TRUE(fs::exists(save));
    fs::remove(save + ".bak");
    fs::remove(save + ".bak.tmp");
    EXPECT_EQ(launcher_model_clear_sram(&m), 1);
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(read_bytes(save + ".bak"), (std::vector<uint8_t>{5, 6, 7}));
    EXPECT_EQ(launcher_model_clear_sram(&m), 0); // nothing left to clear
}

TEST_F(LauncherOptionsTest, MemoryCardOffSurvivesARestart) {
    QuarnLauncherCGame g = gba_game("options_test.cfg");
    g.system_name = "PLAYSTATION";
    QuarnLauncherCSettings s = {};
    LauncherModel m;
    launcher_model_init(&m, &s, &g, nullptr);
    EXPECT_EQ(launcher_model_memcard_enabled(&m, 0), 1); // never chosen: on
    launcher_model_toggle_memcard(&m, 0);
    EXPECT_EQ(launcher_model_memcard_enabled(&m, 0), 0);
    launcher_model_commit(&m, &s);
    LauncherModel again;
    launcher_model_init(&again, &s, &g, nullptr);
    EXPECT_EQ(launcher_model_memcard_enabled(&again, 0), 0);
    launcher_model_toggle_memcard(&again, 0);
    EXPECT_EQ(launcher_model_memcard_enabled(&again, 0), 1);
    // Preview masks without any inspection; a descriptor callback waits for a real one.
    EXPECT_EQ(launcher_model_memcard_blocks_used(&again, 0), 37);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&again, 1), 9);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&again, 2), 0);
}

TEST_F(LauncherOptionsTest, GamePasswordRecord) {
    const std::string rec = (dir / "pass.bin").string();
    QuarnLauncherCGame g = gba_game("options_test.cfg");
    g.password_record_path = rec.c_str();
    g.password_record_size = 2048;
    g.password_record_offset = 100;
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, nullptr);
    struct Case {
        const char* text;
        const char* stored;
    } cases[] = {
        {"1234-5678-1234", "1234-5678-1234"},
        {"1234-5678-1230", "1234-5678-1234"}, // a 0 is refused
        {"1234-5678-123", "1234-5678-1234"},  // eleven digits are refused
        {" 8888 1111 2222 ", "8888-1111-2222"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        launcher_model_password_commit(&m, c.text);
        EXPECT_STREQ(m.game_password, c.stored);
    }
    EXPECT_EQ(fs::file_size(rec), 2048u);
    std::vector<uint8_t> bytes = read_bytes(rec);
    EXPECT_EQ(std::memcmp(bytes.data() + 100, "GRDPASS", 8), 0);
    bytes[121] = uint8_t(bytes[121] + 1); // check byte off by one
    write_bytes(rec, bytes);
    launcher_model_password_reload(&m);
    EXPECT_STREQ(m.game_password, "");
}

TEST_F(LauncherOptionsTest, PlayersPortsAndSolar) {
    QuarnLauncherCGame g = gba_game("options_test.cfg");
    g.system_name = "PLAYSTATION";
    g.players = 8;
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, nullptr);
    EXPECT_EQ(launcher_model_pak_ports(&m), 0);
    EXPECT_EQ(launcher_model_visible_player_count(&m), 2);
    launcher_model_toggle_multitap(&m);
    EXPECT_EQ(launcher_model_visible_player_count(&m), 8);
    m.config_player = 4;
    launcher_model_toggle_multitap(&m);
    EXPECT_EQ(m.config_player, 1);

    g = gba_game("options_test.cfg");
    g.solar_present = 1;
    launcher_model_init(&m, nullptr, &g, nullptr);
    launcher_model_set_solar_zip(&m, "  123-4567 \t");
    EXPECT_STREQ(m.settings.solar_zip, "123-4567");
    launcher_model_set_solar_zip(&m, "12345678901234567890");
    EXPECT_STREQ(m.settings.solar_zip, "123456789012345");
    launcher_model_set_solar_full_sun(&m, 100);
    EXPECT_EQ(m.settings.solar_full_sun, 300);
    launcher_model_set_solar_full_sun(&m, 5000);
    EXPECT_EQ(m.settings.solar_full_sun, 1200);
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
}

} // namespace

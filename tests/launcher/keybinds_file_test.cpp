// keybinds.ini, the keyboard map shared with the game: created with defaults, read back,
// every documented value form, and foreign sections surviving a rewrite.
#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "binds_files.h"
#include "fixture.h"
#include "launcher/input/quarnui_keybinds.h"

using namespace tolvane::launcher;

using namespace binds_test;

namespace {

// Exercises the key-map store through its public calls: init loads or creates keybinds.ini, get
// and set work on the copy in memory, and save writes that copy out. A test typically puts a file
// body in place, runs init with standard output captured, then checks scancodes in memory or the
// bytes of the file. Keys are SDL scancodes, and 0 stands for an unbound button. GoogleTest builds
// a new fixture for each test, so a changed store does not leak into the next one, but within a
// test the store keeps its contents between init calls.
class KeybindsFile : public LauncherTempDir {
protected:
    QuarnKeybindsStore keys_{};
};

// Both player sections get this same body. Names are padded to eight columns before the equals
// sign, and the order of the lines is the button numbering used below: a is 0, select is 7, l3 is
// 14.
const char kDefaultBody[] =
    "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\nstart   = Return\n"
    "select  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\nright   = Right\nl2      = Q\n"
    "r2      = E\nl3      = None\nr3      = None\n";

TEST_F(KeybindsFile, FirstStartWritesDefaultsAndReadsThemBack) {
    testing::internal::CaptureStdout();
    quarnui_keybinds_init(&keys_, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n");
    const std::string text = get("keybinds.ini");
    const std::size_t header = text.find("[player1]");
    // The offset is the byte length of the comment block above the first section, so a changed
    // word in that block has to change this number too.
    EXPECT_EQ(header, 638u);
    EXPECT_EQ(text.substr(0, 22), "# Controller Keybinds\n");
    // The comparison runs to the end of the file, so the blank line that closes each section,
    // including the last, is part of the format.
    EXPECT_EQ(text.substr(header), std::string("[player1]\n") + kDefaultBody + "\n[player2]\n" + kDefaultBody + "\n");

    testing::internal::CaptureStdout();
    quarnui_keybinds_init(&keys_, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded keybinds.ini\n");
    EXPECT_EQ(get("keybinds.ini"), text); // a load never rewrites
    // Button 7 is select, and 229 is SDL's scancode for Right Shift. Button 14, l3, is written as
    // None and reads back as 0.
    EXPECT_EQ(quarnui_keybinds_get_button(&keys_, 1, 7), 229);
    EXPECT_EQ(quarnui_keybinds_get_button(&keys_, 2, 14), 0);
}

TEST_F(KeybindsFile, ValuesAndSectionsAsTheFileWritesThem) {
    // The expected code tells two outcomes apart. A line that is ignored leaves a at its default
    // X, scancode 27, while a line that is read but names no key gives 0. In the first case the
    // comment is not cut off, so the value is the whole text "X # jump", which is no key name, and
    // a becomes 0 rather than 27.
    struct Case {
        const char* name;
        std::string body;
        int player;
        int button;
        int32_t code;
    } cases[] = {
        {"value with a trailing comment unbinds", "[player1]\na = X # jump\n", 1, 0, 0},
        {"capitalised section is not a player", "[Player1]\na = Space\n", 1, 0, 27},
        {"text after the bracket is ignored", "[player1] extra\na = Space\n", 1, 0, 44},
        {"keys are lower-cased", "[player1]\nA = Space\n", 1, 0, 44},
        {"lower-case space resolves", "[player2]\nb = space\n", 2, 1, 44},
        {"alias lshift", "[player1]\nl = lshift\n", 1, 4, 225},
        {"alias esc", "[player1]\nstart = esc\n", 1, 6, 41},
        {"None unbinds", "[player1]\nstart = None\n", 1, 6, 0},
        {"empty value unbinds", "[player1]\nstart =\n", 1, 6, 0},
        {"unknown name unbinds", "[player1]\nstart = Florb\n", 1, 6, 0},
        {"later line wins", "[player1]\nup = W\nup = I\n", 1, 8, 12},
        {"lines before a header are ignored", "a = Space\n[player1]\n", 1, 0, 27},
        {"line without '=' ignored", "[player1]\na Space\n", 1, 0, 27},
        {"unknown key ignored", "[player1]\nturbo = Space\n", 1, 0, 27},
        {"comment lines ignored", "[player1]\n; a = Space\n# a = Space\n", 1, 0, 27},
        {"CR LF lines", "[player1]\r\nselect = Tab\r\n", 1, 7, 43},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store outlives each case, so both players go back to the defaults first. The first
        // case unbinds a, and the second could otherwise find 0 where it expects 27.
        quarnui_keybinds_reset_player(&keys_, 1);
        quarnui_keybinds_reset_player(&keys_, 2);
        put("keybinds.ini", c.body);
        testing::internal::CaptureStdout();
        quarnui_keybinds_init(&keys_, nullptr);
        // Ends the capture and drops the load message. GoogleTest allows one standard output
        // capture at a time, so each start needs this call before the next.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(quarnui_keybinds_get_button(&keys_, c.player, c.button), c.code);
    }
    // Unbound buttons are written back as None.
    put("keybinds.ini", "[player1]\nstart = Florb\n");
    testing::internal::CaptureStdout();
    quarnui_keybinds_init(&keys_, nullptr);
    // The unknown name became 0 on loading, and the save works from that number, so the original
    // word is lost.
    quarnui_keybinds_save(&keys_);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(get("keybinds.ini").find("start   = None\n"), std::string::npos);
}

TEST_F(KeybindsFile, RewriteKeepsForeignSectionsAndDropsStalePlayers) {
    // The player section stands between two foreign ones, and the capitalised one looks like a
    // player without being read as one.
    put("keybinds.ini", "# old header\n[gamepad1]\na = a,b\n\n[player1]\na = Space\n[Player2]\nb = I\n[extra]\nk=v\n");
    testing::internal::CaptureStdout();
    quarnui_keybinds_init(&keys_, nullptr);
    // Button 1 is b and scancode 4 is the A key, which gives the line "b       = A" checked below.
    quarnui_keybinds_set_button(&keys_, 1, 1, 4);
    quarnui_keybinds_save(&keys_);
    testing::internal::GetCapturedStdout();
    const std::string text = get("keybinds.ini");
    EXPECT_EQ(text.find("# old header"), std::string::npos);
    // The foreign sections keep their order, their spacing and the blank line inside them, and
    // close up where the player section stood.
    EXPECT_NE(text.find("[gamepad1]\na = a,b\n\n[extra]\nk=v\n"), std::string::npos);
    // A differently spelt player section would shadow ours for a case-blind reader.
    EXPECT_EQ(text.find("[Player2]"), std::string::npos);
    // The binding of a comes from the file and that of b from memory. Both are written in padded
    // form, whatever spacing the file had.
    EXPECT_NE(text.find("[player1]\na       = Space\nb       = A\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("keybinds.ini.tmp"));
}

TEST_F(KeybindsFile, UnreadableFileIsNeverReplaced) {
    const std::string big = put_unreadable("keybinds.ini");
    testing::internal::CaptureStdout();
    quarnui_keybinds_init(&keys_, nullptr);
    quarnui_keybinds_set_button(&keys_, 1, 0, 44);
    quarnui_keybinds_save(&keys_);
    // Silence means that init neither loaded the file nor wrote defaults, and that the save
    // reported nothing either.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(get("keybinds.ini").size(), big.size());
    EXPECT_EQ(quarnui_keybinds_get_button(&keys_, 1, 0), 44); // memory keeps the change
}

TEST_F(KeybindsFile, PathFollowsTheGivenFolder) {
    // A folder name this long makes the path fall back to the plain file name instead of a
    // shortened folder.
    const std::string long_dir(500, 'd');
    // The last separator of either kind ends the folder and is kept: "a/b\c.ini" is cut after the
    // backslash, giving "a/b\" plus the file name.
    const struct {
        std::string given;
        std::string chosen;
    } cases[] = {
        {"C:/games/x/config.ini", "C:/games/x/keybinds.ini"},
        {"C:\\games\\x\\config.ini", "C:\\games\\x\\keybinds.ini"},
        {"a/b\\c.ini", "a/b\\keybinds.ini"},
        {"config.ini", "keybinds.ini"},
        {"", "keybinds.ini"},
        {long_dir + "/config.ini", "keybinds.ini"},
    };
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        quarnui_keybinds_init(&keys_, c.given.c_str());
        EXPECT_EQ(quarnui_keybinds_path(&keys_), c.chosen) << c.given;
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(KeybindsFile, ButtonTableAndPlayerNumbers) {
    EXPECT_EQ(quarnui_keybinds_button_count(), 16);
    EXPECT_STREQ(quarnui_keybinds_button_name(7), "select");
    EXPECT_STREQ(quarnui_keybinds_button_name(16), "?");
    // Valid buttons are 0 to 15, so 16 is the first one past the end and reads as unbound.
    EXPECT_EQ(quarnui_keybinds_get_button(&keys_, 1, 16), 0);
    // Player numbers other than 1 and 2 act as player 1. Numbers 0 and 3 both land in player[0],
    // and the second player's a still reads 27. No init has run here, so that 27 also shows that a
    // new store already holds the defaults.
    quarnui_keybinds_set_button(&keys_, 0, 0, 44);
    quarnui_keybinds_set_button(&keys_, 3, 1, 45);
    EXPECT_EQ(quarnui_keybinds_get(&keys_)->player[0][0], 44);
    EXPECT_EQ(quarnui_keybinds_get(&keys_)->player[0][1], 45);
    EXPECT_EQ(quarnui_keybinds_get(&keys_)->player[1][0], 27);
    quarnui_keybinds_set_button(&keys_, 1, 16, 9); // ignored
    // Player 0 means player 1 here as well, so the a set to 44 above returns to 27.
    quarnui_keybinds_reset_player(&keys_, 0);
    EXPECT_EQ(quarnui_keybinds_get_button(&keys_, 1, 0), 27);
}

TEST_F(KeybindsFile, ButtonMaskIsTheJoypadWordShifted) {
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    // A null keyboard state counts as no key held.
    EXPECT_EQ(quarnui_keybinds_read_player(&keys_, nullptr, 1), 0u);
    // Bits do not follow the button numbers. Scancode 27 is X, bound to a, which is button 0 but
    // bit 3, so the mask is 8. The last two keys, Q and E, are bound to l2 and r2, which have no
    // bit in the mask.
    const struct {
        int scancode;
        uint32_t bit;
    } cases[] = {{25, 1u << 0}, {6, 1u << 1}, {22, 1u << 2}, {27, 1u << 3}, {79, 1u << 4},  {80, 1u << 5},
                 {81, 1u << 6}, {82, 1u << 7}, {40, 1u << 8}, {229, 1u << 9}, {4, 1u << 10}, {29, 1u << 11},
                 {20, 0},       {8, 0}};
    for (const auto& c : cases) {
        keys[c.scancode] = 1;
        EXPECT_EQ(quarnui_keybinds_read_player(&keys_, keys, 1), c.bit) << c.scancode;
        // Releases the key again, so that each mask holds one key's bit alone.
        keys[c.scancode] = 0;
    }
    quarnui_keybinds_set_button(&keys_, 2, 0, 0); // unbound a never reads scancode 0
    keys[0] = 1;
    EXPECT_EQ(quarnui_keybinds_read_player(&keys_, keys, 2), 0u);
}

} // namespace

// The other consoles' bind stores: each file format read, repaired and rewritten (one table
// per store), and the blank memory card.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "binds_files.h"
#include "fixture.h"
#include "launcher/model/launcher_bind_records.h"
#include "launcher/input/dormant/zui_gb_binds.h"
#include "launcher/input/dormant/zui_genesis_binds.h"
#include "launcher/input/dormant/zui_n64_binds.h"
#include "launcher/input/dormant/zui_nes_binds.h"
#include "launcher/input/dormant/zui_psx_binds.h"
#include "launcher/model/dormant/quarnui_memcard.h"

using namespace tolvane::launcher;

using namespace binds_test;

namespace {

// Each test's own stores, as a launcher model holds them.
class ConsoleStores : public LauncherTempDir {
protected:
    // Lives as long as one test, so the cases of a test's table share it. Each case therefore
    // depends on its init call to replace whatever the case before left in memory.
    LauncherBindStores stores_{};
};

// Matches anywhere in the text, so a short pattern could also hit the tail of a longer line.
// Checks that care about line starts or neighbours put the newlines into the pattern itself.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- PlayStation keyboard ----------------------------------------------------------------
// A player section that unbinds every key, with an alternate Space on cross.
std::string all_unbound(int player) {
    // All 24 keys have to be listed: the player 3 section in the test below unbinds just cross and
    // keeps that, so a shorter list would not trigger the return to defaults.
    static const char* const keys[] = {"up", "down", "left", "right", "triangle", "circle", "cross", "square",
                                       "l1", "l2", "r1", "r2", "l3", "r3", "start", "select", "ls_up", "ls_down",
                                       "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
    std::string out = "[player" + std::to_string(player) + "]\n";
    for (const char* k : keys) out += std::string(k) + (std::string(k) == "cross" ? " = None, Space\n" : " = None\n");
    return out;
}

// Runs a table of cases against one file name: prepare sets the starting content, init loads it,
// and check looks at the store through get_slot and at the file through get. Players, keys and
// slots count from 0, so (0, 6, 1) is player 1, cross, alternate.
TEST_F(ConsoleStores, PlayStationKeyboardFile) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::function<void()> check;
    } cases[] = {
        {"no file: defaults written", std::nullopt,
         [&] {
             const std::string t = get("keybinds.ini");
             // rfind with position 0 can match only at the very start, so a result of 0 means the
             // text begins with this line. The other tests use the same idiom for file headers.
             EXPECT_EQ(t.rfind("# Brevik Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
             EXPECT_TRUE(has(t, "\n\n[player1]\nup        = Up\n"));
             EXPECT_TRUE(has(t, "[player5]\n"));
             EXPECT_TRUE(has(t, "rs_right  = None\n"));
         }},
        {"old format without face buttons is replaced", std::string("[player1]\nup = W\ndown = S\nstart = Tab\nselect = Q\n"),
         [&] {
             // The old file bound up to W, which would read as 26. Getting 82, the Up key, shows
             // that the old values were dropped and not merged with the defaults.
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 0, 0, 0), 82);
             EXPECT_TRUE(has(get("keybinds.ini"), "triangle  = A\n"));
         }},
        {"primary and alternate, a later line replaces both",
         std::string("[player1]\ncross = Space, X\ncircle = Z, Mouse3\nsquare = lmb\n[player2]\ncross = Space, X\ncross = Z\n"),
         [&] {
             // The first name on a line fills slot 0 and the second slot 1: "Space, X" gives 44
             // and then 27.
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 0, 6, 0), 44);
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 0, 6, 1), 27);
             // Mouse buttons share the number space with keys as 512 plus the button number, so
             // Mouse3 is 515 and lmb is 513.
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 0, 5, 1), 515);
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 0, 7, 0), 513);
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 1, 6, 0), 29);
             // The second cross line names just Z, so the alternate X from the first line must be
             // gone too. A reader that filled slots one by one would leave 27 here.
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 1, 6, 1), 0);
             zui_psx_binds_save(&stores_.psx, "keybinds.ini");
             EXPECT_TRUE(has(get("keybinds.ini"), "circle    = Z, Mouse3\n"));
             // The alias lmb is read but not written back; saving turns it into the one spelling
             // Mouse1.
             EXPECT_TRUE(has(get("keybinds.ini"), "square    = Mouse1\n"));
         }},
        {"players 0 and 6 are not players; a player with every key unbound gets defaults",
         std::string("[player0]\ncross = Q\n[player6]\ncross = Q\n[player3]\ncross = None\n[player1]\ntriangle = Q\n") +
             all_unbound(2),
         [&] {
             // The Q lines under player0 and player6 must not leak into a real player. Player 1's
             // cross still has its default X (27), not Q (20).
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 0, 6, 0), 27);
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 0, 4, 0), 20);
             // One unbound key is a user's choice and stays unbound. Defaults come back only when
             // a player has no primary key left, as for player 2 in the next check.
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 2, 6, 0), 0);
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 1, 6, 0), 27);
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 1, 6, 1), 44); // alternates stay
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 4, 6, 0), 27);
         }},
        {"binding a slot to the other slot's key moves it", std::nullopt,
         [&] {
             // Within one button a key may sit in one slot at a time. X starts as the primary, so
             // giving it to the alternate empties slot 0, and the next set moves it back and
             // empties slot 1.
             zui_psx_binds_set_slot(&stores_.psx, "keybinds.ini", 0, 6, 1, 27); // alternate takes the primary's X
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 0, 6, 0), 0);
             zui_psx_binds_set_slot(&stores_.psx, "keybinds.ini", 0, 6, 0, 27); // and back
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 0, 6, 1), 0);
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 0, 6, 0), 27);
             // A player index out of range reads as 0, the same value as an unbound slot.
             EXPECT_EQ(zui_psx_binds_get_slot(&stores_.psx, "keybinds.ini", 9, 6, 0), 0);
         }},
        {"other sections survive a rewrite", std::string("[player1]\ncross = X\n[runtime]\nturbo = 1\n"),
         [&] {
             // The reset rewrites the file, and the [runtime] section, which holds no binds, has
             // to come through with its line unchanged.
             zui_psx_binds_reset(&stores_.psx, "keybinds.ini", 0);
             EXPECT_TRUE(has(get("keybinds.ini"), "[runtime]\nturbo = 1\n"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: the file must be in its starting state before init reads it, and
        // check relies on what init loaded or wrote.
        prepare("keybinds.ini", c.before);
        zui_psx_binds_init(&stores_.psx, "keybinds.ini");
        c.check();
    }
    // With a file that cannot be read, neither init nor a later set may replace it with defaults.
    // The size is compared with the content put there, so a rewrite to a normal bind file would
    // show up.
    const std::string big = put_unreadable("keybinds.ini");
    zui_psx_binds_init(&stores_.psx, "keybinds.ini");
    zui_psx_binds_set_slot(&stores_.psx, "keybinds.ini", 0, 0, 0, 4);
    EXPECT_EQ(get("keybinds.ini").size(), big.size());
}

// ---- Nintendo 64 ---------------------------------------------------------------------------
TEST_F(ConsoleStores, Nintendo64KeyMapFile) {
    // The outputs start at 9, a value none of the checks expect for both, so a getter that leaves
    // them untouched fails the comparison. Device 0 is the keyboard (kb) and 1 the gamepad (pad);
    // the result is a kind and a code.
    auto get_bind = [&](int dev, int in, int slot) {
        int k = 9, c = 9;
        zui_n64_binds_get(&stores_.n64, "input.cfg", dev, in, slot, &k, &c);
        return std::make_pair(k, c);
    };
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::function<void()> check;
    } cases[] = {
        {"no file: defaults, nothing created", std::nullopt,
         [&] {
             // Unlike the PlayStation store, this one keeps its defaults in memory on init and
             // does not create the file.
             EXPECT_FALSE(std::filesystem::exists("input.cfg"));
             EXPECT_EQ(get_bind(0, 2, 1), std::make_pair(1, 44));
             EXPECT_EQ(get_bind(1, 10, 0), std::make_pair(4, 3));
         }},
        {"slot 1 before slot 0 is lost", std::string("pad.Z.1=axis+:5\npad.Z.0=button:9\n"),
         [&] {
             EXPECT_EQ(get_bind(1, 2, 0), std::make_pair(2, 9));
             // Reading a slot 0 line empties slot 1 of the same input, so the axis+:5 read just
             // before is lost. The order of lines in the file matters, and (0, -1) is how an empty
             // slot reads.
             EXPECT_EQ(get_bind(1, 2, 1), std::make_pair(0, -1));
         }},
        {"every field kind, bad lines ignored",
         std::string("kb.A.0=joybtn:3\nkb.B.0=joyaxis-:2\nkb.L.0=none\nkb.R.2=key:4\nmouse.A.0=key:4\nkb.A.1=key\n"
                     "kb.START.0=key:x\n kb.Z.0=key:4\n#kb.Z.0=key:5\nkb.C_UP=key:4\nkb.z.0=key:4\n"),
         [&] {
             EXPECT_EQ(get_bind(0, 0, 0), std::make_pair(5, 3));
             EXPECT_EQ(get_bind(0, 0, 1), std::make_pair(0, -1));
             EXPECT_EQ(get_bind(0, 1, 0), std::make_pair(7, 2));
             EXPECT_EQ(get_bind(0, 8, 0), std::make_pair(0, -1));
             // R keeps its default key 8 because its line names slot 2, which does not exist.
             EXPECT_EQ(get_bind(0, 9, 0), std::make_pair(1, 8));
             // "key:x" has no number, so START stays at its default 40 instead of becoming key 0.
             EXPECT_EQ(get_bind(0, 3, 0), std::make_pair(1, 40));
             // Three lines try to set Z to another key, and all are ignored: one is indented, one
             // is commented out and one spells the name in lower case. The default 225 remains.
             EXPECT_EQ(get_bind(0, 2, 0), std::make_pair(1, 225));
             EXPECT_EQ(get_bind(0, 3, 5), std::make_pair(0, -1));
         }},
        {"a cleared slot writes no line and reads back as the default", std::nullopt,
         [&] {
             // Kind 0 with code -1 clears the slot. The file records this by leaving the line out,
             // and a missing line means the default, so the init further down brings 225 back.
             zui_n64_binds_set(&stores_.n64, "input.cfg", 0, 2, 0, 0, -1);
             const std::string t = get("input.cfg");
             EXPECT_EQ(t.rfind("# Tessary input bindings - managed by the launcher's\n", 0), 0u);
             EXPECT_FALSE(has(t, "kb.Z.0="));
             // Z's second slot is followed directly by START, which also pins the order of the
             // lines.
             EXPECT_TRUE(has(t, "kb.Z.1=key:44\nkb.START.0=key:40\n"));
             EXPECT_TRUE(has(t, "pad.Z.0=axis+:4\npad.Z.1=axis+:5\n"));
             zui_n64_binds_init(&stores_.n64, "input.cfg");
             EXPECT_EQ(get_bind(0, 2, 0), std::make_pair(1, 225));
             EXPECT_EQ(get_bind(0, 2, 1), std::make_pair(1, 44));
         }},
        {"user notes survive a rewrite", std::string("# my note\nkb.A.0=key:4\n"),
         [&] {
             zui_n64_binds_reset_device(&stores_.n64, "input.cfg", 1);
             const std::string t = get("input.cfg");
             EXPECT_TRUE(has(t, "# my note\nkb.A.0=key:4\n"));
             // Equal first and last positions mean the line occurs once: the rewrite must not
             // leave the user's line in place and add its own copy as well.
             EXPECT_EQ(t.find("kb.A.0"), t.rfind("kb.A.0"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare("input.cfg", c.before);
        zui_n64_binds_init(&stores_.n64, "input.cfg");
        c.check();
    }
    // Kinds 1 to 4 are key, button, positive axis and negative axis; 5 to 7 are the raw joystick
    // forms. Codes without a name fall back to a general label, such as button 15 to "Button". An
    // empty bind and the unknown kind 9 both give a dash, written here as its UTF-8 bytes.
    const struct {
        int kind, code;
        const char* label;
    } labels[] = {{1, 4, "A"},          {1, 0, "Key 0"},          {2, 11, "D-Pad Up"}, {2, 15, "Button"},
                  {3, 4, "LT"},         {3, 0, "L-Stick Right"},  {3, 6, "Axis+"},     {4, 1, "L-Stick Up"},
                  {4, 9, "Axis-"},      {5, 3, "Btn 3"},          {6, 2, "Axis 2+"},   {7, 2, "Axis 2-"},
                  {0, -1, "\xE2\x80\x94"}, {9, 0, "\xE2\x80\x94"}};
    for (const auto& l : labels) {
        char buf[32] = "";
        zui_n64_binds_label(l.kind, l.code, buf, sizeof buf);
        EXPECT_STREQ(buf, l.label) << l.kind << "," << l.code;
    }
}

// ---- Memory card ---------------------------------------------------------------------------
TEST_F(ConsoleStores, BlankMemoryCard) {
    // Formats a new card and checks sample bytes. The image is 1024 frames of 128 bytes, so frame
    // n starts at n * 128, and the first 64 frames fill the 8192 bytes before the data area.
    ASSERT_EQ(quarnui_memcard_format_file("card.mcr"), 0);
    const std::string img = get("card.mcr");
    ASSERT_EQ(img.size(), 131072u);
    // The length is passed because a string built from the bare literal would stop at the first
    // zero byte.
    EXPECT_EQ(img.substr(0, 4), std::string("MC\0\0", 4));
    // The header's checksum: 'M' is 0x4D and 'C' is 0x43, and their XOR is 0x0E. The cast to
    // uint8_t is needed here and below because char may be signed, which would turn 0xA0 into a
    // negative number.
    EXPECT_EQ(uint8_t(img[127]), 0x0E);
    EXPECT_EQ(uint8_t(img[128]), 0xA0);
    EXPECT_EQ(uint8_t(img[128 + 8]), 0xFF);
    EXPECT_EQ(uint8_t(img[128 + 127]), 0xA0);
    EXPECT_EQ(uint8_t(img[16 * 128]), 0xFF);
    EXPECT_EQ(uint8_t(img[16 * 128 + 127]), 0x00);
    EXPECT_EQ(uint8_t(img[36 * 128]), 0x00);
    // The last directory frame repeats the header frame byte for byte, checksum included.
    EXPECT_EQ(img.substr(63 * 128, 128), img.substr(0, 128));
    EXPECT_EQ(uint8_t(img[8192]), 0xFF);
    EXPECT_EQ(uint8_t(img[131071]), 0xFF);
    // Every directory frame's last byte is the XOR of the others.
    for (int f = 0; f < 64; ++f) {
        uint8_t x = 0;
        // Stops before byte 127, since including the checksum itself would make the result 0 for
        // each correct frame.
        for (int i = 0; i < 127; ++i) x ^= uint8_t(img[f * 128 + i]);
        EXPECT_EQ(x, uint8_t(img[f * 128 + 127])) << f;
    }
    // Formatting must never overwrite an existing file, whatever it holds: the call fails and the
    // old content stays.
    put("old.mcr", "precious");
    EXPECT_EQ(quarnui_memcard_format_file("old.mcr"), -1);
    EXPECT_EQ(get("old.mcr"), "precious");
    EXPECT_EQ(quarnui_memcard_format_file(""), -1);
    EXPECT_EQ(quarnui_memcard_format_file(nullptr), -1);
    // A missing folder is reported as a failure.
    EXPECT_EQ(quarnui_memcard_format_file("no-such-dir/card.mcr"), -1);
}

// ---- NES -----------------------------------------------------------------------------------
TEST_F(ConsoleStores, NesFile) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::function<void()> check;
    } cases[] = {
        {"new file has two players, zapper, camera and the gamepad part", std::nullopt,
         [&] {
             const std::string t = get("keybinds.ini");
             EXPECT_EQ(t.rfind("# NES Controller Keybinds\n", 0), 0u);
             EXPECT_TRUE(has(t, "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"));
             EXPECT_TRUE(has(t, "[player2]\na = K\n"));
             // Player 3 has no section in a new file. Sections for later players appear once they
             // have a bind, as the set for player index 3 shows below.
             EXPECT_FALSE(has(t, "[player3]"));
             EXPECT_TRUE(has(t, "mouse = true\n"));
             EXPECT_TRUE(has(t, "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
                                "look_up = Keypad 8\n"));
             EXPECT_TRUE(has(t, "[gamepad2]\na = a,b\nb = x,y\n"));
             zui_nes_binds_set(&stores_.nes, "keybinds.ini", 3, 4, 44); // player 4 gains a section
             EXPECT_TRUE(has(get("keybinds.ini"), "\n\n[player4]\na = Space\n"));
         }},
        {"zapper words", std::string("[zapper]\nmouse = Yes\ncrosshair = on\n"),
         [&] {
             // Both start at 9 so that an output left unwritten is noticed. "Yes" counts as true
             // in spite of its capital, while "on" is not an accepted word and gives 0.
             int mouse = 9, cross = 9;
             zui_nes_zapper_get(&stores_.nes, "keybinds.ini", &mouse, &cross);
             EXPECT_EQ(mouse, 1);
             EXPECT_EQ(cross, 0);
         }},
        {"an older file gains the camera keys it lacks",
         std::string("[player1]\na = Florb\n[camera]\nlook_up = I\nzoom_in = O\ntoggle = P\n"),
         [&] {
             const std::string t = get("keybinds.ini");
             // The missing keys go in right after the section's own last line, and the user's
             // three values keep their place and are not reset.
             EXPECT_TRUE(has(t, "look_up = I\nzoom_in = O\ntoggle = P\nlook_down = Keypad 2\n"));
             EXPECT_EQ(zui_nes_camera_bind_get(&stores_.nes, "keybinds.ini", 0), 12);
             // An unknown key name leaves the button unbound; it does not fall back to the default
             // Z.
             EXPECT_EQ(zui_nes_binds_get(&stores_.nes, "keybinds.ini", 0, 4), 0); // unknown key name
         }},
        {"no camera section at all", std::string("[player1]\na = Z\n"),
         [&] { EXPECT_TRUE(has(get("keybinds.ini"), "\n\n[camera]\nlook_up = Keypad 8\n")); }},
        {"reset and camera changes write single keys", std::string("# keep me\n[player2]\nup = I\n[gamepad1]\na = b\n"),
         [&] {
             zui_nes_binds_reset(&stores_.nes, "keybinds.ini", 1);
             zui_nes_camera_bind_set(&stores_.nes, "keybinds.ini", 11, 44);
             zui_nes_zapper_set(&stores_.nes, "keybinds.ini", 0, 1);
             const std::string t = get("keybinds.ini");
             EXPECT_EQ(t.rfind("# keep me\n[player2]\nup = W\n", 0), 0u);
             EXPECT_TRUE(has(t, "[gamepad1]\na = b\n"));
             EXPECT_TRUE(has(t, "toggle = Space\n"));
             EXPECT_TRUE(has(t, "[zapper]\nmouse = false\ncrosshair = true\n"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare("keybinds.ini", c.before);
        zui_nes_binds_init(&stores_.nes, "keybinds.ini");
        c.check();
    }
}

// ---- Genesis -------------------------------------------------------------------------------
TEST_F(ConsoleStores, GenesisFile) {
    // Gives kind, code and direction: kind 1 is a button, 2 an axis and 0 nothing. "axis:1:-"
    // becomes (2, 1, -1), and without a sign the direction is +1.
    auto pad = [&](int p, int b) {
        int k = 9, c = 9, d = 9;
        zui_genesis_binds_get_pad(&stores_.genesis, "settings.ini", p, b, &k, &c, &d);
        return std::make_tuple(k, c, d);
    };
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::function<void()> check;
    } cases[] = {
        {"pad values", std::string("[input.p1]\npad.A = axis:1:-\npad.B = axis:1\npad.C = none\npad.X = button:7\n"
                                   "pad.Y = joy:1\nkey.up = 4\nkey.Up = 26\n"),
         [&] {
             EXPECT_EQ(pad(0, 4), std::make_tuple(2, 1, -1));
             EXPECT_EQ(pad(0, 5), std::make_tuple(2, 1, 1));
             EXPECT_EQ(pad(0, 6), std::make_tuple(0, 0, 0));
             EXPECT_EQ(pad(0, 8), std::make_tuple(1, 7, 0));
             EXPECT_EQ(pad(0, 9), std::make_tuple(0, 0, 0));
             // "up" is not a button name
             EXPECT_EQ(zui_genesis_binds_get_key(&stores_.genesis, "settings.ini", 0, 0), 26);
             // No temporary file may remain beside the settings once init is done.
             EXPECT_FALSE(std::filesystem::exists("settings.ini.tmp"));
         }},
        {"no file: defaults, nothing created", std::nullopt,
         [&] {
             EXPECT_FALSE(std::filesystem::exists("settings.ini"));
             EXPECT_EQ(zui_genesis_binds_get_key(&stores_.genesis, "settings.ini", 1, 6), 54);
             // Keyboard defaults exist for player 2 but not for player 3, whereas the next line
             // shows that even player 4 has gamepad defaults.
             EXPECT_EQ(zui_genesis_binds_get_key(&stores_.genesis, "settings.ini", 2, 6), 0);
             EXPECT_EQ(pad(3, 11), std::make_tuple(1, 4, 0));
         }},
        {"a new player section is appended after an empty line", std::string("[video]\nscale = 3"),
         [&] {
             // The starting text has no final newline, so one must be added before the empty line
             // or the new header would join "scale = 3". Setting one key writes the player's whole
             // section, with unset keys as 0 and the default pad values.
             zui_genesis_binds_set_key(&stores_.genesis, "settings.ini", 2, 0, 82);
             const std::string t = get("settings.ini");
             EXPECT_EQ(t.rfind("[video]\nscale = 3\n\n[input.p3]\nkey.Up = 82\nkey.Down = 0\n", 0), 0u);
             EXPECT_TRUE(has(t, "key.Mode = 0\npad.Up = button:11\n"));
             EXPECT_TRUE(has(t, "pad.Mode = button:4\n"));
         }},
        {"lines replaced where they are, missing ones after the last line of the section",
         std::string("[input.p1]\n  key.Up=1\n# note\npad.A = none\n\n[input.p2]\nkey.Up = 5\n"),
         [&] {
             // Only the sign of the direction reaches the file, so -7 is written as "-".
             zui_genesis_binds_set_pad(&stores_.genesis, "settings.ini", 0, 4, 2, 3, -7);
             const std::string t = get("settings.ini");
             // The indented "key.Up=1" is rewritten in the standard form with its value kept, and
             // the note below it does not move.
             EXPECT_EQ(t.rfind("[input.p1]\nkey.Up = 1\n# note\npad.A = axis:3:-\nkey.Down = 81\n", 0), 0u);
             EXPECT_TRUE(has(t, "pad.Mode = button:4\n\n[input.p2]\nkey.Up = 5\n"));
             EXPECT_EQ(t.find("[input.p2]"), t.rfind("[input.p2]"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare("settings.ini", c.before);
        zui_genesis_binds_init(&stores_.genesis, "settings.ini");
        c.check();
    }
}

// ---- Game Boy ------------------------------------------------------------------------------
TEST_F(ConsoleStores, GameBoyFile) {
    // Actions run up, down, left, right, A, B, start, select in the checks' numbering, with slot 0
    // as primary and slot 1 as alternate.
    auto at = [&](int a, int s) { return zui_gb_binds_get_slot(&stores_.gb, "runtime_prefs.ini", a, s); };
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::function<void()> check;
    } cases[] = {
        {"a user binding takes a key away from its default holder", std::string("keyboard.up.0=key:27\n"),
         [&] {
             EXPECT_EQ(at(0, 0), 27);
             // Key 27 is B's default. Since the file gives it to up, B's primary becomes empty, so
             // one key never drives both.
             EXPECT_EQ(at(5, 0), 0);
         }},
        {"two user bindings of one key: the primary keeps it",
         std::string("keyboard.down.1=key:44\nkeyboard.select.0=key:44\n"),
         [&] {
             // Both lines come from the user, so the slot decides and not the order: down's
             // alternate loses Space although its line comes first.
             EXPECT_EQ(at(1, 1), 0);
             EXPECT_EQ(at(7, 0), 44);
         }},
        {"values: none, bad text, comments", std::string("  keyboard.start.0 = none\nkeyboard.a.0=joy:3\n#keyboard.b.0=key:4\n"),
         [&] {
             // Indentation and spaces around "=" are accepted here. "none" really unbinds, while
             // the unreadable "joy:3" and the commented line leave the defaults 29 and 27.
             EXPECT_EQ(at(6, 0), 0);
             EXPECT_EQ(at(4, 0), 29);
             EXPECT_EQ(at(5, 0), 27);
         }},
        {"set moves a key; 600 is refused; 0 clears only that entry",
         std::string("volume=7\nkeyboard.up.0=key:82\nother=x\n"),
         [&] {
             // Key 82 belongs to up, so giving it to A empties up's primary. The file must show
             // both sides of the move, or the next load would see the key twice.
             zui_gb_binds_set_slot(&stores_.gb, "runtime_prefs.ini", 4, 0, 82);
             EXPECT_EQ(at(0, 0), 0);
             EXPECT_EQ(at(4, 0), 82);
             zui_gb_binds_set_slot(&stores_.gb, "runtime_prefs.ini", 4, 0, 600);
             EXPECT_EQ(at(4, 0), 82);
             zui_gb_binds_set_slot(&stores_.gb, "runtime_prefs.ini", 1, 1, 0);
             EXPECT_EQ(at(1, 0), 81);
             const std::string t = get("runtime_prefs.ini");
             // Known lines are changed where they stand, between settings that belong to others,
             // and entries the file lacked follow at the end.
             EXPECT_EQ(t.rfind("volume=7\nkeyboard.up.0=none\nother=x\nkeyboard.up.1=key:26\n", 0), 0u);
             EXPECT_TRUE(has(t, "keyboard.a.0=key:82\n"));
             EXPECT_TRUE(has(t, "keyboard.down.1=none\n"));
         }},
        {"no file: reset writes exactly sixteen lines", std::nullopt,
         [&] {
             zui_gb_binds_reset(&stores_.gb, "runtime_prefs.ini");
             const std::string t = get("runtime_prefs.ini");
             // Eight actions with two slots make sixteen entries. Empty slots are written as
             // "none", and there is no header line.
             EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 16);
             EXPECT_TRUE(has(t, "keyboard.start.1=none\nkeyboard.select.0=key:42\nkeyboard.select.1=key:229\n"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare("runtime_prefs.ini", c.before);
        zui_gb_binds_init(&stores_.gb, "runtime_prefs.ini");
        c.check();
    }
}

} // namespace

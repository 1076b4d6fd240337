// Console profile rows and the rule that picks one from the descriptor's system name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_profiles.h"

using namespace tolvane::launcher;

namespace {

// Copies a list that ends with a null pointer. A null list gives an empty vector, so a profile
// without panels can be compared in the same way.
std::vector<std::string> ids(const char* const* list) {
    std::vector<std::string> out;
    for (; list && *list; ++list) out.push_back(*list);
    return out;
}

// Holds the expected values for one profile, in the order the table below fills them. The sizes
// are in MiB here but in bytes in the profile, so they are shifted before the comparison.
struct Row {
    const LauncherSystemProfile* p;
    const char* id;
    const char* system;
    const char* noun;
    int buttons;
    const char* first_button;
    const char* last_button;
    const char* pad_image;
    int player_cap;
    int key_slots;
    int save_kind;
    uint32_t hotkeys;
    std::vector<std::string> dashboard;
    std::vector<std::string> settings;
    int patterns;
    const char* first_pattern;
    int screen_kinds;
    int copier_header;
    uint64_t max_mib;
};

TEST(LauncherProfiles, EveryRow) {
    // The fields are filled by position, so a new field in Row must go to the same place in each
    // entry. Neighbouring integers such as player_cap, key_slots and save_kind would swap without
    // a compile error.
    const Row rows[] = {
        {&kSystemProfileSnes, "snes", "SUPER NINTENDO", "ROM", 12, "Up", "Select", "pad.tga", 2, 1, 1, 0xC7FF,
         {"game", "controller"}, {"video", "audio", "hotkeys"}, 4, "*.sfc", 0, 1, 16},
        {&kSystemProfilePsx, "psx", "PLAYSTATION", "Disc", 24, "Up", "R-Stick Right", "pad.tga", 8, 2, 2, 0x2C391,
         {"game", "controller", "save"}, {"video", "audio", "input", "system", "hotkeys"}, 5, "*.cue", 0, 0, 64},
        {&kSystemProfileGbc, "gbc", "GAME BOY COLOR", "ROM", 8, "Up", "Select", "pad_gbc.tga", 1, 2, 1, 0,
         {"game", "controller"}, {"video", "audio", "system"}, 3, "*.gb", 7, 0, 8},
        {&kSystemProfileGb, "gb", "GAME BOY", "ROM", 8, "Up", "Select", "pad_gb.tga", 1, 2, 1, 0,
         {"game", "controller"}, {"video", "audio", "system"}, 3, "*.gb", 7, 0, 8},
        {&kSystemProfileNds, "nds", "NINTENDO DS", "ROM", 12, "Up", "Select", "pad_nds.tga", 1, 0, 0, 0,
         {"game", "controller", "identity"}, {"video", "audio", "input"}, 2, "*.nds", 0, 0, 512},
        {&kSystemProfile_vb, "vb", "VIRTUAL BOY", "ROM", 14, "Left Up", "Select", "pad.tga", 4, 1, 1, 0x7FF,
         {"game", "controller"}, {"video", "audio", "hotkeys"}, 3, "*.vb", 0, 0, 16},
        {&kSystemProfileN64, "n64", "NINTENDO 64", "ROM", 18, "A", "Stick Right", "pad_n64.tga", 4, 1, 1, 0,
         {"game", "controller", "tpak"}, {"video", "audio"}, 3, "*.z64", 0, 0, 64},
        {&kSystemProfileGenesis, "genesis", "SEGA GENESIS", "ROM", 12, "Up", "Mode", "pad_genesis.tga", 4, 1, 1, 0,
         {"game", "controller"}, {"video", "audio"}, 4, "*.bin", 0, 0, 16},
        {&kSystemProfileGba, "gba", "GAME BOY ADVANCE", "ROM", 10, "Up", "Select", "pad_gba.tga", 1, 0, 1, 0x3F5,
         {"game", "controller"}, {"video", "audio", "system", "solar", "hotkeys"}, 3, "*.gba", 5, 0, 64},
        {&kSystemProfile_smsgg, "smsgg", "MASTER SYSTEM", "ROM", 12, "Up", "Select", "pad.tga", 2, 0, 0, 0x7FF,
         {"game", "controller"}, {"video", "audio", "hotkeys"}, 0, nullptr, 0, 0, 4},
        {&kSystemProfileNes, "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", 8, "Up", "Select", "pad_nes.tga", 4, 0,
         1, 0, {"game", "controller"}, {"video", "audio", "system"}, 1, "*.nes", 0, 0, 8},
    };
    for (const Row& r : rows) {
        // Names the console in each failure message, since the checks below are the same lines for
        // all rows.
        SCOPED_TRACE(r.id);
        const LauncherSystemProfile& p = *r.p;
        EXPECT_STREQ(p.id, r.id);
        EXPECT_STREQ(p.system_name, r.system);
        EXPECT_STREQ(p.media_noun, r.noun);
        // This has to stop the test on a mismatch, because the next lines index pad_buttons with
        // the expected count. With too few buttons they would read past the profile's own entries.
        ASSERT_EQ(p.button_count, r.buttons);
        EXPECT_STREQ(p.pad_buttons[0].name, r.first_button);
        EXPECT_STREQ(p.pad_buttons[r.buttons - 1].name, r.last_button);
        // A button's index must equal its position in the array, so a button put in the middle of
        // a table has to renumber those after it. The names above are checked at both ends only.
        for (int i = 0; i < r.buttons; ++i) EXPECT_EQ(p.pad_buttons[i].index, uint64_t(i));
        EXPECT_STREQ(p.pad_image, r.pad_image);
        EXPECT_EQ(p.player_cap, r.player_cap);
        EXPECT_EQ(p.key_slots, r.key_slots);
        EXPECT_EQ(p.save_kind, r.save_kind);
        EXPECT_EQ(p.hotkey_mask, r.hotkeys);
        // The panel lists are compared with their order, so moving a panel fails the test as much
        // as removing one.
        EXPECT_EQ(ids(p.dashboard_panels), r.dashboard);
        EXPECT_EQ(ids(p.settings_panels), r.settings);
        // This list is the same for all profiles, so it is written here and not as a column of the
        // table.
        EXPECT_EQ(ids(p.controller_panels), std::vector<std::string>{"controller_config"});
        ASSERT_EQ(p.media_pattern_count, r.patterns);
        // The smsgg row has no patterns and a null first pattern. Its media_patterns[0] is not
        // read, since a count of 0 promises no entry there.
        if (r.first_pattern) {
            EXPECT_STREQ(p.media_patterns[0], r.first_pattern);
        }
        EXPECT_EQ(p.screen_kind_count, r.screen_kinds);
        EXPECT_EQ(p.copier_header, r.copier_header);
        // Shifting by 20 turns MiB into bytes: 16 becomes 16777216. The field is 64 bits wide, so
        // the 512 of the nds row is far from overflowing.
        EXPECT_EQ(p.max_media_bytes, r.max_mib << 20);
    }
    // The table checks counts and first entries. These lines look at the far ends, the third of
    // three patterns and the fifth of five screen kinds, and at fields that matter to a single
    // console.
    EXPECT_STREQ(kSystemProfileGba.media_patterns[2], "*.bin");
    EXPECT_STREQ(kSystemProfileGba.screen_kinds[4], "Classic");
    EXPECT_STREQ(kSystemProfilePsx.pad_analog_image, "pad_analog.tga");
    EXPECT_EQ(kSystemProfilePsx.media_kind, 1);
    EXPECT_EQ(kSystemProfileN64.has_controller_paks, 1);
    EXPECT_EQ(kSystemProfileGenesis.widescreen_cells, 1);
    // Checked with an assert because the next line reads the second entry, which exists only if
    // the count is 2.
    ASSERT_EQ(kSystemProfileGenesis.pad_mode_count, 2);
    EXPECT_EQ(kSystemProfileGenesis.pad_modes[1].button_count, 12);
    EXPECT_STREQ(kSystemProfileNes.renderer_labels[0], "Accelerated");
}

// The mask 0x3F5 is 11 1111 0101 in binary: bits 0, 2 and 4 to 9 are set, eight in all, while 1
// and 3 are clear. A bit's position is the hotkey's number.
TEST(LauncherProfiles, GbaHotkeysAreTheEightOffered) {
    // Fullscreen, Pause, Fast-forward, Window bigger/smaller, Volume up/down, FPS readout.
    std::vector<int> bits;
    // The loop looks well past bit 9, so a hotkey switched on by mistake higher up, below bit 18,
    // shows as an extra number in the list.
    for (int i = 0; i < 18; ++i)
        if (kSystemProfileGba.hotkey_mask & (1u << i)) bits.push_back(i);
    EXPECT_EQ(bits, (std::vector<int>{0, 2, 4, 5, 6, 7, 8, 9}));
}

// Names are compared whole and without regard to case, so "GAME BOY" does not catch "Game Boy
// Color". "FAMICOM" and "nintendo" also lead to the nes row, although its system_name is
// different. A name that fits nothing falls back to psx when bios_applies is set and to snes
// otherwise.
TEST(LauncherProfiles, ChoiceFromSystemName) {
    struct Case {
        const char* name;
        int32_t bios_flag;
        const LauncherSystemProfile* want;
    } cases[] = {
        {"GAME BOY ADVANCE", 0, &kSystemProfileGba},
        {"game boy advance", 0, &kSystemProfileGba},
        {"GAME BOY ADVANCE SP", 0, &kSystemProfileSnes}, // a further word matches no row
        {"GAME BOY ADVANCE SP", 1, &kSystemProfilePsx},
        {"GeNeSiS", 0, &kSystemProfileGenesis},
        {"FAMICOM", 0, &kSystemProfileNes},
        {"nintendo", 0, &kSystemProfileNes},
        {"GAME BOY", 0, &kSystemProfileGb},
        {"Game Boy Color", 0, &kSystemProfileGbc},
        {"NINTENDO DS", 0, &kSystemProfileNds},
        {"MASTER SYSTEM", 0, &kSystemProfile_smsgg},
        {"VIRTUAL BOY", 0, &kSystemProfile_vb},
        {"NINTENDO 64", 0, &kSystemProfileN64},
        {"", 0, &kSystemProfileSnes},
        {nullptr, 1, &kSystemProfilePsx},
        {"ATARI", 0, &kSystemProfileSnes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // A zeroed descriptor leaves the option flags off, so the name and the BIOS flag alone
        // decide. Any of those flags could turn the fallback from snes to psx.
        QuarnLauncherCGame g = {};
        g.system_name = c.name;
        g.bios_applies = c.bios_flag;
        // The pointers are compared, not the contents: the caller gets the shared row itself.
        EXPECT_EQ(launcher_profile_for_game(&g), c.want);
    }
    // With no descriptor at all there are neither a name nor flags to go by, and the answer is the
    // same fallback as for an unknown name.
    EXPECT_EQ(launcher_profile_for_game(nullptr), &kSystemProfileSnes);
    // Each of the disc console's option flags alone picks its row for an unnamed system.
    int32_t QuarnLauncherCGame::*flags[] = {&QuarnLauncherCGame::pad_modes_offered,
                                            &QuarnLauncherCGame::window_size_offered,
                                            &QuarnLauncherCGame::renderer_offered,
                                            &QuarnLauncherCGame::internal_resolution_offered};
    for (auto f : flags) {
        // A new descriptor for each round keeps the flag of the previous round from deciding this
        // one. The system name stays null, so no name rule applies.
        QuarnLauncherCGame g = {};
        g.*f = 1;
        EXPECT_EQ(launcher_profile_for_game(&g), &kSystemProfilePsx);
    }
}

} // namespace

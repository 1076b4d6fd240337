// Model initialisation, commit, restore defaults, page switching and the setting cyclers
// and labels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"

using namespace tolvane::launcher;

namespace {

// Adds nothing to LauncherTempDir. The empty class gives these tests a suite name of their own
// while each still runs with that fixture's setup and teardown.
class LauncherModelTest : public LauncherTempDir {};

// One row of the initialisation table. setup edits the descriptor and the settings before
// launcher_model_init runs, and check sees only the finished model, so a row states input and
// normalised output and nothing in between.
struct InitCase {
    const char* name;
    std::function<void(QuarnLauncherCGame&, QuarnLauncherCSettings&)> setup;
    std::function<void(const LauncherModel&)> check;
};

// Each row starts from zeroed settings and the same base descriptor, so a row lists just the
// fields it cares about and everything else enters as 0. For example, Interval 30 and Depth 75
// come out as 15 and 50, while 8 and 150 pass through untouched.
TEST_F(LauncherModelTest, InitNormalisesCommitsAndRestores) {
    const InitCase cases[] = {
        {"rewind interval 30 and depth 75", [](auto&, auto& s) { s.Interval = 30; s.Depth = 75; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.Interval, 15); EXPECT_EQ(m.settings.Depth, 50); }},
        {"rewind values kept", [](auto&, auto& s) { s.Interval = 8; s.Depth = 150; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.Interval, 8); EXPECT_EQ(m.settings.Depth, 150); }},
        {"deadzone 54 steps to 50, player 2 follows",
         [](auto& g, auto& s) { g.deadzone_step_offered = 1; s.deadzone[0] = 54; s.deadzone[1] = 90; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.deadzone[0], 50); EXPECT_EQ(m.settings.deadzone[1], 50); }},
        {"deadzone 7 steps to 5", [](auto& g, auto& s) { g.deadzone_step_offered = 1; s.deadzone[0] = 7; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.deadzone[0], 5); }},
        {"four players on this console become one", [](auto& g, auto&) { g.players = 4; },
         [](const LauncherModel& m) { EXPECT_EQ(m.players, 1); EXPECT_EQ(m.profile, &kSystemProfileGba); }},
        {"fast-forward 0 takes the minimum", [](auto&, auto& s) { s.ff_speed = 0; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.ff_speed, 2); }},
        {"fast-forward 50 is capped", [](auto&, auto& s) { s.ff_speed = 50; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.ff_speed, 10); }},
        {"patch on without a file is off", [](auto& g, auto& s) { g.rom_patch_offered = 1; s.rom_patch_enabled = 1; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.rom_patch_enabled, 0); }},
        {"patch not offered forgets the file",
         [](auto&, auto& s) { s.rom_patch_enabled = 1; std::strcpy(s.rom_patch_path, "x.ips"); std::strcpy(s.rom_patch_sha1, "ab"); },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.rom_patch_enabled, 0);
             EXPECT_STREQ(m.settings.rom_patch_path, "");
             EXPECT_STREQ(m.settings.rom_patch_sha1, "");
         }},
        {"memory card off survives, unset and on read as on",
         [](auto&, auto& s) { s.memcard_enabled[0] = -1; s.memcard_enabled[1] = 0; },
         [](const LauncherModel& m) {
             // The stored field has three meanings packed into an integer: -1 is an explicit off,
             // and 0 is "never set" and reads as on. Turning -1 into 0 during normalisation would
             // therefore switch the card back on, which is why the raw value is checked beside the
             // reader function.
             EXPECT_EQ(m.settings.memcard_enabled[0], -1);
             EXPECT_EQ(launcher_model_memcard_enabled(&m, 0), 0);
             EXPECT_EQ(launcher_model_memcard_enabled(&m, 1), 1);
         }},
        {"window width 1000 becomes 960", [](auto& g, auto& s) { g.window_size_offered = 1; s.window_width = 1000; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.window_width, 960); }},
        {"vsync 7 becomes on", [](auto& g, auto& s) { g.vsync_offered = 1; s.VSync = 7; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.VSync, 1); }},
        {"screen kind clamped to the five kinds", [](auto&, auto& s) { s.screen_kind = 9; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.screen_kind, 4); }},
        {"adaptive view off when not offered", [](auto&, auto& s) { s.adaptive_view = 1; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.adaptive_view, 0); }},
        {"aspect index clamped to the labels",
         [](auto& g, auto& s) {
             // Static because the descriptor holds only the pointer and setup has returned by the
             // time launcher_model_init reads the labels. With four labels the last valid index is
             // 3, so a stored 9 ends there.
             static const char* labels[] = {"240", "256", "284", "384"};
             g.aspect_labels = labels;
             g.aspect_count = 4;
             s.DisplayAspect = 9;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.DisplayAspect, 3); }},
        {"assist defaults fill unbound rows",
         [](auto& g, auto& s) {
             // Static for the same lifetime reason. A stored 0 counts as unbound: key row 0 takes
             // the default 30, key row 1 keeps the user's 44 instead of 31, and pad row 1 takes
             // 111. Only the first two of the eight entries are meant, as assist_row_count says.
             static const int32_t keys[8] = {30, 31}, pads[8] = {109, 111};
             g.assist_default_keys = keys;
             g.assist_default_pads = pads;
             g.assist_row_count = 2;
             s.assist_keys[1] = 44;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.assist_keys[0], 30);
             EXPECT_EQ(m.settings.assist_keys[1], 44);
             EXPECT_EQ(m.settings.assist_pads[1], 111);
         }},
        {"mouse defaults when the sensitivity is unset", [](auto& g, auto&) { g.mouse_offered = 1; },
         [](const LauncherModel& m) {
             // The sensitivity doubles as the marker for the whole mouse group. Left at 0 it means
             // unset, and then the inversion flag and the bindings receive their defaults too,
             // although 0 could be a real choice for the flag.
             EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
             EXPECT_EQ(m.settings.mouse_invert_y, 1);
             EXPECT_EQ(m.settings.mouse_bind[2], -1);
         }},
        {"gyro sensitivity clamped", [](auto& g, auto& s) { g.gyro_offered = 1; s.gyro_sensitivity = 9.0f; },
         [](const LauncherModel& m) { EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, 4.0f); }},
        {"binding rows take the player-one defaults", [](auto&, auto&) {},
         [](const LauncherModel& m) {
             // Only the first player gets default keys. The same row that reads "X" for player one
             // stays unbound for player two, so two players never start out sharing a key here.
             EXPECT_EQ(m.binding.count, 10);
             EXPECT_STREQ(m.binding.key[0][4], "X");
             EXPECT_STREQ(m.binding.key[1][4], "(unbound)");
         }},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Descriptor, settings and model are built anew for each row, so what one setup changes
        // cannot leak into the next.
        QuarnLauncherCGame g = gba_game("model_test.cfg");
        QuarnLauncherCSettings s = {};
        c.setup(g, s);
        LauncherModel m;
        launcher_model_init(&m, &s, &g, nullptr);
        c.check(m);
        // Commit hands back exactly what the model holds, and leaves the model alone.
        QuarnLauncherCSettings out;
        // The filler pattern makes a forgotten field visible: any byte that commit did not write
        // would still hold 0x5A and differ from the model. The comparison runs over the whole
        // structure, padding included, so commit has to copy it as one block and not field by
        // field.
        std::memset(&out, 0x5A, sizeof out);
        launcher_model_commit(&m, &out);
        EXPECT_EQ(std::memcmp(&out, &m.settings, sizeof out), 0);
        // A null destination is accepted. There is no result to check, so the row passes if the
        // call returns.
        launcher_model_commit(&m, nullptr);
    }
}

TEST_F(LauncherModelTest, NoDescriptorGivesAUsableModel) {
    LauncherModel m;
    // With neither settings nor descriptor every value below comes from the model's own fallbacks.
    // They differ from those of the descriptor used elsewhere: two players and the SNES profile
    // here, against one player and the GBA profile in the table above.
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    EXPECT_STREQ(m.title, "Unknown Game");
    EXPECT_STREQ(m.media_noun, "ROM");
    EXPECT_EQ(m.players, 2);
    EXPECT_EQ(m.assist_pad_button, -1);
    EXPECT_EQ(m.profile, &kSystemProfileSnes);
    EXPECT_EQ(m.settings.Depth, 50);
    EXPECT_EQ(m.settings.Interval, 15);
    EXPECT_EQ(m.job_progress, -1.0f);
    // (Without a path the remembered ROM may be picked up; nothing selected reads as such.)
    launcher_model_set_rom(&m, nullptr);
    char line[64];
    launcher_model_rom_headline(&m, line, sizeof line);
    EXPECT_STREQ(line, "No ROM loaded");
}

// Restoring takes a request that sets restore_confirm and then the restore itself, which clears it
// again. Cancelling in between leaves the settings as they were.
TEST_F(LauncherModelTest, RestoreDefaultsIsATwoStepConfirmation) {
    QuarnLauncherCGame g = gba_game("model_test.cfg");
    QuarnLauncherCSettings defaults = {};
    defaults.Volume = 80;
    defaults.Interval = 30;
    defaults.RunAhead = 9;
    QuarnLauncherCSettings s = {};
    s.Volume = 10;

    // This descriptor carries no defaults, so the request does not arm the confirmation, and
    // calling restore directly leaves the volume at 10 instead of writing zeros.
    LauncherModel bare;
    launcher_model_init(&bare, &s, &g, nullptr);
    launcher_model_request_restore_defaults(&bare);
    EXPECT_EQ(bare.restore_confirm, 0);
    launcher_model_restore_defaults(&bare);
    EXPECT_EQ(bare.settings.Volume, 10);

    // The descriptor keeps a pointer to the defaults, so that object must outlive the model made
    // from it. Here both live until the test ends.
    g.defaults = &defaults;
    LauncherModel m;
    launcher_model_init(&m, &s, &g, nullptr);
    EXPECT_EQ(launcher_model_can_restore_defaults(&m), 1);
    launcher_model_request_restore_defaults(&m);
    EXPECT_EQ(m.restore_confirm, 1);
    launcher_model_cancel_restore_defaults(&m);
    EXPECT_EQ(m.settings.Volume, 10);
    launcher_model_request_restore_defaults(&m);
    launcher_model_restore_defaults(&m);
    EXPECT_EQ(m.restore_confirm, 0);
    EXPECT_EQ(m.settings.Volume, 80);
    // Defaults go through the same normalisation as loaded settings and are not copied verbatim:
    // the descriptor's interval of 30 becomes 15, and its RunAhead of 9 is cut to 4.
    EXPECT_EQ(m.settings.Interval, 15);
    EXPECT_EQ(m.settings.RunAhead, 4);
    // The null model is tolerated everywhere in this family.
    launcher_model_request_restore_defaults(nullptr);
    launcher_model_restore_defaults(nullptr);
    launcher_model_cancel_restore_defaults(nullptr);
    EXPECT_EQ(launcher_model_can_restore_defaults(nullptr), 0);
}

// Kept at namespace scope because the notice callback is a plain function pointer without a
// context argument. Tests that use it must clear it first.
std::vector<std::pair<int, int>> g_notices;
void record_notice(int32_t entering, int32_t view) { g_notices.push_back({entering, view}); }

TEST_F(LauncherModelTest, ViewsConfigPlayerAndNames) {
    QuarnLauncherCGame g = gba_game("model_test.cfg");
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, nullptr);
    // A view number out of range is ignored and the current view stays. The player number given to
    // launcher_model_open_config is clamped instead: 12 opens player index 7 and -3 opens index 0.
    launcher_model_set_view(&m, 10);
    EXPECT_EQ(m.view, 0);
    launcher_model_open_config(&m, 12);
    EXPECT_EQ(m.view, 2);
    EXPECT_EQ(m.config_player, 7);
    launcher_model_open_config(&m, -3);
    EXPECT_EQ(m.config_player, 0);
    // The name lookups are checked at their last valid index and one past it: 7 for views, 11 for
    // buttons and 17 for hotkeys. Beyond that they return "?" and never a null pointer, so callers
    // can print the result directly.
    EXPECT_STREQ(launcher_view_name(7), "Lobby");
    EXPECT_STREQ(launcher_view_name(8), "?");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_button_name(12), "?");
    EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
    EXPECT_STREQ(launcher_hotkey_name(18), "?");

    // A descriptor with netplay hears of entering and leaving its pages once each.
    g_notices.clear();
    g.netplay_enabled = 1;
    static QuarnLauncherCNetplayCallbacks no_slots{}; // initialisation asks the table: every slot absent
    g.netplay = &no_slots;
    g.netplay_page_notice = record_notice;
    // The model is initialised again after the descriptor gained its netplay fields, so the moves
    // below start from view 0 with the callback in place.
    launcher_model_init(&m, nullptr, &g, nullptr);
    launcher_model_set_view(&m, 3);
    m.np.opened_on_netplay = 1;
    // Views 3 and 7 both count as netplay pages, so moving between them sends no notice. The path
    // 0, 3, 7, 0 therefore gives just {1, 3} on entry and {0, 0} on leaving, and leaving also
    // clears opened_on_netplay.
    launcher_model_set_view(&m, 7);
    launcher_model_set_view(&m, 0);
    EXPECT_EQ(m.np.opened_on_netplay, 0);
    EXPECT_EQ(g_notices, (std::vector<std::pair<int, int>>{{1, 3}, {0, 0}}));
}

TEST_F(LauncherModelTest, PlayerSourceLabels) {
    QuarnLauncherCGame g = gba_game("model_test.cfg");
    QuarnLauncherCSettings s = {};
    s.source[0] = 1;
    s.source[7] = 2;
    std::strcpy(s.pad_guid[7], "030000005e040000");
    LauncherModel m;
    launcher_model_init(&m, &s, &g, nullptr);
    EXPECT_STREQ(launcher_model_player_src_label(&m, 0), "Keyboard");
    // Index 9 is clamped to the last player, 7, whose source is a pad. Until a readable pad name
    // is known the label falls back to the stored GUID; once pad_name is filled it takes
    // precedence.
    EXPECT_STREQ(launcher_model_player_src_label(&m, 9), "030000005e040000");
    std::strcpy(m.pad_name[7], "Pad Pro");
    EXPECT_STREQ(launcher_model_player_src_label(&m, 7), "Pad Pro");
    EXPECT_STREQ(launcher_model_player_src_label(&m, 3), "None");
    EXPECT_STREQ(launcher_model_relay_error_text("relay_unavailable", 1),
                 "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to "
                 "show connected and remove any spectators.");
    // Null means that there is no special text for this code, so the caller has to be ready for
    // it. A null code gives the same answer.
    EXPECT_EQ(launcher_model_relay_error_text("other", 0), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text(nullptr, 0), nullptr);
}

// One row of the cycler table: write before into the field, run op once, expect after. The pointer
// to member lets a single loop serve different settings, as long as they are int32_t.
struct CycleCase {
    const char* name;
    void (*op)(LauncherModel*);
    int32_t QuarnLauncherCSettings::*field;
    int32_t before;
    int32_t after;
};

// These wrappers give each cycler the exact signature that CycleCase::op holds and drop any
// result. Cyclers that already match are named in the table directly.
void cyc_scale(LauncherModel* m) { launcher_model_cycle_scale(m); }
void cyc_freq(LauncherModel* m) { launcher_model_cycle_freq(m); }
void cyc_ss(LauncherModel* m) { launcher_model_cycle_supersampling(m); }
void cyc_aa(LauncherModel* m) { launcher_model_cycle_aa(m); }
void cyc_window(LauncherModel* m) { launcher_model_cycle_window_size(m); }
void cyc_full(LauncherModel* m) { launcher_model_cycle_fullscreen(m); }

TEST_F(LauncherModelTest, Cyclers) {
    // The rows cover the ordinary step, the wrap at the end and values that are on no list. A
    // stray value is usually normalised first and then stepped: depth 75 counts as 50 and moves to
    // 100, and width 1000 counts as 960 and moves to 1280. The audio rate differs, since 32040
    // lands on 32000 itself.
    const CycleCase cases[] = {
        {"scale 6", cyc_scale, &QuarnLauncherCSettings::WindowScale, 6, 1},
        {"scale 9", cyc_scale, &QuarnLauncherCSettings::WindowScale, 9, 1},
        {"scale 2", cyc_scale, &QuarnLauncherCSettings::WindowScale, 2, 3},
        {"rate 22050", cyc_freq, &QuarnLauncherCSettings::AudioFreq, 22050, 32000},
        {"rate 32040", cyc_freq, &QuarnLauncherCSettings::AudioFreq, 32040, 32000},
        {"rate 44100", cyc_freq, &QuarnLauncherCSettings::AudioFreq, 44100, 48000},
        {"supersampling 4", cyc_ss, &QuarnLauncherCSettings::supersampling, 4, 1},
        {"supersampling 0", cyc_ss, &QuarnLauncherCSettings::supersampling, 0, 2},
        {"antialiasing 3", cyc_aa, &QuarnLauncherCSettings::antialiasing, 3, 0},
        {"antialiasing 4", cyc_aa, &QuarnLauncherCSettings::antialiasing, 4, 8},
        {"window 1000", cyc_window, &QuarnLauncherCSettings::window_width, 1000, 1280},
        {"window 1920", cyc_window, &QuarnLauncherCSettings::window_width, 1920, 960},
        {"fullscreen -1", cyc_full, &QuarnLauncherCSettings::Fullscreen, -1, 1},
        {"fullscreen 2", cyc_full, &QuarnLauncherCSettings::Fullscreen, 2, 0},
        {"rewind interval 30", launcher_model_cycle_rewind_interval, &QuarnLauncherCSettings::Interval, 30, 1},
        {"rewind interval 15", launcher_model_cycle_rewind_interval, &QuarnLauncherCSettings::Interval, 15, 1},
        {"rewind depth 75", launcher_model_cycle_rewind_depth, &QuarnLauncherCSettings::Depth, 75, 100},
        {"vsync 9", launcher_model_cycle_vsync, &QuarnLauncherCSettings::VSync, 9, 2},
        {"vsync 3", launcher_model_cycle_vsync, &QuarnLauncherCSettings::VSync, 3, 1},
        {"interp 100", launcher_model_cycle_interp_fps, &QuarnLauncherCSettings::interp_fps, 100, 90},
        {"interp 240", launcher_model_cycle_interp_fps, &QuarnLauncherCSettings::interp_fps, 240, 0},
        {"screen kind 4 of five", launcher_model_cycle_screen_kind, &QuarnLauncherCSettings::screen_kind, 4, 0},
        {"screen kind -2", launcher_model_cycle_screen_kind, &QuarnLauncherCSettings::screen_kind, -2, 1},
    };
    QuarnLauncherCGame g = gba_game("model_test.cfg");
    // The rewind cyclers return without a change unless rewind is offered, so the descriptor must
    // offer it before the table runs.
    g.rewind_offered = 1;
    g.vsync_offered = 1;
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherModel m;
        launcher_model_init(&m, nullptr, &g, nullptr);
        // Written after initialisation on purpose. Passed in through the settings, values such as
        // 75 or 1000 would be normalised before the cycler saw them.
        m.settings.*c.field = c.before;
        c.op(&m);
        EXPECT_EQ(m.settings.*c.field, c.after);
    }
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, nullptr);
    // The deadzone moves in steps of 5 and wraps from 50 to 0. A stray 7 counts as 5 and so moves
    // to 10. The new value is returned and also mirrored to the second player.
    for (auto [before, after] : {std::pair{50, 0}, {7, 10}, {0, 5}}) {
        m.settings.deadzone[0] = before;
        EXPECT_EQ(launcher_model_cycle_deadzone_pct(&m), after);
        EXPECT_EQ(m.settings.deadzone[1], after);
    }
    // Setting a scale directly clamps at 6, whereas cycling from a value above the range wraps to
    // 1.
    launcher_model_set_scale(&m, 8);
    EXPECT_EQ(m.settings.WindowScale, 6);
    // Gated operations do nothing while their offer is off.
    m.rewind_offered = 0;
    m.settings.Depth = 50;
    launcher_model_cycle_rewind_depth(&m);
    EXPECT_EQ(m.settings.Depth, 50);
}

TEST_F(LauncherModelTest, Labels) {
    QuarnLauncherCGame g = gba_game("model_test.cfg");
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, nullptr);
    m.settings.window_width = 0;
    m.settings.DisplayAspect = 2;
    // A width of 0 reads as 960, and aspect 2 is 21:9, so the height is 960 * 9 / 21 = 411.4, cut
    // to 411. The two escaped bytes are the multiplication sign in UTF-8.
    EXPECT_STREQ(launcher_model_window_size_label(&m), "960 \xC3\x97 411");
    // Labels normalise what they show by themselves, so a value changed after initialisation still
    // reads as a valid choice: 30 shows "15", and depth 75 shows "50".
    m.settings.Interval = 30;
    EXPECT_STREQ(launcher_model_rewind_interval_label(&m), "15");
    m.settings.Depth = 75;
    EXPECT_STREQ(launcher_model_rewind_depth_label(&m), "50");
    m.settings.WindowScale = 0;
    EXPECT_STREQ(launcher_model_scale_label(&m), "1x");
    // The rate label is an exception: an unlisted rate is printed as it stands and not moved to
    // the nearest choice.
    m.settings.AudioFreq = 32768;
    EXPECT_STREQ(launcher_model_freq_label(&m), "32768 Hz");
    m.settings.screen_kind = 2;
    EXPECT_STREQ(launcher_model_screen_kind_label(&m), "Frontlit");
    // A negative index is clamped to the first kind, so the name lookup needs no range check by
    // its caller.
    EXPECT_STREQ(launcher_model_screen_kind_name(&m, -1), "Raw");
    EXPECT_EQ(launcher_model_screen_kind_count(&m), 5);
    m.settings.Fullscreen = 7;
    EXPECT_STREQ(launcher_model_fullscreen_label(&m), "Exclusive");
    m.settings.antialiasing = 3;
    EXPECT_STREQ(launcher_model_aa_label(&m), "On");
    EXPECT_STREQ(launcher_model_aspect_label(&m), "21:9 (Ultrawide)");
    EXPECT_STREQ(launcher_model_interp_fps_label(&m), "Display refresh");
    // Null models give the stated defaults.
    EXPECT_STREQ(launcher_model_vsync_label(nullptr), "On");
    EXPECT_STREQ(launcher_model_fmv_filter_label(nullptr), "Bicubic");
    EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
    EXPECT_EQ(launcher_model_scanline_strength_pct(nullptr), 50);
    EXPECT_STREQ(launcher_model_renderer_id(nullptr), "");
}

TEST_F(LauncherModelTest, RendererIdsMatchExactlyAndShaderPathIsCut) {
    static const char* ids[] = {"gl", "GLES"};
    QuarnLauncherCGame g = gba_game("model_test.cfg");
    g.renderer_offered = 1;
    g.renderer_ids = ids;
    g.renderer_count = 2;
    g.shader_offered = 1;
    QuarnLauncherCSettings s = {};
    // The id differs from "GLES" only in case and still does not match. Initialisation falls back
    // to index 0 and rewrites the stored name to "gl", which keeps index and name in agreement.
    std::strcpy(s.Renderer, "gles");
    LauncherModel m;
    launcher_model_init(&m, &s, &g, nullptr);
    EXPECT_EQ(m.settings.renderer_index, 0);
    EXPECT_STREQ(m.settings.Renderer, "gl");
    std::string longpath(600, 'p');
    // A path that is not empty also moves the renderer from index 0 to 1, name included. The 600
    // characters are cut to 511, leaving room for the terminator. Setting an empty path, as done
    // further down, leaves the chosen renderer alone.
    launcher_model_set_shader_path(&m, longpath.c_str());
    EXPECT_EQ(std::strlen(m.settings.Shader), 511u);
    EXPECT_EQ(m.settings.renderer_index, 1);
    EXPECT_STREQ(m.settings.Renderer, "GLES");
    launcher_model_set_renderer(&m, 0);
    launcher_model_set_shader_path(&m, "");
    EXPECT_EQ(m.settings.renderer_index, 0);
}

std::vector<std::string> g_labels;
// Copies the text into a string at once, because volume_label hands out the same static buffer on
// every call and a stored pointer would show only the last label.
void collect(const char* text, void*) { g_labels.push_back(text); }
// Gives a new label on every step, so the lister finds no repetition to stop at and has to rely on
// its own limit.
void step_volume(LauncherModel* m) { m->settings.Volume += 1; }
const char* volume_label(const LauncherModel* m) {
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d", m->settings.Volume);
    return buf;
}

TEST_F(LauncherModelTest, OptionListerWalksAScratchCopy) {
    QuarnLauncherCGame g = gba_game("model_test.cfg");
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, nullptr);
    m.settings.Fullscreen = 1;
    g_labels.clear();
    // The walk starts with the current value, Borderless, and ends when a label comes round again,
    // so it reports each choice once and returns 3.
    EXPECT_EQ(launcher_model_each_cycle_label(&m, [](LauncherModel* x) { launcher_model_cycle_fullscreen(x); },
                                              launcher_model_fullscreen_label, collect, nullptr),
              3);
    EXPECT_EQ(g_labels, (std::vector<std::string>{"Borderless", "Exclusive", "Off"}));
    EXPECT_EQ(m.settings.Fullscreen, 1);
    g_labels.clear();
    // A cycle that never returns to its first label is cut off after 64 entries, which keeps a
    // faulty stepper from looping forever.
    EXPECT_EQ(launcher_model_each_cycle_label(&m, step_volume, volume_label, collect, nullptr), 64);
    EXPECT_EQ(launcher_model_each_cycle_label(nullptr, step_volume, volume_label, collect, nullptr), 0);
}

} // namespace

// The standard in-game menu: which items each feature mask yields, their bounds and prompts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "menu_fixture.h"

using namespace menu_test;

namespace {

// Builds in-game menus with quarn_runtime_ui_create_standard and checks what comes out: the rows
// and their order, their bounds, choices and wording, and which actions need a second press. A
// config from standard() ties the menu to a Host, which supplies and receives the values through
// the callbacks. The tests then read the created item array directly or drive the menu through its
// own calls. The Host is declared before the menu in each test, so the menu is destroyed first and
// its user_data pointer stays valid for its whole life.
struct MenuDeleter {
    void operator()(QuarnRuntimeUi* ui) const { quarn_runtime_ui_destroy(ui); }
};
using Menu = std::unique_ptr<QuarnRuntimeUi, MenuDeleter>;

// Value-initialising the config leaves every field not set here at zero or null, so a test only
// fills in the fields it is about. The config holds a plain pointer to the host, which must
// therefore outlive any menu made from it.
QuarnRuntimeUiStandardConfig standard(Host& host, uint64_t features) {
    QuarnRuntimeUiStandardConfig c{};
    c.base.user_data = &host;
    c.base.get_value = Host::get;
    c.base.set_value = Host::set;
    c.base.run_action = Host::action;
    c.features = features;
    return c;
}

// Copies the keys in item order, so one comparison with an expected vector checks content, order
// and count together. The menu is dereferenced at once, so callers rule out null first.
std::vector<std::string> keys(QuarnRuntimeUi* ui) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < ui->config.item_count; ++i) out.push_back(ui->config.items[i].key);
    return out;
}

// Matches by text and returns a pointer into the menu's own array, valid only as long as the menu.
// A key with no row gives null, so a caller that dereferences the result directly must have asked
// for that row's feature.
const QuarnRuntimeUiItem* find(QuarnRuntimeUi* ui, const char* key) {
    for (uint64_t i = 0; i < ui->config.item_count; ++i)
        if (std::strcmp(ui->config.items[i].key, key) == 0) return &ui->config.items[i];
    return nullptr;
}

} // namespace

TEST(StandardMenu, FeatureMasksYieldTheirItemsInPlacementOrder) {
    struct Case {
        const char* what;
        uint64_t features;
        std::vector<std::string> keys;
    };
    // The last mask, (1ull << 22) - 1, sets bits 0 to 21. Those 22 bits give 23 rows, because the
    // backdrop bit alone adds two.
    const Case cases[] = {
        {"bit 19 alone gives the two backdrop rows", QUARN_UI_FEATURE_MENU_BACKDROP,
         {"display.menu_dim", "display.menu_opacity"}},
        {"rows follow the table, not the bit order",
         QUARN_UI_FEATURE_QUIT | QUARN_UI_FEATURE_FULLSCREEN | QUARN_UI_FEATURE_STATE_SLOT | QUARN_UI_FEATURE_SAVE_STATE |
             QUARN_UI_FEATURE_FMV_FILTER | QUARN_UI_FEATURE_RESOLUTION_SCALE,
         {"display.fullscreen", "graphics.fmv_filter", "graphics.resolution_scale", "system.state_slot",
          "system.save_state", "system.quit"}},
        {"bits above 21 make no rows", QUARN_UI_FEATURE_VOLUME | (1ull << 22) | (1ull << 40) | (1ull << 63),
         {"audio.volume"}},
        {"every defining bit",
         (1ull << 22) - 1,
         {"display.fullscreen", "display.window_scale", "display.view_mode", "display.widescreen_hud",
          "display.menu_dim", "display.menu_opacity", "graphics.integer_scale", "graphics.linear_filter",
          "graphics.texture_filter", "graphics.fmv_filter", "graphics.resolution_scale", "graphics.color_correction",
          "graphics.lcd_ghosting", "audio.enabled", "audio.volume", "system.resume", "system.state_slot",
          "system.save_state", "system.load_state", "system.pause_in_menu", "system.reset",
          "system.return_to_launcher", "system.quit"}},
    };
    for (const Case& c : cases) {
        Host host;
        QuarnRuntimeUiStandardConfig cfg = standard(host, c.features);
        Menu ui(quarn_runtime_ui_create_standard(&cfg));
        // Stops the test here on a null menu, since keys() would dereference it.
        ASSERT_TRUE(ui) << c.what;
        EXPECT_EQ(keys(ui.get()), c.keys) << c.what;
    }
}

TEST(StandardMenu, NothingToShowMakesNoMenu) {
    Host host;
    // Bit 30 makes no row, so the mask is non-zero and yet the menu would be empty. Creation then
    // returns null, not a menu without items.
    QuarnRuntimeUiStandardConfig cfg = standard(host, 1ull << 30);
    EXPECT_EQ(quarn_runtime_ui_create_standard(&cfg), nullptr);
    EXPECT_EQ(quarn_runtime_ui_create_standard(nullptr), nullptr);

    QuarnRuntimeUiItem extra = item("game.thing", "Game");
    // With no feature bits at all, a single extra item is enough for a menu to exist.
    cfg = standard(host, 0);
    cfg.extra_items = &extra;
    cfg.extra_count = 1;
    Menu ui(quarn_runtime_ui_create_standard(&cfg));
    ASSERT_TRUE(ui);
    EXPECT_EQ(keys(ui.get()), std::vector<std::string>{"game.thing"});
    // Compares addresses only: the menu must hold its own array, so the local item is not what it
    // reads later.
    EXPECT_NE(ui->config.items, &extra) << "extra items are copied";
}

TEST(StandardMenu, BoundsComeFromTheConfigOrTheirDefaults) {
    struct Case {
        int32_t window_max, resolution_max, slots;
        int32_t want_window, want_resolution, want_slots;
    };
    // The first three numbers go in, the last three are expected. Zero and negative limits fall
    // back to 8 for both scales and 10 for the slots. Positive ones are taken as given, and 16
    // shows that the default of 8 is not an upper cap.
    const Case cases[] = {{0, 0, -1, 8, 8, 10}, {4, 16, 9, 4, 16, 9}, {-3, -1, 0, 8, 8, 10}};
    for (const Case& c : cases) {
        Host host;
        QuarnRuntimeUiStandardConfig cfg =
            standard(host, QUARN_UI_FEATURE_WINDOW_SCALE | QUARN_UI_FEATURE_RESOLUTION_SCALE | QUARN_UI_FEATURE_STATE_SLOT);
        cfg.window_scale_max = c.window_max;
        cfg.resolution_scale_max = c.resolution_max;
        cfg.state_slots = c.slots;
        Menu ui(quarn_runtime_ui_create_standard(&cfg));
        const QuarnRuntimeUiItem* w = find(ui.get(), "display.window_scale");
        EXPECT_EQ(w->min, 1);
        EXPECT_EQ(w->max, c.want_window);
        EXPECT_EQ(find(ui.get(), "graphics.resolution_scale")->max, c.want_resolution);
        // Slots count from 1, so a maximum of 9 means slots 1 to 9.
        EXPECT_EQ(find(ui.get(), "system.state_slot")->min, 1);
        EXPECT_EQ(find(ui.get(), "system.state_slot")->max, c.want_slots);
    }
}

TEST(StandardMenu, ViewModesOfferOnlyWhatTheHostHas) {
    struct Case {
        uint32_t modes;
        const char* fixed_label;
        std::vector<std::string> labels;
        std::vector<int32_t> values;
    };
    // Native is offered even when the mask is 0. Each mode keeps its own value whatever its
    // position: without the fixed mode, Adaptive sits at position 1 but still has value 2.
    const Case cases[] = {
        {0, nullptr, {"Native"}, {0}},
        {QUARN_UI_VIEW_ADAPTIVE, nullptr, {"Native", "Adaptive"}, {0, 2}},
        {QUARN_UI_VIEW_FIXED | QUARN_UI_VIEW_ADAPTIVE, "Wide", {"Native", "Wide", "Adaptive"}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        Host host;
        QuarnRuntimeUiStandardConfig cfg = standard(host, QUARN_UI_FEATURE_VIEW_MODE);
        cfg.view_modes = c.modes;
        cfg.fixed_label = c.fixed_label;
        Menu ui(quarn_runtime_ui_create_standard(&cfg));
        const QuarnRuntimeUiItem* v = find(ui.get(), "display.view_mode");
        // The loop below indexes the menu's choice arrays by the expected size, so a differing
        // count has to end the test first.
        ASSERT_EQ(v->choice_count, c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(v->choices[i], c.labels[i]);
            EXPECT_EQ(v->choice_values[i], c.values[i]);
        }
    }
    // Without the fixed mode, value 2 reads "Adaptive" and native steps straight to it.
    Host host;
    // Value 2 would be past the end if it were used as a position in the two-entry list, so the
    // row text has to be found by matching choice_values.
    host.values["display.view_mode"] = 2;
    QuarnRuntimeUiStandardConfig cfg = standard(host, QUARN_UI_FEATURE_VIEW_MODE);
    cfg.view_modes = QUARN_UI_VIEW_ADAPTIVE;
    Menu ui(quarn_runtime_ui_create_standard(&cfg));
    // Rows are read and adjusted within a section, so the only section is entered before row 0
    // means the view mode.
    quarn_runtime_ui_enter_section(ui.get(), 0);
    QuarnRuntimeUiViewRow row;
    quarn_runtime_ui_view_row(ui.get(), 0, &row);
    EXPECT_STREQ(row.value, "Adaptive");
    host.values["display.view_mode"] = 0;
    // One step from value 0 moves to the next offered choice, so the host receives 2 and never the
    // missing mode's 1.
    quarn_runtime_ui_adjust_current(ui.get(), 1, 0, 0);
    EXPECT_EQ(host.values["display.view_mode"], 2);
}

TEST(StandardMenu, OnlyLeavingActionsAskForASecondPress) {
    struct Case {
        uint64_t features;
        const char* key;
        int presses_to_run;
    };
    // Quit and reset share a menu in the first two cases. Reset still runs on its first press
    // there, so the prompt belongs to the row and not to the menu.
    const Case cases[] = {
        {QUARN_UI_FEATURE_QUIT | QUARN_UI_FEATURE_RESET, "system.quit", 2},
        {QUARN_UI_FEATURE_QUIT | QUARN_UI_FEATURE_RESET, "system.reset", 1},
        {QUARN_UI_FEATURE_RETURN_TO_LAUNCHER, "system.return_to_launcher", 2},
        {QUARN_UI_FEATURE_SAVE_STATE | QUARN_UI_FEATURE_LOAD_STATE, "system.load_state", 1},
    };
    for (const Case& c : cases) {
        Host host;
        QuarnRuntimeUiStandardConfig cfg = standard(host, c.features);
        Menu ui(quarn_runtime_ui_create_standard(&cfg));
        const bool prompts = (c.features & (QUARN_UI_FEATURE_QUIT | QUARN_UI_FEATURE_RETURN_TO_LAUNCHER)) != 0;
        // The prompt array exists only when a row that needs it is present; the save and load menu
        // has none.
        EXPECT_EQ(ui->confirm_texts != nullptr, prompts) << c.key;
        quarn_runtime_ui_enter_section(ui.get(), 0);
        while (std::strcmp(quarn_runtime_ui_page_entry(ui.get(), ui->row, nullptr, 0)->key, c.key) != 0) ++ui->row;
        int presses = 0;
        // The limit of three keeps an action that never runs from looping forever. The count would
        // then be 3, which no case expects.
        while (host.actions.empty() && presses < 3) {
            quarn_runtime_ui_adjust_current(ui.get(), 1, 1, 0);
            ++presses;
        }
        EXPECT_EQ(presses, c.presses_to_run) << c.key;
    }
    Host host;
    QuarnRuntimeUiStandardConfig cfg = standard(host, QUARN_UI_FEATURE_QUIT | QUARN_UI_FEATURE_RETURN_TO_LAUNCHER);
    Menu ui(quarn_runtime_ui_create_standard(&cfg));
    // The prompts follow row order, launcher before quit, although the mask names quit first.
    EXPECT_STREQ(ui->confirm_texts[0], "Press again for the launcher");
    EXPECT_STREQ(ui->confirm_texts[1], "Press again to quit");
}

TEST(StandardMenu, RowsCarryTheirVocabulary) {
    Host host;
    QuarnRuntimeUiStandardConfig cfg = standard(host, (1ull << 22) - 1);
    Menu ui(quarn_runtime_ui_create_standard(&cfg));
    struct Want {
        const char* key;
        const char* section;
        const char* label;
        int32_t kind, min, max, step;
        const char* description;
    };
    // Action rows have no value, so their min, max and step are all 0. A choice row's bounds are
    // positions in its list: 0 to 3 for the FMV filter matches the four choices checked below.
    const Want wants[] = {
        {"display.fullscreen", "Display", "Fullscreen", QUARN_UI_KIND_CHOICE, 0, 2, 1, "Choose windowed or fullscreen output."},
        {"display.menu_dim", "Display", "Game dimming", QUARN_UI_KIND_RANGE, 0, 100, 10, "How dark the game gets behind a menu."},
        {"graphics.fmv_filter", "Graphics", "FMV filtering", QUARN_UI_KIND_CHOICE, 0, 3, 1,
         "Choose how full-motion video is scaled up."},
        {"audio.volume", "Audio", "Volume", QUARN_UI_KIND_RANGE, 0, 100, 5, "Set the in-game mixer volume."},
        {"system.resume", "System", "Resume game", QUARN_UI_KIND_ACTION, 0, 0, 0, "Close settings and return to the game."},
        {"system.pause_in_menu", "System", "Pause in menu", QUARN_UI_KIND_TOGGLE, 0, 1, 1, "Hold the game while a menu is open."},
        {"system.quit", "System", "Quit game", QUARN_UI_KIND_ACTION, 0, 0, 0, "Close the game. Press twice."},
    };
    for (const Want& w : wants) {
        const QuarnRuntimeUiItem* it = find(ui.get(), w.key);
        // A missing key ends the test with its name before the pointer is used.
        ASSERT_NE(it, nullptr) << w.key;
        EXPECT_STREQ(it->section, w.section) << w.key;
        EXPECT_STREQ(it->label, w.label) << w.key;
        EXPECT_EQ(it->kind, w.kind) << w.key;
        EXPECT_EQ(it->min, w.min) << w.key;
        EXPECT_EQ(it->max, w.max) << w.key;
        EXPECT_EQ(it->step, w.step) << w.key;
        EXPECT_STREQ(it->description, w.description) << w.key;
    }
    const QuarnRuntimeUiItem* fmv = find(ui.get(), "graphics.fmv_filter");
    ASSERT_EQ(fmv->choice_count, 4u);
    EXPECT_STREQ(fmv->choices[3], "Bicubic");
    // No section has been entered yet, so the view lists the four sections, in the order their
    // first rows appear, and not the 23 rows.
    EXPECT_EQ(view_labels(ui.get()), (std::vector<std::string>{"[Display", "[Graphics", "[Audio", "[System"}));
}

// The in-game menu as its session host drives it: the standard items the feature bits select,
// navigation, value steps through the host's callbacks, actions, disabled items and the status
// notices.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/menu_testing.h"
#include "ui/quarn_runtime_ui.h"

namespace {

// Drives a menu with input events and checks what reaches the host. The Host struct stands behind
// the four callbacks: it stores values by key and logs writes and action runs in one list, so a
// test can compare the whole sequence, including the order between the two kinds. config() wires
// it in and can append four extra items, one of each kind, which the navigation tests use as a
// single section. press() sends the events, and the tests then read the log, the status text and
// the selected row.
struct Host {
    std::map<std::string, int32_t> values;
    std::vector<std::string> log;
    std::string disabled;
    int set_result = 1;
};

// A key that was never set is inserted by the map and reads 0, even for an item whose minimum is
// higher, such as x.range with 25.
int get_value(void* u, const QuarnRuntimeUiItem* i, int32_t* out) {
    auto& h = *static_cast<Host*>(u);
    *out = h.values[i->key];
    return 1;
}
// The value is stored and logged before set_result is returned, so the log shows the attempt even
// when the host reports failure.
int set_value(void* u, const QuarnRuntimeUiItem* i, int32_t v) {
    auto& h = *static_cast<Host*>(u);
    h.values[i->key] = v;
    h.log.push_back(std::string(i->key) + "=" + std::to_string(v));
    return h.set_result;
}
int run_action(void* u, const QuarnRuntimeUiItem* i) {
    static_cast<Host*>(u)->log.push_back(std::string("run ") + i->key);
    return 1;
}
// Compares text, not pointers, so exactly the item whose key equals the disabled string is
// switched off.
int is_enabled(void* u, const QuarnRuntimeUiItem* i) { return static_cast<Host*>(u)->disabled != i->key; }

const char* const kModes[3] = {"slow", "normal", "fast"};
// The values differ from the positions 0 to 2 on purpose of the check: a menu that passed the
// position to the host would log 0, 1 or 2 instead of 10, 20 or 30.
const int32_t kModeValues[3] = {10, 20, 30};
// The row order matters, because the tests reach an item by counting presses of down. For
// x.choice, min and max are positions in the list, while the host stores the matching entry of
// kModeValues.
const QuarnRuntimeUiItem kExtras[] = {
    {"x.toggle", "Extra", "Toggle", nullptr, QUARN_UI_KIND_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"x.range", "Extra", "Range", nullptr, QUARN_UI_KIND_RANGE, 25, 400, 25, nullptr, 0, nullptr},
    {"x.choice", "Extra", "Choice", nullptr, QUARN_UI_KIND_CHOICE, 0, 2, 1, kModes, 3, kModeValues},
    {"x.action", "Extra", "Action", nullptr, QUARN_UI_KIND_ACTION, 0, 0, 1, nullptr, 0, nullptr},
};

QuarnRuntimeUiStandardConfig config(Host& h, uint64_t features, uint32_t view_modes, bool extras) {
    QuarnRuntimeUiStandardConfig c{};
    c.base.title = "T";
    c.base.user_data = &h;
    c.base.get_value = get_value;
    c.base.set_value = set_value;
    c.base.run_action = run_action;
    c.base.is_enabled = is_enabled;
    c.features = features;
    c.view_modes = view_modes;
    c.extra_items = extras ? kExtras : nullptr;
    // Has to equal the number of entries in kExtras, since the creator gets only a pointer and
    // this count.
    c.extra_count = extras ? 4 : 0;
    return c;
}

std::vector<std::string> keys(QuarnRuntimeUi* ui) { return menu_testing::item_keys(ui); }

void press(QuarnRuntimeUi* ui, int type, int times = 1) {
    for (int i = 0; i < times; ++i) quarn_runtime_ui_handle_input(ui, type, 1, 0);
}

} // namespace

TEST(RuntimeUiList, StandardItemsFollowTheFeatureBits) {
    Host h;
    const uint64_t all = QUARN_UI_FEATURE_FULLSCREEN | QUARN_UI_FEATURE_WINDOW_SCALE | QUARN_UI_FEATURE_VIEW_MODE |
                         QUARN_UI_FEATURE_LINEAR_FILTER | QUARN_UI_FEATURE_AUDIO | QUARN_UI_FEATURE_VOLUME |
                         QUARN_UI_FEATURE_RESUME | QUARN_UI_FEATURE_SAVE_STATE | QUARN_UI_FEATURE_LOAD_STATE;
    struct Case {
        uint64_t features;
        uint32_t modes;
        std::vector<std::string> keys;
    } cases[] = {
        {all, QUARN_UI_VIEW_NATIVE | QUARN_UI_VIEW_FIXED,
         {"display.fullscreen", "display.window_scale", "display.view_mode", "graphics.linear_filter", "audio.enabled",
          "audio.volume", "system.resume", "system.save_state", "system.load_state"}},
        {QUARN_UI_FEATURE_VOLUME | QUARN_UI_FEATURE_FULLSCREEN, 0, {"display.fullscreen", "audio.volume"}},
        {QUARN_UI_FEATURE_VIEW_MODE, 0, {"display.view_mode"}}, // native alone is still a choice
        {QUARN_UI_FEATURE_LOAD_STATE | QUARN_UI_FEATURE_RESUME, 0, {"system.resume", "system.load_state"}},
    };
    for (const Case& c : cases) {
        QuarnRuntimeUiStandardConfig cfg = config(h, c.features, c.modes, false);
        QuarnRuntimeUi* ui = quarn_runtime_ui_create_standard(&cfg);
        EXPECT_EQ(keys(ui), c.keys);
        quarn_runtime_ui_destroy(ui);
    }
    // The view choice holds the offered modes with their values.
    QuarnRuntimeUiStandardConfig cfg = config(h, QUARN_UI_FEATURE_VIEW_MODE, QUARN_UI_VIEW_NATIVE | QUARN_UI_VIEW_ADAPTIVE, true);
    QuarnRuntimeUi* ui = quarn_runtime_ui_create_standard(&cfg);
    // Standard items come before the extras, so the view mode is item 0 even with extras appended.
    const QuarnRuntimeUiItem* view = &ui->config.items[0];
    ASSERT_EQ(view->choice_count, 2u);
    EXPECT_STREQ(view->choices[0], "Native");
    EXPECT_STREQ(view->choices[1], "Adaptive");
    EXPECT_EQ(view->choice_values[1], 2);
    EXPECT_EQ(keys(ui), (std::vector<std::string>{"display.view_mode", "x.toggle", "x.range", "x.choice", "x.action"}));
    quarn_runtime_ui_destroy(ui);
}

TEST(RuntimeUiList, InputStepsValuesThroughTheCallbacks) {
    Host h;
    // One step of 25 below the maximum of 400, so the second press to the right meets the limit.
    h.values["x.range"] = 375;
    // The value of the last choice, so the next step to the right has to wrap.
    h.values["x.choice"] = 30;
    QuarnRuntimeUiStandardConfig cfg = config(h, 0, 0, true);
    QuarnRuntimeUi* ui = quarn_runtime_ui_create_standard(&cfg);
    ASSERT_NE(ui, nullptr);
    // Closed, only the menu toggle does anything.
    press(ui, QUARN_UI_ACCEPT);
    // The log would show a write or an action if a closed menu had acted on the accept.
    EXPECT_TRUE(h.log.empty());
    press(ui, QUARN_UI_TOGGLE);
    ASSERT_TRUE(quarn_runtime_ui_is_open(ui));
    press(ui, QUARN_UI_ACCEPT);  // into the one section, "Extra"

    press(ui, QUARN_UI_ACCEPT);  // toggle flips
    press(ui, QUARN_UI_LEFT);    // and flips back
    press(ui, QUARN_UI_DOWN);
    // The first press writes 400. The second changes nothing and makes no set_value call, which is
    // why the expected log has x.range=400 only once.
    press(ui, QUARN_UI_RIGHT, 2);  // range by its step, clamped at the top
    press(ui, QUARN_UI_LEFT);
    press(ui, QUARN_UI_DOWN);
    // A choice wraps where a range stops: from 30 the step goes round to 10, then accept moves on
    // to 20 and left returns to 10.
    press(ui, QUARN_UI_RIGHT);   // choice already last: wraps to the first
    press(ui, QUARN_UI_ACCEPT);  // accept steps on
    press(ui, QUARN_UI_LEFT);    // and back
    press(ui, QUARN_UI_DOWN);
    press(ui, QUARN_UI_ACCEPT);
    press(ui, QUARN_UI_DOWN);  // wraps to the first row
    EXPECT_EQ(quarn_runtime_ui_view_selected_row(ui), 0u);
    press(ui, QUARN_UI_UP);
    EXPECT_EQ(quarn_runtime_ui_view_selected_row(ui), 3u);
    EXPECT_EQ(h.log, (std::vector<std::string>{"x.toggle=1", "x.toggle=0", "x.range=400", "x.range=375", "x.choice=10",
                                                "x.choice=20", "x.choice=10", "run x.action"}));
    // The notice comes from the action that returned 1, and it is still there after the two moves
    // that followed.
    EXPECT_STREQ(ui->status_text, "Done");
    // Back goes up one level at a time, so closing from inside a section takes two presses.
    press(ui, QUARN_UI_BACK); // to the section list
    EXPECT_TRUE(quarn_runtime_ui_is_open(ui));
    press(ui, QUARN_UI_BACK);
    EXPECT_FALSE(quarn_runtime_ui_is_open(ui));
    quarn_runtime_ui_destroy(ui);
}

TEST(RuntimeUiList, DisabledItemsAndUnsavedChanges) {
    Host h;
    h.disabled = "x.toggle";
    h.set_result = 0;
    QuarnRuntimeUiStandardConfig cfg = config(h, 0, 0, true);
    QuarnRuntimeUi* ui = quarn_runtime_ui_create_standard(&cfg);
    quarn_runtime_ui_open(ui);
    EXPECT_EQ(quarn_runtime_ui_item_enabled(ui, &ui->config.items[0]), 0);
    press(ui, QUARN_UI_ACCEPT); // into the section
    // The selected row is the disabled toggle, so accept must not reach set_value.
    press(ui, QUARN_UI_ACCEPT);
    EXPECT_TRUE(h.log.empty());
    press(ui, QUARN_UI_DOWN);
    press(ui, QUARN_UI_RIGHT);
    // The range was never set and reads 0, so one step of 25 asks for 25. The call is logged
    // although the host returns 0.
    EXPECT_EQ(h.log, (std::vector<std::string>{"x.range=25"}));
    EXPECT_STREQ(ui->status_text, "");  // the host did not keep the change
    quarn_runtime_ui_destroy(ui);
}

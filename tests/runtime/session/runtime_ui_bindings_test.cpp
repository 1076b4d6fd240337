// The session's bindings of the in-game menu: which items each game choice shows, what every key
// reads and changes, the assist gate, forwarding to the game's own callbacks, the actions'
// requests and the two-press quit.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/settings.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gba/gba_audio.h"
#include "runtime/host/host_window.h"
#include "runtime/host/touch_hub.h"
#include "runtime/session/config_args.h"
#include "runtime/session/run_options.h"
#include "runtime/session/runtime_ui_bindings.h"
#include "support/menu_testing.h"

using namespace tolvane;

namespace {

// Builds a bare item for calls that skip the menu. The key doubles as label, and the range is a
// fixed 0 to 100 whatever the key, so limits seen through these items come from the bindings: a
// gyro sensitivity of 450 reads back as 400, well above the item's own 100.
QuarnRuntimeUiItem key_item(const char* key) {
    return QuarnRuntimeUiItem{key, "S", key, nullptr, QUARN_UI_KIND_RANGE, 0, 100, 1, nullptr, 0, nullptr};
}

// This game's choices, as the program entry sets them.
RunOptions gelvo_options() {
    // The baseline the cases tweak. A maximum view width above the native 240 makes the fixed wide
    // view available, while a resize width of just 240 leaves no room for the adaptive one.
    // Changing a value here shifts the expected item lists and view modes of several tests.
    RunOptions o;
    o.title = "Gelvo";
    o.max_view_width = 480;
    o.max_resize_width = 240;
    o.widescreen_offered = true;
    o.state_slots = 9;
    return o;
}

std::vector<std::string> menu_keys(QuarnRuntimeUi* ui) { return menu_testing::item_keys(ui); }

// A closed window: a non-null target that holds no settings of its own.
struct Bound {
    // The order of the members matters: the hub has to exist before the window that is built on
    // it, and it is destroyed after it. The context keeps pointers into args, such as the one to
    // gyro_sensitivity, so a Bound has to stay where it is while its context is in use.
    TouchHub hub;
    HostWindow window{hub};
    Args args;
    RunOptions options = gelvo_options();
    RuntimeUiContext ctx;
    // Call this after options and args are in place, because the context takes its slot count,
    // assist gate and optional targets from them. It may be called again after a change. The null
    // argument leaves the context without a sound unit, so a test that needs one sets ctx.audio
    // later.
    void init() { init_runtime_ui_context(ctx, &window, nullptr, args, options, 0); }
    int get(const char* key) {
        const QuarnRuntimeUiItem i = key_item(key);
        // The marker stands for "no value". It comes back when the callback refuses the key, and
        // also when the callback reports success without writing, so neither can pass for a real
        // setting.
        int32_t v = -12345;
        return runtime_ui_get(&ctx, &i, &v) ? v : -12345;
    }
    // Hands back the callback's result, 1 for taken and 0 for refused, and not the stored value. A
    // clamped value has to be read with get afterwards.
    int set(const char* key, int32_t v) {
        const QuarnRuntimeUiItem i = key_item(key);
        return runtime_ui_set(&ctx, &i, v);
    }
    int action(const char* key) {
        const QuarnRuntimeUiItem i = key_item(key);
        return runtime_ui_action(&ctx, &i);
    }
    int enabled(const char* key) {
        const QuarnRuntimeUiItem i = key_item(key);
        return runtime_ui_enabled(&ctx, &i);
    }
};

// The game's own callbacks, recording what reached them.
std::vector<std::string> g_forwarded;
// The 77 differs from the values the bindings are expected to give, so reading it proves that the
// game answered. The log entry also fixes when it was asked.
int game_get(const char* key, int* v) {
    g_forwarded.push_back(std::string("get ") + key);
    *v = 77;
    return 1;
}
int game_set(const char* key, int v) {
    g_forwarded.push_back(std::string("set ") + key + "=" + std::to_string(v));
    return 1;
}
int game_action(const char* key) {
    g_forwarded.push_back(std::string("action ") + key);
    return 1;
}
// Answers 0 because the bindings fall back to 1 when nobody serves a key. A 0 can therefore be
// told apart from that default.
int game_enabled(const char* key) {
    g_forwarded.push_back(std::string("enabled ") + key);
    return 0;
}
// Writes two bytes, the letter and its terminator, so the buffer needs at least that much room.
// The size goes into the log to show that the caller's value is passed on as it is.
int game_get_text(const char* key, char* buffer, uint64_t size) {
    g_forwarded.push_back(std::string("get_text ") + key + " " + std::to_string(size));
    buffer[0] = 'x';
    buffer[1] = 0;
    return 1;
}
int game_set_text(const char* key, const char* text) {
    g_forwarded.push_back(std::string("set_text ") + key + " " + text);
    return 1;
}
// Static storage, since the options carry just a pointer to this array and a count beside it. The
// count is set by hand to 1 and has to follow the array when items are added.
const QuarnRuntimeUiItem kGameItems[] = {
    {"game.difficulty", "Game", "Difficulty", nullptr, QUARN_UI_KIND_RANGE, 0, 3, 1, nullptr, 0, nullptr},
};

// Accepts every position. What the tests look at is whether a filter is set at all: with one, the
// context gets a target for the resolution scale and the menu gets its row.
bool hires_filter(int, int) { return true; }

} // namespace

// Compares the complete list of keys in order, so an item that appears, vanishes or moves to
// another section fails the case. A new standard item has to be added to every list here.
TEST(RuntimeUiBindings, GameChoicesShowAndHideItems) {
    const std::vector<std::string> standard = {"display.fullscreen", "display.window_scale"};
    struct Case {
        const char* what;
        void (*tweak)(RunOptions&, RuntimeUiMachineFacts&);
        std::vector<std::string> keys;
    } cases[] = {
        {"this game: native and 16:9 fixed, slots under System",
         [](RunOptions&, RuntimeUiMachineFacts&) {},
         {"display.fullscreen", "display.window_scale", "display.view_mode", "graphics.integer_scale", "graphics.linear_filter", "audio.enabled",
          "audio.volume", "system.resume", "system.save_state", "system.load_state", "system.reset", "system.quit", "system.state_slot",
          "display.fps_readout"}},
        {"no wide view: no view-mode choice",
         [](RunOptions& o, RuntimeUiMachineFacts&) { o.widescreen_offered = false; },
         {"display.fullscreen", "display.window_scale", "graphics.integer_scale", "graphics.linear_filter", "audio.enabled", "audio.volume",
          "system.resume", "system.save_state", "system.load_state", "system.reset", "system.quit", "system.state_slot", "display.fps_readout"}},
        {"assist tools move the state items into their section",
         [](RunOptions& o, RuntimeUiMachineFacts&) {
             // With the assist tools on, the slot, save and load keys are expected after
             // assist.enabled and no longer beside system.resume. The rewind seconds are what
             // brings in assist.rewind; the next case leaves them out and loses that row alone
             // among the assist items.
             o.assist_offered = true;
             o.rewind_seconds = 10;
         },
         {"display.fullscreen", "display.window_scale", "display.view_mode", "graphics.integer_scale", "graphics.linear_filter", "audio.enabled",
          "audio.volume", "system.resume", "system.reset", "system.quit", "assist.enabled", "system.state_slot", "system.save_state",
          "system.load_state", "assist.fast_forward", "assist.fast_forward_speed", "assist.rewind",
          "display.fps_readout"}},
        {"assist tools without rewind seconds: no rewind",
         [](RunOptions& o, RuntimeUiMachineFacts&) {
             o.assist_offered = true;
             o.widescreen_offered = false;
         },
         {"display.fullscreen", "display.window_scale", "graphics.integer_scale", "graphics.linear_filter", "audio.enabled", "audio.volume",
          "system.resume", "system.reset", "system.quit", "assist.enabled", "system.state_slot", "system.save_state", "system.load_state",
          "assist.fast_forward", "assist.fast_forward_speed", "display.fps_readout"}},
        {"resolution predicate, gyro, armed shadow and the game's own items",
         [](RunOptions& o, RuntimeUiMachineFacts& f) {
             // Each setting here accounts for one difference in the list: the filter adds the
             // resolution scale, the gyro its sensitivity, the armed shadow audio.enhanced, and
             // the game's item comes last, after the standard ones. Turning the wide view off
             // removes the view mode.
             o.widescreen_offered = false;
             o.hires_affine_filter = hires_filter;
             o.menu_items = kGameItems;
             o.menu_item_count = 1;
             f.has_gyro = true;
             f.shadow_armed = true;
         },
         {"display.fullscreen", "display.window_scale", "graphics.integer_scale", "graphics.linear_filter", "audio.enabled", "audio.volume",
          "system.resume", "system.save_state", "system.load_state", "system.reset", "system.quit", "graphics.resolution_scale",
          "input.gyro_sensitivity", "system.state_slot", "audio.enhanced", "display.fps_readout", "game.difficulty"}},
    };
    for (const Case& c : cases) {
        Bound b;
        RuntimeUiMachineFacts facts;
        // The tweak has to run before init and before the menu is created, as both read the
        // options. The Bound and the facts are new for each case, so nothing carries over from the
        // one before.
        c.tweak(b.options, facts);
        b.init();
        QuarnRuntimeUi* ui = create_runtime_ui(b.ctx, b.options, facts);
        ASSERT_NE(ui, nullptr) << c.what;
        EXPECT_EQ(b.ctx.menu, ui);
        EXPECT_EQ(menu_keys(ui), c.keys) << c.what;
        // The test owns the menu and destroys it here. The context still holds the pointer
        // afterwards, so it must not be used again before the Bound goes out of scope at the end
        // of the turn.
        quarn_runtime_ui_destroy(ui);
    }
}

// Looks at the record handed to the menu library without creating a menu. This shows the view
// modes and feature bits directly, where the item list shows just their effect.
TEST(RuntimeUiBindings, CreationRecord) {
    struct Case {
        const char* what;
        void (*tweak)(RunOptions&);
        uint32_t view_modes;
        bool save_load, view_item;
    } cases[] = {
        {"this game", [](RunOptions&) {}, QUARN_UI_VIEW_NATIVE | QUARN_UI_VIEW_FIXED, true, true},
        {"max width 240", [](RunOptions& o) { o.max_view_width = 240; }, QUARN_UI_VIEW_NATIVE, true, false},
        {"adaptive needs offer, support and width",
         [](RunOptions& o) {
             // The adaptive view takes three things together: the offer, the support and a resize
             // width above the native 240. The next case drops the support alone, and the adaptive
             // bit goes away while native and fixed stay.
             o.resize_view_offered = o.resize_view_supported = true;
             o.max_resize_width = 400;
         },
         QUARN_UI_VIEW_NATIVE | QUARN_UI_VIEW_FIXED | QUARN_UI_VIEW_ADAPTIVE, true, true},
        {"adaptive offered but not supported",
         [](RunOptions& o) {
             o.resize_view_offered = true;
             o.max_resize_width = 400;
         },
         QUARN_UI_VIEW_NATIVE | QUARN_UI_VIEW_FIXED, true, true},
        {"assist offered", [](RunOptions& o) { o.assist_offered = true; }, QUARN_UI_VIEW_NATIVE | QUARN_UI_VIEW_FIXED,
         false, true},
    };
    for (const Case& c : cases) {
        Bound b;
        c.tweak(b.options);
        b.init();
        const RuntimeUiMenuSpec spec = runtime_ui_menu_spec(b.ctx, b.options, {});
        // These features do not depend on the game's choices. The comparison masks the record with
        // them first, so further bits may be set without failing the case.
        const uint64_t always = QUARN_UI_FEATURE_FULLSCREEN | QUARN_UI_FEATURE_WINDOW_SCALE |
                                QUARN_UI_FEATURE_LINEAR_FILTER | QUARN_UI_FEATURE_AUDIO | QUARN_UI_FEATURE_VOLUME |
                                QUARN_UI_FEATURE_RESUME;
        EXPECT_EQ(spec.config.features & always, always) << c.what;
        // Offering the assist tools clears both state features in the standard record, because
        // those rows are then listed in the assist section. Leaving them set would show save and
        // load twice.
        EXPECT_EQ((spec.config.features & QUARN_UI_FEATURE_SAVE_STATE) != 0, c.save_load) << c.what;
        EXPECT_EQ((spec.config.features & QUARN_UI_FEATURE_LOAD_STATE) != 0, c.save_load) << c.what;
        EXPECT_EQ((spec.config.features & QUARN_UI_FEATURE_VIEW_MODE) != 0, c.view_item) << c.what;
        EXPECT_EQ(spec.config.view_modes, c.view_modes) << c.what;
        EXPECT_STREQ(spec.config.base.title, "Gelvo");
        EXPECT_STREQ(spec.config.base.subtitle, "Game Boy Advance runtime settings");
        EXPECT_STREQ(spec.config.base.theme_id, "gba");
        // The callbacks are given this pointer back, so the context has to outlive any menu made
        // from the record.
        EXPECT_EQ(spec.config.base.user_data, &b.ctx);
    }
    Bound untitled;
    untitled.options.title = "";
    untitled.init();
    EXPECT_STREQ(runtime_ui_menu_spec(untitled.ctx, untitled.options, {}).config.base.title, "tolvane");
}

TEST(RuntimeUiBindings, ContextFromTheSession) {
    Bound b;
    b.options.state_slots = 0;
    b.options.assist_offered = true;
    b.args.gyro_sensitivity = 1.5f;
    b.init();
    // Slots count from 1. That leaves 0 free to mean "no request" in the save and load requests.
    EXPECT_EQ(b.ctx.state_slot, 1);
    EXPECT_EQ(b.ctx.state_slot_count, 9);  // 0 taken as 9
    EXPECT_TRUE(b.ctx.assist_gate);
    // The context points straight at the session's argument, so a change in the menu is at once a
    // change in args. Without a filter the resolution scale has no such target, which the null
    // pointer below stands for.
    EXPECT_EQ(b.ctx.gyro_sensitivity, &b.args.gyro_sensitivity);
    EXPECT_EQ(b.ctx.resolution_scale, nullptr);
    // A second init on the same Bound has to take up the new options: 14 slots are cut to 10, and
    // the filter now gives the resolution scale its target.
    b.options.state_slots = 14;
    b.options.hires_affine_filter = hires_filter;
    b.init();
    EXPECT_EQ(b.ctx.state_slot_count, 10);  // at most 10
    EXPECT_EQ(b.ctx.resolution_scale, &b.args.internal_resolution);
}

// A value out of range is taken and brought to the nearest limit, not refused: set still answers 1
// for slot 12, and get then gives 10. On/off keys turn any other number into 1, as the 5 for
// fast-forward shows.
TEST(RuntimeUiBindings, ValuesAreClampedAndReadBack) {
    struct Case {
        const char* key;
        int32_t set;
        int32_t read;
    } cases[] = {
        {"system.state_slot", 0, 1},          {"system.state_slot", 12, 10},     {"system.state_slot", 6, 6},
        {"input.gyro_sensitivity", 10, 25},   {"input.gyro_sensitivity", 450, 400},
        {"input.gyro_sensitivity", 130, 130}, {"assist.fast_forward_speed", 1, 2},
        {"assist.fast_forward_speed", 11, 10}, {"assist.fast_forward_speed", 7, 7},
        {"graphics.resolution_scale", 0, 1},  {"graphics.resolution_scale", 40, 16},
        {"graphics.resolution_scale", 3, 3},  {"display.view_mode", 1, 1},
        {"assist.fast_forward", 5, 1},        {"assist.enabled", 1, 1},
    };
    for (const Case& c : cases) {
        Bound b;
        // Ten slots and a filter, because the cases need both: slot 12 has to come down to 10, and
        // the resolution scale would have no target without the filter, so its set would be
        // refused.
        b.options.state_slots = 10;
        b.options.hires_affine_filter = hires_filter;
        b.init();
        EXPECT_EQ(b.set(c.key, c.set), 1) << c.key;
        EXPECT_EQ(b.get(c.key), c.read) << c.key << " set " << c.set;
    }
    Bound b;
    b.init();
    // The menu works in percent and args in a factor. 10 is first raised to 25 and stored as 0.25;
    // 450 is lowered to 400 and stored as 4.0.
    b.set("input.gyro_sensitivity", 10);
    EXPECT_FLOAT_EQ(b.args.gyro_sensitivity, 0.25f);
    b.set("input.gyro_sensitivity", 450);
    EXPECT_FLOAT_EQ(b.args.gyro_sensitivity, 4.0f);
    b.set("display.view_mode", 1);
    EXPECT_TRUE(b.ctx.view_mode_pending);
    // Turning assist tools off also stops fast-forward.
    b.set("assist.enabled", 1);
    b.set("assist.fast_forward", 1);
    b.set("assist.enabled", 0);
    EXPECT_FALSE(b.ctx.fast_forward);
    EXPECT_EQ(b.get("assist.fast_forward"), 0);
}

TEST(RuntimeUiBindings, AssistGateAndWindowedOnlyScale) {
    struct Case {
        const char* key;
        // The expected answers in three states: no gate, gate with the assist tools off, gate with
        // them on. The made-up assist key shows that the gate goes by the "assist." prefix, while
        // the slot, save and load keys are gated although they start with "system.". The switch
        // itself stays enabled, or the tools could not be turned on again.
        int no_gate, gate_off, gate_on;
    } cases[] = {
        {"assist.enabled", 1, 1, 1},       {"assist.fast_forward", 1, 0, 1},      {"assist.fast_forward_speed", 1, 0, 1},
        {"assist.rewind", 1, 0, 1},        {"assist.some_game_key", 1, 0, 1},     {"system.state_slot", 1, 0, 1},
        {"system.save_state", 1, 0, 1},    {"system.load_state", 1, 0, 1},        {"system.resume", 1, 1, 1},
        {"audio.volume", 1, 1, 1},         {"display.window_scale", 1, 1, 1},
    };
    for (const Case& c : cases) {
        Bound b;
        b.init();
        EXPECT_EQ(b.enabled(c.key), c.no_gate) << c.key;
        // The gate's fields are set directly after init, so one context can pass through all three
        // states.
        b.ctx.assist_gate = true;
        b.ctx.assist_enabled = false;
        EXPECT_EQ(b.enabled(c.key), c.gate_off) << c.key;
        b.ctx.assist_enabled = true;
        EXPECT_EQ(b.enabled(c.key), c.gate_on) << c.key;
    }
    // Without the gate the slot keys go to the game like any other.
    g_forwarded.clear();
    Bound f;
    f.options.menu_enabled = game_enabled;
    f.init();
    // Without the gate the game decides and its 0 comes through. With the gate on and the tools
    // enabled, the bindings answer 1 themselves, which is why the log holds a single entry for the
    // two calls.
    f.ctx.assist_gate = false;
    EXPECT_EQ(f.enabled("system.save_state"), 0);
    f.ctx.assist_gate = true;
    f.ctx.assist_enabled = true;
    EXPECT_EQ(f.enabled("system.save_state"), 1);
    EXPECT_EQ(g_forwarded, (std::vector<std::string>{"enabled system.save_state"}));

    // A null context or item is enabled; the other callbacks refuse them.
    const QuarnRuntimeUiItem i = key_item("audio.volume");
    int32_t v = 0;
    EXPECT_EQ(runtime_ui_enabled(nullptr, &i), 1);
    EXPECT_EQ(runtime_ui_enabled(&f.ctx, nullptr), 1);
    EXPECT_EQ(runtime_ui_get(nullptr, &i, &v), 0);
    EXPECT_EQ(runtime_ui_get(&f.ctx, &i, nullptr), 0);
    EXPECT_EQ(runtime_ui_set(&f.ctx, nullptr, 1), 0);
    EXPECT_EQ(runtime_ui_action(nullptr, &i), 0);
    // The volume belongs to the window, so without one the key has no target. This Bound has no
    // game getter or setter either, and both calls end in a refusal.
    f.ctx.window = nullptr;
    EXPECT_EQ(runtime_ui_get(&f.ctx, &i, &v), 0);
    EXPECT_EQ(runtime_ui_set(&f.ctx, &i, 5), 0);
}

TEST(RuntimeUiBindings, KeysNobodyServesGoToTheGame) {
    Bound none;
    // With no game callbacks set, an unknown key has no value, refuses set and action, and still
    // counts as enabled.
    none.init();
    EXPECT_EQ(none.get("game.difficulty"), -12345);
    EXPECT_EQ(none.set("game.difficulty", 2), 0);
    EXPECT_EQ(none.action("game.difficulty"), 0);
    EXPECT_EQ(none.enabled("game.difficulty"), 1);
    EXPECT_EQ(none.get("system.resume"), -12345);  // actions have no value of their own

    // The log is shared by all tests in the process. It has to be emptied first, since the whole
    // list is compared at the end.
    g_forwarded.clear();
    Bound b;
    b.options.menu_get = game_get;
    b.options.menu_set = game_set;
    b.options.menu_action = game_action;
    b.options.menu_enabled = game_enabled;
    b.options.menu_get_text = game_get_text;
    b.options.menu_set_text = game_set_text;
    b.init();
    EXPECT_EQ(b.get("game.difficulty"), 77);
    EXPECT_EQ(b.set("game.difficulty", 2), 1);
    EXPECT_EQ(b.action("game.difficulty"), 1);
    EXPECT_EQ(b.enabled("game.difficulty"), 0);
    // A key is served for the kind of call it is meant for. Asking an action for its value, or
    // running a setting as an action, goes on to the game just like an unknown key.
    EXPECT_EQ(b.get("system.save_state"), 77);
    EXPECT_EQ(b.action("display.fullscreen"), 1);
    // A row whose target is missing falls through to the game.
    EXPECT_EQ(b.get("graphics.resolution_scale"), 77);
    // The context has no sound unit here, so the enhanced audio row lacks its target and the game
    // gets the value.
    EXPECT_EQ(b.set("audio.enhanced", 1), 1);
    char text[8] = {};
    const QuarnRuntimeUiItem name = key_item("game.name");
    EXPECT_EQ(runtime_ui_get_text(&b.ctx, &name, text, sizeof text), 1);
    EXPECT_STREQ(text, "x");
    // A buffer without room is refused before the game is asked. The log below therefore holds one
    // get_text entry, the one with size 8.
    EXPECT_EQ(runtime_ui_get_text(&b.ctx, &name, text, 0), 0);
    EXPECT_EQ(runtime_ui_set_text(&b.ctx, &name, "Rin"), 1);
    EXPECT_EQ(g_forwarded, (std::vector<std::string>{"get game.difficulty", "set game.difficulty=2",
                                                     "action game.difficulty", "enabled game.difficulty",
                                                     "get system.save_state", "action display.fullscreen",
                                                     "get graphics.resolution_scale", "set audio.enhanced=1",
                                                     "get_text game.name 8", "set_text game.name Rin"}));
}

TEST(RuntimeUiBindings, ActionsLeaveRequestsAndCloseTheMenu) {
    struct Case {
        const char* key;
        // The slot number each action should leave, with 0 for no request. Slot 4 is chosen first,
        // so saving has to leave 4 in the save request and nothing in the load request.
        int32_t save, load;
        bool rewind;
    } cases[] = {
        {"system.resume", 0, 0, false},
        {"system.save_state", 4, 0, false},
        {"system.load_state", 0, 4, false},
        {"assist.rewind", 0, 0, true},
    };
    for (const Case& c : cases) {
        Bound b;
        b.init();
        // A menu that is open beforehand makes the closing visible. The test puts it into the
        // context itself and so destroys it at the end of each turn.
        b.ctx.menu = menu_testing::one_item_menu();
        quarn_runtime_ui_open(b.ctx.menu);
        b.set("system.state_slot", 4);
        EXPECT_EQ(b.action(c.key), 1) << c.key;
        EXPECT_EQ(b.ctx.save_request, c.save) << c.key;
        EXPECT_EQ(b.ctx.load_request, c.load) << c.key;
        EXPECT_EQ(b.ctx.rewind_request, c.rewind) << c.key;
        EXPECT_FALSE(quarn_runtime_ui_is_open(b.ctx.menu)) << c.key;
        quarn_runtime_ui_destroy(b.ctx.menu);
    }
}

// Quit and reset come from the menu's own items: quit asks for its second press in the menu
// (its prompt shows), and only then does the session quit; reset asks nothing.
TEST(RuntimeUiBindings, QuitAfterTheMenusSecondPressAndReset) {
    Bound b;
    b.init();
    const RuntimeUiMenuSpec spec = runtime_ui_menu_spec(b.ctx, b.options, RuntimeUiMachineFacts{});
    // The menu is made straight from the record, so the test has to store it in the context by
    // hand; create_runtime_ui does that itself. Without it the actions would have no menu to
    // close.
    b.ctx.menu = quarn_runtime_ui_create_standard(&spec.config);
    ASSERT_NE(b.ctx.menu, nullptr);
    ASSERT_EQ(quarn_runtime_ui_open_section(b.ctx.menu, "System"), 1);
    // Puts the cursor on the row with this key by walking the entries of the open page. Rows
    // without an item are passed over. If no row has the key, the cursor stays put and the next
    // accept goes to whatever row it is on, so the right section has to be open first.
    auto select = [&](const char* key) {
        for (uint64_t r = 0; r < quarn_runtime_ui_page_entry_count(b.ctx.menu); ++r) {
            char name[64];
            const QuarnRuntimeUiItem* item = quarn_runtime_ui_page_entry(b.ctx.menu, r, name, sizeof name);
            if (item && std::string(item->key) == key) b.ctx.menu->row = r;
        }
    };
    select("system.quit");
    quarn_runtime_ui_handle_input(b.ctx.menu, QUARN_UI_ACCEPT, 1, 0);
    EXPECT_FALSE(b.ctx.quit_request);
    EXPECT_STREQ(b.ctx.menu->status_text, "Press again to quit");
    // The cursor must not move between the two presses: the second one on the same row is what
    // confirms the quit.
    quarn_runtime_ui_handle_input(b.ctx.menu, QUARN_UI_ACCEPT, 1, 0);
    EXPECT_TRUE(b.ctx.quit_request);
    EXPECT_FALSE(quarn_runtime_ui_is_open(b.ctx.menu));

    // Quitting closed the menu, so the section has to be opened again before the reset row can be
    // found.
    quarn_runtime_ui_open_section(b.ctx.menu, "System");
    select("system.reset");
    quarn_runtime_ui_handle_input(b.ctx.menu, QUARN_UI_ACCEPT, 1, 0);
    EXPECT_TRUE(b.ctx.reset_request);
    EXPECT_FALSE(quarn_runtime_ui_is_open(b.ctx.menu));
    quarn_runtime_ui_destroy(b.ctx.menu);
}

// The window's own settings, on SDL's dummy video driver.
TEST(RuntimeUiBindings, WindowSettingsThroughTheMenu) {
    // The drivers have to be chosen before the window opens, because SDL reads these variables
    // when its subsystems start.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Bound b;
    ASSERT_TRUE(b.window.open(2, 240, 160, "t", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tolvane_ui_bindings_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    b.window.set_touch_config_dir(dir.string().c_str());
    b.init();
    struct Case {
        const char* key;
        int32_t set, read;
    } cases[] = {
        {"audio.volume", 35, 35},        {"audio.volume", 150, 100}, {"graphics.linear_filter", 1, 1},
        {"graphics.linear_filter", 0, 0}, {"audio.enabled", 0, 0},    {"audio.enabled", 1, 1},
        {"display.fps_readout", 1, 1},   {"display.window_scale", 4, 4}, {"display.window_scale", 1, 1},
    };
    // All cases share one window, unlike in the tests above, so each starts from what the last one
    // left. Setting the filter and the sound in both directions shows that reading follows the
    // change and not a default.
    for (const Case& c : cases) {
        EXPECT_EQ(b.set(c.key, c.set), 1) << c.key;
        EXPECT_EQ(b.get(c.key), c.read) << c.key << " set " << c.set;
    }
    EXPECT_EQ(b.enabled("display.window_scale"), 1);
    b.set("display.fullscreen", 1);
    // The driver may not grant fullscreen, so the two checks run just when the window reports it.
    if (b.window.fullscreen() == 1) {
        EXPECT_EQ(b.get("display.fullscreen"), 1);
        EXPECT_EQ(b.enabled("display.window_scale"), 0);  // greyed out in fullscreen
    }
    // Enhanced audio switches the sound unit's shadow and remembers the choice.
    gba::GbaAudio audio;
    // Attaching the sound unit after init gives the enhanced audio row its target. The key is now
    // served here instead of going to the game.
    b.ctx.audio = &audio;
    EXPECT_EQ(b.get("audio.enhanced"), 0);
    EXPECT_EQ(b.set("audio.enhanced", 1), 1);
    bool saved = false;
    EXPECT_TRUE(b.window.saved_audio_enhanced(saved));
    EXPECT_TRUE(saved);
    // The window is closed by hand because SDL shuts down on the next line, while the Bound is
    // destroyed later, at the end of the test.
    b.window.close();
    SDL_Quit();
    std::filesystem::remove_all(dir);
}

// The menu's settings reach config.ini through the launcher's key writer when they change: the
// launcher's [Launcher] keys for scale, fullscreen, filter and volume (the other lines of the
// file stay), the menu's own [Menu] keys for the rest; the next session reads them back. Keys
// nobody changed are not rewritten.
TEST(RuntimeUiBindings, SettingsAreKeptAndReadAtTheNextStart) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tolvane_ui_store_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string ini = (dir / "config.ini").string();
    {
        // The stream is a temporary, so the file is flushed and closed by the end of the statement
        // and complete before it is read. The key map and skip_launcher are there to be preserved,
        // the scale of 3 to be replaced.
        std::ofstream(ini) << "[KeyMap]\nPause = F5\n[Launcher]\nscale = 3\nskip_launcher = 1\n";
    }
    Bound b;
    ASSERT_TRUE(b.window.open(3, 240, 160, "t", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    b.init();
    b.ctx.settings_ini = ini;
    b.set("display.window_scale", 5);
    b.set("graphics.linear_filter", 1);
    b.set("audio.volume", 40);
    b.set("graphics.integer_scale", 1);
    b.set("display.fps_readout", 1);
    b.set("system.state_slot", 7);
    b.ctx.view_modes_offered = true;
    b.set("display.view_mode", 1);
    // One store writes all the changes made above; setting a value alone does not have to touch
    // the file.
    runtime_ui_store(&b.ctx);
    auto text = [&] {
        std::ifstream in(ini);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string written = text();
    EXPECT_NE(written.find("[KeyMap]\nPause = F5\n"), std::string::npos) << written;
    // The scale changes in its old place, and keys the section lacked follow after its existing
    // lines. Fullscreen is among them although the test never set it. The match covers the order
    // of the lines too.
    EXPECT_NE(written.find("[Launcher]\nscale = 5\nskip_launcher = 1\nfullscreen = 0\nlinear_filter = 1\nvolume = 40\n"),
              std::string::npos)
        << written;
    // The file had no such section, so it is created. The sound choice is written with its current
    // value even though it was not changed here.
    EXPECT_NE(written.find("[Menu]\naudio = 1\nfps_readout = 1\ninteger_scale = 1\nstate_slot = 7\nview_mode = 1\n"),
              std::string::npos)
        << written;
    // Unchanged since the last write: the file is left alone (a hand edit survives).
    {
        std::ofstream(ini, std::ios::app) << "# kept\n";
    }
    // The whole file is compared, so even a rewrite with equal values that dropped or moved the
    // added line would fail.
    runtime_ui_store(&b.ctx);
    EXPECT_EQ(text(), written + "# kept\n");
    b.window.close();
    SDL_Quit();

    Args next;
    read_menu_settings(ini, b.options, &next);
    EXPECT_EQ(next.scale, 5);
    EXPECT_TRUE(next.linear_filter);
    EXPECT_EQ(next.volume, 40);
    EXPECT_EQ(next.fullscreen, 0);
    EXPECT_TRUE(next.integer_scale);
    EXPECT_EQ(next.fps_readout, 1);
    EXPECT_EQ(next.state_slot, 7);
    // The file holds the mode and no width. The width comes from the screen: 160 lines at 16:9
    // make 284.4, hence 284.
    EXPECT_EQ(next.view_width, 284) << "the fixed widescreen view of this game";
    EXPECT_TRUE(next.audio_enabled);
    // Values out of range are clamped, words that are no numbers leave the default.
    {
        // Opening without append mode replaces the whole file, so none of the earlier settings
        // remain to hide a default.
        std::ofstream(ini) << "[Launcher]\nscale = 40\nvolume = -3\nfullscreen = 9\n[Menu]\nstate_slot = x\n";
    }
    Args odd;
    read_menu_settings(ini, b.options, &odd);
    EXPECT_EQ(odd.scale, 8);
    EXPECT_EQ(odd.volume, 0);
    // Unlike the scale, where 40 comes down to 8, a fullscreen value of 9 ends up as 0, windowed.
    // The slot's "x" is no number and leaves the default of 1.
    EXPECT_EQ(odd.fullscreen, 0);
    EXPECT_EQ(odd.state_slot, 1);
    std::filesystem::remove_all(dir);
}

// A game with an aspect table keeps the fixed views as the launchers' aspect_index (the wide one
// is the width the session started with), and the mode beside it, so a window-following view
// chosen earlier gives way to a fixed one chosen later. Without a sound device the Audio row is
// greyed out and the stored choice stays the player's.
TEST(RuntimeUiBindings, TheViewIsTheLaunchersAspectAndAMissingDeviceChoosesNothing) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tolvane_ui_aspect_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string ini = (dir / "config.ini").string();
    // The position in this table is the aspect index: 240 is 0, 256 is 1, 284 is 2 and 384 is 3.
    // The options point at the array, so it has to live as long as they are used.
    const uint16_t widths[] = {240, 256, 284, 384};
    auto text = [&] {
        std::ifstream in(ini);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const struct {
        int32_t start_width;
        std::vector<int32_t> modes; // chosen one after another, each stored
        const char* aspect;         // the aspect_index written last ("" none)
        const char* mode;
        int32_t next_width;
        bool next_resize;
    } cases[] = {
        {256, {1}, "1", "1", 256, false},
        {384, {0}, "0", "0", 240, false},
        {240, {1, 0}, "0", "0", 240, false},
        {256, {2}, "", "2", 256, true},
        {256, {2, 0}, "0", "0", 240, false},
    };
    for (const auto& k : cases) {
        {
            // Each case starts from the same file. Index 3 belongs to none of the fixed choices
            // tested, so an index that was not written can be told from one that was.
            std::ofstream(ini) << "[Launcher]\naspect_index = 3\nscreen = frontlit\n[Menu]\naudio = 1\n";
        }
        Bound b;
        b.options.aspect_widths = widths;
        b.options.aspect_count = 4;
        b.args.view_width = k.start_width;
        b.args.audio_enabled = true;
        ASSERT_TRUE(b.window.open(3, 240, 160, "t", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
        b.init();
        b.ctx.settings_ini = ini;
        b.ctx.view_modes_offered = true;
        for (int32_t mode : k.modes) {
            b.set("display.view_mode", mode);
            // Storing after every choice puts the earlier mode into the file first. The later one
            // then has to replace it there, and not just in memory.
            runtime_ui_store(&b.ctx);
        }
        const std::string written = text();
        // A window-following view has no aspect index of its own, so the 3 from the starting file
        // is expected to remain.
        const std::string want_aspect = std::string("aspect_index = ") + (*k.aspect ? k.aspect : "3") + "\n";
        EXPECT_NE(written.find(want_aspect), std::string::npos) << k.start_width << "\n" << written;
        EXPECT_NE(written.find(std::string("view_mode = ") + k.mode + "\n"), std::string::npos) << written;
        b.window.close();
        SDL_Quit();
        Args next;
        read_menu_settings(ini, b.options, &next);
        // With a window-following view the width still comes from the index left in the file: 3
        // gives 384, and next_width is not looked at. For a fixed view, starting at 256 and
        // choosing mode 1 stores index 1, which leads back to 256.
        EXPECT_EQ(next.view_width, k.next_resize ? 384 : k.next_width) << k.start_width << "\n" << written;
        EXPECT_EQ(next.resize_view, k.next_resize) << written;
        EXPECT_EQ(next.screen, "frontlit");
    }

    // No sound device: the row is greyed out, and another change leaves audio = 1 as it was.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    {
        std::ofstream(ini) << "[Menu]\naudio = 1\n";
    }
    Bound b;
    // The session asks for sound, yet the row reads 0 because no device opened. That 0 describes
    // the machine and must not be stored as the player's choice.
    b.args.audio_enabled = true;
    ASSERT_TRUE(b.window.open(3, 240, 160, "t", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    b.init();
    b.ctx.settings_ini = ini;
    EXPECT_FALSE(b.window.has_audio_device());
    EXPECT_EQ(b.get("audio.enabled"), 0) << "nothing plays";
    EXPECT_EQ(b.enabled("audio.enabled"), 0);
    // Changes an unrelated setting so that the store has something to write; otherwise the file
    // could stay as it was for that reason alone.
    b.set("graphics.linear_filter", 1);
    runtime_ui_store(&b.ctx);
    const std::string written = text();
    EXPECT_NE(written.find("[Menu]\naudio = 1\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("audio = 0"), std::string::npos) << written;
    b.window.close();
    SDL_Quit();
    // The variable holds for the whole process, so tests that run later would otherwise find no
    // sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::filesystem::remove_all(dir);
}

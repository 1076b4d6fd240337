/*
 * Connects the in-game settings menu to the running session. The menu calls back with an item; its
 * key is looked up in one table, and what the table does not serve goes to the game's own
 * callbacks. Some changes reach the window or audio at once, others wait in the shared context as
 * requests or pending values. After a change, values that differ from the last known ones go to
 * the settings file, and read_menu_settings turns several of those keys back into arguments at a
 * start. The context must be initialised before the menu is created from it.
 */
#include "runtime/session/runtime_ui_bindings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gba/gba_audio.h"
#include "runtime/host/host_window.h"
#include "runtime/session/config_args.h"
#include "runtime/session/run_options.h"
#include "runtime/session/view_geometry.h"
#include "ui/launcher_ini.h"
#include "ui/launcher_theme.h"

namespace tolvane {

namespace {


// Sixteen entries, matching the 1 to 16 range of the menu item, its choice_count and the clamp in
// the table's setter; all four have to change together.
const char* const kResolutionLabels[16] = {
    "1x", "2x", "3x", "4x", "5x (experimental)", "6x (experimental)", "7x (experimental)", "8x (experimental)",
    "9x (experimental)", "10x (experimental)", "11x (experimental)", "12x (experimental)", "13x (experimental)",
    "14x (experimental)", "15x (experimental)", "16x (experimental)"};

// The place of a view width in the game's aspect table; -1 when the game has none or it is not there.
int aspect_index_of(const RunOptions& o, int32_t width) {
    // The table pointer is tested in the loop condition, so a game without one falls straight
    // through to -1. A width listed twice gives its first place.
    for (int i = 0; o.aspect_widths && i < o.aspect_count; ++i)
        if (o.aspect_widths[i] == width) return i;
    return -1;
}

// ---- forwarding to the game's own callbacks ------------------------------------------------

int forward_get(const RuntimeUiContext& c, const char* key, int32_t* v) {
    // 0 means not handled, which is also the answer when the game supplies no callback.
    return c.options && c.options->menu_get ? c.options->menu_get(key, v) : 0;
}
int forward_set(const RuntimeUiContext& c, const char* key, int32_t v) {
    return c.options && c.options->menu_set ? c.options->menu_set(key, v) : 0;
}
int forward_action(const RuntimeUiContext& c, const char* key) {
    return c.options && c.options->menu_action ? c.options->menu_action(key) : 0;
}
// Unlike the other forwards this defaults to 1: a game without the callback leaves its items
// usable.
int forward_enabled(const RuntimeUiContext& c, const char* key) {
    return c.options && c.options->menu_enabled ? c.options->menu_enabled(key) : 1;
}

// ---- the per-key table -----------------------------------------------------------------------

enum class Enabled { forwarded, gated, windowed_only, with_sound_device, information };

// One key the runtime serves. A null operation is forwarded to the game; a row whose target is
// missing (`present` false) is passed over so the lookup goes on down the table.
struct KeyRow {
    const char* key;
    bool (*present)(const RuntimeUiContext&);
    int32_t (*get)(const RuntimeUiContext&);
    void (*set)(RuntimeUiContext&, int32_t);
    int (*action)(RuntimeUiContext&);
    Enabled enabled;
};

// Last step of the actions that leave the menu; the 1 tells the menu callback that the key was
// handled.
int close_with(RuntimeUiContext& c) {
    quarn_runtime_ui_close(c.menu);
    return 1;
}

// The menu's own item already asked for the second press.
int quit_press(RuntimeUiContext& c) {
    c.quit_request = true;
    return close_with(c);
}

bool always(const RuntimeUiContext&) { return true; }

// The getters and setters use c.window without a check, so runtime_ui_get and runtime_ui_set
// refuse a null window before they look here. No action touches the window, and runtime_ui_action
// does not test it; an action that needs the window has to test it itself. The window scale is set
// as a difference: going from 2 to 5 passes 3 to adjust_scale.
const KeyRow kRows[] = {
    {"display.fullscreen", always, [](const RuntimeUiContext& c) { return int32_t(c.window->fullscreen()); },
     [](RuntimeUiContext& c, int32_t v) { c.window->set_fullscreen(v); }, nullptr, Enabled::forwarded},
    {"display.window_scale", always, [](const RuntimeUiContext& c) { return int32_t(c.window->window_scale()); },
     [](RuntimeUiContext& c, int32_t v) { c.window->adjust_scale(v - c.window->window_scale()); }, nullptr,
     Enabled::windowed_only},
    {"display.view_mode", always, [](const RuntimeUiContext& c) { return c.view_mode; },
     [](RuntimeUiContext& c, int32_t v) {
         // The mode is only noted here and marked pending; nothing in this setter resizes the
         // view.
         c.view_mode = v;
         c.view_mode_pending = true;
     },
     nullptr, Enabled::forwarded},
    {"graphics.resolution_scale", [](const RuntimeUiContext& c) { return c.resolution_scale != nullptr; },
     [](const RuntimeUiContext& c) { return *c.resolution_scale; },
     [](RuntimeUiContext& c, int32_t v) { *c.resolution_scale = std::clamp(v, 1, 16); }, nullptr, Enabled::forwarded},
    {"graphics.linear_filter", always, [](const RuntimeUiContext& c) { return int32_t(c.window->linear_filter()); },
     [](RuntimeUiContext& c, int32_t v) { c.window->set_linear_filter(v != 0); }, nullptr, Enabled::forwarded},
    {"graphics.integer_scale", always, [](const RuntimeUiContext& c) { return int32_t(c.window->integer_scale()); },
     [](RuntimeUiContext& c, int32_t v) { c.window->set_integer_scale(v != 0); }, nullptr, Enabled::forwarded},
    {"audio.enabled", always, [](const RuntimeUiContext& c) { return int32_t(c.window->audio_enabled()); },
     [](RuntimeUiContext& c, int32_t v) {
         // The choice is kept apart from the window's state because current_settings stores this
         // field, not what audio_enabled() reports.
         c.audio_choice = v != 0;
         c.window->set_audio_enabled(v != 0);
     },
     nullptr, Enabled::with_sound_device},
    {"audio.volume", always, [](const RuntimeUiContext& c) { return int32_t(c.window->volume()); },
     [](RuntimeUiContext& c, int32_t v) { c.window->set_volume(v); }, nullptr, Enabled::forwarded},
    {"system.state_slot", always, [](const RuntimeUiContext& c) { return c.state_slot; },
     [](RuntimeUiContext& c, int32_t v) { c.state_slot = std::clamp(v, 1, std::max(1, c.state_slot_count)); },
     nullptr, Enabled::gated},
    {"display.fps_readout", always, [](const RuntimeUiContext& c) { return int32_t(c.window->fps_readout()); },
     [](RuntimeUiContext& c, int32_t v) { c.window->set_fps_readout(v != 0); }, nullptr, Enabled::forwarded},
    {"audio.enhanced", [](const RuntimeUiContext& c) { return c.audio != nullptr; },
     [](const RuntimeUiContext& c) { return int32_t(c.audio->shadow_armed()); },
     [](RuntimeUiContext& c, int32_t v) {
         c.audio->set_shadow_enabled(v != 0);
         // This value is not among current_settings, so runtime_ui_store does not cover it and it
         // goes through the window's own save call.
         c.window->save_audio_enhanced(v != 0);
     },
     nullptr, Enabled::forwarded},
    {"assist.enabled", always, [](const RuntimeUiContext& c) { return int32_t(c.assist_enabled); },
     [](RuntimeUiContext& c, int32_t v) {
         c.assist_enabled = v != 0;
         // With the gate in force the fast-forward item is disabled once the tools are off, so
         // leaving it running would give the player no menu item to stop it.
         if (!c.assist_enabled) c.fast_forward = false;
     },
     nullptr, Enabled::forwarded},
    {"assist.fast_forward", always, [](const RuntimeUiContext& c) { return int32_t(c.fast_forward); },
     [](RuntimeUiContext& c, int32_t v) { c.fast_forward = v != 0; }, nullptr, Enabled::gated},
    {"assist.fast_forward_speed", always, [](const RuntimeUiContext& c) { return c.fast_forward_speed; },
     [](RuntimeUiContext& c, int32_t v) { c.fast_forward_speed = std::clamp(v, 2, 10); }, nullptr, Enabled::gated},
    {"input.gyro_sensitivity", [](const RuntimeUiContext& c) { return c.gyro_sensitivity != nullptr; },
     [](const RuntimeUiContext& c) { return int32_t(std::lround(*c.gyro_sensitivity * 100.0f)); },
     [](RuntimeUiContext& c, int32_t v) { *c.gyro_sensitivity = std::clamp(float(v) / 100.0f, 0.25f, 4.0f); },
     nullptr, Enabled::forwarded},
    {"system.resume", always, nullptr, nullptr, close_with, Enabled::forwarded},
    {"system.save_state", always, nullptr, nullptr,
     [](RuntimeUiContext& c) {
         // Holds the slot selected at the moment of the press; a later change of state_slot does
         // not alter the request.
         c.save_request = c.state_slot;
         return close_with(c);
     },
     Enabled::gated},
    {"system.load_state", always, nullptr, nullptr,
     [](RuntimeUiContext& c) {
         c.load_request = c.state_slot;
         return close_with(c);
     },
     Enabled::gated},
    {"assist.rewind", always, nullptr, nullptr,
     [](RuntimeUiContext& c) {
         c.rewind_request = true;
         return close_with(c);
     },
     Enabled::gated},
    {"system.reset", always, nullptr, nullptr,
     [](RuntimeUiContext& c) {
         c.reset_request = true;
         return close_with(c);
     },
     Enabled::forwarded},
    {"system.quit", always, nullptr, nullptr, quit_press, Enabled::forwarded},
    // Says the session is recorded; nothing to change here.
    {"system.recording", always, [](const RuntimeUiContext&) { return int32_t(1); }, nullptr, nullptr,
     Enabled::information},
};

const KeyRow* find_row(const RuntimeUiContext& c, const char* key) {
    // strcmp must not be given a null key. No row is found for it, and the callers then pass it on
    // to the game unchanged.
    if (!key) return nullptr;
    for (const KeyRow& r : kRows)
        if (std::strcmp(r.key, key) == 0 && r.present(c)) return &r;
    return nullptr;
}

// The assist gate: every "assist." key but the switch itself, and the slot keys.
bool gated_key(const char* key) {
    if (!key) return false;
    // The 7 is the length of "assist.". The switch itself stays outside the gate, since otherwise
    // it could not be turned on again after being turned off.
    if (std::strncmp(key, "assist.", 7) == 0) return std::strcmp(key, "assist.enabled") != 0;
    // A key without the "assist." prefix is gated by being named here; runtime_ui_enabled asks
    // this function for the gate.
    return std::strcmp(key, "system.state_slot") == 0 || std::strcmp(key, "system.save_state") == 0 ||
           std::strcmp(key, "system.load_state") == 0;
}

// The pointer must be the one runtime_ui_menu_spec put into user_data; the cast cannot check it.
RuntimeUiContext* context(void* user) { return static_cast<RuntimeUiContext*>(user); }

// ---- the extra items -------------------------------------------------------------------------

QuarnRuntimeUiItem extra(const char* key, const char* section, const char* label, const char* description,
                         int32_t kind, int32_t min = 0, int32_t max = 1, int32_t step = 1) {
    // The texts are passed on as pointers, so they must outlive the item: literals, or a string
    // kept in the context. Choices stay empty and are filled in by the caller where the kind needs
    // them.
    return QuarnRuntimeUiItem{key, section, label, description, kind, min, max, step, nullptr, 0, nullptr};
}

} // namespace

// Answers from the table when a present row has a getter, otherwise from the game. A row with only
// an action, such as system.resume, is therefore forwarded when its value is asked for. Without a
// window even the game's own keys give 0.
int runtime_ui_get(void* user, const QuarnRuntimeUiItem* item, int32_t* value) {
    RuntimeUiContext* c = context(user);
    if (!c || !c->window || !item || !value) return 0;
    const KeyRow* r = find_row(*c, item->key);
    if (!r || !r->get) return forward_get(*c, item->key, value);
    *value = r->get(*c);
    return 1;
}

// Range limits belong to the individual rows, not to this function. The result is 1 even when a
// row clamps the value: a resolution scale of 20 becomes 16 and still counts as handled.
int runtime_ui_set(void* user, const QuarnRuntimeUiItem* item, int32_t value) {
    RuntimeUiContext* c = context(user);
    if (!c || !c->window || !item) return 0;
    const KeyRow* r = find_row(*c, item->key);
    if (!r || !r->set) return forward_set(*c, item->key, value);
    r->set(*c, value);
    return 1;
}

int runtime_ui_action(void* user, const QuarnRuntimeUiItem* item) {
    RuntimeUiContext* c = context(user);
    if (!c || !item) return 0;
    const KeyRow* r = find_row(*c, item->key);
    if (!r || !r->action) return forward_action(*c, item->key);
    return r->action(*c);
}

// The tests run from the strictest to the weakest, and the first that applies decides. A missing
// context or item counts as enabled.
int runtime_ui_enabled(void* user, const QuarnRuntimeUiItem* item) {
    RuntimeUiContext* c = context(user);
    if (!c || !item) return 1;
    // While the gate is offered its answer is final for gated keys: the game is not asked, so it
    // cannot disable a save slot key that the switch has opened.
    if (c->assist_gate && gated_key(item->key)) return c->assist_enabled ? 1 : 0;
    const KeyRow* r = find_row(*c, item->key);
    // Scaling needs a window that is not fullscreen; with no window at all the item stays enabled.
    if (r && r->enabled == Enabled::windowed_only) return !c->window || c->window->fullscreen() == 0 ? 1 : 0;
    if (r && r->enabled == Enabled::information) return 0;
    // Without a sound device there is nothing to switch; the choice stays as it was stored.
    if (r && r->enabled == Enabled::with_sound_device && c->window && !c->window->has_audio_device()) return 0;
    // Reached for the runtime's own keys too, so the game can disable one of them, for instance
    // display.fullscreen.
    return forward_enabled(*c, item->key);
}

// Text items have no rows in the table; they belong wholly to the game, and 0 means there is no
// text to show.
int runtime_ui_get_text(void* user, const QuarnRuntimeUiItem* item, char* buffer, size_t size) {
    RuntimeUiContext* c = context(user);
    if (!c || !item || !buffer || size == 0 || !c->options || !c->options->menu_get_text) return 0;
    return c->options->menu_get_text(item->key, buffer, uint64_t(size));
}

int runtime_ui_set_text(void* user, const QuarnRuntimeUiItem* item, const char* text) {
    RuntimeUiContext* c = context(user);
    if (!c || !item || !text || !c->options || !c->options->menu_set_text) return 0;
    return c->options->menu_set_text(item->key, text);
}

// Clears the whole context first, so settings_ini, theme_switch and the menu pointer have to be
// set after this call. The context then keeps pointers into args and options, which must outlive
// it.
void init_runtime_ui_context(RuntimeUiContext& c, HostWindow* window, gba::GbaAudio* audio, Args& args,
                             const RunOptions& options, int32_t view_mode) {
    c = RuntimeUiContext{};
    c.window = window;
    c.audio = audio;
    c.gyro_sensitivity = &args.gyro_sensitivity;
    // A null pointer here hides the table row, and the key then goes to the game. The menu item is
    // added under the same condition.
    c.resolution_scale = options.hires_affine_filter ? &args.internal_resolution : nullptr;
    c.view_mode = view_mode;
    // A session that starts at 240, the native width, still needs a width for the wide mode, so it
    // takes the one for fixed mode 1.
    c.wide_width = args.view_width > 240 ? args.view_width : int32_t(fixed_view_geometry(1, options.max_view_width).width);
    c.audio_choice = args.audio_enabled;
    // Zero stands for 9 slots and more than 10 are cut to 10, so a count of 12 gives 10.
    c.state_slot_count = std::min(options.state_slots == 0 ? 9 : int32_t(options.state_slots), 10);
    // read_menu_settings accepts slots up to 10 without looking at the game's count; here a stored
    // 10 becomes 4 when the game has 4.
    c.state_slot = std::clamp(args.state_slot, 1, c.state_slot_count);
    c.assist_gate = options.assist_offered;
    c.assist_enabled = window && window->assist_tools_enabled();
    // The same 2 to 10 limits as the table row and the menu item; 4 is used when there is no
    // window to ask.
    c.fast_forward_speed = window ? std::clamp(window->fast_forward_multiplier(), 2, 10) : 4;
    c.options = &options;
}

// Builds the menu description and also writes into the context: view_modes_offered and
// recording_note are set here. It relies on init_runtime_ui_context for the slot count and the
// wide width. The configuration holds pointers to the context and to the options' texts, so both
// have to stay in place while it is used.
RuntimeUiMenuSpec runtime_ui_menu_spec(RuntimeUiContext& c, const RunOptions& o, const RuntimeUiMachineFacts& facts) {
    RuntimeUiMenuSpec spec;
    QuarnRuntimeUiConfig& base = spec.config.base;
    base.title = o.title && *o.title ? o.title : "tolvane";
    base.subtitle = "Game Boy Advance runtime settings";
    base.theme_id = launcher_theme_choice("gba", c.theme_switch.c_str());
    base.user_data = &c;
    base.get_value = runtime_ui_get;
    base.set_value = runtime_ui_set;
    base.run_action = runtime_ui_action;
    base.is_enabled = runtime_ui_enabled;
    base.get_text = runtime_ui_get_text;
    base.set_text = runtime_ui_set_text;
    base.on_changed = runtime_ui_store;
    // The keys and buttons that select and go back, as the footer names them.
    base.select_label = "Enter / A";
    base.back_label = "Esc / B";
    base.layout_flags = o.menu_touch_layout ? uint32_t(QUARN_UI_LAYOUT_TOUCH) : 0u;

    // A maximum of 240 is no wider than the native picture, so it adds no mode. The adaptive view
    // must be both offered and supported.
    uint32_t modes = QUARN_UI_VIEW_NATIVE;
    if (o.widescreen_offered && o.max_view_width > 240) modes |= QUARN_UI_VIEW_FIXED;
    if (o.resize_view_offered && o.resize_view_supported && o.max_resize_width > 240) modes |= QUARN_UI_VIEW_ADAPTIVE;
    uint64_t features = QUARN_UI_FEATURE_FULLSCREEN | QUARN_UI_FEATURE_WINDOW_SCALE | QUARN_UI_FEATURE_INTEGER_SCALE |
                        QUARN_UI_FEATURE_LINEAR_FILTER | QUARN_UI_FEATURE_AUDIO | QUARN_UI_FEATURE_VOLUME |
                        QUARN_UI_FEATURE_RESUME | QUARN_UI_FEATURE_RESET | QUARN_UI_FEATURE_QUIT;
    // With the assist tools on offer, save and load are added further down as items of their own
    // section, so the standard pair is requested only without them.
    if (!o.assist_offered) features |= QUARN_UI_FEATURE_SAVE_STATE | QUARN_UI_FEATURE_LOAD_STATE;
    if (modes != QUARN_UI_VIEW_NATIVE) features |= QUARN_UI_FEATURE_VIEW_MODE;
    // current_settings reads this flag to decide whether the view is stored at all, so the spec
    // has to be built before the first snapshot of the settings.
    c.view_modes_offered = modes != QUARN_UI_VIEW_NATIVE;
    spec.config.features = features;
    spec.config.view_modes = modes;
    // The wide mode is the width the session runs with, named as the launchers name it.
    const int aspect = aspect_index_of(o, c.wide_width);
    // The label keeps its default when the width is not in the table or the game gives no name for
    // it.
    if (aspect >= 0 && o.aspect_labels && o.aspect_labels[aspect]) spec.config.fixed_label = o.aspect_labels[aspect];

    const bool assist = o.assist_offered;
    auto& x = spec.extras;
    if (o.hires_affine_filter) {
        QuarnRuntimeUiItem i = extra("graphics.resolution_scale", "Display", "Resolution scale",
                                     "Up to 4x is recommended. Higher scales are experimental and may run very slowly.",
                                     QUARN_UI_KIND_CHOICE, 1, 16);
        i.choices = kResolutionLabels;
        i.choice_count = 16;
        x.push_back(i);
    }
    // The item counts in percent while the setting is a factor: 1.5 shows as 150, and 25 to 400
    // matches the setter's limits of 0.25 and 4.0.
    if (facts.has_gyro)
        x.push_back(extra("input.gyro_sensitivity", "Motion", "Gyro sensitivity",
                          "Adjust phone or controller motion steering.", QUARN_UI_KIND_RANGE, 25, 400, 25));
    if (assist)
        x.push_back(extra("assist.enabled", "Assist Tools", "Assist Tools", "Enable save states, fast-forward, and rewind.",
                          QUARN_UI_KIND_TOGGLE));
    x.push_back(extra("system.state_slot", assist ? "Assist Tools" : "System", "State slot",
                      "Slot used by Save state and Load state (slots 1-9 also have function-key shortcuts).",
                      QUARN_UI_KIND_RANGE, 1, c.state_slot_count, 1));
    if (assist) {
        x.push_back(extra("system.save_state", "Assist Tools", "Save state", "Save the current position to this slot.",
                          QUARN_UI_KIND_ACTION));
        x.push_back(extra("system.load_state", "Assist Tools", "Load state", "Restore the selected state slot.",
                          QUARN_UI_KIND_ACTION));
        x.push_back(extra("assist.fast_forward", "Assist Tools", "Fast-forward",
                          "Run without the normal frame limiter until switched off.", QUARN_UI_KIND_TOGGLE));
        x.push_back(extra("assist.fast_forward_speed", "Assist Tools", "Fast-forward speed",
                          "Target emulation multiplier while Fast-forward is active.", QUARN_UI_KIND_RANGE, 2, 10, 1));
        if (o.rewind_seconds != 0)
            x.push_back(extra("assist.rewind", "Assist Tools", "Rewind 1 second",
                              "Return to an earlier point kept in temporary memory.", QUARN_UI_KIND_ACTION));
    }
    if (facts.shadow_armed)
        x.push_back(extra("audio.enhanced", "Audio", "Enhanced audio", "High-precision mix, without the 8-bit hiss.",
                          QUARN_UI_KIND_TOGGLE));
    x.push_back(extra("display.fps_readout", "Display", "Show FPS", "Presents-per-second in the window title bar.",
                      QUARN_UI_KIND_TOGGLE));
    if (!facts.recording_folder.empty()) {
        // The item below takes this string's c_str(), so the text lives in the context and must be
        // complete before the item is made; appending later could move it.
        c.recording_note = "This session is recorded as a replay into " + facts.recording_folder;
        // The budget is in bytes and the shift gives whole MiB, rounded down: 536870912 reads as
        // 512. Zero leaves the sentence out.
        if (facts.recording_budget)
            c.recording_note += "; all recordings stay within " + std::to_string(facts.recording_budget >> 20) +
                                " MiB, the oldest removed first";
        c.recording_note += ". replay_capture = 0 in [Diagnostics] of config.ini turns it off.";
        x.push_back(extra("system.recording", "System", "Diagnostics recording", c.recording_note.c_str(),
                          QUARN_UI_KIND_TOGGLE));
    }
    // The game's items come last. One that reuses a key of a present row is still served by the
    // table, as the lookup tries that first.
    for (uint64_t n = 0; o.menu_items && n < o.menu_item_count; ++n) x.push_back(o.menu_items[n]);
    // Taken after the last push_back, because growing the list can move its elements.
    spec.config.extra_items = x.data();
    spec.config.extra_count = x.size();
    return spec;
}

namespace {

// The persisted settings with their places, read from the menu's current state.
struct StoredSetting {
    const char* section;
    const char* key;
    std::string value;
};

// Needs a window; both callers test for it. Values are produced as text so they can be compared
// directly with what was stored last.
std::vector<StoredSetting> current_settings(const RuntimeUiContext& c) {
    std::vector<StoredSetting> out;
    HostWindow& w = *c.window;
    auto n = [](int v) { return std::to_string(v); };
    out.push_back({"Launcher", "scale", n(w.window_scale())});
    out.push_back({"Launcher", "fullscreen", n(w.fullscreen())});
    out.push_back({"Launcher", "linear_filter", n(w.linear_filter() ? 1 : 0)});
    out.push_back({"Launcher", "volume", n(w.volume())});
    out.push_back({"Menu", "audio", n(c.audio_choice ? 1 : 0)});
    out.push_back({"Menu", "fps_readout", n(w.fps_readout() ? 1 : 0)});
    out.push_back({"Menu", "integer_scale", n(w.integer_scale() ? 1 : 0)});
    out.push_back({"Menu", "state_slot", n(c.state_slot)});
    // With an aspect table the fixed views are the launchers' aspect_index: one value for all three.
    const int aspect = c.options && c.view_mode != 2 ? aspect_index_of(*c.options, c.view_mode == 0 ? 240 : c.wide_width) : -1;
    // The mode goes too: a window-following view stored earlier must not outlive a fixed choice.
    if (c.view_modes_offered && aspect >= 0) out.push_back({"Launcher", "aspect_index", n(aspect)});
    // Mode 2 stores no aspect_index, so the one written earlier stays in the settings for a return
    // to a fixed view.
    if (c.view_modes_offered) out.push_back({"Menu", "view_mode", n(c.view_mode)});
    if (c.assist_gate) {
        out.push_back({"Launcher", "assist_tools", n(c.assist_enabled ? 1 : 0)});
        out.push_back({"Launcher", "assist_fast_forward_multiplier", n(c.fast_forward_speed)});
    }
    if (c.gyro_sensitivity && c.options && c.options->gyro_supported) {
        char g[32];
        // %g drops trailing zeros, so a factor of 1.5 is stored as "1.5" and not as "1.500000".
        std::snprintf(g, sizeof g, "%g", double(*c.gyro_sensitivity));
        out.push_back({"Launcher", "gyro_sensitivity", g});
    }
    return out;
}

// The colour mode of [Launcher] screen as the launchers read it: an unknown word is the raw one.
std::string screen_kind_word(const std::string& value) {
    // The comparison is exact, so "Backlit" with a capital also ends up as raw.
    for (const char* kind : {"unlit", "frontlit", "backlit", "classic"})
        if (value == kind) return kind;
    return "raw";
}

// Decimal integer text, whole; false otherwise.
bool whole_int(const std::string& text, int32_t* out) {
    // Parsed in 64 bits so that a number too large for 32 is seen and refused; 4294967297 would
    // otherwise wrap to 1. On failure *out keeps its value.
    int64_t v = 0;
    if (!parse_decimal(text, &v) || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int32_t(v);
    return true;
}

} // namespace

// Goes through all current settings on each change but writes only those that differ from the text
// in c->stored. An empty settings path turns storing off.
void runtime_ui_store(void* user) {
    RuntimeUiContext* c = context(user);
    if (!c || !c->window || c->settings_ini.empty()) return;
    for (const StoredSetting& s : current_settings(*c)) {
        const std::string id = std::string(s.section) + "." + s.key;
        auto it = std::find_if(c->stored.begin(), c->stored.end(), [&](const auto& p) { return p.first == id; });
        if (it != c->stored.end() && it->second == s.value) continue;
        if (!lini::kv_write(c->settings_ini.c_str(), s.section, s.key, s.value.c_str())) {
            std::fprintf(stderr, "[tolvane:runtime] could not keep %s in %s\n", id.c_str(), c->settings_ini.c_str());
            // c->stored is left as it was, so the next change tries this setting again.
            continue;
        }
        if (it != c->stored.end()) it->second = s.value;
        else c->stored.emplace_back(id, s.value);
    }
}

// Applies the file line by line over what args already holds. An unreadable file changes nothing,
// unknown keys are passed over, and when a key is repeated the later valid line wins.
void read_menu_settings(const std::string& config_ini, const RunOptions& options, Args* args) {
    std::string text;
    if (config_ini.empty() || lini::read(config_ini.c_str(), &text) != lini::Read::ok) return;
    std::string section;
    for (const std::string& raw : lini::split_lines(text)) {
        const std::string line = lini::trim(raw);
        // Comments are recognised at the start of a line only; a remark after a value stays part
        // of that value.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t end = line.find(']');
            // A header without its closing bracket gives an empty section name, so the keys under
            // it match nothing until the next header.
            section = end == std::string::npos ? std::string() : line.substr(1, end - 1);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lini::trim(line.substr(0, eq)), value = lini::trim(line.substr(eq + 1));
        // Handled before the number test below, which would discard its word value.
        if (section == "Launcher" && key == "screen") {
            args->screen = screen_kind_word(value);
            continue;
        }
        int32_t v = 0;
        if (!whole_int(value, &v)) continue;
        // Decides which key sets the width: with a table it is aspect_index, and a view_mode of 0
        // or 1 is ignored; without one it is view_mode.
        const bool aspect_table = options.aspect_widths && options.aspect_count > 0;
        if (section == "Launcher") {
            // Bad numbers are handled by key: scale and volume go to the nearest limit (volume 130
            // becomes 100), fullscreen outside 0 to 2 becomes 0, and aspect_index outside the
            // table takes its first entry.
            if (key == "scale") args->scale = std::clamp(v, 1, 8);
            else if (key == "aspect_index" && aspect_table)
                args->view_width = options.aspect_widths[v >= 0 && v < options.aspect_count ? v : 0];
            else if (key == "fullscreen") args->fullscreen = v >= 0 && v <= 2 ? v : 0;
            else if (key == "linear_filter") args->linear_filter = v != 0;
            else if (key == "volume") args->volume = std::clamp(v, 0, 100);
        } else if (section == "Menu") {
            // A view_mode of 2 applies with or without a table and leaves view_width alone; any
            // other number outside 0 to 2 is ignored.
            if (key == "audio") args->audio_enabled = v != 0;
            else if (key == "fps_readout") args->fps_readout = v != 0 ? 1 : 0;
            else if (key == "integer_scale") args->integer_scale = v != 0;
            else if (key == "state_slot") args->state_slot = std::clamp(v, 1, 10);
            else if (key == "view_mode" && (v == 0 || v == 1) && !aspect_table)
                args->view_width = int32_t(fixed_view_geometry(v, options.max_view_width).width);
            else if (key == "view_mode" && v == 2) args->resize_view = true;
        }
    }
}

// The spec comes first because building it fills context fields that the menu items and the
// snapshot below depend on.
QuarnRuntimeUi* create_runtime_ui(RuntimeUiContext& c, const RunOptions& options, const RuntimeUiMachineFacts& facts) {
    const RuntimeUiMenuSpec spec = runtime_ui_menu_spec(c, options, facts);
    c.menu = quarn_runtime_ui_create_standard(&spec.config);
    if (c.window) {
        // Takes the present values as already stored, so creating the menu writes nothing and
        // runtime_ui_store later writes only what has changed since.
        c.stored.clear();
        for (const StoredSetting& s : current_settings(c)) c.stored.emplace_back(std::string(s.section) + "." + s.key, s.value);
    }
    return c.menu;
}

} // namespace tolvane

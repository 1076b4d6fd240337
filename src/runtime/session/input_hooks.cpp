/*
 * Turns touch input into console keys once per frame and chooses the source of the light level.
 * install_touch_policy registers a vertical-blank hook that calls run_touch_frame, which drains
 * the hub, asks the game's policy for keys, passes them through the arbiter and records the
 * outcome in the hub.
 */
#include "runtime/session/input_hooks.h"

#include <cstdio>

#include "gba/gba_bus.h"
#include "gba/gba_console.h"
#include "gba/gba_io.h"
#include "gba/gba_ppu.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/host/host_window.h"
#include "runtime/host/touch_hub.h"
#include "runtime/session/input_arbiter.h"
#include "runtime/session/run_options.h"
#include "ui/quarn_runtime_ui.h"

namespace tolvane {
// The density agrees with the scale: 16 surface pixels per millimetre at 4 times the view are 4
// view pixels per millimetre.
void publish_headless_touch_geometry(TouchHub& hub, const gba::GbaPpu& ppu) {
    TouchPresentation tp;
    tp.view_w = int32_t(ppu.view_width());
    tp.view_h = int32_t(ppu.view_height());
    tp.drawable_w = tp.layout_w = tp.view_w * 4;
    tp.drawable_h = tp.layout_h = tp.view_h * 4;
    tp.layout_x = tp.layout_y = 0;
    tp.scale = 4;
    tp.margin_left = ppu.margin_left();
    tp.margin_right = ppu.margin_right();
    tp.margin_top = ppu.margin_top();
    tp.margin_bottom = ppu.margin_bottom();
    tp.px_per_mm = 16.0f;
    hub.set_presentation(tp);
}

void run_touch_frame(TouchHookState& state) {
    gba::GbaConsole& console = *state.console;
    const gba::GbaPpu& ppu = console.ppu();
    TouchHub& hub = *state.hub;
    // Drained before the policy is considered, so this also happens in frames where the menu or a
    // replay holds the policy off.
    const TouchDrain drain = hub.drain(ppu.frame_count, hub.clock_ms());
    const uint16_t host = state.keys ? state.keys->physical() : console.bus().io.keys_physical;
    // Stays all released when the policy does not run, and is still handed on below, so touch keys
    // of an earlier frame do not stay pressed.
    uint16_t synth = 0x3FF;
    const bool menu_open = state.menu && quarn_runtime_ui_is_open(state.menu);
    const TouchPolicy policy = state.options ? state.options->touch_support : nullptr;
    if (policy && !menu_open && !state.input_replay) {
        const TouchPresentation tp = hub.presentation();
        TouchFrame f;
        f.frame = ppu.frame_count;
        f.host_keys = host;
        f.margin_left = ppu.margin_left();
        f.margin_right = ppu.margin_right();
        f.margin_top = ppu.margin_top();
        f.margin_bottom = ppu.margin_bottom();
        f.drawable_w = tp.drawable_w;
        f.drawable_h = tp.drawable_h;
        f.layout_x = tp.layout_x;
        f.layout_y = tp.layout_y;
        f.layout_w = tp.layout_w;
        f.layout_h = tp.layout_h;
        f.scale = tp.scale;
        f.px_per_mm = tp.px_per_mm;
        // For a view 240 wide on a layout 960 wide at 16 pixels per millimetre this is 240 * 16 /
        // 960 = 4. Without a layout width, a quarter of the density stands in and avoids dividing
        // by zero.
        f.view_px_per_mm =
            tp.layout_w >= 1 ? float(ppu.view_width()) * tp.px_per_mm / float(tp.layout_w) : tp.px_per_mm * 0.25f;
        f.pad_visible = state.window && state.window->touch_pad_visible();
        // These pointers lead into the local drain result, so the policy must not keep them after
        // it returns.
        f.events = drain.events.data();
        f.event_count = drain.events.size();
        f.gestures = drain.gestures.data();
        f.gesture_count = drain.gestures.size();
        f.points = drain.points.data();
        f.point_count = drain.points.size();
        synth = uint16_t(policy(&f) & 0x3FF);
    }
    // The arbiter may replace the word with all released; the sample must show the one it
    // returned.
    if (state.keys) synth = state.keys->synthesize(synth);
    KeySynthSample sample;
    sample.frame = ppu.frame_count;
    sample.host = host;
    sample.synth = synth;
    // Keys are active low, so AND joins the presses: 0x3FE and 0x3FD give 0x3FC, both keys down.
    sample.composed = uint16_t(host & synth & 0x3FF);
    hub.record_key_synth(sample);
}

void install_touch_policy(TouchHookState& state, bool quiet) {
    const RunOptions& options = *state.options;
    if (!options.touch_support) return;
    state.hub->set_claims(options.touch_claims);
    publish_headless_touch_geometry(*state.hub, state.console->ppu());
    // The hook keeps a pointer, not a copy: later changes to window and menu are seen, and the
    // state must outlive the hook.
    TouchHookState* s = &state;
    runtime_set_vblank_input_hook([s] { run_touch_frame(*s); });
    if (!quiet)
        std::printf("touch_policy=ENABLED claims=0x%x%s\n", options.touch_claims,
                    state.input_replay ? " (suspended: input replay)" : "");
}

namespace {

// A cartridge with the sensor and a game without a light source reads darkness.
uint8_t no_light() { return 0; }

} // namespace

void install_light_level(gba::GbaConsole& console, uint8_t (*game_provider)()) {
    gba::GbaSolarSensor& sensor = console.bus().solar;
    sensor.level_provider = sensor.active ? (game_provider ? game_provider : no_light) : nullptr;
}

} // namespace tolvane

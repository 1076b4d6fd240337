/*
 * Once per presented frame, run_event_pump stores a rewind point if one is due, drains the window
 * and hands the input to handle_host_input, which settles keys and gyro, suspend, solar level and
 * hotkeys before state slots, reset and rewind. All state lives in EventPumpContext, so a request
 * from a hotkey, the assist script or the menu ends in the same helper. Whatever replaces the
 * machine goes through after_state_jump. Toasts and queued messages share one deadline, which is
 * checked at the start of each pump.
 */
#include "runtime/session/event_pump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gba/gba_bus.h"
#include "gba/gba_io.h"
#include "gba/gba_ppu.h"
#include "platform/platform.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/guest_machine.h"
#include "runtime/host/host_window.h"
#include "runtime/session/input_arbiter.h"
#include "runtime/session/input_scripts.h"
#include "runtime/session/run_frame_pacer.h"
#include "ui/quarn_runtime_ui.h"

namespace tolvane {

// Indexed by solar_step. solar_override clamps that step to 0..8 with literal bounds, so those
// bounds and the header's array size must change together with this table. The levels rise with
// the index, which is what makes a higher step the brighter one.
const uint8_t kSolarOverrideLevels[9] = {0, 8, 16, 24, 31, 63, 95, 127, 159};

// The depth rounds up and adds one, because n points span only n - 1 intervals. For 10 seconds at
// interval 7: (600 + 6) / 7 = 86, plus 1 gives 87 points, which span 602 frames. The product is
// taken in 64 bits so that a large number of seconds does not wrap.
void rewind_capacity(uint32_t rewind_seconds, uint32_t interval_frames, uint32_t* depth, uint32_t* interval) {
    const uint32_t iv = interval_frames == 0 ? 1 : interval_frames;
    *interval = iv;
    *depth = rewind_seconds == 0 ? 0 : uint32_t((uint64_t(rewind_seconds) * 60 + iv - 1) / iv) + 1;
}

namespace {

constexpr int64_t kToastNs = 2'000'000'000;

// Without a PPU the frame counts as 0.
uint64_t frame_of(const EventPumpContext& ctx) { return ctx.ppu ? ctx.ppu->frame_count : 0; }

int64_t now(const EventPumpContext& ctx) { return ctx.now_ns ? ctx.now_ns() : int64_t(platform::monotonic_ns()); }

// What an action did, over the game for two seconds (the menu's toast; none without a menu).
void toast(EventPumpContext& ctx, const std::string& text, const std::string& body = {}) {
    // No deadline is set either, so expire_toast has nothing to clear.
    if (!ctx.menu.menu) return;
    quarn_runtime_ui_set_toast(ctx.menu.menu, text.c_str(), body.c_str());
    ctx.toast_until_ns = now(ctx) + kToastNs;
}

// The caller must have checked that a menu exists and that the queue is not empty; front() on an
// empty deque is undefined.
void show_next_message(EventPumpContext& ctx) {
    const std::string text = ctx.queued_messages.front();
    ctx.queued_messages.pop_front();
    quarn_runtime_ui_set_toast(ctx.menu.menu, "Note", text.c_str());
    ctx.toast_until_ns = now(ctx) + ctx.queued_message_ns;
}

// A deadline of 0 means nothing is on screen. A toast raised while messages wait replaces the text
// and the deadline but leaves the queue alone, so the next message follows once that toast runs
// out.
void expire_toast(EventPumpContext& ctx) {
    if (ctx.toast_until_ns == 0 || now(ctx) < ctx.toast_until_ns) return;
    ctx.toast_until_ns = 0;
    if (!ctx.menu.menu) return;
    quarn_runtime_ui_set_toast(ctx.menu.menu, "", "");
    if (!ctx.queued_messages.empty()) show_next_message(ctx);
}

} // namespace

void show_messages(EventPumpContext& ctx, const std::vector<std::string>& texts, int64_t each_ns) {
    if (!ctx.menu.menu || texts.empty()) return;
    // Replaces messages still waiting from an earlier call. The first new one goes up at once,
    // over any toast on screen.
    ctx.queued_messages.assign(texts.begin(), texts.end());
    ctx.queued_message_ns = each_ns;
    show_next_message(ctx);
}

namespace {

// The menu's assist switch counts only where assist is offered; elsewhere everything is allowed.
// This gates rewind capture and rewind steps, state slots and fast-forward, but not reset.
bool assist_allows(const EventPumpContext& ctx) { return !ctx.assist_offered || ctx.menu.assist_enabled; }

// Points are appended in the order they are taken and the oldest are dropped beyond rewind_depth.
// rewind_step relies on that order when it searches from the newest end.
void capture_rewind_point(EventPumpContext& ctx) {
    if (ctx.rewind_depth == 0 || !assist_allows(ctx)) return;
    const uint64_t f = frame_of(ctx);
    if (f < ctx.next_capture_frame) return;
    if (ctx.services.save_bytes) {
        RewindPoint p;
        p.frame = f;
        std::string reason;
        if (ctx.services.save_bytes(&p.state, &reason)) {
            ctx.rewind.push_back(std::move(p));
            while (ctx.rewind.size() > ctx.rewind_depth) ctx.rewind.pop_front();
        } else {
            std::fprintf(stderr, "[tolvane:runtime] rewind capture failed: %s\n", reason.c_str());
        }
    }
    // Moves on after a failed capture too, so a save that keeps failing is tried, and logged, once
    // per interval instead of at every pump.
    ctx.next_capture_frame = f + ctx.rewind_interval;
}

// A solar_step of -1 means no override is active. Playback leaves the sensor alone, since the
// recorded session decides what the machine sees.
void solar_override(EventPumpContext& ctx, const HostInput& in) {
    if (!ctx.has_solar || !ctx.bus || ctx.replay_playing) return;
    if (in.solar_live) {
        ctx.solar_step = -1;
        ctx.bus->solar.override_level = -1;
        std::printf("solar_override=off (%s)\n", ctx.solar_provider ? "game provider resumes" : "no provider, sensor dark");
        std::fflush(stdout);
        return;
    }
    // Equal flags mean neither key or both, and both cancel out.
    if (in.solar_brighter == in.solar_dimmer) return;
    // The first press enters the scale at one end: brighter starts at step 0, dimmer at step 8.
    // After that each press moves one step, so brighter at step 3 gives step 4, level 31, printed
    // as 5/9.
    if (ctx.solar_step < 0) ctx.solar_step = in.solar_brighter ? 0 : 8;
    else ctx.solar_step = std::clamp(ctx.solar_step + (in.solar_brighter ? 1 : -1), 0, 8);
    ctx.bus->solar.override_level = kSolarOverrideLevels[ctx.solar_step];
    std::printf("solar_level=%d/9 brightness=%u (override; SolarLive releases)\n", ctx.solar_step + 1,
                unsigned(kSolarOverrideLevels[ctx.solar_step]));
    std::fflush(stdout);
}

void hotkeys(EventPumpContext& ctx, const HostInput& in) {
    HostWindow* w = ctx.window;
    if (in.toggle_fullscreen) {
        // Any fullscreen mode goes back to windowed. On the way in, a configured mode of 0 would
        // leave the key without effect, so mode 1 stands in for it.
        if (w->fullscreen() != 0) w->set_fullscreen(0);
        else w->set_fullscreen(ctx.fullscreen_mode != 0 ? ctx.fullscreen_mode : 1);
    }
    if (in.window_bigger) w->adjust_scale(+1);
    if (in.window_smaller) w->adjust_scale(-1);
    if (in.volume_up) w->set_volume(w->volume() + 10);
    if (in.volume_down) w->set_volume(w->volume() - 10);
    if (in.display_perf) w->set_fps_readout(!w->fps_readout());
    if (in.toggle_pause) {
        ctx.paused = !ctx.paused;
        // The time spent paused must not count as lateness, or the pacer would hurry frames after
        // resuming.
        if (!ctx.paused && ctx.pacer) ctx.pacer->reset();
        toast(ctx, ctx.paused ? "Paused" : "Resumed");
    }
}

void slot_not_available(const char* what, int slot) {
    std::fprintf(stderr, "[tolvane:runtime] %s slot %d: save states are not available in this build\n", what, slot);
}

// The machine jumped to another point: the frame on screen is stale, generated code must
// leave the frame it is in, and the pacer must not try to catch up.
void after_state_jump(EventPumpContext& ctx) {
    runtime_request_present_unwind();
    const uint64_t now = frame_of(ctx);
    // One less than the current frame, so that the frame loop sees the restored frame as not yet
    // presented. Call this only after the machine was replaced, since it reads the new frame
    // counter.
    ctx.last_presented_frame = now == 0 ? 0 : now - 1;
    ctx.state_jumped = true;
    if (ctx.pacer) ctx.pacer->reset();
}

// Goes back at least 60 frames, to the newest point that is old enough. With points every 10
// frames up to 200 and the machine at 205, the target is 145 and the point at 140 is loaded. Below
// frame 60 the target is 0, so only a point taken at frame 0 will do.
void rewind_step(EventPumpContext& ctx, bool requested) {
    if (!requested || !assist_allows(ctx)) return;
    const uint64_t f = frame_of(ctx);
    const uint64_t target = f < 60 ? 0 : f - 60;
    auto it = ctx.rewind.rbegin();
    while (it != ctx.rewind.rend() && it->frame > target) ++it;
    if (it == ctx.rewind.rend() || !ctx.services.load_bytes) {
        std::fputs("[tolvane:runtime] rewind history is not ready yet\n", stderr);
        return;
    }
    std::string reason;
    // On failure the history stays as it was and none of the follow-up steps run.
    if (!ctx.services.load_bytes(it->state, &reason)) {
        std::fprintf(stderr, "[tolvane:runtime] rewind failed: %s\n", reason.c_str());
        return;
    }
    // The keys held now stay held, as after every other state load.
    if (ctx.keys) ctx.keys->state_loaded();
    tolvane::runtime_set_cycles(0);
    runtime_fp_reset();
    // The new epoch lets code that compares it notice that the machine was replaced, even if the
    // frame number alone would not show it.
    ++g_runtime_state_epoch;
    // Copied before the erase: the reverse iterator holds the position after its point, which is
    // the first element erased, so it must not be used afterwards.
    const uint64_t frame = it->frame;
    ctx.rewind.erase(it.base(), ctx.rewind.end()); // the used point stays as the newest
    after_state_jump(ctx);
    ctx.next_capture_frame = frame_of(ctx) + ctx.rewind_interval;
    std::printf("rewind_loaded frame=%llu\n", (unsigned long long)frame);
    std::fflush(stdout);
}

// The machine now runs another timeline: the rewind history belongs to the one that was left.
void after_timeline_change(EventPumpContext& ctx) {
    after_state_jump(ctx);
    ctx.rewind.clear();
    // Makes a capture due at the next pump. Without this, a load from frame 5000 back to 300 would
    // take no rewind point until the old due frame came round again.
    ctx.next_capture_frame = frame_of(ctx);
}

// Slot numbers of 0 or less mean no request. The save runs first, so when both name the same slot,
// the load brings back the state just written.
void slot_actions(EventPumpContext& ctx, int save_slot, int load_slot) {
    std::string why;
    if (save_slot > 0) {
        if (!ctx.services.save_slot) slot_not_available("save", save_slot);
        else if (ctx.services.save_slot(save_slot, &why)) toast(ctx, "State " + std::to_string(save_slot) + " saved");
        else toast(ctx, "Save failed: " + why);
    }
    if (load_slot > 0) {
        std::string said;
        if (!ctx.services.load_slot) {
            slot_not_available("load", load_slot);
        } else if (ctx.services.load_slot(load_slot, &said)) {
            after_timeline_change(ctx);
            // A state that loaded with a caveat (an older one without a checksum) says it here too.
            toast(ctx, "State " + std::to_string(load_slot) + " loaded", said);
        } else {
            toast(ctx, "Load failed: " + said);
        }
    }
}

void reset_machine(EventPumpContext& ctx) {
    std::string why;
    if (!ctx.services.reset) {
        toast(ctx, "Reset is not available in this build");
    } else if (ctx.services.reset(&why)) {
        after_timeline_change(ctx);
        toast(ctx, "Game reset");
    } else {
        std::fprintf(stderr, "[tolvane:runtime] reset failed: %s\n", why.c_str());
        toast(ctx, "Reset failed: " + why);
    }
}

} // namespace

// The order matters: the menu's requests are merged and cleared before anything acts on them, and
// reset follows the slots, so a reset asked for together with a load has the last word.
void handle_host_input(EventPumpContext& ctx, HostInput& in) {
    ++ctx.pump_count;
    expire_toast(ctx);
    AssistRequests script;
    if (ctx.assist) script = ctx.assist->run(ctx.pump_count);
    const bool turbo_request = in.turbo || (ctx.assist && ctx.assist->turbo);

    // Keys and gyro.
    const bool taken = ctx.keys && ctx.keys->offer(KeySource::host, in.keys, ctx.mid_frame);
    // Motion follows the keys: when the arbiter refuses them, the gyro offset stays as it was.
    if (ctx.bus && taken) {
        if (ctx.has_gyro) {
            // Valid mouse motion replaces the gyro reading. At sensitivity 0.25 and calibration
            // 1.0, a mouse_dx of 40 gives 1000 * 0.25 = 250; results are cut toward zero and held
            // within 1536 either way.
            const double x = in.mouse_dx_valid ? double(in.mouse_dx) * 25.0 : -128.0 * double(in.gyro_z);
            const double scaled = x * double(ctx.gyro_sensitivity) * double(ctx.gyro_calibration);
            const int32_t offset = int32_t(std::clamp(std::trunc(scaled), -1536.0, 1536.0));
            ctx.bus->gyro.set_sample_offset(offset);
        }
    }

    // Reads the console's key register, not in.keys, so the trace holds what the game can see,
    // whichever source supplied it. The mask keeps the ten button bits.
    if (ctx.trace_record && ctx.bus) ctx.trace_record->record(frame_of(ctx), uint16_t(ctx.bus->io.load16(0x130) & 0x3FF));

    if (in.quit) ctx.quit = true;
    if (in.entered_background || in.terminating) {
        if (ctx.services.suspend) {
            if (!ctx.services.suspend(in.terminating)) ctx.quit = true;
        } else {
            std::fputs("[tolvane:runtime] suspend: save states are not available in this build\n", stderr);
            if (in.entered_background && !in.terminating && ctx.window && !ctx.window->wait_for_foreground())
                ctx.quit = true;
        }
    }
    solar_override(ctx, in);

    ctx.fast_forward_multiplier = std::clamp(ctx.menu.fast_forward_speed, 2, 10);
    ctx.turbo_active = assist_allows(ctx) && (turbo_request || ctx.menu.fast_forward);

    if (ctx.window) hotkeys(ctx, in);

    // A script slot goes before the host's hotkey, and a menu request before both: script 2 with
    // hotkey 3 gives 2, and a menu request for 5 gives 5.
    int save_slot = script.save_slot ? script.save_slot : in.save_slot;
    int load_slot = script.load_slot ? script.load_slot : in.load_slot;
    if (ctx.menu.save_request > 0) save_slot = ctx.menu.save_request;
    if (ctx.menu.load_request > 0) load_slot = ctx.menu.load_request;
    // Cleared even when assist is off, so that a refused request does not fire later when the
    // player turns it on.
    ctx.menu.save_request = ctx.menu.load_request = 0;
    if (ctx.menu.quit_request) {
        ctx.menu.quit_request = false;
        ctx.quit = true;
    }

    // A playback may save the machine it shows, but nothing may replace it.
    if (ctx.replay_playing) {
        load_slot = 0;
        ctx.menu.rewind_request = false;
    }
    if (assist_allows(ctx)) slot_actions(ctx, save_slot, load_slot);
    if (ctx.menu.reset_request) {
        ctx.menu.reset_request = false;
        if (!ctx.replay_playing) reset_machine(ctx);
    }
    // Fast-forward says so once when it starts.
    if (ctx.turbo_active && !ctx.turbo_shown) toast(ctx, "Fast-forward");
    // Stored at every pump, so the toast appears again only after fast-forward has been off for at
    // least one pump.
    ctx.turbo_shown = ctx.turbo_active;

    bool rewind_request = false;
    if (in.rewind || script.rewind) {
        // The menu's request is used up here as well, so a hotkey and a menu click in the same
        // pump make one step back, not two.
        ctx.menu.rewind_request = false;
        rewind_request = true;
    } else if (ctx.menu.rewind_request) {
        ctx.menu.rewind_request = false;
        rewind_request = true;
    }
    rewind_step(ctx, rewind_request && !ctx.replay_playing);
}

void run_event_pump(EventPumpContext& ctx) {
    if (!ctx.window || !ctx.window->is_open()) return;
    // Runs before the input is drained, so the point holds the machine before this pump's keys and
    // actions touch it.
    capture_rewind_point(ctx);
    HostInput in = ctx.window->pump();
    if (ctx.services.observe_request && ctx.services.observe_request()) after_state_jump(ctx);
    handle_host_input(ctx, in);
}

} // namespace tolvane

#include "runtime/session/session_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "gba/gba_bus.h"
#include "gba/gba_console.h"
#include "gba/gba_high_resolution.h"
#include "gba/gba_io.h"
#include "gba/gba_ppu.h"
#include "gba/mod_audio.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/host/host_window.h"
#include "runtime/host/touch_hub.h"
#include "runtime/session/battery_save.h"
#include "runtime/session/config_args.h"
#include "runtime/session/debug_server_host.h"
#include "runtime/session/event_pump.h"
#include "runtime/session/exit_dumps.h"
#include "runtime/session/frame_image.h"
#include "runtime/session/input_arbiter.h"
#include "runtime/session/input_hooks.h"
#include "runtime/session/input_sources.h"
#include "runtime/session/run_frame_pacer.h"
#include "runtime/session/run_options.h"
#include "runtime/session/runtime_ui_bindings.h"
#include "runtime/session/session_loop.h"
#include "runtime/session/session_replay.h"
#include "runtime/session/session_report.h"
#include "runtime/session/session_states.h"
#include "runtime/session/view_geometry.h"
#include "ui/quarn_runtime_ui.h"

namespace tolvane {
namespace {

// The per-frame view routine with the menu's view choice: a mode the menu set is handed to the
// view, and the view's mode is what the menu shows next.
bool menu_view_step(RuntimeUiContext& menu, ViewContext& view) {
    if (menu.view_mode_pending) {
        view.view_mode = menu.view_mode;
        view.view_mode_pending = true;
        menu.view_mode_pending = false;
    }
    const bool changed = view_frame_step(view);
    menu.view_mode = view.view_mode;
    return changed;
}

constexpr uint64_t kMidFramePumpSteps = 512;
constexpr std::size_t kSoundBlock = 2048;

struct FrameDump {
    std::string dir;
    uint64_t start = 0;
    uint64_t count = 200;
    uint64_t written = 0;
    uint64_t failed = 0;
};

class WindowSession {
public:
    WindowSession(WindowSessionContext& ctx, HostWindow& window, EventPumpContext& pump, ViewContext& view,
                  FramePacer& pacer, FramePhaseRing& phase)
        : ctx_(ctx), args_(*ctx.args), console_(*ctx.console), bus_(console_.bus()), ppu_(console_.ppu()), window_(window), pump_(pump), view_(view),
          pacer_(pacer), phase_(phase) {
        sound_.resize(kSoundBlock);
        if (auto d = ctx.settings.session.framedump_dir.text(); d && !d->empty()) {
            dump_.dir = *d;
            int64_t v = 0;
            if (auto s = ctx.settings.session.framedump_start.text(); s && parse_i64(*s, &v) && v >= 0) dump_.start = uint64_t(v);
            if (auto c = ctx.settings.session.framedump_count.text(); c && parse_i64(*c, &v) && v >= 0) dump_.count = uint64_t(v);
        }
    }

    // The frame work of a boundary; classic is the loop's shape (no pause loop inside).
    bool frame_work(bool classic) {
        const uint64_t f = ppu_.frame_count;
        if (f == pump_.last_presented_frame) return pump_.quit;
        DiagnosticReplay* replay = ctx_.replay && ctx_.replay->active() ? &ctx_.replay->replay : nullptr;
        const bool repeated = replay && replay->repeated_boundary();
        if (replay) replay->frame_end();
        const bool timing = phase_.enabled();
        const uint64_t t0 = timing ? platform::monotonic_ns() : 0;
        uint64_t t1 = 0, t2 = 0;
        const bool skip = pump_.turbo_active && pump_.fast_forward_multiplier > 0 &&
                          f % uint64_t(pump_.fast_forward_multiplier) != 0;
        if (!skip) {
            render();
            if (timing) t1 = platform::monotonic_ns();
            present();
            if (timing) t2 = platform::monotonic_ns();
            if (classic) dump_frame(f);
            if (ctx_.frame_observer) ctx_.frame_observer(window_, pump_, f);
        } else {
            if (timing) t1 = t2 = platform::monotonic_ns();
            if (classic) dump_frame(f);
        }
        sound_pump();
        battery_tick(f);
        const uint64_t t3 = timing ? platform::monotonic_ns() : 0;
        const uint64_t p = pump_.last_presented_frame;
        pump_.state_jumped = false;
        pump_.mid_frame = repeated;
        run_event_pump(pump_);
        pump_.mid_frame = false;
        if (!classic) pause_loop();
        // A load or rewind moved the frame counter and restarted the pacer: counting the frames
        // between the old and the new counter would make the pacer sleep for up to 15 frames.
        const bool jumped = pump_.state_jumped;
        // A repeated boundary lies inside the frame the recording already took.
        if (ctx_.inputs && ctx_.keys) ctx_.inputs->trace_step(f, *ctx_.keys, repeated);
        if (replay) {
            replay->frame_begin(classic ? 'l' : 'h');
            if (replay->playing() && (replay->ended() || replay->failed())) pump_.quit = true;
        }
        const uint64_t t4 = timing ? platform::monotonic_ns() : 0;
        if (!jumped) pump_.last_presented_frame = f;
        if (skip) {
            if (timing) phase_.record(f, t0, t1, t2, t3, t4, t4);
            return pump_.quit;
        }
        ++ctx_.counters->frames_presented;
        if (args_.frames >= 0 && ctx_.counters->frames_presented >= args_.frames) pump_.quit = true;
        pacer_.wait_for_next_frame(!jumped && f > p ? f - p : 1);
        if (timing) phase_.record(f, t0, t1, t2, t3, t4, platform::monotonic_ns());
        return pump_.quit;
    }

    void pause_loop() {
        bool paused_once = false;
        while (!pump_.quit && pump_.paused) {
            paused_once = true;
            run_event_pump(pump_);
            present();
            if (ctx_.frame_observer) ctx_.frame_observer(window_, pump_, ppu_.frame_count);
            platform::sleep_ns(10'000'000);
        }
        if (paused_once) pacer_.reset();
    }

    // The classic loop, also the outer loop of present-in-place (the hook unwinds to it).
    void loop() {
        SessionCounters& c = *ctx_.counters;
        uint64_t steps_without_boundary = 0;
        uint64_t ticked_frame = ppu_.frame_count;
        if (ctx_.step_limit == 0) return;
        for (;;) {
            if (pump_.quit) break;
            pause_loop();
            if (pump_.quit) break;
            guest_step(console_, c);
            if (ctx_.followers) ctx_.followers->sidecar_step(ppu_.frame_count, ppu_.view_width());
            if (ctx_.inputs && ctx_.keys) ctx_.inputs->trace_step(ppu_.frame_count, *ctx_.keys, true);
            if (ppu_.frame_count == pump_.last_presented_frame) {
                if (++steps_without_boundary % kMidFramePumpSteps == 0) {
                    pump_.mid_frame = true;
                    run_event_pump(pump_);
                    pump_.mid_frame = false;
                }
            } else {
                steps_without_boundary = 0;
                frame_work(true);
            }
            if (ctx_.followers) ctx_.followers->trace_step(ppu_.frame_count);
            if (ppu_.frame_count != ticked_frame) {
                ticked_frame = ppu_.frame_count;
                battery_tick(ticked_frame);
            }
            ++c.loop_steps;
            if (ctx_.step_limit > 0 && int64_t(c.loop_steps) == ctx_.step_limit) break;
        }
    }

    // The battery writer's watch, with the timed autosave when it is due and after every write
    // (so the marker names the battery file as it now is).
    void battery_tick(uint64_t f) {
        if (ctx_.states) ctx_.states->autosave_if_due(f);
        const int wrote = ctx_.battery ? ctx_.battery->tick(f) : kBatteryNothing;
        if (wrote != kBatteryNothing && ctx_.states) ctx_.states->timed_autosave(f);
        if (wrote != kBatteryNothing) show_save_failure();
    }

    // A save that could not be written is shown over the game until a write succeeds again:
    // the player must not go on believing the progress is kept.
    void show_save_failure() {
        const std::string& why = ctx_.battery->failure();
        if (why == shown_failure_) return;
        shown_failure_ = why;
        window_.set_notice(why.empty() ? std::string() : "The game could not be saved: " + why);
    }

    void render() {
        const bool fresh = menu_view_step(pump_.menu, view_);
        std::vector<uint8_t>& fb = ctx_.frame;
        if (fb.size() != ppu_.view_bytes()) fb.assign(ppu_.view_bytes(), 0);
        console_.copy_picture(fb.data(), fresh);
    }

    void present() {
        if (args_.internal_resolution > 1)
            ppu_.set_internal_resolution(uint32_t(args_.internal_resolution), ctx_.options->hires_affine_filter);
        const gba::GbaHighResolutionFrame* hr = ppu_.high_resolution_frame();
        if (hr && hr->configured() && hr->latched_valid() && hr->scale() > 1) {
            window_.present(hr->latched_image(), hr->scale() * hr->width(), hr->scale() * hr->height());
            ++hd_presented_;
        } else if (ctx_.frame.size() == ppu_.view_bytes()) {
            window_.present(ctx_.frame.data(), ppu_.view_width(), ppu_.view_height());
        }
    }

    // Drains everything the sound unit holds, so a frame's audio never lags behind the picture.
    void sound_pump() {
        for (;;) {
            uint32_t rate = 0;
            const uint64_t n = bus_.audio.drain_sample_block(sound_.data(), sound_.size(), rate);
            if (n == 0) break;
            if (!pump_.turbo_active) {
                gba_mod_audio_mix_at_rate(sound_.data(), n, rate);
                window_.push_audio_block(sound_.data(), n, rate);
            }
        }
    }

    // Only a dump that reached the disk counts toward the limit; the first failure is said.
    void dump_frame(uint64_t f) {
        if (dump_.dir.empty() || f < dump_.start || dump_.written >= dump_.count || ctx_.frame.empty()) return;
        char name[64];
        std::snprintf(name, sizeof name, "/f_%06llu.png", (unsigned long long)f);
        if (!write_png(dump_.dir + name, ctx_.frame.data(), ppu_.view_width(), ppu_.view_height())) {
            if (dump_.failed++ == 0) std::fprintf(stderr, "[tolvane:runtime] failed to write %s%s\n", dump_.dir.c_str(), name);
            return;
        }
        if (++dump_.written >= dump_.count) pump_.quit = true;
    }

    uint64_t hd_presented() const { return hd_presented_; }

private:
    WindowSessionContext& ctx_;
    Args& args_;
    gba::GbaConsole& console_;
    gba::GbaBus& bus_;
    gba::GbaPpu& ppu_;
    HostWindow& window_;
    EventPumpContext& pump_;
    ViewContext& view_;
    FramePacer& pacer_;
    FramePhaseRing& phase_;
    std::vector<int16_t> sound_;
    FrameDump dump_;
    std::string shown_failure_;
    uint64_t hd_presented_ = 0;
};

// The menu is released before the window closes, whatever way the session ends.
struct MenuGuard {
    HostWindow& window;
    QuarnRuntimeUi* menu = nullptr;
    TouchHookState* touch = nullptr;
    ~MenuGuard() {
        if (touch) {
            touch->window = nullptr;
            touch->menu = nullptr;
        }
        window.set_runtime_ui(nullptr);
        if (menu) quarn_runtime_ui_destroy(menu);
        window.close();
    }
};

// The hooks point into this function's frame; they must not outlive it, also on an exception.
struct HookReset {
    ~HookReset() {
        runtime_set_frame_present_hook({});
        runtime_set_host_service_hook({});
    }
};

// The pump's state keys, rewind and lifecycle notices on the session's save states.
void connect_states(WindowSessionContext& ctx, SessionStates& states, EventPumpContext& pump, HostWindow& window,
                    FramePacer& pacer) {
    PumpStateServices& s = pump.services;
    s.save_bytes = [&states](std::vector<uint8_t>* out, std::string* why) {
        return debug::save_state_bytes(out, states.context(), why);
    };
    s.load_bytes = [&states, &ctx](const std::vector<uint8_t>& in, std::string* why) {
        if (!debug::load_state_bytes(in.data(), in.size(), states.context(), why)) return false;
        ctx.counters->frame_mirror = ctx.console->ppu().frame_count;
        return true;
    };
    s.save_slot = [&states](int slot, std::string* why) { return states.save_to_slot(slot, why); };
    s.load_slot = [&states](int slot, std::string* why) { return states.load_from_slot(slot, why); };
    s.reset = [&states](std::string* why) { return states.reset_to_boot(why); };
    // The battery first, so a session the system kills while suspended loses nothing the game
    // saved; then the suspend state and its marker.
    s.suspend = [&ctx, &states, &window, &pacer](bool terminating) {
        const int flushed = ctx.battery ? ctx.battery->flush() : kBatteryNothing;
        const char* reason = terminating ? "terminating" : "background";
        ctx.console->audio().log_shadow_summary(reason);
        write_session_diagnostics(*ctx.options, window.touch_hub(), reason, ctx.console->ppu().frame_count,
                                  ctx.settings.session);
        const bool written = states.write_suspend(terminating, flushed);
        if (terminating) return false;
        if (window.wait_for_foreground()) {
            states.remove_suspend_marker();
            pacer.reset();
            return true;
        }
        states.keep_marker = ctx.console->ppu().frame_count == 0 || written;
        return false;
    };
    if (ctx.observe) s.observe_request = [&states, q = ctx.observe] { return states.run_observe_request(*q); };
}

// The recorder reaches the window session's pacer and rewind history while the session runs;
// the pump keeps its hands off the keys a playback injects.
struct ReplayWindowBinding {
    SessionReplay* replay;
    ReplayWindowBinding(SessionReplay* r, FramePacer& pacer, EventPumpContext& pump) : replay(r) {
        if (!replay) return;
        replay->binding.pacer = &pacer;
        replay->binding.rewind = &pump.rewind;
        replay->binding.next_rewind_capture = &pump.next_capture_frame;
        pump.replay_playing = replay->replay.playing();
    }
    ~ReplayWindowBinding() {
        if (!replay) return;
        replay->binding.pacer = nullptr;
        replay->binding.rewind = nullptr;
        replay->binding.next_rewind_capture = nullptr;
    }
};

// The keyboard map the launcher edits: the file the game names (a relative name lies in the
// program's folder, as the launcher's boot seam places it), else keybinds.ini there.
std::string keybinds_path(const std::string& dir, const RunOptions& options) {
    namespace fs = std::filesystem;
    if (!options.keybinds_ini_path || !*options.keybinds_ini_path) return (fs::path(dir) / "keybinds.ini").string();
    const fs::path named(options.keybinds_ini_path);
    return named.is_absolute() ? named.string() : (fs::path(dir) / named).string();
}

// The sources the event pump runs: the arbiter it hands the host keys to, the key trace it
// writes and the assist script.
void connect_inputs(WindowSessionContext& ctx, EventPumpContext& pump) {
    pump.keys = ctx.keys;
    if (!ctx.inputs) return;
    pump.trace_record = &ctx.inputs->trace_record;
    pump.assist = &ctx.inputs->assist;
}

// The debug server beside the window, when one is asked for and the session has save states.
std::unique_ptr<debug::ObserveServer> start_observe_server(WindowSessionContext& ctx, TouchHub& touch) {
    if (ctx.args->tcp_observe_port <= 0 || !ctx.observe || !ctx.states) return nullptr;
    debug::DebugSessionParts parts;
    parts.console = ctx.console;
    parts.states = ctx.states;
    parts.counters = ctx.counters;
    parts.options = ctx.options;
    parts.keys = ctx.keys;
    parts.touch = &touch;
    return std::make_unique<debug::ObserveServer>(ctx.args->tcp_observe_port, parts, *ctx.observe);
}

} // namespace

int run_window_session(WindowSessionContext& ctx) {
    Args& args = *ctx.args;
    const RunOptions& options = *ctx.options;
    gba::GbaBus& bus = ctx.console->bus();
    gba::GbaPpu& ppu = ctx.console->ppu();

    TouchHub local_touch;
    HostWindow window(ctx.touch_hub ? *ctx.touch_hub : local_touch);
    if (!HostWindow::is_available()) {
        std::fputs("[tolvane:runtime] --window requested but SDL2 is not available in this build\n", stderr);
        return 1;
    }
    const char* title = options.title && *options.title ? options.title : "tolvane";
    const bool resize_driven =
        ctx.view ? ctx.view->resize_active
                 : args.resize_view && options.resize_view_supported && options.max_resize_width > 240;
    if (!window.open(args.scale, int(ppu.view_width()), int(ppu.view_height()), title,
                     args.screen.empty() ? nullptr : args.screen.c_str(), args.linear_filter, args.sharp_filter,
                     resize_driven, options.window_resizable, ctx.settings.host))
        return 1;
    MenuGuard guard{window};

    const std::string& dir = ctx.program_dir.empty() ? std::string(".") : ctx.program_dir;
    const std::string keybinds = keybinds_path(dir, options);
    window.load_input_config(dir.c_str(), options.assist_default, options.fast_forward_default ? options.fast_forward_default : 4,
                             keybinds.c_str());
    window.configure_touch(options.touch_support != nullptr, options.touch_claims, options.touch_pad_default,
                           args.touch_emulation);
    window.set_touch_config_dir(dir.c_str());
    bool enhanced = false;
    if (window.saved_audio_enhanced(enhanced) && !ctx.audio_shadow_switch) bus.audio.set_shadow_enabled(enhanced);
    window.set_host_overlay(options.host_overlay);
    window.set_view_margins(ppu.margin_left(), ppu.margin_right(), ppu.margin_top(), ppu.margin_bottom());
    // Declared after the menu guard, so the server stops before the window closes.
    const std::unique_ptr<debug::ObserveServer> observe_server = start_observe_server(ctx, window.touch_hub());
    window.set_fullscreen(args.fullscreen);
    window.set_volume(args.volume);
    window.set_fps_readout(args.fps_readout < 0 ? options.fps_readout_default : args.fps_readout != 0);
    window.set_integer_scale(args.integer_scale);
    if (!args.audio_enabled) window.set_audio_enabled(false);

    ViewContext local_view;
    local_view.resize_active = resize_driven;
    if (resize_driven) local_view.view_mode = 2;
    ViewContext& view = ctx.view ? *ctx.view : local_view;
    view.args = &args;
    view.options = &options;
    view.ppu = &ppu;
    view.bus = &bus;
    view.window = &window;
    view.touch = &window.touch_hub();
    view.frame = &ctx.frame;
    if (!ctx.view && !resize_driven) view.view_mode = ppu.view_width() > 240 ? 1 : 0;
    ctx.frame.assign(ppu.view_bytes(), 0);

    FramePacer pacer(FramePacer::kGuestFrameRate);
    pacer.set_uncapped(args.uncapped);
    const auto& phase_path = ctx.settings.session.frame_phase.text();
    FramePhaseRing phase(phase_path ? *phase_path : std::string());

    EventPumpContext pump;
    pump.window = &window;
    pump.bus = &bus;
    pump.ppu = &ppu;
    pump.pacer = &pacer;
    pump.assist_offered = options.assist_offered;
    pump.has_gyro = bus.gyro.active;
    pump.has_solar = bus.solar.active;
    pump.solar_provider = options.solar_provider != nullptr;
    pump.gyro_sensitivity = args.gyro_sensitivity;
    pump.gyro_calibration = options.gyro_calibration > 0 ? options.gyro_calibration : 1.0f;
    pump.fullscreen_mode = args.fullscreen;
    init_runtime_ui_context(pump.menu, &window, &bus.audio, args, options, view.view_mode);
    view.wide_width = uint32_t(pump.menu.wide_width);
    // The menu keeps its settings in the config.ini the launchers read.
    if (const auto& theme = ctx.settings.session.quarn_ui_theme.text()) pump.menu.theme_switch = *theme;
    pump.menu.settings_ini = (std::filesystem::path(dir) / "config.ini").string();
    pump.fast_forward_multiplier = pump.menu.fast_forward_speed;
    RuntimeUiMachineFacts facts;
    facts.has_gyro = bus.gyro.active;
    facts.shadow_armed = bus.audio.shadow_armed();
    if (ctx.replay && ctx.replay->replay.recording()) {
        facts.recording_folder = std::filesystem::path(ctx.replay->replay.stem()).parent_path().string();
        facts.recording_budget = ctx.replay->replay.folder_budget();
    }
    guard.menu = create_runtime_ui(pump.menu, options, facts);
    // The touch hook sees the window and its menu while they exist.
    if (ctx.touch) {
        ctx.touch->window = &window;
        ctx.touch->menu = guard.menu;
        guard.touch = ctx.touch;
    }
    window.set_runtime_ui(guard.menu);
    menu_view_step(pump.menu, view); // the view mode applied once with the menu in place
    if (ctx.states) {
        connect_states(ctx, *ctx.states, pump, window, pacer);
    } else {
        // Going to the background or being terminated: the battery is written first, so a
        // session the system kills while suspended loses nothing the game saved.
        pump.services.suspend = [&ctx, &window](bool terminating) {
            if (ctx.battery) ctx.battery->flush();
            std::fputs("[tolvane:runtime] suspend: save states are not available in this build\n", stderr);
            return !terminating && window.wait_for_foreground();
        };
    }
    rewind_capacity(args.rewind_seconds, args.rewind_interval_frames, &pump.rewind_depth, &pump.rewind_interval);
    ReplayWindowBinding replay_binding(ctx.replay, pacer, pump);
    connect_inputs(ctx, pump);
    if (ctx.states && args.suspend && args.autosave_seconds != 0 && args.tcp_port == 0 && args.load_state.empty() &&
        args.replay_diagnostic.empty() && !(ctx.inputs && ctx.inputs->trace_replay.active()))
        ctx.states->enable_autosave(args.autosave_seconds, ppu.frame_count);

    ctx.start_frame = ppu.frame_count;
    pump.next_capture_frame = ctx.start_frame;
    pump.last_presented_frame = ctx.start_frame;

    WindowSession session(ctx, window, pump, view, pacer, phase);
    HookReset hook_reset;
    runtime_set_host_service_hook([&window] { window.service_events(); });
    // The sidecar refreshes between frames from the loop, which an unwind-free hook skips.
    ctx.present_in_place =
        !session_env_starts_with_zero(ctx.settings.session.present_in_place) && !(ctx.followers && ctx.followers->sidecar);
    if (ctx.present_in_place) {
        runtime_set_frame_present_hook([&session] { return session.frame_work(false); });
        std::fputs("[tolvane:runtime] present-in-place ON (frame-boundary resume misses eliminated structurally; "
                   "TOLVANE_PRESENT_IN_PLACE=0 to disable)\n",
                   stderr);
    }
    runtime_mark_present_stack_base();
    if (ctx.inputs && ctx.keys) ctx.inputs->trace_step(ppu.frame_count, *ctx.keys);
    show_messages(pump, ctx.first_messages, 8'000'000'000);
    run_event_pump(pump);
    // The frame on screen when the loop starts counts as handled, so the first boundary is a new
    // frame and the pacer is asked with n = 1.
    pump.last_presented_frame = ppu.frame_count;
    ctx.loop_start_ns = platform::monotonic_ns();
    session.loop();
    ctx.loop_end_ns = platform::monotonic_ns();
    ctx.end_frame = ppu.frame_count;
    ctx.hd_presented = session.hd_presented();

    runtime_set_frame_present_hook({});
    runtime_set_host_service_hook({});
    if (phase.enabled() && phase.count() > 0 && phase.write_csv()) {
        std::fprintf(stderr, "[frame-phase] dumped %llu frames -> %s\n",
                     (unsigned long long)phase.count(), phase.path().c_str());
        std::fflush(stderr);
    }
    return 0;
}

} // namespace tolvane

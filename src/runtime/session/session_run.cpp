// The game session in stages: arguments, media, the console, the back-end lines, the machine's
// set-up and binding, the loop, and the orderly shutdown with its summary lines and exit code.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "armv4t/arm_cpu_state.h"
#include "gba/device_switches.h"
#include "gba/gba_bus.h"
#include "gba/gba_console.h"
#include "gba/gba_high_resolution.h"
#include "runtime/guest/host_stack_guard.h"
#include "gba/gba_io.h"
#include "gba/gba_ppu.h"
#include "gba/gba_rom_header.h"
#include "gba/mp2k_driver.h"
#include "common/sha1.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "recompiler/overlay_compile.h"
#include "recompiler/recompiler_settings.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/bios_hle.h"
#include "runtime/guest/runtime_state.h"
#include "runtime/guest/runtime_compare_sites.h"
#include "runtime/guest/runtime_overlay_api.h"
#include "runtime/guest/runtime_settings.h"
#include "runtime/guest/self_heal.h"
#include "runtime/host/color_lut.h"
#include "runtime/host/host_window.h"
#include "runtime/host/touch_hub.h"
#include "runtime/session/assets_locate.h"
#include "runtime/session/battery_save.h"
#include "runtime/session/config_args.h"
#include "runtime/session/config_save_type.h"
#include "runtime/session/debug_server_host.h"
#include "runtime/session/exit_dumps.h"
#include "runtime/session/frame_image.h"
#include "runtime/session/input_arbiter.h"
#include "runtime/session/input_hooks.h"
#include "runtime/session/input_sources.h"
#include "runtime/session/run_options.h"
#include "runtime/session/runtime_ui_bindings.h"
#include "runtime/session/save_location.h"
#include "runtime/session/session_loop.h"
#include "runtime/session/session_replay.h"
#include "runtime/session/session_report.h"
#include "runtime/session/session_states.h"
#include "runtime/session/session_window.h"
#include "runtime/session/view_geometry.h"

namespace fs = std::filesystem;

namespace tolvane {
namespace {

constexpr uint64_t kMinRomSize = 192;
constexpr uint64_t kMaxRomSize = 64ull << 20;


void fail_line(const std::string& text) { std::fprintf(stderr, "[tolvane:runtime] %s\n", text.c_str()); }

// Resets the hooks the session owns on every way out of run_game.
struct HookGuard {
    ~HookGuard() {
        g_runtime_ram_dispatch_hook = nullptr;
        g_runtime_force_interp_hook = nullptr;
        runtime_set_vblank_input_hook({});
        runtime_set_frame_start_hook({});
        runtime_set_frame_present_hook({});
        runtime_set_host_service_hook({});
        tolvane::platform::watch_termination_request(false);
        host_stack_guard_arm_current(0);
    }
};

// The session's use of the machine: its console bound for the run, runtime_shutdown on every
// exit after runtime_init, and the console unbound before it is freed. The overlay loader goes
// first: its compile thread is joined before the runtime stops.
struct RuntimeGuard {
    MachineBinding machine;
    bool armed = false;
    ~RuntimeGuard() {
        if (armed) {
            overlay_loader_shutdown();
            runtime_shutdown();
            g_runtime_dispatch_observer = nullptr;
        }
        machine.release();
    }
};

void dispatch_observer(uint32_t pc, uint32_t thumb) {
    if (gba::GbaBus* bus = active_bus()) bus->audio.shadow_driver_tick(pc, thumb != 0);
}

std::size_t count_nonzero(const uint8_t* p, std::size_t n) {
    std::size_t c = 0;
    for (std::size_t i = 0; i < n; ++i) c += p[i] != 0;
    return c;
}

void reset_cpu_state() {
    std::memset(&tolvane::machine().cpu(), 0, sizeof tolvane::machine().cpu());
    tolvane::machine().cpu().R[13] = 0x03007FE0;
    tolvane::machine().cpu().cpsr = 0xD3;
    tolvane::machine().cpu().r13_bank[0] = 0x03007F00;
    tolvane::machine().cpu().r13_bank[2] = 0x03007FA0;
    tolvane::machine().cpu().r13_bank[3] = 0x03007FE0;
}

// Everything one run of the game holds, filled stage by stage.
struct Session {
    Session(int c, char** v, const RunOptions& o) : argc(c), argv(v), options(o) {}
    int argc;
    char** argv;
    const RunOptions& options;
    std::string program;  // argv[0]
    // The environment's switches, read once with the arguments; each part goes to its module.
    tolvane::platform::Settings settings;
    Args args;
    bool bounded = false;  // --steps, --frames or --tcp: the run ends by itself
    bool wants_window = false;  // the run opens a window (known once the arguments are read)
    AssetResult bios_found, rom_found;
    std::vector<std::string> first_messages;  // what the window says first (another BIOS, moved saves)
    std::string states_dir;  // where the save states go: --state-dir, else beside the cartridge or moved
    gba::RomHeader header;
    gba::DeviceSwitches switches;
    // The run's touch input: the window, the debug server and the touch hook meet here. Before
    // everything that holds it.
    TouchHub touch_hub;
    std::unique_ptr<gba::GbaConsole> console;
    InputArbiter keys;  // the one writer of the console's keys
    std::vector<uint8_t> frame_buffer;
    ViewContext view;
    std::unique_ptr<BatterySave> battery;
    std::string proposal_path, coverage_path;
    SessionCounters counters;
    std::unique_ptr<SessionStates> states;  // slots, suspend, autosave, --load-state/--dump-state
    SessionReplay replay;                    // diagnostics recording or playback
    InputSources inputs;                     // cheats, key-input trace, assist script, demo
    uint64_t start_frame = 0, end_frame = 0;
    uint64_t loop_start_ns = 0, loop_end_ns = 0;
    uint64_t hd_presented = 0;  // window frames presented from the high-resolution image
    std::string program_name;  // argv[0]'s file name without extension, "tolvane" when empty
    std::string user_state;    // the per-user state folder: reports and rescued saves
    std::string settings_dir;  // the folder of config.ini, keybinds.ini and the remembered paths
    WramTrace trace;
    FrameFollowers followers;
    TouchHookState touch;
    int terminated_by = 0;  // the signal that ended the run (SIGTERM, SIGINT, ...), 0 for none
    OverlayLoaderPtr overlay;  // this run's overlays; freed after the guard has shut it down
    RuntimeGuard runtime_guard;  // last: the machine is unbound before anything above is freed
};

// The line a run ended by a signal prints before its shutdown.
void print_terminated(const Session& s) {
    std::fprintf(stderr, "[tolvane:runtime] terminated (%s) at frame %llu; saving and ending the run\n",
                 tolvane::platform::termination_signal_name(s.terminated_by),
                 (unsigned long long)s.console->ppu().frame_count);
}

// A run without a window that a signal ended keeps its suspend state when the game uses one,
// as a window session does at termination (the battery has been written just before).
void suspend_if_terminated(Session& s, int battery_flush) {
    if (s.terminated_by && !s.args.window && s.args.suspend && s.states) s.states->write_suspend(true, battery_flush);
}

// The frame bound is answered at the frame's present point, by the hook, in every mode: the
// run ends there whether translated code or the interpreter runs the guest, so the summary
// and the dumped picture show the same frame. Without present points (yielding at VBlank
// switched off) it ends at the wrap one frame later. A bound of 0 ends after the first step.
bool frame_bound_reached(uint64_t frames_run, int64_t bound) {
    return bound == 0 || runtime_quit_requested() || frames_run > uint64_t(bound);
}

// The headless loop: steps the guest until the frame bound, the step limit or a signal.
void run_headless_loop(Session& s, int64_t step_limit) {
    const Args& args = s.args;
    gba::GbaConsole& console = *s.console;
    gba::GbaPpu& ppu = console.ppu();
    const uint64_t start_frame = s.start_frame;
    // A script, a service manager, a logout or a closed terminal ends the run with a signal: the
    // frame bound is cut short, and the battery save is written by the shutdown as after any
    // other end.
    tolvane::platform::watch_termination_request(true);
    // The sidecar refreshes between frames from this loop, which an unwind-free hook skips.
    const bool present_in_place = !session_env_starts_with_zero(s.settings.session.present_in_place) && !s.followers.sidecar;
    // While a replay records or plays, its boundary glue runs at the present point and after
    // every step, and it decides when the frames are done.
    ReplayFrameBoundary* boundary = s.replay.active() ? &s.replay.boundary : nullptr;
    InputSources& inputs = s.inputs;
    InputArbiter& keys = s.keys;
    // The scripted sources act once per frame from the loop, so generated code must come back
    // to it at every frame.
    const bool per_frame_input = inputs.demo || inputs.trace_replay.active();
    // The battery and the memory trace follow every frame boundary, also those a present-in-place
    // guest step passes without returning (one that never halts returns only at the final frame).
    uint64_t ticked_frame = ppu.frame_count;
    auto follow_frame = [&s, &ppu, &ticked_frame] {
        if (ppu.frame_count == ticked_frame) return;
        ticked_frame = ppu.frame_count;
        s.followers.trace_step(ticked_frame);
        s.battery->tick(ticked_frame);
    };
    if (boundary) {
        boundary->reset(start_frame);
        // The scripted keys of a new frame go in after the old frame's fingerprint and before
        // the new frame's input is taken, as the event pump's keys do in a window.
        boundary->between_frames = [&inputs, &keys](uint64_t frame) {
            inputs.demo_step(frame, keys);
            inputs.trace_step(frame, keys);
        };
        if (present_in_place)
            runtime_set_frame_present_hook([boundary, &follow_frame] {
                boundary->step('h');
                follow_frame();
                return boundary->quit || tolvane::platform::termination_requested();
            });
    } else if (args.frames >= 0) {
        const uint64_t frames = uint64_t(args.frames);
        gba::GbaPpu* p = &ppu;
        if (present_in_place && !per_frame_input) {
            runtime_set_frame_present_hook([p, start_frame, frames, &follow_frame] {
                follow_frame();
                return p->frame_count - start_frame >= frames || tolvane::platform::termination_requested();
            });
            std::fputs("[tolvane:runtime] headless present-in-place ON (unwind at final frame only; "
                       "TOLVANE_PRESENT_IN_PLACE=0 to disable)\n",
                       stderr);
        } else {
            // The classic loop leaves guest code at every frame boundary; the hook still
            // answers the frame bound where leaving is not possible (a guest stuck in a handler).
            runtime_set_frame_present_hook([p, start_frame, frames] {
                runtime_request_present_unwind();
                return p->frame_count - start_frame >= frames || tolvane::platform::termination_requested();
            });
        }
    }
    runtime_mark_present_stack_base();
    inputs.demo_step(ppu.frame_count, keys);
    inputs.trace_step(ppu.frame_count, keys);
    s.loop_start_ns = tolvane::platform::monotonic_ns();
    uint64_t loop_frame = ~uint64_t(0);  // the first step runs them all, as it always did
    if (step_limit != 0) {
        for (;;) {
            if (tolvane::platform::termination_requested()) {
                s.terminated_by = tolvane::platform::termination_signal();
                print_terminated(s);
                break;
            }
            guest_step(console, s.counters);
            if (boundary) boundary->step('l');
            // A guest step often ends inside a frame (a wait loop, a yield); the per-frame
            // followers only have work when a new frame began.
            if (ppu.frame_count != loop_frame) {
                loop_frame = ppu.frame_count;
                inputs.demo_step(loop_frame, keys);
                inputs.trace_step(loop_frame, keys);
                s.followers.sidecar_step(loop_frame, ppu.view_width());
                follow_frame();
            }
            if (boundary ? boundary->quit : args.frames >= 0 && frame_bound_reached(ppu.frame_count - start_frame, args.frames))
                break;
            ++s.counters.loop_steps;
            if (step_limit > 0 && int64_t(s.counters.loop_steps) == step_limit) break;
        }
    }
    // A signal the present hook answered ends the run at the frame bound's test, before the
    // loop's own check: it still ended the run.
    if (!s.terminated_by && tolvane::platform::termination_requested()) {
        s.terminated_by = tolvane::platform::termination_signal();
        print_terminated(s);
    }
    s.loop_end_ns = tolvane::platform::monotonic_ns();
}

// Set: the session ends now with that exit code.
using Stop = std::optional<int>;

// The line of the failure that ends the start-up, for the message box of a window session.
std::string g_failure;

// Every start-up failure ends the session with exit code 1 after its one line.
Stop fail(const std::string& text, int code = 1) {
    fail_line(text);
    g_failure = text;
    return code;
}

// Defaults, the per-game TOML file, the command line, then the environment.
Stop read_arguments(Session& s) {
    Args& args = s.args;
    apply_run_options_defaults(s.options, &args);
    s.program = s.argc > 0 && s.argv[0] ? s.argv[0] : "";
    // The game names its settings folder through its config.ini path; else the program's folder.
    const fs::path named_ini = s.options.config_ini_path ? fs::path(s.options.config_ini_path) : fs::path();
    const fs::path settings = named_ini.has_parent_path() ? named_ini.parent_path() : fs::path(s.program).parent_path();
    s.settings_dir = settings.empty() ? std::string(".") : settings.string();
    // What the in-game menu kept last time; the TOML file and the command line win over it.
    read_menu_settings((fs::path(s.settings_dir) / "config.ini").string(), s.options, &args);
    prescan_config_path(s.argc, s.argv, &args);
    std::string err;
    std::vector<std::string> toml_warnings;
    if (!load_config(&args, &err, &toml_warnings)) {
        std::error_code ec;
        if (fs::exists(args.config_path, ec)) return fail(err);
        // The entry names its own default whether it exists or not; only a file the user
        // named is worth a word.
        const bool entry_default = s.options.config_path && args.config_path == s.options.config_path;
        if (!entry_default) fail_line("warning: " + err + " (running with the defaults and the command line)");
    }
    for (const std::string& w : toml_warnings) fail_line("warning: " + w);
    if (!parse_cli(s.argc, s.argv, &args, &err)) return fail(err);
    s.settings = tolvane::platform::read_settings();
    recompiler_use_settings(s.settings.recompiler);
    runtime_use_settings(s.settings.guest);
    apply_environment_overrides(&args, s.settings.session);

    float calibration = s.options.gyro_calibration;
    if (!std::isfinite(calibration) || calibration <= 0.0f) calibration = 1.0f;
    if (s.options.gyro_supported && calibration != 1.0f)
        std::fprintf(stderr, "gyro_sensitivity: user=%.2fx calibration=%.2f effective=%.2fx\n",
                     double(args.gyro_sensitivity), double(calibration), double(args.gyro_sensitivity * calibration));
    s.program_name = fs::path(s.program).stem().string();
    if (s.program_name.empty()) s.program_name = "tolvane";
    s.user_state = tolvane::platform::user_state_dir(s.program_name).string();
    if (!s.user_state.empty()) set_crash_log_path((fs::path(s.user_state) / "crash.log").c_str());
    s.bounded = args.steps_given || args.frames_given || args.tcp_port > 0;
    // The self-heal reports and the states go there from the start; a folder that cannot be
    // made is a bad argument, not a surprise at the first save.
    if (!args.state_dir.empty() && !tolvane::platform::ensure_private_dir(args.state_dir, &err))
        return fail("--state-dir: " + err);
    return std::nullopt;
}

// The remembered-path file: the one the game names (its settings folder), else the default
// name beside the program.
const char* cache_file(const char* named, const char* fallback) { return named && *named ? named : fallback; }

// The BIOS and the cartridge found and checked; their bytes are kept for the console.
Stop locate_media(Session& s) {
    Args& args = s.args;
    // The run mode is known from the arguments already; a session without a window never
    // opens a dialog, so scripts and CI never block on one.
    s.wants_window = !s.bounded && (args.window_given ? args.window : HostWindow::is_available());
    // Without a display a window run would wait for a window that never opens; say how to run.
    const bool window_run = args.window_given ? args.window : s.wants_window;
    if (window_run && !tolvane::platform::display_available()) {
        std::fputs(kNoDisplayLine, stderr);
        return 1;
    }
    const AssetUi ui = s.wants_window ? platform_asset_ui(s.settings.platform) : headless_asset_ui();

    const std::string bios_expected = args.bios_sha1.empty() ? std::string(kBuiltinBiosSha1) : args.bios_sha1;
    s.bios_found = resolve_asset(
        args.bios_path, bios_asset_spec(bios_expected, args.bios_crc32, cache_file(s.options.bios_cfg_path, "bios.cfg")),
        s.program, ui);
    if (!s.bios_found.ok) return fail("BIOS resolution failed: " + s.bios_found.error);
    args.bios_path = s.bios_found.path;
    // Another BIOS than the expected one runs, and the player is told so: here, and in the
    // window's first message.
    if (!s.bios_found.warning.empty()) {
        fail_line("warning: " + s.bios_found.warning);
        s.first_messages.push_back(bios_warning_text(s.bios_found, bios_expected));
    }

    if (args.rom_sha1.empty())
        return fail("missing expected ROM SHA-1; refusing to launch (per-game TOML must set [rom].sha1)");
    const std::string rom_label = args.short_name.empty() ? std::string("game ROM") : args.short_name;
    s.rom_found = resolve_asset(
        args.rom_path,
        rom_asset_spec(rom_label, args.rom_sha1, args.rom_crc32, cache_file(s.options.rom_cfg_path, "rom.cfg")),
        s.program, ui);
    // An image too large for any cartridge was refused from its size alone, before a byte of
    // it was read.
    const AssetResult& rom = s.rom_found;
    if (!rom.ok) return fail(rom_failure_text(rom, args.rom_sha1));
    args.rom_path = rom.path;

    if (s.options.netplay_launch && s.options.netplay_launch->active) return fail("netplay is not available in this build");
    if (!s.bounded && !args.window_given && HostWindow::is_available()) {
        args.window = true;
        args.quiet = true;
    }
    if (!args.window && !s.bounded && args.replay_diagnostic.empty()) {
        args.frames = 1;
        args.frames_given = true;
    }
    return std::nullopt;
}

// Header text goes to the terminal: anything but printable ASCII (an escape sequence, a NUL)
// is shown as \xNN, and so are the quote and the backslash that frame it.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
            out += hex;
        }
    }
    return out;
}

// The console, built from the bytes the location step read and hashed: one read and one
// digest per file.
Stop build_console(Session& s) {
    gba::GbaBios bios;
    std::string err;
    if (!bios.load_from_bytes(s.bios_found.bytes.data(), s.bios_found.bytes.size(), "", &err)) return fail(err);
    s.bios_found.bytes.clear();
    std::vector<uint8_t> rom = std::move(s.rom_found.bytes);
    if (rom.size() < kMinRomSize || rom.size() > kMaxRomSize)
        return fail("invalid ROM size: " + std::to_string(rom.size()) + " bytes");
    s.header = gba::parse_rom(rom.data(), rom.size());
    if (!s.header.valid) return fail("invalid ROM header: " + s.header.error);
    if (!s.args.quiet) {
        const gba::RomHeader& h = s.header;
        std::printf("bios_loaded sha1=%s size=%zu\n", bios.sha1_hex.c_str(), std::size_t(gba::GbaBios::kSize));
        std::printf("rom_loaded sha1=%s size=%zu title=\"%s\" code=%s entry=0x%08x save=%s signature=%s\n",
                    s.rom_found.sha1.c_str(), rom.size(), printable(h.title).c_str(), printable(h.game_code).c_str(),
                    h.entry_target, gba::save_type_name(h.save_type), printable(h.save_signature).c_str());
    }

    // The devices' switches, read once for the whole session.
    s.switches = gba::parse_device_switches([&s](const char* name) { return s.settings.devices.named(name); });
    s.console = std::make_unique<gba::GbaConsole>(std::move(rom), bios, s.switches);
    s.keys.bind(&s.console->io());
    s.console->ppu().hooks().affine_filter_enabled = s.args.affine_filter ? 1 : 0;
    if (s.args.internal_resolution > 1 && !s.options.hires_affine_filter) {
        std::fputs("This game has not enabled higher internal resolution.\n", stderr);
        return 1;
    }
    if (!s.console->ppu().set_internal_resolution(uint32_t(s.args.internal_resolution), s.options.hires_affine_filter,
                                                  &err))
        return fail(err);
    return std::nullopt;
}

// The BIOS mode and the back ends in use, each named once.
Stop print_backend_lines(Session& s) {
    Args& args = s.args;
    // Declining the high-level BIOS runs the image's own code: its start-up and every call.
    // Translated BIOS code serves it where the program carries that image's, else the
    // interpreter does.
    if (args.bios_hle && args.bios_hle_keep_intro) {
        if (!args.quiet) fail_line("recompiled BIOS is not linked; cannot keep the BIOS intro in HLE mode");
        args.bios_hle_keep_intro = false;
    }
    gba::bios_hle_set_mode(args.bios_hle ? gba::kBiosHleHle : gba::kBiosHleLle);
    const bool bios_translated = kBiosDispatchTableLen != 0 && kBiosDispatchTableSha1[0] != '\0' &&
                                 gba::digest_text_equal(s.console->bios().sha1_hex, kBiosDispatchTableSha1);
    const char* bios_backend =
        args.bios_hle || bios_translated ? gba::bios_hle_mode_name(gba::bios_hle_mode()) : "LLE (BIOS image in the interpreter)";
    if (!args.quiet) std::printf("bios_backend=%s\n", bios_backend);
    std::printf("scanline_backend=HLE (tile-span native-color composition)\n");
    std::printf("memory_backend=HLE (native ordinary RAM)\n");
    if (!args.quiet) std::printf("dma_ram_backend=%s\n", gba::dma_ram_implementation());
    std::printf("hd_sampler_backend=%s\n", gba::GbaHighResolutionFrame::sampler_implementation());
    std::printf("presentation_backend=%s\n", runtime::ColorLut::upload_implementation());
    std::fflush(stdout);
    // Translated code is right only for the image it was made from: another image (one byte
    // changed and a digest given to match it) runs interpreted instead, and the player is told.
    const bool foreign_image = kDispatchTableLen != 0 && kDispatchTableSha1[0] != '\0' &&
                               !gba::digest_text_equal(s.rom_found.sha1, kDispatchTableSha1);
    if (foreign_image)
        fail_line(std::string("the translated code of this program was made from the cartridge image with SHA-1 ") +
                  kDispatchTableSha1 + ", not from this one (" + s.rom_found.sha1 + "): running it interpreted");
    const bool interp = s.settings.session.force_interp.on() || foreign_image;
    g_dispatch.force_interp = interp;
    // Named for what runs: without translated functions every guest address is interpreted,
    // whatever the build was meant to be.
    const char* backend = foreign_image            ? "interpreter (the translated code is for another cartridge image)"
                          : interp                  ? "interpreter (TOLVANE_FORCE_INTERP)"
                          : kDispatchTableLen != 0 ? "static-recompiled"
                                                   : "interpreter bridge (no recompiled functions in this build)";
    std::fprintf(stderr, "cpu_backend=%s\n", backend);
    if (interp && s.settings.session.strict_static.on()) {
        std::fputs("force_interp=REJECTED strict static mode requires the generated native backend\n", stderr);
        return 1;
    }
    if (!args.quiet) {
        std::printf("force_interp=%s\n", interp ? "ENABLED" : "DISABLED");
        if (interp) std::printf("force-interp: main-thread instructions interpreted (quarn backend disabled)\n");
    }
    return std::nullopt;
}

// The battery save and the states of the cartridge: beside it, else (a folder the player
// cannot write) in the state folder under its SHA-1, said once. A save that lay beside the
// cartridge is carried into the new place, so the progress goes on from it.
void place_cartridge_files(Session& s) {
    Args& args = s.args;
    std::error_code ec;
    const CartridgeFiles files = cartridge_files(args.rom_path, s.rom_found.sha1, args.save_path, args.state_dir,
                                                 program_state_folder(s.program));
    s.states_dir = args.state_dir;
    if (files.moved_to.empty()) return;
    std::string why;
    if (!tolvane::platform::ensure_private_dir(files.moved_to, &why)) {
        fail_line("warning: " + files.unwritable_folder + " cannot be written, and " + why);
        return;
    }
    const bool battery_moved = args.save_path.empty();
    std::string carried;
    if (battery_moved) {
        const std::string beside = fs::path(args.rom_path).replace_extension(".sav").string();
        if (!fs::exists(files.save_path, ec) && fs::is_regular_file(beside, ec)) {
            fs::copy_file(beside, files.save_path, ec);
            if (!ec) carried = " (the save beside it, " + beside + ", was copied there)";
        }
        args.save_path = files.save_path;
    }
    s.states_dir = files.states_dir;
    const bool states_moved = files.states_dir != args.state_dir;
    const char* what = !battery_moved ? "save states are"
                       : states_moved ? "battery save and save states are"
                                      : "battery save is";
    const std::string text = "the cartridge's folder " + files.unwritable_folder + " cannot be written: its " + what +
                             " kept in " + files.moved_to + carried;
    fail_line(text);
    s.first_messages.push_back(text);
}

// Progress an earlier run could not write to this save and kept in a rescue file: named at
// the start, and over the game when its window opens, so it is never stranded there unseen.
void tell_rescued_saves(Session& s, const std::string& rescue_folder) {
    const std::string& save_path = s.args.save_path;
    const std::vector<std::string> newer = rescued_saves_newer_than(save_path, rescue_folder);
    if (newer.empty()) return;
    std::string list;
    for (const std::string& f : newer) list += (list.empty() ? "" : ", ") + f;
    const std::string text = "rescued saves newer than " + save_path + " (copy one over it to go on from there): " + list;
    fail_line(text);
    s.first_messages.push_back(text);
}

// The view, the cartridge's own devices and its save memory with the battery file.
Stop set_up_machine(Session& s) {
    Args& args = s.args;
    gba::GbaConsole& console = *s.console;
    // The view: width, margins and the game's extended-view hooks, fixed before the devices.
    s.view.args = &args;
    s.view.options = &s.options;
    s.view.ppu = &console.ppu();
    s.view.bus = &console.bus();
    s.view.frame = &s.frame_buffer;
    s.view.touch = &s.touch_hub;
    s.view.env = s.settings.session;
    choose_startup_view(s.view);

    gba::CartridgeSetup cartridge;
    cartridge.solar_sensor = s.options.solar_supported || s.settings.session.solar.on();
    cartridge.sound_shadow = args.audio_shadow;
    console.configure_cartridge_devices(cartridge);
    install_light_level(console, s.options.solar_provider);
    g_runtime_observed_pc_count = uint32_t(console.audio().shadow_hook_pcs(g_runtime_observed_pcs, 4));
    g_runtime_dispatch_observer = g_runtime_observed_pc_count ? dispatch_observer : nullptr;
    if (!args.quiet && console.bus().mapper.enabled)
        std::printf("matrix_mapper=active physical_size=%zu aperture=%zu page_size=%zu\n", console.rom().size(),
                    std::size_t(8192), std::size_t(512));

    SaveConfiguration save_config;
    std::string err;
    const auto env_type = s.settings.session.save_type.text();
    gba::RomHeader& h = s.header;
    if (!resolve_save_configuration(h.save_type, args.save_type, args.save_size, env_type ? env_type->c_str() : nullptr,
                                    &save_config, &err))
        return fail(err);
    if (save_config.source != SaveTypeSource::rom_signature) {
        std::printf("save_config source=%s type=%s size=%zu (detected=%s signature=\"%s\" @ 0x%06X)\n",
                    save_type_source_name(save_config.source), gba::save_type_name(save_config.type),
                    std::size_t(save_config.size), gba::save_type_name(h.save_type), printable(h.save_signature).c_str(),
                    h.save_signature_offset);
    }
    h.save_type = save_config.type;
    args.save_size = save_config.size;
    s.battery = std::make_unique<BatterySave>(console.bus().save, args.quiet);
    // What cannot be written to the save file is kept for the player, never dropped.
    const std::string rescue_root = !s.user_state.empty() ? s.user_state : args.state_dir;
    if (!rescue_root.empty()) s.battery->set_rescue_folder((fs::path(rescue_root) / "rescued-saves").string());
    place_cartridge_files(s);
    // Should that folder be broken too (and the save's own disk full), these places remain.
    std::vector<std::string> last_places;
    for (const std::string& f : {s.states_dir, args.state_dir, s.user_state, tolvane::platform::temp_folder(s.settings.platform).string()})
        if (!f.empty() && std::find(last_places.begin(), last_places.end(), f) == last_places.end()) last_places.push_back(f);
    s.battery->set_last_places(std::move(last_places));
    if (!s.battery->load(save_config, args.rom_path, &args.save_path, &err)) return fail(err);
    if (!rescue_root.empty()) tell_rescued_saves(s, (fs::path(rescue_root) / "rescued-saves").string());
    return std::nullopt;
}

// The frame-start hook: the cheats, then the game's per-frame extended-view work; run at each
// new frame, and once now for the game's work.
void install_frame_start_hook(Session& s) {
    if (!s.options.extended_view_frame && s.inputs.cheats.empty()) return;
    const RunOptions& options = s.options;
    const std::vector<Cheat>& cheats = s.inputs.cheats;
    gba::GbaPpu* p = &s.console->ppu();
    gba::GbaBus* b = &s.console->bus();
    auto view_work = [&options, p, b] {
        if (!options.extended_view_frame) return;
        ExtendedViewFrameInfo info;
        info.frame = p->frame_count;
        info.left = p->margin_left();
        info.right = p->margin_right();
        info.top = p->margin_top();
        info.bottom = p->margin_bottom();
        info.view_width = 240 + info.left + info.right;
        info.view_height = 160 + info.top + info.bottom;
        info.io = b->io.settled_regs();
        info.io_size = 1024;
        info.state_epoch = g_runtime_state_epoch;
        info.hooks = &p->hooks();
        options.extended_view_frame(options.game_context, &info);
    };
    runtime_set_frame_start_hook([&cheats, view_work] {
        apply_cheats(cheats);
        view_work();
    });
    view_work();
}

// The game's own compare sites belong to its own cartridge: the image this program's
// translated code was made from, or the game's identity. Any other cartridge gets the sites its
// TOML file names, and none without a list, so the game's hook never rewrites another
// cartridge's compares.
std::vector<uint32_t> session_compare_sites(const Session& s) {
    if (s.args.compare_sites_named) return s.args.compare_sites;
    const std::string& sha1 = s.rom_found.sha1;
    const bool translated_from = kDispatchTableLen != 0 && gba::digest_text_equal(sha1, kDispatchTableSha1);
    const bool game_identity = s.options.rom_sha1 && gba::digest_text_equal(sha1, s.options.rom_sha1);
    return translated_from || game_identity ? s.args.compare_sites : std::vector<uint32_t>{};
}

// The runtime bound to the console from a fresh state, the boot, the self-heal reports and
// the game's hooks; then the modes this build does not have.
Stop bind_runtime(Session& s) {
    Args& args = s.args;
    gba::GbaConsole& console = *s.console;
    s.runtime_guard.machine.bind(console);
    runtime_init(&console.bus());
    s.runtime_guard.armed = true;
    // The clock, the traces, the CPU and the miss ledger start from zero; the hooks the game
    // installed with its view stay.
    runtime_trace_reset();
    reset_cpu_state();
    self_heal_reset();

    const bool skip_intro = args.bios_skip_intro == 1 ||
                            (args.bios_skip_intro == -1 && args.bios_hle && !args.bios_hle_keep_intro);
    const bool state_at_start = !args.load_state.empty();
    const char* boot = args.bios_hle ? "HLE" : "LLE";
    if (skip_intro) {
        if (!state_at_start) gba::bios_hle_boot_skip(0x08000000);
        if (!args.quiet && !state_at_start) std::printf("bios_boot=%s (%s)\n", boot, "intro skipped");
    } else if (!args.quiet && !state_at_start) {
        std::printf("bios_boot=%s (%s)\n", boot, "real intro");
    }

    const gba::RomHeader& h = s.header;
    self_heal_set_program_identity(h.title.c_str(), h.game_code.c_str(), s.rom_found.sha1.c_str());
    // The reports go to --state-dir, else the per-user state folder: never beside the
    // cartridge, whose folder may be a collection the user does not want written to.
    std::string reports = args.state_dir;
    if (reports.empty() && !s.user_state.empty() && tolvane::platform::ensure_private_dir(s.user_state))
        reports = s.user_state;
    s.proposal_path = self_heal_default_proposal_path(h.game_code, reports);
    s.coverage_path = self_heal_default_coverage_path(h.game_code, reports);
    self_heal_set_persist_paths(s.proposal_path.c_str(), s.coverage_path.c_str());

    // The game's developer aids, the memory trace and the game's other input sources.
    const DeveloperAids& aids = s.options.developer_aids;
    s.followers.sidecar = aids.start && aids.start(s.options.game_context, s.settings.game);
    s.followers.sidecar_frame_hook = aids.frame;
    s.followers.game = s.options.game_context;
    s.trace.open_from_env(console.bus(), s.settings.session);
    s.followers.trace = &s.trace;
    // The compare sites first: overlays are translated, and their cache entries named, with them.
    runtime_set_compare_sites(session_compare_sites(s));
    s.overlay = overlay_loader_create(&recompiler_overlay_compiler(), args.code_copies, kSessionOverlayLimits);
    overlay_use_loader(s.overlay.get());
    // Overlays of this cartridge (and BIOS) cached by earlier runs are installed here, before
    // the first frame.
    overlay_loader_init(overlay_default_cache_root("GelvoBimBamQuarn"), s.rom_found.sha1, &console.bios());
    s.touch.hub = &s.touch_hub;
    s.touch.options = &s.options;
    s.touch.console = &console;
    s.touch.keys = &s.keys;
    const auto replay = s.settings.session.input_replay.text();
    s.touch.input_replay = replay && !replay->empty();
    install_touch_policy(s.touch, args.quiet);

    return std::nullopt;
}

// The scripted input sources and the frame-start hook that carries the cheats.
Stop set_up_inputs(Session& s) {
    if (!s.inputs.set_up(s.console->bus(), s.args.quiet, s.args.window, s.options.demo_keys, s.settings.session)) return 1;
    install_frame_start_hook(s);
    return std::nullopt;
}

// The session's state files, and the state it starts from: --load-state, else a suspend state
// of an earlier run when suspend is allowed.
Stop load_states(Session& s) {
    const Args& args = s.args;
    s.states = std::make_unique<SessionStates>(*s.console, s.rom_found.sha1, s.counters,
                                               StateFiles(s.states_dir, args.rom_path), s.battery.get(), s.keys);
    // A debug session starts from the boot; its client loads states itself.
    if (args.tcp_port > 0) {
        if (!args.load_state.empty())
            fail_line("warning: --load-state is not used by a debug session (--tcp); load it with savestate_load");
        return std::nullopt;
    }
    // The menu's reset goes back to this machine, whatever state the session starts from.
    std::string why;
    if (args.window && !s.states->keep_boot_state(&why)) fail_line("warning: reset will not be offered: " + why);
    if (!args.load_state.empty()) {
        if (!s.states->load_startup_state(args.load_state)) return 1;
    } else {
        s.states->resume_suspend_state(args.suspend);
    }
    // A state that loaded with a caveat (an older one without a checksum) says so over the game
    // too, not only on standard error.
    if (!s.states->last_load_notice().empty()) s.first_messages.push_back("State loaded: " + s.states->last_load_notice());
    return std::nullopt;
}

// The observe server lives beside a window; a run without one says so once, so a debugger does
// not wait for a server that never comes.
void warn_observe_without_window(const Args& args) {
    if (args.tcp_observe_port > 0)
        fail_line(std::string("warning: ") + (args.tcp_observe_from_env ? "TOLVANE_TCP_OBSERVE" : "--tcp-observe") +
                  " serves beside a window; this run has none, so no debug server runs");
}

// The headless debug session: the server on this thread and the guest on its worker until a
// client quits or SIGTERM arrives; then the battery (rescued when it cannot be written) and the
// exit dumps. Exit code 1 when the server could not listen, or the battery or a dump was not
// written.
Stop run_debug_session(Session& s) {
    warn_observe_without_window(s.args);
    debug::DebugSessionParts parts;
    parts.console = s.console.get();
    parts.states = s.states.get();
    parts.counters = &s.counters;
    parts.battery = s.battery.get();
    parts.followers = &s.followers;
    parts.options = &s.options;
    parts.keys = &s.keys;
    parts.touch = &s.touch_hub;
    const bool served = debug::run_headless_debug_session(s.args.tcp_port, parts, &s.terminated_by);
    if (s.terminated_by) print_terminated(s);
    const int flushed = s.battery->flush();
    if (flushed == kBatteryFailed) s.battery->rescue();
    suspend_if_terminated(s, flushed);
    const bool dumped = write_exit_dumps(s.proposal_path, s.coverage_path, s.console->bus(), s.settings.session);
    const bool traced = s.trace.close();
    std::fflush(stdout);
    if (!served || flushed == kBatteryFailed || !dumped || !traced) return 1;
    // Ended by a signal: the status a shell reports for a program that signal ended.
    return s.terminated_by ? 128 + s.terminated_by : 0;
}

// The diagnostics recording, or the playback --replay-diagnostic names.
Stop start_diagnostics(Session& s) {
    ReplayBinding& b = s.replay.binding;
    b.console = s.console.get();
    b.states = s.states.get();
    b.counters = &s.counters;
    b.view = &s.view;
    b.keys = &s.keys;
    SessionReplayInputs in;
    in.args = &s.args;
    in.options = &s.options;
    for (int i = 0; i < s.argc; ++i) in.argv.push_back(s.argv[i] ? s.argv[i] : "");
    in.rom_sha1 = s.rom_found.sha1;
    in.user_state_dir = s.user_state;
    in.settings_dir = s.settings_dir;
    in.window = s.args.window;
    in.cheats_active = s.inputs.cheats_given;
    in.env = &s.settings.session;
    // The same choice the headless loop makes: the sidecar needs the loop between frames.
    in.present_in_place = !session_env_starts_with_zero(s.settings.session.present_in_place) && !s.followers.sidecar;
    const Stop stop = s.replay.start(in);
    // A playback brings its own keys; the demo player or a key trace would overwrite them.
    if (!stop && s.replay.replay.playing()) {
        s.inputs.demo = false;
        s.inputs.trace_replay.events.clear();
    }
    s.keys.set_playback(s.replay.replay.playing());
    s.keys.set_recording(s.replay.replay.recording());
    s.keys.set_trace_replay(s.inputs.trace_replay.active());
    s.keys.set_demo(s.inputs.demo);
    return stop;
}

// The frame loop, in the window or headless.
Stop run_loop(Session& s) {
    const Args& args = s.args;
    if (args.tcp_port > 0) return run_debug_session(s);
    const int64_t step_limit = args.steps_given ? int64_t(args.steps < 0 ? 0 : args.steps) : -1;
    s.start_frame = s.console->ppu().frame_count;
    // Without a step bound, a forced-interpretation step runs to the next point the loop must
    // see (a frame, a halt, a yield) instead of one instruction.
    g_dispatch.interp_batch = step_limit < 0;
    g_dispatch.self_loops = step_limit < 0;
    if (!args.window) {
        warn_observe_without_window(args);
        run_headless_loop(s, step_limit);
        s.end_frame = s.console->ppu().frame_count;
        return std::nullopt;
    }
    WindowSessionContext wctx;
    wctx.args = &s.args;
    wctx.settings = s.settings;
    wctx.options = &s.options;
    wctx.console = s.console.get();
    wctx.battery = s.battery.get();
    wctx.counters = &s.counters;
    wctx.program_dir = s.settings_dir;
    wctx.first_messages = s.first_messages;
    wctx.step_limit = step_limit;
    wctx.view = &s.view;
    wctx.audio_shadow_switch = s.switches.audio_shadow;
    wctx.states = s.states.get();
    wctx.followers = &s.followers;
    wctx.touch = &s.touch;
    wctx.touch_hub = &s.touch_hub;
    wctx.replay = &s.replay;
    wctx.inputs = &s.inputs;
    wctx.keys = &s.keys;
    // Where the observe-mode debug server queues its state requests for the frame loop.
    ObserveStateQueue observe_queue;
    wctx.observe = &observe_queue;
    const int rc = run_window_session(wctx);
    // The window's event pump answered a termination signal with the save and the suspend
    // state; the exit status still tells which signal it was.
    s.terminated_by = tolvane::platform::termination_signal();
    if (rc != 0) return rc;
    s.start_frame = wctx.start_frame;
    s.end_frame = wctx.end_frame;
    s.loop_start_ns = wctx.loop_start_ns;
    s.loop_end_ns = wctx.loop_end_ns;
    s.hd_presented = wctx.hd_presented;
    return std::nullopt;
}

// The last complete high-resolution image, or null when the picture unit has none.
const uint8_t* high_resolution_pixels(const gba::GbaPpu& ppu) {
    const gba::GbaHighResolutionFrame* f = ppu.high_resolution_frame();
    return f && f->configured() && f->latched_valid() ? f->latched_image() : nullptr;
}

// The high-resolution frame's summary line, when the picture unit has one.
void print_presentation_line(const Session& s) {
    const gba::GbaPpu& ppu = s.console->ppu();
    const gba::GbaHighResolutionFrame* f = ppu.high_resolution_frame();
    if (!f) return;
    const bool pixels = high_resolution_pixels(ppu) != nullptr;
    const uint32_t w = pixels ? f->scale() * f->width() : ppu.view_width();
    const uint32_t h = pixels ? f->scale() * f->height() : ppu.view_height();
    std::printf("presentation scale=%u effective=%ux%u complete_frames=%llu affine_lines=%llu samples=%llu "
                "hd_presented=%llu\n",
                f->scale(), w, h, (unsigned long long)f->stats().latches, (unsigned long long)f->stats().hires_lines,
                (unsigned long long)f->stats().sampled_subpixels, (unsigned long long)s.hd_presented);
}

// The last frame as --dump-bmp / --dump-png asked; false when one could not be written (a
// picture that was asked for and is missing is a failed run).
bool write_frame_dumps(Session& s) {
    const Args& args = s.args;
    const gba::GbaPpu& ppu = s.console->ppu();
    if (args.dump_bmp.empty() && args.dump_png.empty()) return true;
    // An armed aid may fill the wide margins of this last picture first.
    if (s.followers.sidecar && s.options.developer_aids.before_dump)
        s.options.developer_aids.before_dump(s.options.game_context, ppu.view_width());
    std::vector<uint8_t> picture(ppu.view_bytes());
    s.console->copy_picture(picture.data());
    const uint8_t* image = picture.data();
    uint32_t w = ppu.view_width(), h = ppu.view_height();
    // A complete high-resolution frame is the picture the window shows: it is dumped instead.
    if (const uint8_t* hd = high_resolution_pixels(ppu)) {
        const gba::GbaHighResolutionFrame& f = *ppu.high_resolution_frame();
        image = hd;
        w = f.scale() * f.width();
        h = f.scale() * f.height();
    }
    bool ok = true;
    if (!args.dump_bmp.empty() && !write_bmp(args.dump_bmp, image, w, h)) {
        fail_line("failed to write " + args.dump_bmp);
        ok = false;
    }
    if (!args.dump_png.empty() && !write_png(args.dump_png, image, w, h)) {
        fail_line("failed to write " + args.dump_png);
        ok = false;
    }
    return ok;
}

// The machine's summary lines.
void print_final_state(Session& s) {
    const gba::GbaBus& bus = s.console->bus();
    const gba::GbaPpu& ppu = s.console->ppu();
    const SessionCounters& c = s.counters;
    std::printf("\nfinal_pc=0x%08x unmapped=%zu io_unhandled=%zu steps=%llu cycles=%llu ppu_vcount=%u "
                "ppu_frames=%llu frames_presented=%d\n",
                tolvane::machine().cpu().R[15], std::size_t(bus.unmapped_count), std::size_t(bus.io.io_unhandled),
                (unsigned long long)c.steps, (unsigned long long)c.cycles, unsigned(ppu.vcount),
                (unsigned long long)ppu.frame_count, int(c.frames_presented));
    std::printf("pal_nonzero=%zu/1024 vram_nonzero=%zu/98304 oam_nonzero=%zu/1024\n",
                count_nonzero(bus.palette, gba::kPaletteSize), count_nonzero(bus.vram, gba::kVramSize),
                count_nonzero(bus.oam, gba::kOamSize));
    if (bus.mapper.enabled)
        std::printf("matrix_maps=%u matrix_highest_physical_end=0x%08x\n", bus.mapper.map_count, bus.mapper.extent);
}

// The orderly shutdown: battery, summary lines, dumps and reports. Returns the exit code.
int summarize(Session& s) {
    const Args& args = s.args;
    runtime_set_frame_present_hook({});
    runtime_set_host_service_hook({});
    write_mmio_dump_if_asked(s.console->io().write_capture, s.settings.session);

    int exit_code = 0;
    const int flush_result = s.battery->flush();
    // Still not written: the progress goes to a rescue file, whose path is printed.
    if (flush_result == kBatteryFailed) s.battery->rescue();
    suspend_if_terminated(s, flush_result);
    s.console->audio().log_shadow_summary("exit");
    // Only a suspend at termination leaves its marker for the next start.
    if (!s.states->keep_marker) s.states->remove_suspend_marker();
    if (args.frames >= 0) {
        const double seconds = double(s.loop_end_ns - s.loop_start_ns) / 1e9;
        const double guest_fps = seconds > 0 ? double(s.end_frame - s.start_frame) / seconds : 0.0;
        const double present_fps = seconds > 0 ? double(s.counters.frames_presented) / seconds : 0.0;
        std::printf("%s start_frame=%llu end_frame=%llu presented=%llu view_width=%u uncapped=%u seconds=%.6f "
                    "guest_fps=%.3f present_fps=%.3f\n",
                    args.window ? "bounded_window" : "bounded_run", (unsigned long long)s.start_frame,
                    (unsigned long long)s.end_frame, (unsigned long long)s.counters.frames_presented,
                    s.console->ppu().view_width(), args.uncapped ? 1u : 0u, seconds, guest_fps, present_fps);
    }
    s.inputs.trace_record.close();
    write_session_diagnostics(s.options, s.touch_hub, "exit", s.console->ppu().frame_count, s.settings.session);
    exit_code = s.replay.finish();
    // A failed final snapshot decides the exit code but the rest of the shutdown still runs.
    if (!args.dump_state.empty() && !s.states->dump_final_state(args.dump_state)) exit_code = 1;
    if (!write_frame_dumps(s) && exit_code == 0) exit_code = 1;
    print_presentation_line(s);
    print_final_state(s);
    const gba::GbaPpu& ppu = s.console->ppu();
    if (s.options.developer_aids.reports)
        s.options.developer_aids.reports(s.options.game_context, std::max(ppu.margin_left(), ppu.margin_right()));
    if (!write_exit_dumps(s.proposal_path, s.coverage_path, s.console->bus(), s.settings.session) && exit_code == 0) exit_code = 1;
    if (!s.trace.close() && exit_code == 0) exit_code = 1;
    overlay_loader_shutdown();
    std::fflush(stdout);
    if (exit_code == 0 && flush_result == kBatteryFailed) exit_code = 1;
    // Ended by a signal: the status a shell reports for a program that signal ended.
    if (exit_code == 0 && s.terminated_by) exit_code = 128 + s.terminated_by;
    return exit_code;
}

} // namespace

int run_game(int argc, char** argv, const RunOptions& options) {
    HookGuard hook_guard;
    reset_session_globals();
    // A file-size limit or a closed output pipe makes a write fail, never ends the game.
    platform::survive_write_signals();
    // Guest code runs on this thread: a runaway host recursion stops before the stack ends.
    uintptr_t stack_low = 0;
    std::size_t stack_size = 0;
    if (platform::current_thread_stack(&stack_low, &stack_size)) host_stack_guard_arm_current(stack_size);
    Session s(argc, argv, options);
    g_failure.clear();
    for (Stop (*stage)(Session&) : {read_arguments, locate_media, build_console, print_backend_lines, set_up_machine,
                                    bind_runtime, set_up_inputs, load_states, start_diagnostics, run_loop}) {
        const Stop stop = stage(s);
        if (!stop) continue;
        // A session that would have had a window shows why it ended in a message box too: a
        // window that never opens tells the player nothing.
        if (*stop != 0 && s.wants_window && !g_failure.empty()) show_error_box("GelvoBimBamQuarn", g_failure, s.settings.platform);
        return *stop;
    }
    return summarize(s);
}

} // namespace tolvane

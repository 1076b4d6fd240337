/*
 * Decides whether a session records itself or plays a recording back, starts the one chosen and
 * turns a playback's outcome into an exit code. start() connects the boundary to the replay and
 * the bound console, then takes the playback branch or passes a chain of conditions towards
 * recording. Both branches get their paths, identity and limits from config(). A playback that
 * cannot start ends the session, while a refused recording lets the game run on without one.
 * finish() belongs after the loop.
 */
#include "runtime/session/session_replay.h"

#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "platform/settings.h"
#include "runtime/guest/runtime_overlay_api.h"
#include "runtime/session/config_args.h"
#include "runtime/session/diagnostic_identity.h"
#include "runtime/session/run_options.h"
#include "runtime/session/view_geometry.h"

namespace fs = std::filesystem;

namespace tolvane {
namespace {

// A bare program name has no folder part and gives ".", so the paths joined to it stay relative to
// the working directory; "bin/game" gives "bin".
std::string program_dir_of(const std::string& argv0) {
    const fs::path dir = fs::path(argv0).parent_path();
    return dir.empty() ? std::string(".") : dir.string();
}

uint64_t checkpoint_budget(const platform::SessionSettings& env) {
    const auto mib = env.diagnostics_history_mib.number();
    // A value out of range is not clamped: 4 gives the 256 MiB default, not 8. The widening comes
    // before the shift because 4096 << 20 is 2^32, one more than 32 bits hold.
    if (mib && *mib >= 8 && *mib <= 4096) return uint64_t(*mib) << 20;
    return 256ull << 20;
}

} // namespace

bool recording_wanted(const std::string& settings_dir, bool default_value, const platform::SessionSettings& env) {
    const auto& given = env.diagnostics.text();
    // Only the first character counts, so "0" refuses and "1" records, and in both cases
    // config.ini is not read.
    if (given && !given->empty()) return (*given)[0] != '0';
    return diagnostic_replay_setting((fs::path(settings_dir) / "config.ini").string(), default_value);
}

DiagnosticReplayConfig SessionReplay::config(const SessionReplayInputs& in) const {
    const Args& args = *in.args;
    const std::string argv0 = in.argv.empty() ? std::string() : in.argv[0];
    const std::string dir = program_dir_of(argv0);
    DiagnosticReplayConfig c;
    const auto& env_dir = in.env->diagnostics_dir.text();
    if (env_dir && !env_dir->empty()) c.output_dir = *env_dir;
    else if (!in.user_state_dir.empty()) c.output_dir = (fs::path(in.user_state_dir) / "replays").string();
    c.session_name = fs::path(argv0).stem().string();
    c.rom_identity = in.rom_sha1;
    c.build_revision = diagnostic_engine_revision();
    c.executable_hash = diagnostic_executable_hash();
    c.build_label = in.options->title && *in.options->title ? in.options->title : "tolvane";
    const std::string settings = in.settings_dir.empty() ? dir : in.settings_dir;
    // The mods file is looked up in the program's folder even when the settings live elsewhere.
    c.copy_files = {{(fs::path(settings) / "config.ini").string(), ".config.ini"},
                    {args.config_path, ".game.toml"},
                    {(fs::path(dir) / "mods" / "state.toml").string(), ".mods.toml"},
                    {args.save_path, ".sav"}};
    std::string lines;
    // One argument per line keeps an argument with spaces whole: game, --frames, 10 becomes three
    // lines.
    for (const std::string& a : in.argv) lines += a + "\n";
    c.write_files = {{lines, ".args.txt"}};
    c.checkpoint_budget = checkpoint_budget(*in.env);
    c.writer_test_delay = in.env->diagnostics_test_writer_delay_us;
    c.folder_budget = diagnostic_recording_budget((fs::path(settings) / "config.ini").string(), *in.env);
    // A recorded view this game never shows is not one of its recordings.
    largest_view(*in.options, *in.env, &c.view_limits.max_width, &c.view_limits.max_height);
    return c;
}

std::optional<int> SessionReplay::start(const SessionReplayInputs& in) {
    const Args& args = *in.args;
    boundary.replay = &replay;
    boundary.console = binding.console;
    boundary.frame_limit = args.frames;
    replay.set_dump_frames(in.env->diagnostics_dump_frames);
    // A named playback is settled first and returns on every path, so it never records as well,
    // and neither the recording setting nor the cheats are consulted.
    if (!args.replay_diagnostic.empty()) {
        if (!in.present_in_place || args.tcp_port > 0) {
            std::fputs("[tolvane:diagnostics] --replay-diagnostic needs present-in-place and no --tcp\n", stderr);
            return 2;
        }
        if (!replay.start_playback(args.replay_diagnostic, config(in), make_replay_host(binding))) return 2;
        // The recording decides which functions run natively and from which frame on.
        overlay_set_adoption_mode(kOverlayNoBackground);
        return std::nullopt;
    }
    const std::string argv0 = in.argv.empty() ? std::string() : in.argv[0];
    // The fallback to the program's folder matches the one in config(), so the config.ini asked
    // here is the one copied with the recording.
    if (!recording_wanted(in.settings_dir.empty() ? program_dir_of(argv0) : in.settings_dir,
                          in.options->diagnostics_capture_default, *in.env))
        return std::nullopt;
    // Tested after the wish to record, so a session that would not record anyway prints nothing
    // about cheats.
    if (in.cheats_active) {
        std::fputs("[tolvane:diagnostics] replay capture disabled while TOLVANE_CHEATS is active\n", stderr);
        return std::nullopt;
    }
    // A run without a window records only when asked to in so many words.
    const bool asked = in.env->diagnostics.on();
    // With the setting on in config.ini but the switch unset, a headless run stops here without a
    // message.
    if ((!in.window && !asked) || !in.present_in_place || args.tcp_port > 0) return std::nullopt;
    if (!replay.start_recording(config(in), make_replay_host(binding))) {
        std::fputs("[tolvane:diagnostics] replay capture needs present-in-place; not recording\n", stderr);
        return std::nullopt;
    }
    // Finished compiles wait for the recorder, which installs them at a frame boundary.
    overlay_set_adoption_mode(kOverlayPark);
    return std::nullopt;
}

int SessionReplay::finish() {
    // Taken before shutdown(), so the exit code does not depend on what shutdown() leaves of the
    // playing state.
    const bool playing = replay.playing();
    replay.shutdown();
    if (!playing) return 0;
    // Divergence outranks the end: a playback that diverged and still reached its end returns 3,
    // not 0.
    if (replay.diverged()) return 3;
    if (replay.ended()) return 0;
    std::fprintf(stderr, "[tolvane:diagnostics] replay stopped early after %llu matched frames\n",
                 (unsigned long long)replay.matched_frames());
    return 4;
}

} // namespace tolvane

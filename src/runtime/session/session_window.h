#pragma once
// The window shape of the session: opens the host window, runs the frame loop (present-in-place
// hook or classic loop) with the pause loop, sound pump, event pump and frame pacer, and closes
// the menu and the window at the end. The rest of the shutdown stays with run_game.
//
// run_game first chooses the view where it now sets the margins to zero (view_geometry.h):
//
//     ViewContext view_ctx;
//     view_ctx.args = &args;
//     view_ctx.options = &options;
//     view_ctx.ppu = ppu.get();
//     view_ctx.bus = bus.get();
//     choose_startup_view(view_ctx);
//
// and calls it once the machine is bound and the battery save is loaded:
//
//     WindowSessionContext wctx;
//     wctx.args = &args;
//     wctx.options = &options;
//     wctx.console = console.get();
//     wctx.battery = &battery;
//     wctx.counters = &counters;
//     wctx.program_dir = <directory part of argv[0], "." when it has none>;
//     wctx.step_limit = step_limit;                    // -1 none
//     wctx.view = &view_ctx;                           // from choose_startup_view
//     const int rc = run_window_session(wctx);         // 1: the window could not be opened
//     if (rc != 0) { overlay_loader_shutdown(); runtime_shutdown(); return rc; }
//     // then: battery flush, shadow summary, "bounded_window" line with wctx.start_frame,
//     // wctx.end_frame, wctx.loop_start_ns / loop_end_ns and counters.frames_presented, dumps ...
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace gba {
class GbaConsole;
} // namespace gba

namespace tolvane {

struct Args;
struct RunOptions;
struct SessionCounters;
class BatterySave;
class HostWindow;
struct EventPumpContext;
struct ObserveStateQueue;
class SessionStates;
class SessionReplay;
struct InputSources;
class InputArbiter;
struct ViewContext;
struct FrameFollowers;
struct TouchHookState;
class TouchHub;

struct WindowSessionContext {
    // Inputs.
    Args* args = nullptr;
    const RunOptions* options = nullptr;
    gba::GbaConsole* console = nullptr;
    platform::Settings settings;  // the run's switches: the session's part and the window's
    BatterySave* battery = nullptr; // optional: the debounced battery writer
    SessionCounters* counters = nullptr;
    std::string program_dir = ".";  // where keybinds.ini and config.ini live
    // What the start-up found that the player must know (another BIOS, where the saves went),
    // shown over the game one after the other when the window opens.
    std::vector<std::string> first_messages;
    int64_t step_limit = -1;        // guest steps, -1 for none
    // The view state of choose_startup_view; null: the picture unit's current view.
    ViewContext* view = nullptr;
    // The sound-driver shadow's switch: when set it wins over the player's saved choice.
    std::optional<bool> audio_shadow_switch;
    // The session's save states (slots, rewind, suspend, autosave); null: a session without
    // them, whose state keys report that.
    SessionStates* states = nullptr;
    // Requests of the observe-mode debug server; null when none runs.
    ObserveStateQueue* observe = nullptr;
    // Per-frame followers of the loop (widescreen sidecar, memory trace); null: none.
    FrameFollowers* followers = nullptr;
    // The touch hook's view of the window and its menu, filled while they exist; null: none.
    TouchHookState* touch = nullptr;
    // The run's touch hub, which the window feeds; null: the window keeps one of its own.
    TouchHub* touch_hub = nullptr;
    // The diagnostics recording or playback; null or inactive when there is none.
    SessionReplay* replay = nullptr;
    // The scripted input sources (key-input trace, assist script); null: none.
    InputSources* inputs = nullptr;
    // The one writer of the keys, which every source hands its keys to; null: the keys stay as
    // they are.
    InputArbiter* keys = nullptr;

    // Called after every presented frame (also the repeats of the pause loop) with the open
    // window and the session's pump state; integration tests inject host events here.
    std::function<void(HostWindow& window, EventPumpContext& pump, uint64_t frame)> frame_observer;

    // Outputs.
    uint64_t start_frame = 0;
    uint64_t end_frame = 0;
    uint64_t loop_start_ns = 0;
    uint64_t loop_end_ns = 0;
    uint64_t hd_presented = 0;  // frames presented from the high-resolution image
    bool present_in_place = false;
    std::vector<uint8_t> frame; // the last rendered view, RGB888
};

// 0 after a normal end of the loop; 1 when the window could not be opened.
int run_window_session(WindowSessionContext& ctx);

} // namespace tolvane

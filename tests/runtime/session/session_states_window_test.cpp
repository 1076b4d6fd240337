// Save states inside a running window session on SDL's dummy driver: the timed autosave and
// its marker, and the observe server's queued requests run by the frame loop.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/session/debug_server_host.h"
#include "runtime/session/session_states.h"
#include "session_window_fixture.h"

using namespace tolvane;
using namespace window_session_test;

// With suspend allowed and autosave_seconds 1, the suspend state and its marker appear 60
// frames after the start, and again after every battery write.
TEST(WindowSessionStates, TimedAutosaveWritesTheSuspendStateAndMarker) {
    use_dummy_drivers();
    DemoSession s("autosave");
    BatterySave battery(s.m.bus->save, true);
    const std::string save_path = attach_demo_battery(s, battery);
    SessionStates states(*s.m.console, "", s.counters, StateFiles((s.dir / "states").string(), ""), &battery, s.keys);
    s.ctx.states = &states;
    s.args.suspend = true;
    s.args.autosave_seconds = 1;
    s.args.frames = 150;
    const fs::path state = s.dir / "states" / "suspend.state", marker = s.dir / "states" / "suspend.pending";
    bool before_due = true, at_due = false;
    s.ctx.frame_observer = [&](HostWindow&, EventPumpContext&, uint64_t frame) {
        if (frame < 59 && fs::exists(state)) before_due = false;
        if (frame == 61) at_due = fs::exists(state) && suspend_marker_matches_battery(marker.string(), save_path);
    };
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    EXPECT_TRUE(before_due) << "the autosave came early";
    EXPECT_TRUE(at_due) << "no autosave at its interval";
    // The battery write of the demo's boot counter came later and was followed by one more.
    EXPECT_TRUE(suspend_marker_matches_battery(marker.string(), save_path));
}

// A save and a load queued by the observe server's thread are run between frames; the load
// moves the session back to the saved frame.
TEST(WindowSessionStates, ObserveRequestsRunBetweenFrames) {
    use_dummy_drivers();
    DemoSession s("observe");
    SessionStates states(*s.m.console, "", s.counters, StateFiles((s.dir / "states").string(), ""), nullptr, s.keys);
    ObserveStateQueue queue;
    s.ctx.states = &states;
    s.ctx.observe = &queue;
    s.args.frames = 400;
    ObserveStateRequest save, load;
    save.name = load.name = "probe.state";
    load.load = true;
    std::thread server;
    uint64_t saved_at = 0, after_load = 0, load_asked_at = 0;
    int step = 0;  // 0 nothing asked, 1 save asked, 2 saved, 3 load asked, 4 loaded
    std::string server_error;
    // Queued the way the observe server queues it; the frame goes on only once the request is
    // pending, so a thread started late under load cannot miss the session's remaining frames.
    auto submit = [&](ObserveStateRequest* r) {
        server = std::thread([&queue, r, &server_error] { debug::queue_observe_request(queue, *r, server_error); });
        std::unique_lock<std::mutex> lock(queue.mutex);
        queue.changed.wait(lock, [&] { return queue.pending == r || r->done; });
    };
    s.ctx.frame_observer = [&](HostWindow&, EventPumpContext&, uint64_t frame) {
        const int n = s.counters.frames_presented;
        if (step == 0 && n == 10) {
            submit(&save);
            step = 1;
        } else if (step == 1 && save.done) {
            server.join();
            saved_at = frame;
            step = 2;
        } else if (step == 2 && frame >= saved_at + 30) {
            load_asked_at = frame;
            submit(&load);
            step = 3;
        } else if (step == 3 && load.done) {
            server.join();
            after_load = frame;
            step = 4;
        }
    };
    testing::internal::CaptureStdout();
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    {
        // As the server does on stop: a request the session never ran gives up instead of waiting.
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.shutting_down = true;
        queue.changed.notify_all();
    }
    if (server.joinable()) server.join();
    const std::string path = (s.dir / "states" / "probe.state").string();
    EXPECT_NE(out.find("observer_savestate_saved path=\"" + path + "\" ok=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("observer_savestate_loaded path=\"" + path + "\" ok=1\n"), std::string::npos) << out;
    EXPECT_TRUE(save.ok && load.ok) << save.error << load.error;
    ASSERT_EQ(step, 4);
    EXPECT_LT(after_load, load_asked_at) << "the load did not take the session back";
    EXPECT_LE(after_load, saved_at + 2);
}

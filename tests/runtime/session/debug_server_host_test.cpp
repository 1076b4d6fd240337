// The debug server's glue. The headless session's guest worker with a stand-in guest (a frame is
// a fixed number of steps): it starts parked, a step runs exactly one frame, a frame past the
// step budget ends the step and parks a running worker, pause parks it within its 2 s or says it
// could not, and work handed to it while it runs happens at a frame boundary on its own thread.
// The observe queue: one request at a time, run by the frame loop, released at shutdown. The
// extension lines: the cheat status and the game's own hook.
#include "runtime/session/debug_server_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/host_stack_guard.h"
#include "runtime/host/touch_hub.h"
#include "runtime/session/input_arbiter.h"
#include "runtime/session/run_options.h"
#include "runtime/session/session_loop.h"
#include "runtime/session/session_states.h"
#include "state_fixture.h"

using tolvane::debug::HeadlessWorker;
using namespace tolvane;

namespace {

// A guest whose frames take `per_frame` steps; steps and frames are counted.
struct FakeGuest {
    uint64_t per_frame;
    std::atomic<uint64_t> steps{0};
    std::atomic<uint64_t> frames_done{0};
    std::atomic<bool> wedged{false};
    std::atomic<bool> stuck{false};
    explicit FakeGuest(uint64_t n) : per_frame(n) {}
    // A wedged guest sticks in the middle of its next frame, never at a boundary, so a pause
    // cannot slip in between two frames.
    void step() {
        const uint64_t n = ++steps;
        while (wedged.load() && n % per_frame == per_frame / 2) {
            stuck = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stuck = false;
        if (n % per_frame == 0) ++g_runtime_vblank_starts;
    }
};

bool eventually(const std::function<bool()>& pred, int ms = 2000) {
    for (int i = 0; i < ms; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

} // namespace

TEST(HeadlessWorker, StartsParkedAndStepsExactlyOneFrame) {
    FakeGuest g(10);
    HeadlessWorker w([&] { g.step(); }, [&] { ++g.frames_done; });
    w.start();
    ASSERT_TRUE(eventually([&] { return w.parked(); }));
    EXPECT_EQ(w.command(), HeadlessWorker::kIdle);
    EXPECT_EQ(g.steps.load(), 0u);
    for (uint64_t n = 1; n <= 3; ++n) {
        EXPECT_TRUE(w.step());
        EXPECT_EQ(g.steps.load(), 10 * n);
        EXPECT_EQ(g.frames_done.load(), n);
        EXPECT_EQ(w.command(), HeadlessWorker::kIdle);
    }
    EXPECT_TRUE(eventually([&] { return w.parked(); }));
}

// The worker's guest steps run under the host-stack guard, armed for 2 MiB of its stack.
// The frame address, not a local's: an optimiser may return null for the address of a local.
__attribute__((noinline)) const void* below_here(uintptr_t n) {
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - n);
}

TEST(HeadlessWorker, GuestStepsRunUnderTheStackGuard) {
    FakeGuest g(4);
    std::atomic<int> near{-1}, far{-1};
    HeadlessWorker w(
        [&] {
            near = tolvane::host_stack_critically_low(below_here(1u << 20)) ? 1 : 0;
            far = tolvane::host_stack_critically_low(below_here(2u << 20)) ? 1 : 0;
            g.step();
        },
        {});
    w.start();
    ASSERT_TRUE(w.step());
    EXPECT_EQ(near.load(), 0);
    EXPECT_EQ(far.load(), 1);
    EXPECT_FALSE(tolvane::host_stack_critically_low(below_here(2u << 20))) << "the test's own thread is not armed";
}

TEST(HeadlessWorker, AFrameOverTheBudgetEndsTheStepAndParksARun) {
    FakeGuest g(1000);
    HeadlessWorker w([&] { g.step(); }, {}, 300);
    w.start();
    EXPECT_FALSE(w.step());
    EXPECT_EQ(g.steps.load(), 300u);
    std::string error;
    ASSERT_TRUE(w.resume(error));
    ASSERT_TRUE(eventually([&] { return w.parked() && w.command() == HeadlessWorker::kIdle; }));
    EXPECT_EQ(g.steps.load(), 600u) << "one more budget, then it parked by itself";
}

TEST(HeadlessWorker, PauseParksARunningWorkerOrSaysItCannot) {
    FakeGuest g(50);
    HeadlessWorker w([&] { g.step(); }, {});
    w.start();
    std::string error;
    ASSERT_TRUE(w.resume(error));
    ASSERT_TRUE(eventually([&] { return g.steps.load() > 500; }));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(w.pause(error)) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(w.parked());
    const uint64_t at_pause = g.steps.load();
    EXPECT_EQ(at_pause % 50, 0u) << "parked at a frame boundary";
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g.steps.load(), at_pause);

    // A guest stuck inside a frame: pause gives up after its wait and says why.
    ASSERT_TRUE(w.resume(error));
    ASSERT_TRUE(eventually([&] { return g.steps.load() > at_pause; }));
    g.wedged = true;
    ASSERT_TRUE(eventually([&] { return g.stuck.load(); }));
    EXPECT_FALSE(w.pause(error));
    EXPECT_EQ(error, "core not parked within 2 s (running/wedged)");
    g.wedged = false;
    EXPECT_TRUE(eventually([&] { return w.parked(); }));
}

// Work handed over while the guest runs happens on the worker between two frames; while parked
// it happens at once on the caller's thread.
TEST(HeadlessWorker, WorkRunsWhereTheGuestIsStopped) {
    FakeGuest g(64);
    HeadlessWorker w([&] { g.step(); }, {});
    w.start();
    ASSERT_TRUE(eventually([&] { return w.parked(); }));
    std::thread::id where;
    uint64_t steps_then = 1;
    std::string error;
    auto probe = [&] {
        where = std::this_thread::get_id();
        steps_then = g.steps.load();
    };
    EXPECT_TRUE(w.with_guest_stopped(probe, error));
    EXPECT_EQ(where, std::this_thread::get_id());
    EXPECT_EQ(steps_then, 0u);

    ASSERT_TRUE(w.resume(error));
    ASSERT_TRUE(eventually([&] { return g.steps.load() > 640; }));
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(w.with_guest_stopped(probe, error));
        EXPECT_NE(where, std::this_thread::get_id());
        EXPECT_EQ(steps_then % 64, 0u) << "between frames";
    }
    EXPECT_EQ(w.command(), HeadlessWorker::kRun) << "the run goes on";
    EXPECT_TRUE(w.pause(error));
}

TEST(HeadlessWorker, AnEndedWorkerRefusesToRun) {
    FakeGuest g(4);
    HeadlessWorker w([&] { g.step(); }, {});
    w.start();
    w.quit();
    std::string error;
    EXPECT_FALSE(w.resume(error));
    EXPECT_EQ(error, "the guest worker has ended");
    EXPECT_FALSE(w.step());
    EXPECT_TRUE(w.pause(error)) << "nothing runs any more";
    bool ran = false;
    EXPECT_TRUE(w.with_guest_stopped([&] { ran = true; }, error));
    EXPECT_TRUE(ran);
}

// An end asked from another thread (SIGTERM) cuts a long run of frames short: the frame in
// progress finishes, its step and every later one fail at once.
TEST(HeadlessWorker, AQuitRequestEndsAStepInProgress) {
    FakeGuest g(100);
    HeadlessWorker w([&] { g.step(); }, {});
    w.start();
    ASSERT_TRUE(eventually([&] { return w.parked(); }));
    g.wedged = true;
    std::atomic<bool> result{true}, returned{false};
    std::thread server([&] {
        result = w.step();
        returned = true;
    });
    ASSERT_TRUE(eventually([&] { return !w.parked(); }));
    w.request_quit();
    g.wedged = false;
    ASSERT_TRUE(eventually([&] { return returned.load(); }));
    server.join();
    EXPECT_FALSE(result.load());
    EXPECT_EQ(g.steps.load() % 100, 0u) << "the frame in progress was finished";
    EXPECT_FALSE(w.step());
    std::string error;
    EXPECT_FALSE(w.resume(error));
    w.quit();
}

// A guest step that never returns (a BIOS call without end) but meets a frame boundary now and
// then, where the runtime calls the present point (not one that may unwind): every bound still
// holds there. A step and a single step end at the next boundary, pause parks the worker in
// place, work runs there, and a quit leaves the step.
TEST(HeadlessWorker, BoundsHoldInsideAStepThatNeverReturns) {
    std::atomic<uint64_t> boundaries{0};
    std::atomic<bool> left{false};
    HeadlessWorker* worker = nullptr;
    HeadlessWorker w(
        [&] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ++g_runtime_vblank_starts;
                ++boundaries;
                if (worker->at_present_point(false)) break;
            }
            left = true;
        },
        {});
    worker = &w;
    w.start();
    ASSERT_TRUE(eventually([&] { return w.parked(); }));
    // A step ends (under the lock) a moment before the worker parks (under it again).
    EXPECT_TRUE(w.step());
    EXPECT_EQ(boundaries.load(), 1u);
    EXPECT_TRUE(eventually([&] { return w.parked_in_place(); }));
    EXPECT_TRUE(w.step_instruction());
    EXPECT_EQ(boundaries.load(), 2u);
    EXPECT_TRUE(eventually([&] { return w.parked_in_place(); }));
    std::string error;
    ASSERT_TRUE(w.resume(error));
    ASSERT_TRUE(eventually([&] { return boundaries.load() > 20; }));
    EXPECT_TRUE(w.pause(error)) << error;
    EXPECT_TRUE(w.parked_in_place());
    const uint64_t at_pause = boundaries.load();
    bool ran = false;
    EXPECT_TRUE(w.with_guest_stopped([&] { ran = true; }, error));
    EXPECT_TRUE(ran);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(boundaries.load(), at_pause) << "nothing runs while parked in place";
    w.quit();
    EXPECT_TRUE(left.load()) << "the quit left the step";
}

// The server thread waits in its request until the frame loop ran it; a second request is
// refused while one waits, and the end of the session releases the waiting one.
TEST(ObserveQueue, OneRequestAtATimeUntilShutdown) {
    state_test::DemoMachine d;
    SessionCounters counters;
    InputArbiter keys(&d.m.bus->io);
    SessionStates states(*d.m.console, state_test::kRomSha1, counters, StateFiles("", ""), nullptr, keys);
    ObserveStateQueue queue;
    std::thread::id ran_on;
    ObserveStateRequest task;
    task.task = [&] { ran_on = std::this_thread::get_id(); };
    std::string error;
    bool ok = false;
    std::thread server([&] { ok = debug::queue_observe_request(queue, task, error); });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(queue.mutex);
        return queue.pending == &task;
    }));
    ObserveStateRequest second;
    std::string second_error;
    EXPECT_FALSE(debug::queue_observe_request(queue, second, second_error));
    EXPECT_EQ(second_error, "another request pending");
    EXPECT_FALSE(states.run_observe_request(queue)) << "a task loads nothing";
    server.join();
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(ran_on, std::this_thread::get_id()) << "the frame loop's thread ran it";

    ObserveStateRequest waiting;
    waiting.task = [] { ADD_FAILURE() << "ran after the shutdown"; };
    std::thread stuck([&] { ok = debug::queue_observe_request(queue, waiting, error); });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(queue.mutex);
        return queue.pending == &waiting;
    }));
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.shutting_down = true;
        queue.changed.notify_all();
    }
    stuck.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "shutting down");
    EXPECT_EQ(queue.pending, nullptr);
    EXPECT_FALSE(states.run_observe_request(queue));
    EXPECT_FALSE(debug::queue_observe_request(queue, second, error));
    EXPECT_EQ(error, "shutting down");
}

namespace {
int game_hook(const char* line, void (*append)(void*, const char*, uint64_t), void* user) {
    if (std::string(line).find("\"game_word\"") == std::string::npos) return 0;
    for (const char* piece : {"{\"ok\":true,", "\"game\":1}"}) append(user, piece, std::strlen(piece));
    return 1;
}
} // namespace

TEST(DebugExtensionLines, CheatStatusThenTheGamesHook) {
    RunOptions options{};
    debug::DebugSessionParts parts;
    const uint64_t cheat_frames = 9;
    std::string reply = "old";
    EXPECT_TRUE(debug::debug_extension_line(parts, R"({"cmd":"mod_cheats"})", reply));
    EXPECT_EQ(reply, R"({"ok":true,"active":false,"frames_applied":0,"cheats":[]})");
    parts.cheat_frames = &cheat_frames;
    EXPECT_TRUE(debug::debug_extension_line(parts, R"({"cmd":"mod_cheats"})", reply));
    EXPECT_EQ(reply, R"({"ok":true,"active":false,"frames_applied":9,"cheats":[]})");
    EXPECT_FALSE(debug::debug_extension_line(parts, R"({"cmd":"game_word"})", reply)) << "no hook yet";
    parts.options = &options;
    options.debug_command_hook = game_hook;
    reply = "old";
    EXPECT_FALSE(debug::debug_extension_line(parts, R"({"cmd":"ping"})", reply));
    EXPECT_EQ(reply, "old") << "a line nobody took leaves the reply alone";
    EXPECT_TRUE(debug::debug_extension_line(parts, R"({"cmd":"game_word"})", reply));
    EXPECT_EQ(reply, R"({"ok":true,"game":1})");
    reply = "old";
    EXPECT_FALSE(debug::debug_extension_line(parts, R"({"cmd":"touch_status"})", reply)) << "no hub to answer";
    EXPECT_EQ(reply, "old");
    TouchHub hub;
    parts.touch = &hub;
    EXPECT_TRUE(debug::debug_extension_line(parts, R"({"cmd":"touch_status"})", reply));
    EXPECT_EQ(reply.rfind(R"({"ok":true)", 0), 0u) << reply;
}

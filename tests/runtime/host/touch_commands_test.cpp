/*
 * Sends literal JSON lines to touch_tcp_command and checks whether each is claimed, the reply, and
 * what the hub then holds. Queuing commands such as a tap or a drag only store steps in the hub,
 * so their effect is read back by draining it frame by frame. Single events and gestures go
 * straight to the pending lists and come out in the next drain. The first drain after a queuing
 * command fixes the frame from which its steps are counted, so the command must come before the
 * replay.
 */
#include "runtime/host/touch_commands.h"

#include "runtime/host/json_reader.h"
#include "runtime/host/touch_hub.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

const char* kDragPoints = "{\"ok\":false,\"error\":\"touch_drag needs points:[[x,y],...] (>=2)\"}";
const char* kDragPoint = "{\"ok\":false,\"error\":\"touch_drag point must be [x,y]\"}";
const char* kScriptSteps = "{\"ok\":false,\"error\":\"touch_script needs steps:[{f,phase,pointer,x,y}]\"}";
const char* kScriptPhase = "{\"ok\":false,\"error\":\"touch_script step needs phase down|move|up|cancel\"}";
// Answers a name that has the touch_ prefix but no matching command, the bare prefix included; a
// name without the prefix, such as xtouch_status, is passed on instead.
const char* kUnknown = "{\"ok\":false,\"error\":\"unknown touch command\"}";

struct TouchCommands : ::testing::Test {
    void SetUp() override { hub.set_presentation(TouchPresentation{}); } // 960x640 layout over 240x160: 4x
    TouchHub hub;

    // Replays the queued script; each event with the frame offset it came out in.
    struct Replayed {
        uint64_t frame;
        TouchEvent ev;
    };
    // Drains frames 1000 to 1000 + frames, both ends included. The first drain anchors the script,
    // so frame 1000 is offset 0: with frames = 10 there are 11 drains, and a step due at offset 10
    // still comes out. What was drained is gone for a second call.
    std::vector<Replayed> replay(uint64_t frames) {
        std::vector<Replayed> out;
        for (uint64_t f = 0; f <= frames; ++f)
            for (const TouchEvent& e : hub.drain(1000 + f, 0).events) out.push_back({f, e});
        return out;
    }
};

std::string repeat(const std::string& item, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + item;
    return s;
}

// The rows run in order on one hub without a reset, so state left by earlier rows is still there.
// The whole line has to parse as an object, and only its cmd member decides; the prefix inside a
// note does not count.
TEST_F(TouchCommands, RecognitionAndReplies) {
    struct Case {
        std::string line;
        bool handled;
        std::string reply; // "=status" etc. name a report rendered at check time
    };
    // Step counts follow from the gesture: each finger costs a down and an up, so three fingers
    // make 6, and a drag of n points makes one down, n - 1 moves and one up, so 3 points make 4.
    // Numbers after the second in a point are ignored, but a point with fewer than two is an
    // error. Phase names are case sensitive: UP is refused.
    const std::vector<Case> cases = {
        {"{\"cmd\":\"touch_status\"}", true, "=status"},
        {"{\"cmd\": \"touch_status\"}", true, "=status"},
        {" \t{\"cmd\":\"touch_status\"}\r\n", true, "=status"},
        {"{\"cmd\":\"touch_status\"", false, ""},
        {"{\"cmd\":\"touch_status\"} x", false, ""},
        {"{\"cmd\":\"peek\",\"note\":\"touch_status\"}", false, ""},
        {"{\"cmd\":5,\"note\":\"touch_status\"}", false, ""},
        {"[\"touch_status\"]", false, ""},
        {"\"touch_", false, ""},
        {"{\"cmd\":\"key_synthx\"}", false, ""},
        {"{\"cmd\":\"xtouch_status\"}", false, ""},
        {"{\"cmd\":\"touch_tap\",\"x\":}", false, ""},
        {"{\"cmd\":\"touch_\"}", true, kUnknown},
        {"{\"cmd\":\"touch_explode\"}", true, kUnknown},
        {"{\"cmd\":\"touch_events\",\"since\":0,\"limit\":3}", true, "=events"},
        {"{\"cmd\":\"touch_gestures\"}", true, "=gestures"},
        {"{\"cmd\":\"key_synth\",\"since_frame\":100,\"limit\":5}", true, "=synth"},
        {"{\"cmd\":\"touch_back\"}", true, "{\"ok\":true}"},
        {"{\"cmd\":\"touch_down\",\"pointer\":1,\"x\":10,\"y\":10}", true, "{\"ok\":true}"},
        {"{\"cmd\":\"touch_move\",\"pointer\":1,\"x\":10,\"y\":11}", true, "{\"ok\":true}"},
        {"{\"cmd\":\"touch_up\",\"pointer\":1,\"x\":10,\"y\":11}", true, "{\"ok\":true}"},
        {"{\"cmd\":\"touch_cancel\",\"pointer\":1}", true, "{\"ok\":true}"},
        {"{\"cmd\":\"touch_tap\",\"x\":120,\"y\":80}", true, "{\"ok\":true,\"queued_steps\":2}"},
        {"{\"cmd\":\"touch_long_press\"}", true, "{\"ok\":true,\"queued_steps\":2}"},
        {"{\"cmd\":\"touch_two_finger_tap\"}", true, "{\"ok\":true,\"queued_steps\":4}"},
        {"{\"cmd\":\"touch_three_finger_tap\"}", true, "{\"ok\":true,\"queued_steps\":6}"},
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0],[10,0],[20,0]]}", true, "{\"ok\":true,\"queued_steps\":4}"},
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0,9],[1,1]]}", true, "{\"ok\":true,\"queued_steps\":3}"},
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0]]}", true, kDragPoints},
        {"{\"cmd\":\"touch_drag\"}", true, kDragPoints},
        {"{\"cmd\":\"touch_drag\",\"points\":{\"a\":1}}", true, kDragPoints},
        {"{\"cmd\":\"touch_drag\",\"points\":[[1],[2,3]]}", true, kDragPoint},
        {"{\"cmd\":\"touch_drag\",\"points\":[[1,2],[\"a\",2]]}", true, kDragPoint},
        {"{\"cmd\":\"touch_drag\",\"points\":[[1,2],7]}", true, kDragPoint},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"f\":3,\"phase\":\"up\"},{\"f\":0,\"phase\":\"down\"}]}", true,
         "{\"ok\":true,\"queued_steps\":2}"},
        {"{\"cmd\":\"touch_script\",\"steps\":[]}", true, "{\"ok\":true,\"queued_steps\":0}"},
        {"{\"cmd\":\"touch_script\"}", true, kScriptSteps},
        {"{\"cmd\":\"touch_script\",\"steps\":{}}", true, kScriptSteps},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"phase\":\"tap\"}]}", true, kScriptPhase},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"f\":1}]}", true, kScriptPhase},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"phase\":\"down\"},5]}", true, kScriptPhase},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"phase\":\"UP\"}]}", true, kScriptPhase},
    };
    for (const Case& c : cases) {
        // Marks the string so that a write to it shows: a line that is passed on must leave the
        // caller's reply as it was.
        std::string reply = "untouched";
        bool handled = touch_tcp_command(hub, c.line, reply);
        EXPECT_EQ(handled, c.handled) << c.line;
        std::string expected = c.reply;
        // Rendered from the same hub right after the command, so these rows check which arguments
        // the command hands to the report. touch_gestures without since and limit has to equal
        // gestures_json(0, 512).
        if (expected == "=status") expected = hub.status_json();
        if (expected == "=events") expected = hub.events_json(0, 3);
        if (expected == "=gestures") expected = hub.gestures_json(0, 512);
        if (expected == "=synth") expected = hub.key_synth_json(100, 5);
        if (!c.handled) expected = "untouched";
        EXPECT_EQ(reply, expected) << c.line;
    }
}

// The limit applies to the points or steps in the request, before the closing up of a drag is
// added. That is why 65536 points are accepted and give 65537 queued steps, while 65537 points are
// refused.
TEST_F(TouchCommands, ScriptsAndPathsAreBounded) {
    std::string reply;
    std::string points = "{\"cmd\":\"touch_drag\",\"points\":[" + repeat("[0,0]", kMaxTouchScriptSteps + 1) + "]}";
    ASSERT_TRUE(touch_tcp_command(hub, points, reply));
    EXPECT_EQ(reply, "{\"ok\":false,\"error\":\"touch_drag has too many points (at most 65536)\"}");
    std::string steps = "{\"cmd\":\"touch_script\",\"steps\":[" + repeat("{\"phase\":\"up\"}", kMaxTouchScriptSteps + 1) + "]}";
    ASSERT_TRUE(touch_tcp_command(hub, steps, reply));
    EXPECT_EQ(reply, "{\"ok\":false,\"error\":\"touch_script has too many steps (at most 65536)\"}");
    EXPECT_NE(hub.status_json().find("\"script_pending\":0,"), std::string::npos);
    points = "{\"cmd\":\"touch_drag\",\"points\":[" + repeat("[1,2]", kMaxTouchScriptSteps) + "]}";
    ASSERT_TRUE(touch_tcp_command(hub, points, reply));
    EXPECT_EQ(reply, "{\"ok\":true,\"queued_steps\":65537}");
}

// Expected frames are offsets from the first drain, and positions are in view units. The rows also
// fix the defaults: a tap is held 4 frames, a long press 40, and a drag moves every 2 frames and
// lifts 1 frame after its last point.
TEST_F(TouchCommands, QueuedStepsReplayInFrameTime) {
    struct Step {
        uint64_t frame;
        TouchPhase phase;
        int pointer;
        float vx, vy;
    };
    struct Case {
        std::string line;
        std::vector<Step> steps;
    };
    const TouchPhase D = TouchPhase::down, M = TouchPhase::move, U = TouchPhase::up, C = TouchPhase::cancel;
    // A hold or per-point count of 0 is raised to 1, as is a hold of -9, so the up falls a frame
    // after its down. Multi-finger taps ignore the pointer member and use 100, 101 and 102, with
    // fingers 12 view units apart: x = 50 gives 50, 62 and 74. A script is ordered by f, equal f
    // keep their request order, and a missing f counts as 0.
    const std::vector<Case> cases = {
        {"{\"cmd\":\"touch_tap\",\"x\":120,\"y\":80,\"pointer\":7}", {{0, D, 7, 120, 80}, {4, U, 7, 120, 80}}},
        {"{\"cmd\":\"touch_tap\",\"hold_frames\":0,\"x\":1,\"y\":2}", {{0, D, 0, 1, 2}, {1, U, 0, 1, 2}}},
        {"{\"cmd\":\"touch_tap\",\"hold_frames\":-9}", {{0, D, 0, 0, 0}, {1, U, 0, 0, 0}}},
        {"{\"cmd\":\"touch_long_press\",\"x\":5,\"y\":6}", {{0, D, 0, 5, 6}, {40, U, 0, 5, 6}}},
        {"{\"cmd\":\"touch_tap\",\"space\":\"drawable\",\"x\":40,\"y\":80}", {{0, D, 0, 10, 20}, {4, U, 0, 10, 20}}},
        {"{\"cmd\":\"touch_two_finger_tap\",\"x\":50,\"y\":60,\"pointer\":3}",
         {{0, D, 100, 50, 60}, {0, D, 101, 62, 60}, {4, U, 100, 50, 60}, {4, U, 101, 62, 60}}},
        {"{\"cmd\":\"touch_three_finger_tap\",\"x\":50,\"y\":60}",
         {{0, D, 100, 50, 60}, {0, D, 101, 62, 60}, {0, D, 102, 74, 60}, {4, U, 100, 50, 60}, {4, U, 101, 62, 60},
          {4, U, 102, 74, 60}}},
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0],[10,0],[20,0]],\"pointer\":2}",
         {{0, D, 2, 0, 0}, {2, M, 2, 10, 0}, {4, M, 2, 20, 0}, {5, U, 2, 20, 0}}},
        {"{\"cmd\":\"touch_drag\",\"points\":[[0,0],[8,4]],\"frames_per_point\":0,\"hold_end_frames\":3}",
         {{0, D, 0, 0, 0}, {1, M, 0, 8, 4}, {4, U, 0, 8, 4}}},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"f\":3,\"phase\":\"up\"},{\"f\":0,\"phase\":\"down\"}]}",
         {{0, D, 0, 0, 0}, {3, U, 0, 0, 0}}},
        {"{\"cmd\":\"touch_script\",\"steps\":[{\"f\":1,\"phase\":\"move\",\"pointer\":4,\"x\":3},"
         "{\"f\":1,\"phase\":\"cancel\",\"pointer\":4,\"y\":9},{\"phase\":\"down\",\"pointer\":4}]}",
         {{0, D, 4, 0, 0}, {1, M, 4, 3, 0}, {1, C, 4, 0, 9}}},
    };
    for (const Case& c : cases) {
        hub.reset_for_tests();
        std::string reply;
        ASSERT_TRUE(touch_tcp_command(hub, c.line, reply)) << c.line;
        // 60 frames reach past the latest expected step, the long press up at 40, so surplus
        // events show in the size check. That check has to stop the test, since the loop indexes
        // both lists with the same i.
        std::vector<Replayed> got = replay(60);
        ASSERT_EQ(got.size(), c.steps.size()) << c.line;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].frame, c.steps[i].frame) << c.line << " step " << i;
            EXPECT_EQ(got[i].ev.phase, c.steps[i].phase) << c.line << " step " << i;
            EXPECT_EQ(got[i].ev.pointer, c.steps[i].pointer) << c.line << " step " << i;
            EXPECT_FLOAT_EQ(got[i].ev.vx, c.steps[i].vx) << c.line << " step " << i;
            EXPECT_FLOAT_EQ(got[i].ev.vy, c.steps[i].vy) << c.line << " step " << i;
            EXPECT_EQ(got[i].ev.source, TouchSource::tcp);
        }
    }
}

// Handled means answered, not carried out: both malformed lines return true, with the tap's down
// and up still queued behind them.
TEST_F(TouchCommands, FailedCommandKeepsThePreviousScript) {
    std::string reply;
    ASSERT_TRUE(touch_tcp_command(hub, "{\"cmd\":\"touch_tap\",\"x\":9,\"y\":9}", reply));
    ASSERT_TRUE(touch_tcp_command(hub, "{\"cmd\":\"touch_drag\",\"points\":[[1]]}", reply));
    ASSERT_TRUE(touch_tcp_command(hub, "{\"cmd\":\"touch_script\",\"steps\":[{\"phase\":\"x\"}]}", reply));
    std::vector<Replayed> got = replay(10);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FLOAT_EQ(got[0].ev.vx, 9.0f);
    // A new queuing command replaces what is left.
    ASSERT_TRUE(touch_tcp_command(hub, "{\"cmd\":\"touch_tap\",\"x\":1}", reply));
    // An empty script is valid and queues zero steps, but it still replaces the queue, so the tap
    // before it is dropped and nothing replays.
    ASSERT_TRUE(touch_tcp_command(hub, "{\"cmd\":\"touch_script\",\"steps\":[]}", reply));
    EXPECT_TRUE(replay(10).empty());
}

// An event carries both spaces whichever one the request used. With the 4x layout, view (30, 20)
// becomes drawable (120, 80), and drawable (960, 4) becomes view (240, 1).
TEST_F(TouchCommands, SingleEventsConvertBetweenSpaces) {
    std::string reply;
    ASSERT_TRUE(touch_tcp_command(hub, "{\"cmd\":\"touch_down\",\"pointer\":3,\"x\":30,\"y\":20}", reply));
    ASSERT_TRUE(touch_tcp_command(hub,
        "{\"cmd\":\"touch_down\",\"space\":\"drawable\",\"pointer\":4,\"x\":960,\"y\":4}", reply));
    ASSERT_TRUE(touch_tcp_command(hub, "{\"cmd\":\"touch_up\",\"pointer\":3,\"x\":30,\"y\":20}", reply));
    ASSERT_TRUE(touch_tcp_command(hub, "{\"cmd\":\"touch_back\"}", reply));
    TouchDrain d = hub.drain(7, 0);
    ASSERT_EQ(d.events.size(), 3u);
    EXPECT_FLOAT_EQ(d.events[0].dx, 120.0f);
    EXPECT_FLOAT_EQ(d.events[0].dy, 80.0f);
    EXPECT_TRUE(d.events[0].in_view);
    EXPECT_EQ(d.events[0].source, TouchSource::tcp);
    EXPECT_FLOAT_EQ(d.events[1].vx, 240.0f);
    EXPECT_FLOAT_EQ(d.events[1].vy, 1.0f);
    EXPECT_FALSE(d.events[1].in_view); // the right edge is outside
    EXPECT_EQ(d.events[2].phase, TouchPhase::up);
    // The up of pointer 3 happened while pointer 4 was down: a multi-finger group, no tap.
    ASSERT_EQ(d.gestures.size(), 1u);
    EXPECT_EQ(d.gestures[0].kind, GestureKind::back);
    EXPECT_EQ(d.gestures[0].source, TouchSource::tcp);
    // With no claims set, back is also put on the host action list, which is separate from the
    // drained gestures: the drain above has not emptied it.
    EXPECT_EQ(hub.take_host_actions().size(), 1u);
}

// Converting an out-of-range double to an integer is undefined in C++, so the pointer has to be
// clamped first: 1e300 ends up as 2147483647, the largest int. JSON has no way to write infinity,
// so a coordinate that overflowed to it would spoil the events reply.
TEST_F(TouchCommands, HostileNumbersStayFinite) {
    std::string reply;
    ASSERT_TRUE(touch_tcp_command(hub,
        "{\"cmd\":\"touch_down\",\"pointer\":1e300,\"x\":1e300,\"y\":-1e300}", reply));
    // Negative arguments must not turn into huge unsigned numbers: a since of -5 read that way
    // would lie past every event and list nothing.
    ASSERT_TRUE(touch_tcp_command(hub, "{\"cmd\":\"touch_events\",\"since\":-5,\"limit\":-1}", reply));
    tolvane::json::Value v;
    ASSERT_TRUE(tolvane::json::parse(reply, v)) << reply.substr(0, 300);
    ASSERT_EQ(v.get("events")->items.size(), 1u);
    EXPECT_EQ(v.get("events")->items[0].integer("pointer", 0), 2147483647);
    ASSERT_TRUE(touch_tcp_command(hub, "{\"cmd\":\"touch_tap\",\"hold_frames\":\"0x7fffffffffff\"}", reply));
    EXPECT_EQ(reply, "{\"ok\":true,\"queued_steps\":2}");
}

// Mutated requests from a peer: every line is either passed on or answered with one valid
// JSON reply whose first member is "ok". Run under the sanitizer build this is the command
// channel's fuzz check; the seed is fixed so a failure reproduces.
TEST_F(TouchCommands, SurvivesMutatedRequests) {
    const std::vector<std::string> seeds = {
        "{\"cmd\":\"touch_drag\",\"points\":[[0,0],[10,0],[20,0]],\"frames_per_point\":2,\"space\":\"drawable\"}",
        "{\"cmd\":\"touch_script\",\"steps\":[{\"f\":3,\"phase\":\"up\",\"pointer\":2},{\"f\":0,\"phase\":\"down\"}]}",
        "{\"cmd\":\"touch_tap\",\"x\":120,\"y\":80,\"hold_frames\":\"0x10\"}",
        "{\"cmd\":\"touch_down\",\"pointer\":1,\"x\":-5e30,\"y\":1e308}",
        "{\"cmd\":\"touch_events\",\"since\":1,\"limit\":2}",
        "{\"cmd\":\"key_synth\",\"since_frame\":100,\"limit\":5}",
        "{\"cmd\":\"touch_three_finger_tap\",\"x\":1,\"y\":2}",
    };
    const std::string alphabet = "{}[]\",:\\u0123456789abcdeE+-.xtouch_ \t\n\x01\xff";
    // The raw output of mt19937 is fixed by the C++ standard, whereas the standard distributions
    // may differ between libraries; picking with % keeps the same lines everywhere.
    std::mt19937 rng(987);
    int handled = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string line = seeds[rng() % seeds.size()];
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // pos may be one past the last character, which insert takes as an append but replace
            // and erase must skip. The + 1 also keeps the modulo from dividing by zero once edits
            // have emptied the line.
            std::size_t pos = rng() % (line.size() + 1);
            switch (rng() % 3) {
            case 0: if (pos < line.size()) line[pos] = alphabet[rng() % alphabet.size()]; break;
            case 1: line.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
            case 2: if (pos < line.size()) line.erase(pos, 1 + rng() % 3); break;
            }
        }
        std::string reply = "untouched";
        if (!touch_tcp_command(hub, line, reply)) {
            EXPECT_EQ(reply, "untouched");
            continue;
        }
        ++handled;
        tolvane::json::Value v;
        ASSERT_TRUE(tolvane::json::parse(reply, v)) << line << " -> " << reply.substr(0, 200);
        EXPECT_EQ(reply.rfind("{\"ok\":", 0), 0u) << reply.substr(0, 100);
        // Reached only by handled rounds divisible by 64. The drain runs what mutated lines have
        // queued, with pointers and script state carried over between rounds.
        if (round % 64 == 0) hub.drain(uint64_t(round), uint32_t(round));
    }
    // Without a floor on handled lines the loop could pass with every line refused and no reply
    // ever parsed.
    EXPECT_GT(handled, 100);
}

} // namespace

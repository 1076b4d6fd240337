/*
 * Exercises TouchHub directly: events, gestures and scripts go in, and drains, host actions and
 * JSON reports come out. Submitted events and gestures get a sequence number and go both to a
 * pending list, which a drain hands over and empties, and to a fixed-size history, which the
 * reports read without consuming. A drain also stamps the frame, steps gesture timing and replays
 * the script steps that are due. While a script runs, the hub keeps its own clock in place of the
 * time passed to the drain.
 */
#include "runtime/host/touch_hub.h"

#include "runtime/host/json_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;
namespace json = tolvane::json;

namespace {

// Fills both coordinate spaces by hand at the default 4 to 1 scale, so 100 becomes view 25.
// in_view is true whatever the position; sequence number and frame are left to the hub.
TouchEvent event(TouchPhase phase, int pointer, uint32_t t, float x = 100, float y = 100) {
    TouchEvent ev;
    ev.phase = phase;
    ev.pointer = pointer;
    ev.t_ms = t;
    ev.dx = x;
    ev.dy = y;
    ev.vx = x / 4;
    ev.vy = y / 4;
    ev.in_view = true;
    return ev;
}

// Returns an empty list when the named array is absent. The parse check is an EXPECT because
// googletest's ASSERT macros can't be used in a function that returns a value.
std::vector<uint64_t> listed_seqs(const std::string& doc, const char* array) {
    json::Value v;
    EXPECT_TRUE(json::parse(doc, v)) << doc.substr(0, 200);
    std::vector<uint64_t> seqs;
    if (const json::Value* a = v.get(array))
        for (const json::Value& e : a->items) seqs.push_back(uint64_t(e.integer("seq", 0)));
    return seqs;
}

// Googletest builds a new fixture for each test, so numbering starts at 1 and the hub's default
// presentation applies until a test sets another.
struct HubTest : ::testing::Test {
    std::unique_ptr<TouchHub> hub = std::make_unique<TouchHub>();
};

TEST_F(HubTest, EventsAreNumberedAndHistoryWraps) {
    for (int i = 0; i < 8193; ++i) hub->submit(event(TouchPhase::move, 1, uint32_t(i)));
    // Event 1's slot now holds event 8193; the oldest kept is 2.
    std::vector<uint64_t> seqs = listed_seqs(hub->events_json(0, 1), "events");
    ASSERT_EQ(seqs, std::vector<uint64_t>{2});
    // since is exclusive: 8192 lists what comes after it, here only event 8193.
    seqs = listed_seqs(hub->events_json(8192, 0), "events");
    ASSERT_EQ(seqs, std::vector<uint64_t>{8193});
}

TEST_F(HubTest, ReportWindowAfterTenThousandEvents) {
    for (int i = 0; i < 10000; ++i) hub->submit(event(TouchPhase::move, 1, uint32_t(i)));
    json::Value v;
    ASSERT_TRUE(json::parse(hub->events_json(0, 0), v));
    EXPECT_EQ(v.integer("total", 0), 10000);
    // 10000 events in a history of 8192 leave 10000 - 8192 + 1 = 1809 as the oldest.
    EXPECT_EQ(v.integer("oldest", 0), 1809);
    EXPECT_EQ(v.integer("newest", 0), 10000);
    std::vector<uint64_t> seqs = listed_seqs(hub->events_json(0, 0), "events");
    // A limit of 0 stands for the default of 512 entries. The window starts at the oldest kept
    // event after since and is cut at its newer end, so a reader can page forward by passing the
    // last seq it got: 1809 to 2320, then on from 2321.
    ASSERT_EQ(seqs.size(), 512u);
    EXPECT_EQ(seqs.front(), 1809u);
    EXPECT_EQ(seqs.back(), 2320u);
    seqs = listed_seqs(hub->events_json(9990, 0), "events");
    ASSERT_EQ(seqs.size(), 10u);
    EXPECT_EQ(seqs.front(), 9991u);
    EXPECT_TRUE(listed_seqs(hub->events_json(10000, 0), "events").empty());
    // Computing since + 1 would wrap to 0 here and list from the oldest event; the result must be
    // empty instead.
    EXPECT_TRUE(listed_seqs(hub->events_json(UINT64_MAX, 0), "events").empty());
    EXPECT_EQ(listed_seqs(hub->events_json(0, 3), "events"), (std::vector<uint64_t>{1809, 1810, 1811}));
}

TEST_F(HubTest, HostActionRoutingFollowsClaims) {
    struct Case {
        uint32_t claims;
        GestureKind kind;
        bool host_action;
    };
    // Bit 0x02 claims the long press and 0x20 claims back, each without effect on the other, and a
    // claimed gesture makes no host action. The three-finger tap reaches the host even with all
    // bits set, so no claim can take it away. Taps, two-finger taps, swipes and cancels make no
    // host action even when unclaimed.
    const std::vector<Case> cases = {
        {0, GestureKind::three_finger_tap, true}, {0xFFFFFFFF, GestureKind::three_finger_tap, true},
        {0, GestureKind::long_press, true},       {0x02, GestureKind::long_press, false},
        {0x20, GestureKind::long_press, true},    {0, GestureKind::back, true},
        {0x20, GestureKind::back, false},         {0x02, GestureKind::back, true},
        {0, GestureKind::tap, false},             {0, GestureKind::two_finger_tap, false},
        {0, GestureKind::swipe, false},           {0, GestureKind::cancel, false},
    };
    for (const Case& c : cases) {
        hub->reset_for_tests();
        hub->set_claims(c.claims);
        Gesture g;
        g.kind = c.kind;
        hub->submit_gesture(g);
        std::vector<Gesture> actions = hub->take_host_actions();
        EXPECT_EQ(actions.size(), c.host_action ? 1u : 0u) << gesture_kind_name(c.kind) << " claims " << c.claims;
        EXPECT_TRUE(hub->take_host_actions().empty());
        // Claimed or not, the gesture is recorded and drained.
        TouchDrain d = hub->drain(5, 0);
        ASSERT_EQ(d.gestures.size(), 1u);
        EXPECT_EQ(d.gestures[0].seq, 1u);
        EXPECT_EQ(d.gestures[0].frame, 5u);
    }
}

TEST_F(HubTest, HostActionsKeepTheNewest64) {
    for (int i = 0; i < 70; ++i) {
        Gesture g;
        g.kind = GestureKind::back;
        g.t_ms = uint32_t(i);
        hub->submit_gesture(g);
    }
    std::vector<Gesture> actions = hub->take_host_actions();
    ASSERT_EQ(actions.size(), 64u);
    EXPECT_EQ(actions.front().t_ms, 6u);
    EXPECT_EQ(actions.back().seq, 70u);
}

TEST_F(HubTest, DrainHandsOverPendingAndStampsFrames) {
    hub->submit(event(TouchPhase::down, 3, 10));
    hub->submit(event(TouchPhase::up, 3, 20));
    TouchDrain d = hub->drain(42, 777);
    ASSERT_EQ(d.events.size(), 2u);
    EXPECT_EQ(d.events[0].seq, 1u);
    EXPECT_EQ(d.events[1].frame, 42u);
    ASSERT_EQ(d.gestures.size(), 1u);
    EXPECT_EQ(d.gestures[0].kind, GestureKind::tap);
    EXPECT_EQ(d.now_ms, 777u);
    // Reports show frame 0 until a drain, which writes its frame into the history entries as well
    // as into the events it returns.
    EXPECT_NE(hub->events_json(0, 0).find("\"frame\":42"), std::string::npos);
    EXPECT_NE(hub->gestures_json(0, 0).find("\"frame\":42"), std::string::npos);

    hub->submit(event(TouchPhase::down, 4, 30));
    d = hub->drain(43, 40);
    EXPECT_EQ(d.events.size(), 1u);
    // points lists the pointers still down, not what is new: pointer 3 has been lifted, and
    // pointer 4 stays listed in later drains without further events.
    ASSERT_EQ(d.points.size(), 1u);
    EXPECT_EQ(d.points[0].pointer, 4);
    d = hub->drain(44, 50); // nothing pending: empty lists, points still there
    EXPECT_TRUE(d.events.empty());
    EXPECT_TRUE(d.gestures.empty());
    EXPECT_EQ(d.points.size(), 1u);
    EXPECT_EQ(d.now_ms, 50u);
    // The drain's own long-press step runs on its clock.
    d = hub->drain(45, 30 + 450);
    ASSERT_EQ(d.gestures.size(), 1u);
    EXPECT_EQ(d.gestures[0].kind, GestureKind::long_press);
}

TEST_F(HubTest, PendingEventsKeepTheNewest8192) {
    for (int i = 0; i < 9000; ++i) hub->submit(event(TouchPhase::move, 1, uint32_t(i)));
    TouchDrain d = hub->drain(1, 0);
    ASSERT_EQ(d.events.size(), 8192u);
    EXPECT_EQ(d.events.front().seq, 809u);
    EXPECT_EQ(d.events.back().seq, 9000u);
}

// 720 drawable pixels over 240 view pixels is 3 to 1, so view (120, 80) lands at 100 + 360 = 460
// and 50 + 240 = 290. The far corner (820, 530) converts to (240, 160) but returns false, since
// the right and bottom edges are exclusive; the outputs are written even then. Null outputs are
// accepted.
TEST_F(HubTest, PresentationConversionsAndConfig) {
    TouchPresentation p;
    p.layout_x = 100;
    p.layout_y = 50;
    p.layout_w = 720;
    p.layout_h = 480;
    p.view_w = 240;
    p.view_h = 160;
    p.px_per_mm = 4.0f;
    hub->set_presentation(p);
    float vx = -1, vy = -1;
    EXPECT_TRUE(hub->drawable_to_view(100, 50, &vx, &vy));
    EXPECT_EQ(vx, 0.0f);
    EXPECT_EQ(vy, 0.0f);
    EXPECT_FALSE(hub->drawable_to_view(820, 530, &vx, &vy));
    EXPECT_EQ(vx, 240.0f);
    EXPECT_EQ(vy, 160.0f);
    EXPECT_TRUE(hub->drawable_to_view(101, 51, nullptr, nullptr));
    float x = 0, y = 0;
    hub->view_to_drawable(120, 80, &x, &y);
    EXPECT_EQ(x, 460.0f);
    EXPECT_EQ(y, 290.0f);
    GestureConfig c = hub->gesture_config();
    EXPECT_FLOAT_EQ(c.view_scale, 240.0f / 720.0f);
    EXPECT_EQ(c.px_per_mm, 4.0f);

    // An empty layout leaves nothing to divide by: the scale falls back to 0.25, and the
    // conversions give 0 rather than infinity or NaN.
    p.layout_w = 0;
    p.px_per_mm = 0.1f;
    hub->set_presentation(p);
    c = hub->gesture_config();
    EXPECT_EQ(c.view_scale, 0.25f);
    EXPECT_EQ(c.px_per_mm, 0.5f);
    EXPECT_FALSE(hub->drawable_to_view(100, 50, &vx, &vy));
    EXPECT_EQ(vx, 0.0f);
    hub->view_to_drawable(120, 80, &x, &y);
    EXPECT_EQ(x, 0.0f);
    // Every ordered comparison with NaN is false, so a floor written as a plain less-than test
    // would let it through; the 0.5 minimum must hold here too.
    p.px_per_mm = std::numeric_limits<float>::quiet_NaN();
    hub->set_presentation(p);
    EXPECT_EQ(hub->gesture_config().px_per_mm, 0.5f);

    hub->set_timing(300, 650);
    c = hub->gesture_config();
    EXPECT_EQ(c.tap_ms, 300u);
    EXPECT_EQ(c.long_press_ms, 650u);
    EXPECT_EQ(c.px_per_mm, 0.5f);
}

// Steps may be queued out of order; the hub replays them by frame. Each gives frame, phase,
// pointer, x, y and a flag that says whether the position is in drawable pixels.
TEST_F(HubTest, ScriptReplaysOnFrameTime) {
    // Down at frame 0, up at frame 40: the long press fires in the drain at script time >= 450.
    hub->queue_script({{40, TouchPhase::up, 1, 60, 40, false}, {0, TouchPhase::down, 1, 60, 40, false}});
    EXPECT_TRUE(hub->script_active());
    // The first drain anchors the script: frame 1000 becomes script frame 0, and the time passed,
    // 5000, starts the script clock. Times passed to later drains are ignored until the script
    // ends.
    TouchDrain d = hub->drain(1000, 5000);
    ASSERT_EQ(d.events.size(), 1u);
    EXPECT_EQ(d.events[0].phase, TouchPhase::down);
    EXPECT_EQ(d.events[0].t_ms, 5000u);
    EXPECT_EQ(d.events[0].source, TouchSource::tcp);
    EXPECT_FLOAT_EQ(d.events[0].dx, 240.0f); // default layout: 4 drawable px per view px
    EXPECT_TRUE(d.events[0].in_view);
    EXPECT_EQ(d.now_ms, 5000u);

    hub->advance(100000); // the wall clock is ignored while the script runs
    uint64_t fired = 0;
    for (uint64_t f = 1001; f < 1040; ++f) {
        d = hub->drain(f, 0);
        for (const Gesture& g : d.gestures)
            if (g.kind == GestureKind::long_press) fired = f;
    }
    EXPECT_EQ(fired, 1027u); // round(27 x 16.7427) = 452
    d = hub->drain(1040, 0);
    ASSERT_EQ(d.events.size(), 1u);
    EXPECT_EQ(d.events[0].t_ms, 5000u + 670u);
    EXPECT_TRUE(d.gestures.empty()); // a long-pressed finger makes no tap
    EXPECT_EQ(d.now_ms, 5670u);
    // The queue is empty and no pointer is down: the clock ticks once more, then stops.
    d = hub->drain(1041, 9);
    // With no steps left the clock adds 17 to its last value, 5670; 41 x 16.7427 counted from the
    // start would round to 5686.
    EXPECT_EQ(d.now_ms, 5687u);
    EXPECT_FALSE(hub->script_active());
    d = hub->drain(1042, 9);
    EXPECT_EQ(d.now_ms, 9u);
}

// The queue is empty after the first drain, but pointer 1 is still down, and going back to the
// caller's time, 0 here, would upset its hold time. The clock therefore steps on by 17 in each of
// these drains: 100, 117, 134, 151.
TEST_F(HubTest, ScriptClockRunsOnWhilePointersRemain) {
    hub->queue_script({{0, TouchPhase::down, 1, 10, 10, false}});
    hub->drain(0, 100);
    TouchDrain d = hub->drain(1, 0);
    EXPECT_EQ(d.now_ms, 117u);
    d = hub->drain(2, 0);
    EXPECT_EQ(d.now_ms, 134u);
    EXPECT_TRUE(hub->script_active());
    // An up from outside the script ends it as well. The drain that delivers it still reports
    // script time, and only then is the clock given up.
    hub->submit(event(TouchPhase::up, 1, 140, 40, 40));
    d = hub->drain(3, 0);
    EXPECT_EQ(d.now_ms, 151u);
    EXPECT_FALSE(hub->script_active());
}

// Script frame 3 is 3 x 16.7427 = 50 ms, hence 1050. The new queue takes frame 50 as its frame 0
// but goes on counting from 1050, so time doesn't jump for pointer 1, which the old script left
// down.
TEST_F(HubTest, RequeueDiscardsAndContinuesTheScriptClock) {
    hub->queue_script({{0, TouchPhase::down, 1, 10, 10, false}, {10, TouchPhase::up, 1, 10, 10, false}});
    hub->drain(0, 1000);
    hub->drain(3, 0); // script time 1050
    hub->queue_script({{2, TouchPhase::move, 1, 12, 10, false}});
    TouchDrain d = hub->drain(50, 99999);
    EXPECT_EQ(d.now_ms, 1050u); // re-anchored on the script clock, not the wall clock
    EXPECT_TRUE(d.events.empty());
    d = hub->drain(52, 0);
    ASSERT_EQ(d.events.size(), 1u);
    EXPECT_EQ(d.events[0].phase, TouchPhase::move);
    EXPECT_EQ(d.events[0].t_ms, 1050u + 33u);
    for (uint64_t f = 53; f < 80; ++f) {
        d = hub->drain(f, 0);
        for (const TouchEvent& e : d.events) EXPECT_NE(e.phase, TouchPhase::up); // the old up is gone
    }
}

TEST_F(HubTest, DrawableScriptStepsConvertToView) {
    hub->queue_script({{0, TouchPhase::down, 2, 8, 12, true}, {0, TouchPhase::down, 3, -4, 0, false}});
    TouchDrain d = hub->drain(0, 0);
    ASSERT_EQ(d.events.size(), 2u);
    EXPECT_FLOAT_EQ(d.events[0].vx, 2.0f);
    EXPECT_FLOAT_EQ(d.events[0].vy, 3.0f);
    EXPECT_TRUE(d.events[0].in_view);
    EXPECT_FLOAT_EQ(d.events[1].dx, -16.0f);
    EXPECT_FALSE(d.events[1].in_view);
}

TEST_F(HubTest, ResetReturnsToTheStart) {
    hub->set_claims(7);
    hub->submit(event(TouchPhase::down, 1, 0));
    hub->record_key_synth({1, 0x3FE, 0x3FF, 0x3FE});
    hub->queue_script({{5, TouchPhase::up, 1, 0, 0, false}});
    hub->reset_for_tests();
    EXPECT_EQ(hub->status_json().substr(0, 100),
              std::string("{\"ok\":true,\"claims\":0,\"active_pointers\":0,\"script_pending\":0,\"script_clock\":false,"
                          "\"events\":0,\"gestures\":0,\"synth_frames\":0,\"drawable\":[960,640],")
                  .substr(0, 100));
    EXPECT_EQ(hub->events_json(0, 0), "{\"ok\":true,\"total\":0,\"oldest\":0,\"newest\":0,\"events\":[]}");
    hub->submit(event(TouchPhase::down, 1, 0));
    EXPECT_EQ(listed_seqs(hub->events_json(0, 0), "events"), std::vector<uint64_t>{1});
}

// ---- reports ----

TEST_F(HubTest, EmptyReports) {
    EXPECT_EQ(hub->events_json(0, 0), "{\"ok\":true,\"total\":0,\"oldest\":0,\"newest\":0,\"events\":[]}");
    EXPECT_EQ(hub->gestures_json(0, 0), "{\"ok\":true,\"total\":0,\"oldest\":0,\"newest\":0,\"gestures\":[]}");
    EXPECT_EQ(hub->key_synth_json(0, 0), "{\"ok\":true,\"total\":0,\"samples\":[]}");
}

// Drawable values get one decimal and view values two. 10.25 is exact in binary, so it is a true
// tie and goes to the even digit, 10.2; 17.126 becomes 17.13. Neither event has been drained, so
// frame is 0.
TEST_F(HubTest, EventReportEntries) {
    TouchEvent e = event(TouchPhase::down, -2, 123, 10.25f, 20.0f);
    e.vx = 17.126f;
    e.vy = 3.0f;
    e.source = TouchSource::mouse;
    hub->submit(e);
    e.phase = TouchPhase::cancel;
    e.in_view = false;
    e.source = TouchSource::tcp;
    hub->submit(e);
    EXPECT_EQ(hub->events_json(0, 0),
              "{\"ok\":true,\"total\":2,\"oldest\":1,\"newest\":2,\"events\":["
              "{\"seq\":1,\"t_ms\":123,\"frame\":0,\"pointer\":-2,\"phase\":\"down\",\"source\":\"mouse\","
              "\"dx\":10.2,\"dy\":20.0,\"vx\":17.13,\"vy\":3.00,\"in_view\":true},"
              "{\"seq\":2,\"t_ms\":123,\"frame\":0,\"pointer\":-2,\"phase\":\"cancel\",\"source\":\"tcp\","
              "\"dx\":10.2,\"dy\":20.0,\"vx\":17.13,\"vy\":3.00,\"in_view\":false}]}");
}

TEST_F(HubTest, GestureReportEntries) {
    Gesture g;
    g.kind = GestureKind::swipe;
    g.pointer = 5;
    g.t_ms = 900;
    // The nearest float to 1.005 lies slightly below it, so two decimals print 1.00.
    g.x = 1.005f;
    g.y = 2;
    g.start_x = 3;
    g.start_y = 4.5f;
    g.velocity_x = 123.456f;
    g.velocity_y = -7;
    g.duration_ms = 60;
    g.swipe = SwipeDirection::left;
    g.start_in_view = true;
    g.source = TouchSource::finger;
    hub->submit_gesture(g);
    Gesture t;
    t.kind = GestureKind::three_finger_tap;
    t.fingers = 3;
    t.source = TouchSource::tcp;
    hub->submit_gesture(t);
    EXPECT_EQ(hub->gestures_json(1, 0),
              "{\"ok\":true,\"total\":2,\"oldest\":1,\"newest\":2,\"gestures\":["
              "{\"seq\":2,\"kind\":\"three_finger_tap\",\"t_ms\":0,\"frame\":0,\"pointer\":0,\"x\":0.00,\"y\":0.00,"
              "\"start_x\":0.00,\"start_y\":0.00,\"velocity_x\":0.0,\"velocity_y\":0.0,\"duration_ms\":0,"
              "\"swipe\":\"none\",\"fingers\":3,\"start_in_view\":false,\"source\":\"tcp\"}]}");
    std::string all = hub->gestures_json(0, 1);
    EXPECT_EQ(all,
              "{\"ok\":true,\"total\":2,\"oldest\":1,\"newest\":2,\"gestures\":["
              "{\"seq\":1,\"kind\":\"swipe\",\"t_ms\":900,\"frame\":0,\"pointer\":5,\"x\":1.00,\"y\":2.00,"
              "\"start_x\":3.00,\"start_y\":4.50,\"velocity_x\":123.5,\"velocity_y\":-7.0,\"duration_ms\":60,"
              "\"swipe\":\"left\",\"fingers\":1,\"start_in_view\":true,\"source\":\"finger\"}]}");
}

TEST_F(HubTest, GestureHistoryWindow) {
    for (int i = 0; i < 5000; ++i) hub->submit_gesture(Gesture{});
    json::Value v;
    ASSERT_TRUE(json::parse(hub->gestures_json(0, 2), v));
    EXPECT_EQ(v.integer("oldest", 0), 905);
    EXPECT_EQ(v.integer("newest", 0), 5000);
    EXPECT_EQ(listed_seqs(hub->gestures_json(0, 2), "gestures"), (std::vector<uint64_t>{905, 906}));
}

// since_frame is inclusive, unlike since in the other reports: 100 lists frame 100 itself.
TEST_F(HubTest, KeySynthReportKeepsOldestMatching) {
    for (uint64_t f = 95; f < 110; ++f)
        hub->record_key_synth({f, uint16_t(0x3FF), uint16_t(0x3FE), uint16_t(0x3FE & 0x3FF)});
    EXPECT_EQ(hub->key_synth_json(100, 2),
              "{\"ok\":true,\"total\":15,\"samples\":[{\"frame\":100,\"host\":1023,\"synth\":1022,\"composed\":1022},"
              "{\"frame\":101,\"host\":1023,\"synth\":1022,\"composed\":1022}]}");
    for (uint64_t f = 0; f < 20000; ++f) hub->record_key_synth({1000 + f, 0, 0, 0});
    json::Value v;
    ASSERT_TRUE(json::parse(hub->key_synth_json(0, 1), v));
    EXPECT_EQ(v.integer("total", 0), 20015);
    ASSERT_EQ(v.get("samples")->items.size(), 1u);
    // 20015 samples in a history of 16384 drop the first 3631: the 15 of the first loop and 3616
    // of the second, so the oldest left is frame 1000 + 3616 = 4616.
    EXPECT_EQ(v.get("samples")->items[0].integer("frame", 0), 1000 + 20015 - 16384 - 15);
}

// script_clock stays false with two steps pending, because no drain has run yet to anchor them.
// Claims are written in decimal, 0x22 as 34, and insets in the order left, top, right, bottom.
TEST_F(HubTest, StatusReport) {
    TouchPresentation p;
    p.drawable_w = 1280;
    p.drawable_h = 720;
    p.layout_x = 160;
    p.layout_y = 0;
    p.layout_w = 960;
    p.layout_h = 720;
    p.view_w = 320;
    p.view_h = 240;
    p.margin_left = 40;
    p.margin_right = 40;
    p.margin_top = 40;
    p.margin_bottom = 40;
    p.px_per_mm = 0.25f; // reported as stored, before the 0.5 floor
    p.inset_left = 1;
    p.inset_top = 2;
    p.inset_right = 3;
    p.inset_bottom = 4;
    hub->set_presentation(p);
    hub->set_claims(0x22);
    hub->submit(event(TouchPhase::down, 1, 0));
    hub->record_key_synth({});
    hub->queue_script({{5, TouchPhase::up, 1, 0, 0, false}, {6, TouchPhase::up, 1, 0, 0, false}});
    EXPECT_EQ(hub->status_json(),
              "{\"ok\":true,\"claims\":34,\"active_pointers\":1,\"script_pending\":2,\"script_clock\":false,"
              "\"events\":1,\"gestures\":0,\"synth_frames\":1,\"drawable\":[1280,720],\"layout\":[160,0,960,720],"
              "\"view\":[320,240],\"margins\":[40,40,40,40],\"px_per_mm\":0.250,\"insets\":[1,2,3,4]}");
}

TEST_F(HubTest, DiagnosticsJoinsTheFourReports) {
    hub->submit(event(TouchPhase::down, 1, 0));
    std::string d = hub->diagnostics_json();
    // The limits match the history sizes, 8192 events, 4096 gestures and 16384 samples, so the
    // joined text holds all that is kept and not just the default 512.
    EXPECT_EQ(d, "{\"status\":" + hub->status_json() + ",\"events\":" + hub->events_json(0, 8192) +
                     ",\"gestures\":" + hub->gestures_json(0, 4096) + ",\"key_synth\":" +
                     hub->key_synth_json(0, 16384) + "}");
    json::Value v;
    EXPECT_TRUE(json::parse(d, v));
}

// Each hub's clock starts at its own first reading, however long ago another hub's started.
TEST(TouchClock, StartsAtZeroAndNeverGoesBack) {
    TouchHub first;
    (void)first.clock_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Created after the sleep, so its first reading comes at least 30 ms after that of first. With
    // one origin shared by both, the readings would be nearly equal and the last check would fail.
    TouchHub second;
    const uint32_t a = second.clock_ms();
    const uint32_t b = second.clock_ms();
    EXPECT_LE(a, b);
    EXPECT_GE(first.clock_ms(), b + 29); // truncation to whole milliseconds costs at most one
}

} // namespace

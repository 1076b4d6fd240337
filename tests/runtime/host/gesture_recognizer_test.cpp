/*
 * Feeds scripted touch input to the gesture recognizer and compares the gestures that come out, in
 * the scenario table as text. The run helper turns each step into a touch event or a clock call
 * and collects the results. The recognizer keeps its pointer slots between calls, so a test can
 * continue a script in a second run, while run_text starts fresh each time. Times are written in
 * the scripts, so no test has to wait. The later tests look at single fields, configuration values
 * and the snapshot.
 */
#include "runtime/host/gesture_recognizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

// One scripted input: d(own), m(ove), u(p), c(ancel) for a pointer at drawable (x, y), or
// a(dvance) / A (cancel_all) at time t. View coordinates are drawable / 4.
struct Op {
    char op;
    int pointer;
    uint32_t t;
    float x = 0, y = 0;
};

// The form is the kind, then a colon and direction for a swipe, then a slash and the finger count
// unless it is 1, then the pointer, as in swipe:left@1 or two_finger_tap/2@2.
std::string describe(const Gesture& g) {
    std::string s = gesture_kind_name(g.kind);
    if (g.kind == GestureKind::swipe) s += std::string(":") + swipe_direction_name(g.swipe);
    if (g.fingers != 1) s += "/" + std::to_string(g.fingers);
    s += "@" + std::to_string(g.pointer);
    return s;
}

// The recognizer is passed by reference and keeps its state, so a further call carries on with the
// fingers that are still down. Gestures of all steps go into one list in the order they were made.
std::vector<Gesture> run(GestureRecognizer& r, const std::vector<Op>& ops) {
    std::vector<Gesture> out;
    for (const Op& o : ops) {
        if (o.op == 'a') { r.advance(o.t, out); continue; }
        if (o.op == 'A') { r.cancel_all(o.t, out); continue; }
        TouchEvent ev;
        ev.t_ms = o.t;
        ev.pointer = o.pointer;
        ev.phase = o.op == 'd' ? TouchPhase::down : o.op == 'm' ? TouchPhase::move : o.op == 'u' ? TouchPhase::up
                                                                                               : TouchPhase::cancel;
        ev.dx = o.x;
        ev.dy = o.y;
        ev.vx = o.x / 4;
        ev.vy = o.y / 4;
        ev.in_view = true;
        r.on_event(ev, out);
    }
    return out;
}

// A new recognizer for each script means no finger or group is left over from the scenario before.
std::string run_text(const std::vector<Op>& ops) {
    GestureRecognizer r; // default config: 6 px/mm, slop 15 px, long press 450 ms
    std::string s;
    for (const Gesture& g : run(r, ops)) s += (s.empty() ? "" : " ") + describe(g);
    return s;
}

struct Scenario {
    const char* name;
    std::vector<Op> ops;
    // An empty text means that the script must produce no gesture at all.
    const char* expected;
};

// Several cases sit on the two sides of a limit. With a slop of 15 px, moving from 100 to 115 is
// still a tap and 116 starts a drag. A long press is absent at 449 ms and there at 450. A group
// tap counts when the last finger lifts at 450 ms but not at 451, and not when the second finger
// lands at 201 ms.
TEST(GestureRecognizer, Scenarios) {
    // Release speed uses recent samples only. With the up at 450 ms, the jump at 10 ms is too old
    // and the move at 400 ms is the reference: 5 px in 50 ms is 100 px/s, too slow for a swipe.
    // With the up at 240 ms even the move at 120 ms is too old, so there is no speed although the
    // finger travelled 500 px. Speed alone is not enough either: 40 px in 10 ms is 4000 px/s, but
    // too short a way.
    const std::vector<Scenario> cases = {
        {"tap", {{'d', 1, 0, 100, 100}, {'u', 1, 120, 100, 100}}, "tap@1"},
        {"tap has no upper duration", {{'d', 1, 0, 100, 100}, {'u', 1, 9000, 100, 100}}, "tap@1"},
        {"move of exactly the slop is still a tap",
         {{'d', 1, 0, 100, 100}, {'m', 1, 50, 115, 100}, {'u', 1, 90, 115, 100}}, "tap@1"},
        {"beyond the slop drags, slow release no swipe",
         {{'d', 1, 0, 100, 100}, {'m', 1, 500, 116, 100}, {'u', 1, 1000, 116, 100}}, "drag_begin@1 drag_end@1"},
        {"a repeated down keeps the drag state",
         {{'d', 1, 0, 100, 100}, {'m', 1, 10, 150, 100}, {'d', 1, 20, 300, 100}, {'m', 1, 30, 301, 100},
          {'u', 1, 1000, 301, 100}},
         "drag_begin@1 drag_move@1 drag_end@1"},
        {"drag moves",
         {{'d', 1, 0, 100, 100}, {'m', 1, 100, 130, 100}, {'m', 1, 200, 160, 100}, {'u', 1, 1000, 160, 100}},
         "drag_begin@1 drag_move@1 drag_end@1"},
        {"first event beyond the slop is the up: begin, end and swipe in one call",
         {{'d', 1, 0, 100, 100}, {'u', 1, 50, 200, 100}}, "drag_begin@1 drag_end@1 swipe:right@1"},
        {"swipe left", {{'d', 1, 0, 300, 100}, {'m', 1, 20, 250, 100}, {'u', 1, 40, 200, 102}},
         "drag_begin@1 drag_end@1 swipe:left@1"},
        {"swipe up", {{'d', 1, 0, 100, 300}, {'m', 1, 20, 100, 250}, {'u', 1, 40, 101, 200}},
         "drag_begin@1 drag_end@1 swipe:up@1"},
        {"swipe down", {{'d', 1, 0, 100, 100}, {'u', 1, 60, 100, 200}}, "drag_begin@1 drag_end@1 swipe:down@1"},
        {"diagonal release is no swipe", {{'d', 1, 0, 100, 100}, {'u', 1, 50, 200, 200}},
         "drag_begin@1 drag_end@1"},
        {"short travel is no swipe", {{'d', 1, 0, 100, 100}, {'u', 1, 10, 140, 100}}, "drag_begin@1 drag_end@1"},
        {"down and up at the same instant have no velocity", {{'d', 1, 0, 100, 100}, {'u', 1, 0, 300, 100}},
         "drag_begin@1 drag_end@1"},
        {"velocity ignores samples older than 100 ms",
         {{'d', 1, 0, 100, 100}, {'m', 1, 10, 300, 100}, {'m', 1, 400, 305, 100}, {'u', 1, 450, 310, 100}},
         "drag_begin@1 drag_move@1 drag_end@1"},
        {"a fast flick older than 100 ms leaves only the up: no velocity",
         {{'d', 1, 0, 100, 100}, {'m', 1, 10, 200, 100}, {'m', 1, 120, 400, 100}, {'u', 1, 240, 600, 100}},
         "drag_begin@1 drag_move@1 drag_end@1"},
        {"long press fires once at the threshold",
         {{'d', 1, 0, 100, 100}, {'a', 0, 449}, {'a', 0, 450}, {'a', 0, 900}}, "long_press@1"},
        {"after a long press moving and lifting give nothing",
         {{'d', 1, 0, 100, 100}, {'a', 0, 500}, {'m', 1, 520, 200, 100}, {'u', 1, 540, 300, 100}},
         "long_press@1"},
        {"a long press suppresses the tap", {{'d', 1, 0, 100, 100}, {'a', 0, 500}, {'u', 1, 600, 100, 100}},
         "long_press@1"},
        {"a drag never becomes a long press",
         {{'d', 1, 0, 100, 100}, {'m', 1, 100, 140, 100}, {'a', 0, 2000}}, "drag_begin@1"},
        {"a clock behind the down is no long press", {{'d', 1, 1000, 100, 100}, {'a', 0, 10}}, ""},
        {"cancel of a drag", {{'d', 1, 0, 100, 100}, {'m', 1, 50, 150, 100}, {'c', 1, 60}},
         "drag_begin@1 cancel@1"},
        {"cancel of a plain press gives nothing", {{'d', 1, 0, 100, 100}, {'c', 1, 60}}, ""},
        {"unknown pointers are ignored", {{'m', 5, 0, 100, 100}, {'u', 5, 10, 100, 100}, {'c', 5, 20}}, ""},
        {"two-finger tap",
         {{'d', 1, 0, 100, 100}, {'d', 2, 100, 300, 100}, {'u', 1, 200, 100, 100}, {'u', 2, 300, 300, 100}},
         "two_finger_tap/2@2"},
        {"two-finger tap lifted in either order reports the last finger",
         {{'d', 1, 0, 100, 100}, {'d', 2, 100, 300, 100}, {'u', 2, 200, 300, 100}, {'u', 1, 450, 100, 100}},
         "two_finger_tap/2@1"},
        {"second finger lands too late",
         {{'d', 1, 0, 100, 100}, {'d', 2, 201, 300, 100}, {'u', 1, 250, 100, 100}, {'u', 2, 300, 300, 100}}, ""},
        {"last finger lifts too late",
         {{'d', 1, 0, 100, 100}, {'d', 2, 100, 300, 100}, {'u', 1, 200, 100, 100}, {'u', 2, 451, 300, 100}}, ""},
        {"a finger moving beyond the slop spoils the group",
         {{'d', 1, 0, 100, 100}, {'d', 2, 50, 300, 100}, {'m', 2, 60, 340, 100}, {'u', 1, 100, 100, 100},
          {'u', 2, 150, 340, 100}},
         ""},
        {"second finger while dragging cancels the drag and spoils the tap",
         {{'d', 1, 0, 100, 100}, {'m', 1, 50, 150, 100}, {'d', 2, 60, 300, 100}, {'m', 1, 70, 200, 100},
          {'u', 1, 100, 200, 100}, {'u', 2, 150, 300, 100}},
         "drag_begin@1 cancel@1"},
        {"second finger after a long press cancels it",
         {{'d', 1, 0, 100, 100}, {'a', 0, 450}, {'d', 2, 460, 300, 100}, {'u', 1, 470, 100, 100},
          {'u', 2, 480, 300, 100}},
         "long_press@1 cancel@1"},
        {"no long press while several fingers are down",
         {{'d', 1, 0, 100, 100}, {'d', 2, 10, 300, 100}, {'a', 0, 1000}, {'u', 1, 1010, 100, 100},
          {'u', 2, 1020, 300, 100}},
         ""},
        {"a cancel never makes a multi-finger tap",
         {{'d', 1, 0, 100, 100}, {'d', 2, 50, 300, 100}, {'c', 1, 100}, {'c', 2, 150}}, ""},
        {"three-finger tap",
         {{'d', 1, 0, 100, 100}, {'d', 2, 50, 200, 100}, {'d', 3, 100, 300, 100}, {'u', 3, 200, 300, 100},
          {'u', 2, 250, 200, 100}, {'u', 1, 400, 100, 100}},
         "three_finger_tap/3@1"},
        {"cancel_all cancels a drag and closes the group",
         {{'d', 1, 0, 100, 100}, {'m', 1, 50, 150, 100}, {'A', 0, 80}, {'u', 1, 90, 150, 100},
          {'d', 2, 100, 100, 100}, {'u', 2, 120, 100, 100}},
         "drag_begin@1 cancel@1 tap@2"},
    };
    for (const Scenario& c : cases) EXPECT_EQ(run_text(c.ops), c.expected) << c.name;
}

TEST(GestureRecognizer, EleventhPointerIsIgnoredEntirely) {
    GestureRecognizer r;
    std::vector<Op> ops;
    // Pointers 0 to 10 land 1 ms and 30 px apart, so the last one finds all ten slots taken.
    for (int p = 0; p < 11; ++p) ops.push_back({'d', p, uint32_t(p), 100.0f + 30 * p, 100});
    std::vector<Gesture> out = run(r, ops);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(r.active_count(), 10);
    EXPECT_EQ(r.find(10), nullptr);
    // Its moves and its up find no slot; the ten others still make one multi-finger tap.
    out = run(r, {{'m', 10, 20, 900, 900}, {'u', 10, 21, 900, 900}});
    EXPECT_TRUE(out.empty());
    std::vector<Op> ups;
    for (int p = 0; p < 10; ++p) ups.push_back({'u', p, uint32_t(30 + p), 100.0f + 30 * p, 100});
    out = run(r, ups);
    ASSERT_EQ(out.size(), 1u);
    // The kind three_finger_tap also stands for larger groups; the true number is in the fingers
    // field, here 10. Pointer 9 is named because it lifts last.
    EXPECT_EQ(describe(out[0]), "three_finger_tap/10@9");
}

// The tap takes its position and start from the finger that lifts last, pointer 8: it starts at
// drawable 300, so 75 in the view, and ends at 302, so 75.5. The duration is the exception: 1300 -
// 1000 is 300 ms from the first down of pointer 7, not 200 from its own.
TEST(GestureRecognizer, GestureFieldsFollowTheSlot) {
    GestureRecognizer r;
    std::vector<Gesture> out = run(r, {{'d', 7, 1000, 100, 80}, {'d', 8, 1100, 300, 40}, {'u', 7, 1200, 104, 80},
                                       {'u', 8, 1300, 302, 44}});
    ASSERT_EQ(out.size(), 1u);
    const Gesture& g = out[0];
    EXPECT_EQ(g.kind, GestureKind::two_finger_tap);
    EXPECT_EQ(g.pointer, 8);
    EXPECT_EQ(g.t_ms, 1300u);
    EXPECT_EQ(g.duration_ms, 300u); // since the group's first down
    EXPECT_FLOAT_EQ(g.x, 302 / 4.0f);
    EXPECT_FLOAT_EQ(g.y, 11.0f);
    EXPECT_FLOAT_EQ(g.start_x, 75.0f);
    EXPECT_FLOAT_EQ(g.start_dx, 300.0f);
    EXPECT_FLOAT_EQ(g.dy, 44.0f);
    EXPECT_TRUE(g.start_in_view);
    EXPECT_EQ(g.seq, 0u);
    EXPECT_EQ(g.frame, 0u);
    EXPECT_EQ(g.velocity_x, 0.0f);
}

TEST(GestureRecognizer, ReleaseVelocityIsScaledToViewPixels) {
    GestureRecognizer r;
    // This scale differs from the quarter that run applies to the view coordinates. The expected
    // 1000 therefore comes from the drawable distance times this setting; the view coordinates
    // would give 500.
    r.config.view_scale = 0.5f;
    // Samples at 0, 50 and 100 ms are all within 100 ms of the up at 100: the reference is the
    // down itself, 200 px in 100 ms = 2000 px/s drawable, 1000 view px/s.
    std::vector<Gesture> out = run(r, {{'d', 1, 0, 100, 100}, {'m', 1, 50, 150, 100}, {'u', 1, 100, 300, 100}});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].kind, GestureKind::drag_end);
    EXPECT_FLOAT_EQ(out[1].velocity_x, 1000.0f);
    EXPECT_FLOAT_EQ(out[1].velocity_y, 0.0f);
    EXPECT_EQ(out[2].kind, GestureKind::swipe);
    EXPECT_FLOAT_EQ(out[2].velocity_x, 1000.0f);
    EXPECT_EQ(out[2].duration_ms, 100u);
}

TEST(GestureRecognizer, SlopFollowsPixelsPerMillimetre) {
    GestureRecognizer r;
    // The radius grows by 2.5 px for each pixel per millimetre, so a move of 6 px drags here,
    // while at the default of 15 px it would stay within the slop.
    r.config.px_per_mm = 2.0f; // slop radius 5 px
    std::vector<Gesture> out = run(r, {{'d', 1, 0, 0, 0}, {'m', 1, 500, 6, 0}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, GestureKind::drag_begin);
}

TEST(GestureRecognizer, SnapshotListsActiveSlotsInOrder) {
    GestureRecognizer r;
    std::vector<Gesture> out;
    run(r, {{'d', 4, 10, 40, 8}, {'d', 9, 20, 80, 16}, {'m', 4, 30, 100, 8}, {'u', 9, 40, 80, 16}});
    // The vector starts with three entries to show that snapshot replaces the old content: one
    // finger still down gives size 1.
    std::vector<TouchPointSnapshot> snap(3);
    r.snapshot(snap);
    ASSERT_EQ(snap.size(), 1u);
    EXPECT_EQ(snap[0].pointer, 4);
    EXPECT_FLOAT_EQ(snap[0].x, 25.0f);
    EXPECT_FLOAT_EQ(snap[0].start_x, 10.0f);
    EXPECT_EQ(snap[0].down_ms, 10u);
    // The flag is kept for a finger in a group as well: pointer 4 went 60 px while pointer 9 was
    // down.
    EXPECT_TRUE(snap[0].moved);
    EXPECT_FALSE(snap[0].long_pressed);
}

TEST(GestureRecognizer, Names) {
    EXPECT_STREQ(gesture_kind_name(GestureKind::three_finger_tap), "three_finger_tap");
    // Values outside an enum, here made by a cast, give a fixed fallback text, so callers can
    // print the result without a range check. Swipe directions fall back to "none" instead of
    // "unknown".
    EXPECT_STREQ(gesture_kind_name(GestureKind(10)), "unknown");
    EXPECT_STREQ(touch_phase_name(TouchPhase::cancel), "cancel");
    EXPECT_STREQ(touch_phase_name(TouchPhase(4)), "unknown");
    EXPECT_STREQ(touch_source_name(TouchSource::tcp), "tcp");
    EXPECT_STREQ(touch_source_name(TouchSource(3)), "unknown");
    EXPECT_STREQ(swipe_direction_name(SwipeDirection(9)), "none");
}

} // namespace

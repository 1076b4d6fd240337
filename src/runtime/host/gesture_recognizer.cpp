/*
 * Tracks up to ten pointers in slots and appends the gestures they make to the caller's list.
 * on_event routes each event by phase; a down claims a slot, later events update it, and an up or
 * cancel frees it. Group state shared by all slots lasts from the first finger down to the last
 * one gone, and decides between single-finger and multi-finger results. A finger held still may
 * send no events, so long presses come only from advance, which has to be called regularly with
 * the same clock as the events.
 */
#include "runtime/host/gesture_recognizer.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

const char* touch_phase_name(TouchPhase phase) {
    switch (phase) {
    case TouchPhase::down: return "down";
    case TouchPhase::move: return "move";
    case TouchPhase::up: return "up";
    case TouchPhase::cancel: return "cancel";
    }
    // Reached only by a value cast from outside the enum.
    return "unknown";
}

const char* touch_source_name(TouchSource source) {
    switch (source) {
    case TouchSource::finger: return "finger";
    case TouchSource::mouse: return "mouse";
    case TouchSource::tcp: return "tcp";
    }
    return "unknown";
}

// The enum value is the index, so the names must stay in GestureKind order. A value past the end
// gives "unknown".
const char* gesture_kind_name(GestureKind kind) {
    static const char* const names[] = {"tap",       "long_press",     "drag_begin",
                                        "drag_move", "drag_end",       "swipe",
                                        "two_finger_tap", "three_finger_tap", "back",
                                        "cancel"};
    unsigned k = unsigned(kind);
    return k < sizeof names / sizeof names[0] ? names[k] : "unknown";
}

const char* swipe_direction_name(SwipeDirection dir) {
    switch (dir) {
    case SwipeDirection::left: return "left";
    case SwipeDirection::right: return "right";
    case SwipeDirection::up: return "up";
    case SwipeDirection::down: return "down";
    default: return "none";
    }
}

// Freed slots keep their old id, so the active test is what stops a stale match.
GestureRecognizer::Pointer* GestureRecognizer::find(int id) {
    for (Pointer& p : slots_)
        if (p.active && p.id == id) return &p;
    return nullptr;
}

// A pointer that already holds a slot gets the same one back, so an id never fills two. A newly
// claimed slot is reset to defaults, which clears the flags and history of its last user. Returns
// null when all ten are taken.
GestureRecognizer::Pointer* GestureRecognizer::allocate(int id) {
    if (Pointer* p = find(id)) return p;
    for (Pointer& p : slots_) {
        if (!p.active) {
            p = Pointer{};
            p.active = true;
            p.id = id;
            return &p;
        }
    }
    return nullptr;
}

int GestureRecognizer::active_count() const {
    int n = 0;
    for (const Pointer& p : slots_) n += p.active ? 1 : 0;
    return n;
}

// Leaves velocity, swipe, seq and frame at their defaults; drag_end fills in the first two. The
// slot's data survives release, so this also works on a pointer that has just gone inactive.
Gesture GestureRecognizer::make(const Pointer& p, GestureKind kind, uint32_t now_ms) const {
    Gesture g;
    g.kind = kind;
    g.pointer = p.id;
    g.t_ms = now_ms;
    g.x = p.cur_vx;
    g.y = p.cur_vy;
    g.start_x = p.start_vx;
    g.start_y = p.start_vy;
    g.dx = p.cur_dx;
    g.dy = p.cur_dy;
    g.start_dx = p.start_dx;
    g.start_dy = p.start_dy;
    g.duration_ms = now_ms - p.down_ms;
    g.fingers = 1;
    g.start_in_view = p.start_in_view;
    g.source = p.source;
    return g;
}

void GestureRecognizer::on_event(const TouchEvent& ev, std::vector<Gesture>& out) {
    switch (ev.phase) {
    case TouchPhase::down: on_down(ev, out); break;
    // An up also carries a position, and that last step may itself cross the slop limit, so it
    // goes through the same checks as a move.
    case TouchPhase::move:
    case TouchPhase::up: on_move_or_up(ev, out); break;
    case TouchPhase::cancel: on_cancel(ev, out); break;
    }
}

void GestureRecognizer::on_down(const TouchEvent& ev, std::vector<Gesture>& out) {
    Pointer* p = allocate(ev.pointer);
    if (!p) return; // an eleventh finger is ignored
    p->source = ev.source;
    p->start_dx = p->cur_dx = ev.dx;
    p->start_dy = p->cur_dy = ev.dy;
    p->start_vx = p->cur_vx = ev.vx;
    p->start_vy = p->cur_vy = ev.vy;
    p->start_in_view = ev.in_view;
    p->down_ms = p->last_ms = ev.t_ms;
    p->hist_x[0] = ev.dx;
    p->hist_y[0] = ev.dy;
    p->hist_t[0] = ev.t_ms;
    p->hist_count = 1;
    p->hist_head = 0;

    int n = active_count();
    // The first finger starts the clock against which both multi-finger time limits are measured.
    if (!group_active_) {
        group_active_ = true;
        group_start_ms_ = ev.t_ms;
        group_spoiled_ = false;
        multi_ = false;
        max_fingers_ = std::max(1, n);
        return;
    }
    if (n >= 2) {
        if (!multi_) {
            // A second finger ends single-finger gestures in progress.
            for (Pointer& o : slots_) {
                // The new finger has no gesture to end, so only the others can get a cancel.
                if (!o.active || o.id == ev.pointer) continue;
                if (o.dragging || o.long_pressed) out.push_back(make(o, GestureKind::cancel, ev.t_ms));
                o.dragging = false;
            }
        }
        // Stays set until the group ends. When one of two fingers lifts, the one left behind can't
        // turn into a tap or a drag.
        multi_ = true;
        // Measured from the first finger, not the previous one. With the default of 200, a finger
        // at 200 ms still counts and one at 201 ms spoils the group's tap.
        if (ev.t_ms - group_start_ms_ > config.multi_stagger_ms) group_spoiled_ = true;
    }
    max_fingers_ = std::max(max_fingers_, n);
}

void GestureRecognizer::on_move_or_up(const TouchEvent& ev, std::vector<Gesture>& out) {
    Pointer* p = find(ev.pointer);
    // Covers fingers that never got a slot, as well as those already released or cancelled.
    if (!p) return;
    p->last_ms = ev.t_ms;
    p->cur_dx = ev.dx;
    p->cur_dy = ev.dy;
    p->cur_vx = ev.vx;
    p->cur_vy = ev.vy;
    // The history is a ring: once six samples are held, the newest replaces the oldest.
    p->hist_head = (p->hist_head + 1) % kHistory;
    p->hist_x[p->hist_head] = ev.dx;
    p->hist_y[p->hist_head] = ev.dy;
    p->hist_t[p->hist_head] = ev.t_ms;
    p->hist_count = std::min(p->hist_count + 1, kHistory);

    float ddx = ev.dx - p->start_dx;
    float ddy = ev.dy - p->start_dy;
    float slop = config.slop_mm * config.px_per_mm;
    // Squared distances avoid a root. With the defaults the limit is 2.5 * 6 = 15 drawable pixels,
    // and exactly 15 is not yet a move. The flag never clears while the finger is down, so
    // returning to the start does not make a tap.
    if (!p->moved && ddx * ddx + ddy * ddy > slop * slop) {
        p->moved = true;
        group_spoiled_ = true;
    }
    bool up = ev.phase == TouchPhase::up;

    // A still finger reports nothing until it lifts. In a group, release decides whether the whole
    // group was a tap; alone, it is a tap unless advance has already reported a long press.
    if (!p->moved) {
        if (!up) return;
        if (multi_) {
            release(*p, ev.t_ms, out);
            return;
        }
        if (!p->long_pressed) out.push_back(make(*p, GestureKind::tap, ev.t_ms));
        release(*p, ev.t_ms, out);
        return;
    }
    // Movement after a long press, or within a multi-finger group, makes no drag. The up must
    // still free the slot.
    if (multi_ || p->long_pressed) {
        if (up) release(*p, ev.t_ms, out);
        return;
    }
    if (!p->dragging) {
        p->dragging = true;
        out.push_back(make(*p, GestureKind::drag_begin, ev.t_ms));
        // If the very first event past the slop is an up, control falls through to drag_end, so
        // each drag_begin still gets its end.
        if (!up) return;
    } else if (!up) {
        out.push_back(make(*p, GestureKind::drag_move, ev.t_ms));
        return;
    }
    drag_end(*p, ev, out);
}

void GestureRecognizer::drag_end(Pointer& p, const TouchEvent& ev, std::vector<Gesture>& out) {
    // Release velocity over the samples of the last 100 ms.
    int ref = p.hist_head;
    int idx = p.hist_head;
    // Walks back from the newest sample, which is the up itself, to the oldest within 100 ms. With
    // samples at 40, 90, 160 and an up at 180, it stops at 40 and measures from 90. Six samples
    // allow at most five steps back.
    for (int i = 0; i < p.hist_count - 1; ++i) {
        // Adding kHistory - 1 steps back one place without the index going negative.
        idx = (idx + kHistory - 1) % kHistory;
        if (ev.t_ms - p.hist_t[idx] > 100u) break;
        ref = idx;
    }
    uint32_t age = ev.t_ms - p.hist_t[ref];
    float vx = 0, vy = 0;
    // Zero when no earlier sample is recent enough, as when the finger rests for over 100 ms
    // before lifting. Speed then stays 0, which avoids dividing by zero and rules out a swipe.
    if (age != 0) {
        vx = (ev.dx - p.hist_x[ref]) * 1000.0f / float(age);
        vy = (ev.dy - p.hist_y[ref]) * 1000.0f / float(age);
    }
    Gesture g = make(p, GestureKind::drag_end, ev.t_ms);
    // Reported in view pixels per second, while vx and vy stay in drawable pixels for the speed
    // test below.
    g.velocity_x = vx * config.view_scale;
    g.velocity_y = vy * config.view_scale;
    out.push_back(g);

    float ddx = ev.dx - p.start_dx;
    float ddy = ev.dy - p.start_dy;
    // The default limits are 8 * 6 = 48 drawable pixels of travel and 120 * 6 = 720 per second.
    bool far = std::sqrt(ddx * ddx + ddy * ddy) >= config.swipe_min_mm * config.px_per_mm;
    bool fast = std::sqrt(vx * vx + vy * vy) >= config.px_per_mm * config.swipe_min_speed;
    // One direction must be at least twice the other: (60, 30) passes and (60, 31) does not.
    bool axis = std::fabs(ddx) >= 2 * std::fabs(ddy) || std::fabs(ddy) >= 2 * std::fabs(ddx);
    if (far && fast && axis) {
        g.kind = GestureKind::swipe;
        if (std::fabs(ddx) > std::fabs(ddy))
            g.swipe = ddx < 0 ? SwipeDirection::left : SwipeDirection::right;
        else
            g.swipe = ddy < 0 ? SwipeDirection::up : SwipeDirection::down;
        // A swipe comes in addition to the drag_end, right after it and with the same velocity.
        out.push_back(g);
    }
    release(p, ev.t_ms, out);
}

void GestureRecognizer::release(Pointer& p, uint32_t t_ms, std::vector<Gesture>& out) {
    // Must be cleared before counting, or this finger would keep its own group open.
    p.active = false;
    if (active_count() > 0) return;
    // Only the last finger up gets here. With the defaults, fingers down at 0 and 120 ms and gone
    // by 400 ms make a two_finger_tap lasting 400 ms; ending at 451 ms makes nothing. Four or more
    // fingers also count as three_finger_tap, with the peak number in fingers.
    if (multi_ && !group_spoiled_ && t_ms - group_start_ms_ <= config.multi_tap_ms) {
        Gesture g = make(p, max_fingers_ > 2 ? GestureKind::three_finger_tap : GestureKind::two_finger_tap,
                         t_ms);
        g.fingers = uint8_t(std::clamp(max_fingers_, 0, 255));
        g.duration_ms = t_ms - group_start_ms_;
        out.push_back(g);
    }
    group_active_ = false;
    multi_ = false;
}

void GestureRecognizer::on_cancel(const TouchEvent& ev, std::vector<Gesture>& out) {
    Pointer* p = find(ev.pointer);
    if (!p) return;
    // In a multi-finger group the cancel was already sent when the second finger landed. The slot
    // is freed here without release, so a cancelled last finger can't complete a multi-finger tap.
    if (!multi_ && (p->dragging || p->long_pressed)) out.push_back(make(*p, GestureKind::cancel, ev.t_ms));
    p->active = false;
    if (active_count() == 0) {
        group_active_ = false;
        multi_ = false;
    }
}

void GestureRecognizer::advance(uint32_t now_ms, std::vector<Gesture>& out) {
    if (multi_) return;
    for (Pointer& p : slots_) {
        if (!p.active || p.moved || p.long_pressed) continue;
        // Unsigned subtraction survives the counter wrapping: down at 0xFFFFFF00 and now at 0x100
        // gives 512 ms.
        uint32_t held = now_ms - p.down_ms;
        // A clock that ran backwards shows up as a huge hold; it is not a long press.
        if (held >= config.long_press_ms && held < 0x80000000u) {
            // Makes the long press fire once per hold and keeps the later up from counting as a
            // tap.
            p.long_pressed = true;
            Gesture g = make(p, GestureKind::long_press, now_ms);
            g.duration_ms = held;
            out.push_back(g);
        }
    }
}

void GestureRecognizer::cancel_all(uint32_t now_ms, std::vector<Gesture>& out) {
    for (Pointer& p : slots_) {
        if (!p.active) continue;
        if (!multi_ && (p.dragging || p.long_pressed)) out.push_back(make(p, GestureKind::cancel, now_ms));
        p.active = false;
    }
    // Cleared only after the loop, which reads multi_ for every slot.
    group_active_ = false;
    multi_ = false;
}

// Replaces the list's contents, unlike the gesture calls, which append. Points come in slot order,
// which need not be the order the fingers landed.
void GestureRecognizer::snapshot(std::vector<TouchPointSnapshot>& out) const {
    out.clear();
    for (const Pointer& p : slots_) {
        if (!p.active) continue;
        TouchPointSnapshot s;
        s.pointer = p.id;
        s.x = p.cur_vx;
        s.y = p.cur_vy;
        s.dx = p.cur_dx;
        s.dy = p.cur_dy;
        s.start_x = p.start_vx;
        s.start_y = p.start_vy;
        s.down_ms = p.down_ms;
        s.moved = p.moved;
        s.long_pressed = p.long_pressed;
        out.push_back(s);
    }
}

} // namespace tolvane

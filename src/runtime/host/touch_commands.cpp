/*
 * Handles one text line from the debug connection as a touch command. touch_tcp_command rejects
 * unrelated lines with a cheap scan, parses the rest, and then queries the hub, submits one event
 * or gesture at once, or queues a list of timed steps. Drags and scripts are fully checked before
 * queueing, so a refused request queues nothing. Numbers from the request are saturated to the
 * field types on the way.
 */
#include "runtime/host/touch_commands.h"

#include "runtime/host/json_reader.h"
#include "runtime/host/touch_hub.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace tolvane {

namespace {

constexpr const char* kDragPointsError = "touch_drag needs points:[[x,y],...] (>=2)";
constexpr const char* kDragPointError = "touch_drag point must be [x,y]";
constexpr const char* kScriptStepsError = "touch_script needs steps:[{f,phase,pointer,x,y}]";
constexpr const char* kScriptPhaseError = "touch_script step needs phase down|move|up|cancel";
constexpr const char* kUnknownError = "unknown touch command";

// Looks for a quote followed by touch_, or for the quoted word key_synth, anywhere in the line. A
// match inside some other string is harmless, because the caller still checks the parsed cmd; the
// scan only spares other traffic the JSON parse.
bool quick_filter(const std::string& line) {
    // Seven characters are the shortest match, the quote plus touch_; with less, the loop has
    // nothing to compare.
    if (line.size() < 7) return false;
    for (std::size_t i = 1; i + 6 <= line.size(); ++i)
        if (line[i - 1] == '"' && line.compare(i, 6, "touch_") == 0) return true;
    if (line.size() >= 11) {
        for (std::size_t i = 1; i + 10 <= line.size(); ++i)
            if (line[i - 1] == '"' && line.compare(i, 9, "key_synth") == 0 && line[i + 9] == '"') return true;
    }
    return false;
}

// Narrowing of peer-supplied numbers, saturating instead of wrapping or overflowing.
int32_t to_i32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
uint32_t to_u32(int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, std::numeric_limits<uint32_t>::max())); }
// Negative values become 0, so a since of -1 means from the beginning rather than a huge position.
uint64_t to_u64(int64_t v) { return v < 0 ? 0 : uint64_t(v); }
// The sum is formed in 64 bits and then capped, so a late frame number sticks at the maximum
// instead of wrapping to an early one.
uint32_t add_u32(uint64_t a, uint64_t b) {
    uint64_t s = a + b;
    return s > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(s);
}
float to_float(double d) {
    // NaN is the one value unequal to itself, and clamp would pass it through.
    if (!(d == d)) return 0.0f;
    // Converting a double beyond the float range is undefined, so it is limited first.
    return float(std::clamp(d, double(-FLT_MAX), double(FLT_MAX)));
}

std::string queued_reply(std::size_t n) {
    // The fixed text takes 27 characters and a 64-bit count at most 20, which fits with the
    // terminator.
    char buf[64];
    std::snprintf(buf, sizeof buf, "{\"ok\":true,\"queued_steps\":%zu}", n);
    return buf;
}

// Names must match exactly, including case; on false, out is left as it was.
bool phase_from_name(const std::string& s, TouchPhase* out) {
    static const struct { const char* name; TouchPhase phase; } table[] = {
        {"down", TouchPhase::down}, {"move", TouchPhase::move}, {"up", TouchPhase::up}, {"cancel", TouchPhase::cancel}};
    for (const auto& e : table) {
        if (s == e.name) {
            *out = e.phase;
            return true;
        }
    }
    return false;
}

// Fills in both the view and the drawable position, whichever one the request gave, and stamps the
// event with the hub's clock.
void submit_single(TouchHub& hub, TouchPhase phase, int32_t pointer, float x, float y, bool drawable) {
    TouchEvent ev;
    ev.t_ms = hub.clock_ms();
    ev.pointer = pointer;
    ev.phase = phase;
    ev.source = TouchSource::tcp;
    if (drawable) {
        ev.dx = x;
        ev.dy = y;
        ev.in_view = hub.drawable_to_view(x, y, &ev.vx, &ev.vy);
    } else {
        ev.vx = x;
        ev.vy = y;
        hub.view_to_drawable(x, y, &ev.dx, &ev.dy);
        TouchPresentation p = hub.presentation();
        // The right and bottom edges are exclusive: in a view 256 wide, 255.5 is inside and 256 is
        // not.
        ev.in_view = x >= 0 && y >= 0 && x < float(p.view_w) && y < float(p.view_h);
    }
    // submit_locked runs with the hub's mutex held; the clock reading and coordinate conversion
    // come before the lock is taken.
    std::lock_guard<std::mutex> lock(hub.mutex());
    hub.submit_locked(ev);
}

// Builds the drag path; false with *error set when the request is refused.
bool drag_steps(const json::Value& req, int32_t pointer, bool drawable, std::vector<TouchScriptStep>& steps,
                const char** error) {
    const json::Value* points = req.get("points");
    if (!points || points->kind != json::kArray || points->items.size() < 2) {
        *error = kDragPointsError;
        return false;
    }
    // The cap applies to the points; the closing up step comes on top of it.
    if (points->items.size() > kMaxTouchScriptSteps) {
        *error = "touch_drag has too many points (at most 65536)";
        return false;
    }
    uint32_t f = to_u32(req.integer("frames_per_point", 2));
    uint32_t e = to_u32(req.integer("hold_end_frames", 1));
    // Zero is raised to 1 so that each point gets its own frame and the up comes after the last
    // move.
    if (f == 0) f = 1;
    if (e == 0) e = 1;
    std::size_t n = points->items.size();
    steps.reserve(n + 1);
    for (std::size_t k = 0; k < n; ++k) {
        const json::Value& pt = points->items[k];
        // Elements after the first two are ignored. A bad point refuses the whole drag, and the
        // steps collected so far are dropped by the caller.
        if (pt.kind != json::kArray || pt.items.size() < 2 || pt.items[0].kind != json::kNumber ||
            pt.items[1].kind != json::kNumber) {
            *error = kDragPointError;
            return false;
        }
        TouchScriptStep s;
        // With 2 frames per point, three points land on frames 0, 2 and 4, and a hold of 1 puts
        // the up on frame 5. The product is computed in 64 bits before it is capped.
        s.frame = add_u32(uint64_t(k) * f, 0);
        s.phase = k == 0 ? TouchPhase::down : TouchPhase::move;
        s.pointer = pointer;
        s.x = to_float(pt.items[0].number);
        s.y = to_float(pt.items[1].number);
        s.drawable = drawable;
        steps.push_back(s);
    }
    // The finger lifts where the last point left it, so only the frame and phase change.
    TouchScriptStep last = steps.back();
    last.frame = add_u32(uint64_t(n - 1) * f, e);
    last.phase = TouchPhase::up;
    steps.push_back(last);
    return true;
}

// Turns the request's steps into script steps in the order given, without sorting by frame. An
// empty list is accepted and queues zero steps; one bad step refuses the whole script.
bool script_steps(const json::Value& req, bool drawable, std::vector<TouchScriptStep>& steps, const char** error) {
    const json::Value* list = req.get("steps");
    if (!list || list->kind != json::kArray) {
        *error = kScriptStepsError;
        return false;
    }
    if (list->items.size() > kMaxTouchScriptSteps) {
        *error = "touch_script has too many steps (at most 65536)";
        return false;
    }
    steps.reserve(list->items.size());
    for (const json::Value& item : list->items) {
        TouchScriptStep s;
        // The phase is the only required field; f, pointer, x and y default to 0. The pointer at
        // the top level of the request is not used here.
        if (item.kind != json::kObject || !phase_from_name(item.str("phase", ""), &s.phase)) {
            *error = kScriptPhaseError;
            return false;
        }
        s.frame = to_u32(item.integer("f", 0));
        s.pointer = to_i32(item.integer("pointer", 0));
        s.x = to_float(item.num("x", 0));
        s.y = to_float(item.num("y", 0));
        s.drawable = drawable;
        steps.push_back(s);
    }
    return true;
}

} // namespace

// Returns false, with reply untouched, when the line is not a touch command, which includes
// malformed JSON. True means the line was handled and reply holds the answer, even if that is an
// error.
bool touch_tcp_command(TouchHub& hub, const std::string& line, std::string& reply) {
    if (!quick_filter(line)) return false;
    json::Value req;
    if (!json::parse(line, req)) return false;
    if (req.kind != json::kObject) return false;
    std::string cmd = req.str("cmd", "");
    // A cmd shorter than six characters simply compares unequal, so a missing one is turned away
    // here too.
    if (cmd.compare(0, 6, "touch_") != 0 && cmd != "key_synth") return false;

    // Any other value of space, or none, selects view coordinates.
    bool drawable = req.str("space", "view") == "drawable";
    int32_t pointer = to_i32(req.integer("pointer", 0));
    float x = to_float(req.num("x", 0));
    float y = to_float(req.num("y", 0));

    if (cmd == "touch_status") {
        reply = hub.status_json();
    } else if (cmd == "touch_events") {
        reply = hub.events_json(to_u64(req.integer("since", 0)), to_u64(req.integer("limit", 512)));
    } else if (cmd == "touch_gestures") {
        reply = hub.gestures_json(to_u64(req.integer("since", 0)), to_u64(req.integer("limit", 512)));
    } else if (cmd == "key_synth") {
        reply = hub.key_synth_json(to_u64(req.integer("since_frame", 0)), to_u64(req.integer("limit", 1024)));
    } else if (cmd == "touch_back") {
        // Goes in as a finished gesture, with no pointer events behind it.
        Gesture g;
        g.kind = GestureKind::back;
        g.t_ms = hub.clock_ms();
        g.source = TouchSource::tcp;
        g.pointer = 0;
        g.fingers = 1;
        hub.submit_gesture(g);
        reply = "{\"ok\":true}";
    } else if (cmd == "touch_down" || cmd == "touch_move" || cmd == "touch_up" || cmd == "touch_cancel") {
        TouchPhase phase = cmd == "touch_down"   ? TouchPhase::down
                           : cmd == "touch_move" ? TouchPhase::move
                           : cmd == "touch_up"   ? TouchPhase::up
                                                 : TouchPhase::cancel;
        submit_single(hub, phase, pointer, x, y, drawable);
        reply = "{\"ok\":true}";
    } else if (cmd == "touch_tap" || cmd == "touch_long_press") {
        uint32_t h = to_u32(req.integer("hold_frames", cmd == "touch_tap" ? 4 : 40));
        // Keeps the up at least one frame after the down.
        if (h == 0) h = 1;
        std::vector<TouchScriptStep> steps = {{0, TouchPhase::down, pointer, x, y, drawable},
                                              {h, TouchPhase::up, pointer, x, y, drawable}};
        hub.queue_script(std::move(steps));
        reply = queued_reply(2);
    } else if (cmd == "touch_two_finger_tap" || cmd == "touch_three_finger_tap") {
        int n = cmd == "touch_two_finger_tap" ? 2 : 3;
        std::vector<TouchScriptStep> steps;
        // The fingers get pointers 100 upwards, whatever pointer the request names, and stand 12
        // units apart: for x = 50 they land at 50, 62 and 74. All go down on frame 0 and lift on
        // frame 4.
        for (int k = 0; k < n; ++k)
            steps.push_back({0, TouchPhase::down, 100 + k, x + 12.0f * float(k), y, drawable});
        for (int k = 0; k < n; ++k)
            steps.push_back({4, TouchPhase::up, 100 + k, x + 12.0f * float(k), y, drawable});
        // The count is taken before the move, since a moved-from vector's size cannot be relied
        // on.
        std::size_t count = steps.size();
        hub.queue_script(std::move(steps));
        reply = queued_reply(count);
    } else if (cmd == "touch_drag" || cmd == "touch_script") {
        std::vector<TouchScriptStep> steps;
        // Both helpers set this whenever they return false, so error_reply never receives null.
        const char* error = nullptr;
        bool ok = cmd == "touch_drag" ? drag_steps(req, pointer, drawable, steps, &error)
                                      : script_steps(req, drawable, steps, &error);
        if (!ok) {
            reply = json::error_reply(error);
        } else {
            std::size_t count = steps.size();
            hub.queue_script(std::move(steps));
            reply = queued_reply(count);
        }
    } else {
        // An unknown touch_ name is still claimed, so the sender gets an error text as its answer.
        reply = json::error_reply(kUnknownError);
    }
    return true;
}

} // namespace tolvane

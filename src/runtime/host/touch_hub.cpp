/*
 * Numbers touch events, turns them into gestures and hands both to the run loop. Submitted events
 * and due script steps meet in submit_locked, which stores an event in its ring and the pending
 * list and feeds the recogniser; the resulting gestures go through push_gestures_locked, which
 * also picks out those the host must act on. drain plays the script, moves time on, stamps the
 * frame number and empties the pending lists, while the JSON reports read the rings without
 * consuming them. One non-recursive mutex guards this state, so functions ending in _locked expect
 * it held and must not call those that take it.
 */
#include "runtime/host/touch_hub.h"

#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace tolvane {

namespace {

// Keeps the newest `keep` entries in order by erasing from the front; a list at or under the limit
// is left alone.
template <typename T>
void trim_oldest(std::vector<T>& list, std::size_t keep) {
    if (list.size() > keep) list.erase(list.begin(), list.end() - std::ptrdiff_t(keep));
}

// Frames to script milliseconds: round half away from zero, wrapping like a u32 counter.
uint32_t frames_to_ms(uint64_t frames) {
    // 60 frames give 1004.562, so 1005 ms. Callers pass the total since the anchor, so rounding
    // errors do not add up from frame to frame.
    double ms = std::round(double(frames) * 16.7427);
    return uint32_t(uint64_t(std::fmod(ms, 4294967296.0)));
}

} // namespace

// The rings are built at full size with default entries, because writers index them by modulo and
// never push to them.
TouchHub::TouchHub()
    : event_history_(kEventHistory), gesture_history_(kGestureHistory), synth_history_(kSynthHistory) {
    scratch_.reserve(16);
    update_config_locked();
}

uint32_t TouchHub::clock_ms() const {
    // call_once gives concurrent first callers one shared origin. mutex_ is not taken, so this can
    // be called with or without it held.
    std::call_once(clock_once_, [this] { clock_origin_ = platform::monotonic_ns(); });
    return uint32_t((platform::monotonic_ns() - clock_origin_) / 1000000u);
}

// Copies what the recogniser needs from presentation_, so it must run after each change there. NaN
// is tested on its own because NaN < 0.5f is false. The default 240-pixel view in a 960-pixel
// layout gives a scale of 0.25, which is also the value used when the layout has no width.
void TouchHub::update_config_locked() {
    float p = presentation_.px_per_mm;
    recognizer_.config.px_per_mm = (std::isnan(p) || p < 0.5f) ? 0.5f : p;
    recognizer_.config.view_scale =
        presentation_.layout_w > 0 ? float(presentation_.view_w) / float(presentation_.layout_w) : 0.25f;
}

void TouchHub::set_presentation(const TouchPresentation& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    presentation_ = p;
    update_config_locked();
}

TouchPresentation TouchHub::presentation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presentation_;
}

void TouchHub::set_claims(uint32_t claims) {
    std::lock_guard<std::mutex> lock(mutex_);
    claims_ = claims;
}

uint32_t TouchHub::claims() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return claims_;
}

// The two times are kept only in the recogniser's config. update_config_locked leaves them alone,
// so a later set_presentation does not undo them.
void TouchHub::set_timing(uint32_t tap_ms, uint32_t long_press_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    recognizer_.config.tap_ms = tap_ms;
    recognizer_.config.long_press_ms = long_press_ms;
    update_config_locked();
}

GestureConfig TouchHub::gesture_config() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recognizer_.config;
}

std::vector<TouchPointSnapshot> TouchHub::points() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TouchPointSnapshot> out;
    recognizer_.snapshot(out);
    return out;
}

// Shifts by the layout corner and scales to view pixels: with the defaults x = 480 gives 480 * 240
// / 960 = 120. A point outside the picture still gets its converted coordinates, with false as the
// result. The far edges are exclusive, so x = 960 maps to 240 and counts as outside. An invalid
// presentation gives 0, 0 and false, without dividing by zero. Either output pointer may be null.
bool TouchHub::drawable_to_view_locked(float x, float y, float* vx, float* vy) const {
    const TouchPresentation& p = presentation_;
    float rx = 0, ry = 0;
    bool inside = false;
    if (p.valid()) {
        rx = (x - float(p.layout_x)) * float(p.view_w) / float(p.layout_w);
        ry = (y - float(p.layout_y)) * float(p.view_h) / float(p.layout_h);
        inside = rx >= 0 && ry >= 0 && rx < float(p.view_w) && ry < float(p.view_h);
    }
    if (vx) *vx = rx;
    if (vy) *vy = ry;
    return inside;
}

// Inverse of drawable_to_view_locked: view x 120 becomes 960 * 120 / 240 + 0 = 480. There is no
// bounds test, so points outside the view map to places outside the layout.
void TouchHub::view_to_drawable_locked(float vx, float vy, float* x, float* y) const {
    const TouchPresentation& p = presentation_;
    float rx = 0, ry = 0;
    if (p.valid()) {
        rx = float(p.layout_w) * vx / float(p.view_w) + float(p.layout_x);
        ry = float(p.layout_h) * vy / float(p.view_h) + float(p.layout_y);
    }
    if (x) *x = rx;
    if (y) *y = ry;
}

// The locking wrapper is separate from the conversion because drain converts script steps while it
// already holds mutex_.
bool TouchHub::drawable_to_view(float x, float y, float* vx, float* vy) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return drawable_to_view_locked(x, y, vx, vy);
}

void TouchHub::view_to_drawable(float vx, float vy, float* x, float* y) const {
    std::lock_guard<std::mutex> lock(mutex_);
    view_to_drawable_locked(vx, vy, x, y);
}

// Sequence numbers start at 1 and number n lives in slot (n - 1) % kEventHistory, so 1 and 8193
// share slot 0 and the newer one wins. The number must be set before the event is copied, or the
// ring, the pending list and the recogniser would disagree on it.
void TouchHub::submit_locked(TouchEvent ev) {
    ev.seq = next_event_seq_++;
    event_history_[(ev.seq - 1) % kEventHistory] = ev;
    ++events_total_;
    pending_events_.push_back(ev);
    // Trimming waits until the list is twice the limit, then cuts it from 16384 to 8192, so the
    // cost of moving entries is spread over many events when nobody drains.
    if (pending_events_.size() >= 2 * kEventHistory) trim_oldest(pending_events_, kEventHistory);
    scratch_.clear();
    recognizer_.on_event(ev, scratch_);
    push_gestures_locked(scratch_);
}

// Numbers each gesture, then files it in the ring and the pending list. A three-finger tap goes to
// the host as well; a long press or back does so unless its claim bit is set. With claims 0x02 a
// long press is only reported, while back still reaches the host. Claims are read at this moment,
// so changing them later does not move gestures already queued. `gestures` is usually scratch_
// itself, so the loop must not touch scratch_.
void TouchHub::push_gestures_locked(std::vector<Gesture>& gestures) {
    for (Gesture& g : gestures) {
        g.seq = next_gesture_seq_++;
        gesture_history_[(g.seq - 1) % kGestureHistory] = g;
        ++gestures_total_;
        pending_gestures_.push_back(g);
        bool host = g.kind == GestureKind::three_finger_tap ||
                    (g.kind == GestureKind::long_press && !(claims_ & kClaimLongPress)) ||
                    (g.kind == GestureKind::back && !(claims_ & kClaimBack));
        if (host) host_actions_.push_back(g);
    }
    if (pending_gestures_.size() >= 2 * kGestureHistory) trim_oldest(pending_gestures_, kGestureHistory);
    // If the host does not collect its actions, the oldest are dropped and the newest 64 stay.
    trim_oldest(host_actions_, kMaxHostActions);
}

void TouchHub::submit(TouchEvent ev) {
    std::lock_guard<std::mutex> lock(mutex_);
    submit_locked(ev);
}

// Skips the recogniser and enters at the gesture stage, so no touch event is recorded for it.
// scratch_ is cleared first, or gestures left from the previous call would be pushed again.
void TouchHub::submit_gesture(Gesture g) {
    std::lock_guard<std::mutex> lock(mutex_);
    scratch_.clear();
    scratch_.push_back(g);
    push_gestures_locked(scratch_);
}

void TouchHub::advance(uint32_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (script_clock_) return; // scripted fingers run on script time
    scratch_.clear();
    recognizer_.advance(now_ms, scratch_);
    push_gestures_locked(scratch_);
}

// Gestures that come out of the cancellation are pushed like others. Queued script steps are not
// removed and still play in later drains.
void TouchHub::cancel_all(uint32_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    scratch_.clear();
    recognizer_.cancel_all(now_ms, scratch_);
    push_gestures_locked(scratch_);
}

std::vector<Gesture> TouchHub::take_host_actions() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Gesture> out;
    out.swap(host_actions_);
    return out;
}

// Stays true after the last step has played, until a drain finds no active pointer and gives up
// the script clock.
bool TouchHub::script_active() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !script_.empty() || script_clock_;
}

// synth_total_ counts from 0 and is the index of the next sample, unlike the sequence numbers,
// which start at 1.
void TouchHub::record_key_synth(const KeySynthSample& sample) {
    std::lock_guard<std::mutex> lock(mutex_);
    synth_history_[synth_total_ % kSynthHistory] = sample;
    ++synth_total_;
}

// The sort must be stable: a down and a move both set for frame 5 have to play in the order given.
// The new script replaces whatever is still queued, and clearing the anchor makes its frame 0 the
// next drain. script_clock_ is kept, so a script that follows closely on another continues in its
// time.
void TouchHub::queue_script(std::vector<TouchScriptStep> steps) {
    std::stable_sort(steps.begin(), steps.end(),
                     [](const TouchScriptStep& a, const TouchScriptStep& b) { return a.frame < b.frame; });
    std::lock_guard<std::mutex> lock(mutex_);
    script_.assign(steps.begin(), steps.end());
    script_anchored_ = false;
}

// Once per frame, plays due steps, lets the recogniser see the time, then hands over everything
// new. `frame` must not fall below the anchor during a script, because the elapsed count is an
// unsigned difference.
TouchDrain TouchHub::drain(uint64_t frame, uint32_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t now = now_ms;
    if (!script_.empty()) {
        uint64_t elapsed = 0;
        if (!script_anchored_) {
            script_anchored_ = true;
            script_anchor_frame_ = frame;
            // Starting from script_now_ms_ when the script clock still runs keeps time from
            // jumping between two scripts.
            script_anchor_ms_ = script_clock_ ? script_now_ms_ : now_ms;
            script_clock_ = true;
        } else {
            elapsed = frame - script_anchor_frame_;
        }
        // Anchored at frame 100 and 5000 ms, a drain at frame 103 has elapsed 3 and gives 5000 +
        // 50 = 5050 ms.
        now = script_anchor_ms_ + frames_to_ms(elapsed);
        script_now_ms_ = now;
        // If frames were skipped, several steps fall due together; they play in order and all
        // carry this drain's time. The step is copied because pop_front destroys the front
        // element.
        while (!script_.empty() && script_.front().frame <= elapsed) {
            TouchScriptStep step = script_.front();
            script_.pop_front();
            TouchEvent ev;
            ev.t_ms = now;
            ev.pointer = step.pointer;
            ev.phase = step.phase;
            ev.source = TouchSource::tcp;
            if (step.drawable) {
                ev.dx = step.x;
                ev.dy = step.y;
                ev.in_view = drawable_to_view_locked(step.x, step.y, &ev.vx, &ev.vy);
            } else {
                ev.vx = step.x;
                ev.vy = step.y;
                view_to_drawable_locked(step.x, step.y, &ev.dx, &ev.dy);
                ev.in_view = step.x >= 0 && step.y >= 0 && step.x < float(presentation_.view_w) &&
                             step.y < float(presentation_.view_h);
            }
            submit_locked(ev);
        }
    } else if (script_clock_) {
        // With the script played out but fingers perhaps still down, each drain adds a fixed 17
        // ms. The host's time takes over in the drain after the one that finds no active pointer.
        script_now_ms_ += 17;
        now = script_now_ms_;
        if (recognizer_.active_count() == 0) script_clock_ = false;
    }

    // Lets the recogniser act on elapsed time even when no event arrived. It uses `now`, which is
    // script time while a script runs.
    if (!recognizer_.multi()) {
        scratch_.clear();
        recognizer_.advance(now, scratch_);
        push_gestures_locked(scratch_);
    }

    // The lists can hold almost twice the limit between drains, so they are cut before being
    // stamped and handed out.
    trim_oldest(pending_events_, kEventHistory);
    trim_oldest(pending_gestures_, kGestureHistory);
    for (TouchEvent& ev : pending_events_) {
        ev.frame = frame;
        // The ring has its own copy, which needs the frame too; the seq test makes sure the slot
        // still holds this very event.
        TouchEvent& h = event_history_[(ev.seq - 1) % kEventHistory];
        if (h.seq == ev.seq) h.frame = frame;
    }
    for (Gesture& g : pending_gestures_) {
        g.frame = frame;
        Gesture& h = gesture_history_[(g.seq - 1) % kGestureHistory];
        if (h.seq == g.seq) h.frame = frame;
    }
    TouchDrain out;
    // The swap leaves the pending lists empty, so each item is handed over once. The points are
    // taken last and show the state after the script steps and the time update.
    out.events.swap(pending_events_);
    out.gestures.swap(pending_gestures_);
    recognizer_.snapshot(out.points);
    out.now_ms = now;
    return out;
}

// Gestures from the cancellation are thrown away, not pushed. The rings are refilled with defaults
// and not cleared, because the modulo indexing relies on their full size. The presentation and the
// clock origin are kept.
void TouchHub::reset_for_tests() {
    std::lock_guard<std::mutex> lock(mutex_);
    scratch_.clear();
    recognizer_.cancel_all(0, scratch_);
    scratch_.clear();
    synth_total_ = events_total_ = gestures_total_ = 0;
    next_event_seq_ = next_gesture_seq_ = 1;
    std::fill(event_history_.begin(), event_history_.end(), TouchEvent{});
    std::fill(gesture_history_.begin(), gesture_history_.end(), Gesture{});
    std::fill(synth_history_.begin(), synth_history_.end(), KeySynthSample{});
    pending_events_.clear();
    pending_gestures_.clear();
    host_actions_.clear();
    script_.clear();
    script_anchored_ = false;
    script_clock_ = false;
    claims_ = 0;
}

// ---- reports ----

namespace {

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // n leaves out the terminating NUL, so 511 characters still fit and 512 do not. Longer text is
    // formatted again, with a new va_start because the first vsnprintf used up the argument list.
    if (std::size_t(n) < sizeof buf) {
        out.append(buf, std::size_t(n));
        return;
    }
    std::string big(std::size_t(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    out.append(big.data(), std::size_t(n));
}

// Reports must stay valid JSON; a non-finite coordinate prints as 0.
double finite(float f) { return std::isfinite(f) ? double(f) : 0.0; }

const char* boolean(bool b) { return b ? "true" : "false"; }

} // namespace

std::string TouchHub::events_json(uint64_t since, uint64_t limit) const {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t newest = next_event_seq_ - 1;
    // After 10 events this is 8192 - 8191 = 1; after 10000 it is 1809, so 1809 to 10000 are the
    // 8192 entries still in the ring. Taking the max first avoids unsigned underflow.
    uint64_t first_kept = std::max<uint64_t>(newest, kEventHistory) - (kEventHistory - 1);
    uint64_t oldest = newest == 0 ? 0 : first_kept;
    if (limit == 0) limit = 512;
    std::string out;
    out.reserve(256);
    appendf(out, "{\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"newest\":%llu,\"events\":[",
            (unsigned long long)events_total_, (unsigned long long)oldest, (unsigned long long)newest);
    // `since` is exclusive, so a reader can pass the last number it saw. Numbers already
    // overwritten are skipped: since 5 with newest 10000 starts at 1809. Testing against newest
    // first also keeps since + 1 from overflowing.
    uint64_t start = since >= newest ? newest + 1 : std::max(since + 1, first_kept);
    uint64_t emitted = 0;
    for (uint64_t seq = start; seq <= newest && emitted < limit; ++seq, ++emitted) {
        const TouchEvent& e = event_history_[(seq - 1) % kEventHistory];
        appendf(out,
                "%s{\"seq\":%llu,\"t_ms\":%u,\"frame\":%llu,\"pointer\":%d,\"phase\":\"%s\",\"source\":\"%s\","
                "\"dx\":%.1f,\"dy\":%.1f,\"vx\":%.2f,\"vy\":%.2f,\"in_view\":%s}",
                emitted ? "," : "", (unsigned long long)e.seq, e.t_ms, (unsigned long long)e.frame, e.pointer,
                touch_phase_name(e.phase), touch_source_name(e.source), finite(e.dx), finite(e.dy),
                finite(e.vx), finite(e.vy), boolean(e.in_view));
    }
    out += "]}";
    return out;
}

// Same windowing as events_json over the smaller ring: with newest 5000 the oldest entry kept is
// 5000 - 4095 = 905.
std::string TouchHub::gestures_json(uint64_t since, uint64_t limit) const {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t newest = next_gesture_seq_ - 1;
    uint64_t first_kept = std::max<uint64_t>(newest, kGestureHistory) - (kGestureHistory - 1);
    uint64_t oldest = newest == 0 ? 0 : first_kept;
    if (limit == 0) limit = 512;
    std::string out;
    out.reserve(256);
    appendf(out, "{\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"newest\":%llu,\"gestures\":[",
            (unsigned long long)gestures_total_, (unsigned long long)oldest, (unsigned long long)newest);
    uint64_t start = since >= newest ? newest + 1 : std::max(since + 1, first_kept);
    uint64_t emitted = 0;
    for (uint64_t seq = start; seq <= newest && emitted < limit; ++seq, ++emitted) {
        const Gesture& g = gesture_history_[(seq - 1) % kGestureHistory];
        appendf(out,
                "%s{\"seq\":%llu,\"kind\":\"%s\",\"t_ms\":%u,\"frame\":%llu,\"pointer\":%d,\"x\":%.2f,\"y\":%.2f,"
                "\"start_x\":%.2f,\"start_y\":%.2f,\"velocity_x\":%.1f,\"velocity_y\":%.1f,\"duration_ms\":%u,"
                "\"swipe\":\"%s\",\"fingers\":%u,\"start_in_view\":%s,\"source\":\"%s\"}",
                emitted ? "," : "", (unsigned long long)g.seq, gesture_kind_name(g.kind), g.t_ms,
                (unsigned long long)g.frame, g.pointer, finite(g.x), finite(g.y), finite(g.start_x),
                finite(g.start_y), finite(g.velocity_x), finite(g.velocity_y), g.duration_ms,
                swipe_direction_name(g.swipe), unsigned(g.fingers), boolean(g.start_in_view),
                touch_source_name(g.source));
    }
    out += "]}";
    return out;
}

// Here `since_frame` is inclusive and compares frame numbers, not sample counts. After 20000
// samples the scan starts at index 3616, and samples that are filtered out do not use up the
// limit.
std::string TouchHub::key_synth_json(uint64_t since_frame, uint64_t limit) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (limit == 0) limit = 1024;
    std::string out;
    out.reserve(256);
    appendf(out, "{\"ok\":true,\"total\":%llu,\"samples\":[", (unsigned long long)synth_total_);
    uint64_t emitted = 0;
    for (uint64_t i = synth_total_ - std::min<uint64_t>(synth_total_, kSynthHistory);
         i < synth_total_ && emitted < limit; ++i) {
        const KeySynthSample& s = synth_history_[i % kSynthHistory];
        if (s.frame < since_frame) continue;
        appendf(out, "%s{\"frame\":%llu,\"host\":%u,\"synth\":%u,\"composed\":%u}", emitted ? "," : "",
                (unsigned long long)s.frame, unsigned(s.host), unsigned(s.synth), unsigned(s.composed));
        ++emitted;
    }
    out += "]}";
    return out;
}

// The order differs between the arrays: margins are left, right, top, bottom, but insets are left,
// top, right, bottom.
std::string TouchHub::status_json() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const TouchPresentation& p = presentation_;
    std::string out;
    appendf(out,
            "{\"ok\":true,\"claims\":%u,\"active_pointers\":%zu,\"script_pending\":%zu,\"script_clock\":%s,"
            "\"events\":%llu,\"gestures\":%llu,\"synth_frames\":%llu,\"drawable\":[%d,%d],"
            "\"layout\":[%d,%d,%d,%d],\"view\":[%d,%d],\"margins\":[%u,%u,%u,%u],\"px_per_mm\":%.3f,"
            "\"insets\":[%d,%d,%d,%d]}",
            claims_, std::size_t(recognizer_.active_count()), script_.size(), boolean(script_clock_),
            (unsigned long long)events_total_, (unsigned long long)gestures_total_,
            (unsigned long long)synth_total_, p.drawable_w, p.drawable_h, p.layout_x, p.layout_y, p.layout_w,
            p.layout_h, p.view_w, p.view_h, p.margin_left, p.margin_right, p.margin_top, p.margin_bottom,
            finite(p.px_per_mm), p.inset_left, p.inset_top, p.inset_right, p.inset_bottom);
    return out;
}

// Takes no lock itself, since each report locks mutex_ and holding it here would deadlock. The
// parts can therefore differ slightly if events arrive in between. Passing the ring sizes as
// limits gets the full histories.
std::string TouchHub::diagnostics_json() const {
    std::string out = "{\"status\":";
    out += status_json();
    out += ",\"events\":";
    out += events_json(0, kEventHistory);
    out += ",\"gestures\":";
    out += gestures_json(0, kGestureHistory);
    out += ",\"key_synth\":";
    out += key_synth_json(0, kSynthHistory);
    out += "}";
    return out;
}

} // namespace tolvane

/*
 * Connects the replay recorder and player to the running console through a table of callbacks for
 * state, input, memory regions, the clock and native functions. The callbacks hold pointers and
 * references, not copies, so they act on the live machine. Input captured at recording time passes
 * through the same structure that playback applies. Separately, the frame-boundary step compares
 * the frame counter with the last one it saw, and closes and opens a replay frame when it has
 * moved.
 */
#include "runtime/session/replay_host.h"

#include <cinttypes>
#include <cstdio>

#include "armv4t/arm_cpu_state.h"
#include "gba/gba_bus.h"
#include "gba/gba_console.h"
#include "gba/gba_io.h"
#include "gba/gba_ppu.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_overlay_api.h"
#include "runtime/guest/guest_machine.h"
#include "runtime/session/event_pump.h"
#include "runtime/session/input_arbiter.h"
#include "runtime/session/run_frame_pacer.h"
#include "runtime/session/session_loop.h"
#include "runtime/session/session_states.h"
#include "runtime/session/snapshot.h"
#include "runtime/session/view_geometry.h"

namespace tolvane {
namespace {

bool save_machine(ReplayBinding& b, std::vector<uint8_t>& out, std::string& error) {
    return debug::save_state_bytes(&out, b.states->context(), &error);
}

// The container checks everything before it applies anything: a refused state leaves the
// machine, the counters, the pacer and the rewind history as they were.
bool load_machine(ReplayBinding& b, const std::vector<uint8_t>& bytes, std::string& error) {
    // This must come first: everything below changes session data and may run only after the state
    // was accepted.
    if (!debug::load_state_bytes(bytes.data(), bytes.size(), b.states->context(), &error)) return false;
    gba::GbaConsole& c = *b.console;
    if (b.keys) b.keys->state_loaded();
    // The counters outside the saved state are brought into line with the restored machine, whose
    // frame count may be lower or higher than before.
    b.counters->frame_mirror = c.ppu().frame_count;
    tolvane::runtime_set_cycles(0);
    runtime_fp_reset();
    // The state_epoch callback returns this number, so its change shows the replay code that the
    // machine was replaced.
    ++g_runtime_state_epoch;
    if (b.pacer) b.pacer->reset();
    if (b.rewind) b.rewind->clear();
    // The next capture is due at the restored frame; a due frame from before the load could lie
    // far ahead of it.
    if (b.next_rewind_capture) *b.next_rewind_capture = c.ppu().frame_count;
    return true;
}

// The first enabled kind wins, in the order flash, EEPROM, SRAM. With none enabled the image
// becomes empty, so no bytes of an earlier call remain in `out`.
void battery_image(const gba::GbaSave& save, std::vector<uint8_t>& out) {
    if (save.flash_enabled) out = save.flash_bytes();
    else if (save.eeprom_enabled) out = save.eeprom_bytes();
    else if (save.sram_enabled) out = save.sram_bytes();
    else out.clear();
}

// Fields of sensors that are not active are left untouched. A freshly made structure therefore
// keeps gyro 0, solar -1 and rtc_offset INT64_MIN for them.
void capture_input(const gba::GbaConsole& c, DiagnosticFrameInput& in) {
    const gba::GbaBus& bus = c.bus();
    // The ten low bits hold the console's ten keys; parse_input_record refuses a value above
    // 0x3FF.
    in.keyinput = uint16_t(bus.io.load16(0x130) & 0x3FF);
    if (bus.gyro.active) in.gyro = bus.gyro.sample_offset;
    if (bus.solar.active) in.solar = bus.solar.diagnostic_brightness();
    // The clock is recorded without offset_seconds, and apply_input later puts this number into
    // forced_seconds as it is.
    if (bus.rtc.active) in.rtc_offset = bus.rtc.current_seconds() - bus.rtc.offset_seconds;
    const gba::GbaPpu& p = c.ppu();
    in.left = uint16_t(p.margin_left());
    in.right = uint16_t(p.margin_right());
    in.top = uint16_t(p.margin_top());
    in.bottom = uint16_t(p.margin_bottom());
    // The view is the 240 by 160 screen plus its margins: 40 on the left and 40 on the right give
    // a width of 320. parse_input_record insists on exactly this sum.
    in.view_width = uint16_t(240 + in.left + in.right);
    in.view_height = uint16_t(160 + in.top + in.bottom);
}

void apply_input(ReplayBinding& b, const DiagnosticFrameInput& in) {
    gba::GbaBus& bus = b.console->bus();
    if (b.keys) b.keys->playback_frame(in.keyinput);
    if (bus.gyro.active) bus.gyro.set_sample_offset(in.gyro);
    if (bus.solar.active) bus.solar.override_level = in.solar;
    // INT64_MIN is what a frame recorded without an active clock carries, so in that case the
    // clock is not forced.
    if (bus.rtc.active && in.rtc_offset != INT64_MIN) {
        bus.rtc.forced = true;
        bus.rtc.forced_seconds = in.rtc_offset;
    }
    if (b.view) {
        ViewGeometry g;
        g.width = in.view_width;
        g.left = in.left;
        g.right = in.right;
        g.height = in.view_height;
        g.top = in.top;
        g.bottom = in.bottom;
        apply_view_geometry(*b.view, g);
    }
}

} // namespace

// The entries point into live memory and copy nothing, so they are good only as long as the
// console is. The order is part of the recording, because fingerprint hashes are matched to
// regions by position.
void list_replay_regions(gba::GbaConsole& console, std::vector<DiagnosticRegion>& out) {
    gba::GbaBus& bus = console.bus();
    out.clear();
    out.push_back({"EWRAM", bus.ewram, gba::kEwramSize, false});
    out.push_back({"IWRAM", bus.iwram, gba::kIwramSize, false});
    out.push_back({"CPU", &tolvane::machine().cpu(), sizeof tolvane::machine().cpu(), false});
    out.push_back({"IO", bus.io.settled_regs(), sizeof bus.io.regs, false});
    // The depth counts four-byte entries, so a depth of 3 gives 12 bytes. This size changes as the
    // program runs, so an old list must not be used again.
    out.push_back({"call-stack", runtime_call_stack_data(), uint64_t(runtime_call_stack_depth()) * 4, true});
    out.push_back({"VRAM", bus.vram, gba::kVramSize, false});
    out.push_back({"palette", bus.palette, gba::kPaletteSize, false});
    out.push_back({"OAM", bus.oam, gba::kOamSize, false});
}

std::string replay_timing_text() {
    RuntimeTimingContext t{};
    runtime_capture_timing_context(t);
    // Five numbers of at most 20 characters, four blanks and the terminator need 105 bytes, which
    // fits.
    char text[160];
    std::snprintf(text, sizeof text, "%llu %llu %llu %llu %lld", (unsigned long long)t.cycles,
                  (unsigned long long)t.vblank_starts, (unsigned long long)t.yielded_vblank_start,
                  (unsigned long long)t.pending_cycles, (long long)t.event_budget);
    return text;
}

// The fields come in the order replay_timing_text prints them, so both functions must change
// together. Everything is parsed into a local context and checked before the runtime is touched.
bool restore_replay_timing_text(const std::string& text) {
    std::vector<std::string> f;
    if (!split_fields(text, &f) || f.size() != 5) return false;
    RuntimeTimingContext t{};
    if (!parse_decimal_u64(f[0], &t.cycles) || !parse_decimal_u64(f[1], &t.vblank_starts) ||
        !parse_decimal_u64(f[2], &t.yielded_vblank_start) || !parse_decimal_u64(f[3], &t.pending_cycles) ||
        !parse_decimal_i64(f[4], &t.event_budget))
        return false;
    if (!debug::timing_within_bounds(t.pending_cycles, t.event_budget)) return false;
    runtime_restore_timing_values(t);
    return true;
}

bool apply_replay_native_set(const std::string& keys, std::string& error) {
    std::vector<uint64_t> list;
    // An empty text is a valid record: it parses to an empty list, which is passed on as the set
    // to install.
    if (!parse_key_list(keys, &list)) {
        error = "invalid native-set record";
        return false;
    }
    return overlay_replay_set_active(list, &error);
}

DiagnosticReplayHost make_replay_host(ReplayBinding& b) {
    DiagnosticReplayHost h;
    // The console pointer is copied into the callbacks now, so it must be set before this call.
    // Pacer, rewind history and view are looked up through the binding at each use and may be
    // filled in or cleared later.
    gba::GbaConsole* c = b.console;
    h.frame_counter = [c] { return c->ppu().frame_count; };
    h.state_epoch = [] { return g_runtime_state_epoch; };
    h.save_machine_state = [&b](std::vector<uint8_t>& out, std::string& error) { return save_machine(b, out, error); };
    h.load_machine_state = [&b](const std::vector<uint8_t>& bytes, std::string& error) {
        return load_machine(b, bytes, error);
    };
    h.timing_text = replay_timing_text;
    h.restore_timing_text = restore_replay_timing_text;
    h.memory_regions = [c](std::vector<DiagnosticRegion>& out) { list_replay_regions(*c, out); };
    h.battery_image = [c](std::vector<uint8_t>& out) { battery_image(c->bus().save, out); };
    h.battery_change_counter = [c] { return c->bus().save.change_count; };
    h.capture_input = [c](DiagnosticFrameInput& in) { capture_input(*c, in); };
    h.apply_input = [&b](const DiagnosticFrameInput& in) { apply_input(b, in); };
    h.request_unwind = [] { runtime_request_present_unwind(); };
    // While recording, finished compiles wait in the loader until a frame boundary adopts
    // them, so the O record names the frame from which they ran; the player installs the same
    // keys at the same boundary.
    h.adopt_parked_natives = [] { return format_key_list(overlay_adopt_parked()); };
    h.active_natives = [] { return format_key_list(overlay_active_keys()); };
    h.reset_adoption = [] { overlay_set_adoption_mode(kOverlayInstall); };
    h.apply_native_set = apply_replay_native_set;
    return h;
}

void ReplayFrameBoundary::step(char kind) {
    const uint64_t f = console->ppu().frame_count;
    if (f == last_frame) return;
    // Asked before frame_end and frame_begin, since these move the replay on and may change the
    // answer. A repeated boundary still closes and opens a frame but does not count towards the
    // limit.
    const bool counted = !replay->repeated_boundary();
    replay->frame_end();
    if (between_frames) between_frames(f);
    replay->frame_begin(kind);
    last_frame = f;
    if (counted) ++boundaries;
    // Playback stops the run when it ends or fails, even without a frame limit.
    if (replay->playing() && (replay->ended() || replay->failed())) quit = true;
    if (frame_limit < 0) return;
    // With a limit of 100 and a start at frame 5000, recording quits once the counter reaches
    // 5100, while playback quits after 100 counted boundaries wherever the counter stands.
    if (replay->playing() ? boundaries >= uint64_t(frame_limit) : f - start_frame >= uint64_t(frame_limit)) quit = true;
}

} // namespace tolvane

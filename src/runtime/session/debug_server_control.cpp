// Commands that drive the game: frames, single steps, run and park, the run state, keys, the
// break address, state files and the footprint file. They reach the guest through the
// context's callbacks, which know how to meet the thread that runs it.
#include "armv4t/arm_cpu_state.h"
#include "gba/gba_bus.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/guest_machine.h"
#include "runtime/session/debug_server_commands.h"
#include "runtime/session/input_arbiter.h"

namespace tolvane::debug {
namespace {

// Turns request lines into calls on the context's callbacks and writes the outcome as JSON. The
// step, state and footprint handlers first check that their callback is set and then that their
// arguments are present, so a malformed request is answered before the guest is touched. Continue
// and pause treat their callback as optional and give a fixed reply without it. Position values
// such as the frame are read after the callback returns, so they describe the guest as the command
// left it.
constexpr uint64_t kMaxRunFrames = 1000000;

// The "path" argument of the state commands; false after the error reply.
bool path_argument(Request& r, std::string& path) {
    // An empty string is treated like an absent key, so the callbacks are not handed an empty
    // name.
    if (!extract_string(r.line, "\"path\"", path) || path.empty()) {
        emit_error(r.reply, "missing path");
        return false;
    }
    return true;
}

// Callbacks may fail without filling in a message; the fallback keeps the error reply from being
// blank.
void error_or(Request& r, const std::string& error, const char* fallback) {
    emit_error(r.reply, error.empty() ? std::string_view(fallback) : std::string_view(error));
}

} // namespace

void cmd_ping(Request& r) { r.reply = "{\"ok\":true,\"who\":\"tolvane_native\"}"; }

void cmd_run_frames(Request& r) {
    const DebugContext& c = r.ctx;
    if (!c.step) {
        emit_error(r.reply, "step callback not wired");
        return;
    }
    uint64_t n = 0, keys = 0;
    if (!extract_uint(r.line, "\"n\"", n)) {
        emit_error(r.reply, "missing n");
        return;
    }
    // Larger counts are refused, not clamped. Zero passes: no frame runs, and the reply is ok
    // because 0 of 0 frames completed.
    if (n > kMaxRunFrames) {
        emit_error(r.reply, "n too large");
        return;
    }
    // Keys are optional, but once given they need the bus and the arbiter. These checks come
    // before the first step, so a refused request has run no frame.
    if (extract_uint(r.line, "\"keyinput\"", keys)) {
        if (!c.bus) {
            emit_error(r.reply, "bus unavailable");
            return;
        }
        if (!c.keys) {
            emit_error(r.reply, "keys unavailable");
            return;
        }
        // The keys go in through the guest access, ahead of the first frame. On failure the error
        // reply is already written, so a plain return is enough.
        if (!with_guest(c, r.reply, [&] { c.keys->offer(KeySource::debug, uint16_t(keys)); })) return;
    }
    // The first failing step ends the loop. If 100 frames are asked for and the 41st step fails,
    // the reply has ok false and frames 40.
    uint64_t frames = 0;
    while (frames < n && c.step()) ++frames;
    r.reply.clear();
    appendf(r.reply, "{\"ok\":%s,\"frames\":%llu,\"frame\":%llu}", frames == n ? "true" : "false",
            (unsigned long long)frames, (unsigned long long)current_frame(c));
}

void cmd_frame(Request& r) {
    r.reply.clear();
    appendf(r.reply, "{\"ok\":true,\"frame\":%llu}", (unsigned long long)current_frame(r.ctx));
}

void cmd_step_inst(Request& r) {
    const DebugContext& c = r.ctx;
    if (!c.step_inst) {
        emit_error(r.reply, "step_inst callback not wired");
        return;
    }
    const bool ok = c.step_inst();
    r.reply.clear();
    appendf(r.reply, "{\"ok\":%s,\"pc\":%u,\"frame\":%llu,\"cycles\":%u,\"cycles_elapsed\":%llu", ok ? "true" : "false",
            context_pc(c), (unsigned long long)current_frame(c), c.last_step_cycles ? *c.last_step_cycles : 0u,
            (unsigned long long)(c.cycles_elapsed ? *c.cycles_elapsed : 0));
    // The object is still open here because the register text begins with its own comma. Register
    // 14 is the last one wanted, since the pc is already in the reply. With no CPU nothing is
    // appended and the brace still closes valid JSON.
    append_registers(c, r.reply, 14);
    r.reply += "}";
}

void cmd_step(Request& r) {
    if (!r.ctx.step) {
        emit_error(r.reply, "step callback not wired");
        return;
    }
    const bool ok = r.ctx.step();
    r.reply.clear();
    appendf(r.reply, "{\"ok\":%s,\"frame\":%llu}", ok ? "true" : "false", (unsigned long long)current_frame(r.ctx));
}

void cmd_continue(Request& r) {
    std::string error;
    if (r.ctx.resume && !r.ctx.resume(error)) {
        error_or(r, error, "continue failed");
        return;
    }
    r.reply = "{\"ok\":true,\"run\":\"running\"}";
}

void cmd_pause(Request& r) {
    std::string error;
    if (r.ctx.pause && !r.ctx.pause(error)) {
        error_or(r, error, "pause failed");
        return;
    }
    // The status is taken after the pause returned, so it shows the guest as it stopped.
    r.reply = r.ctx.run_status ? r.ctx.run_status() : std::string("{\"ok\":true,\"run\":\"paused\"}");
}

void cmd_run_status(Request& r) {
    r.reply = r.ctx.run_status ? r.ctx.run_status() : std::string("{\"ok\":false,\"error\":\"no run_status\"}");
}

void cmd_set_keyinput(Request& r) {
    uint64_t v = 0;
    if (!extract_uint(r.line, "\"value\"", v)) {
        emit_error(r.reply, "missing value");
        return;
    }
    if (!r.ctx.keys) {
        emit_error(r.reply, "keys unavailable");
        return;
    }
    r.ctx.keys->offer(KeySource::debug, uint16_t(v));
    r.reply = "{\"ok\":true}";
}

void cmd_set_break_pc(Request& r) {
    uint64_t v = 0;
    if (!extract_uint(r.line, "\"value\"", v)) {
        emit_error(r.reply, "missing value");
        return;
    }
    g_runtime_break_pc = uint32_t(v);
    r.reply = "{\"ok\":true}";
}

void cmd_savestate_save(Request& r) {
    if (!r.ctx.savestate_save) {
        emit_error(r.reply, "savestate_save callback not wired");
        return;
    }
    std::string path, error;
    if (!path_argument(r, path)) return;
    if (!r.ctx.savestate_save(path, error)) {
        error_or(r, error, "savestate_save failed");
        return;
    }
    // The path is client text placed inside a JSON string, so quotes and backslashes must be
    // escaped.
    r.reply = "{\"ok\":true,\"saved\":\"" + json_escape(path) + "\"}";
}

void cmd_fp_save(Request& r) {
    if (!r.ctx.fp_save) {
        emit_error(r.reply, "fp_save callback not wired (insn fingerprinting unavailable)");
        return;
    }
    std::string path, error;
    if (!path_argument(r, path)) return;
    uint32_t count = 0;
    if (!r.ctx.fp_save(path, count, error)) {
        error_or(r, error, "fp_save failed");
        return;
    }
    r.reply.clear();
    appendf(r.reply, "{\"ok\":true,\"count\":%u}", count);
}

void cmd_savestate_load(Request& r) {
    if (!r.ctx.savestate_load) {
        emit_error(r.reply, "savestate_load callback not wired");
        return;
    }
    std::string path, error;
    if (!path_argument(r, path)) return;
    if (!r.ctx.savestate_load(path, error)) {
        error_or(r, error, "savestate_load failed");
        return;
    }
    r.reply.clear();
    // Both values are read after the load and therefore belong to the loaded state.
    appendf(r.reply, "{\"ok\":true,\"pc\":%u,\"frame\":%llu}", context_pc(r.ctx),
            (unsigned long long)current_frame(r.ctx));
}

// Nothing is stopped from here: the handler only fills the reply and raises two flags on the
// request.
void cmd_quit(Request& r) {
    r.reply = "{\"ok\":true,\"bye\":true}";
    r.close_after_reply = true;
    r.stop_serving = true;
}

} // namespace tolvane::debug

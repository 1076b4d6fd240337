#pragma once
// The debug server's command handlers, shared by the command table and nothing else. Each
// handler writes the whole reply; the table has already checked what its row demands (a bus,
// a stopped guest).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/session/debug_server.h"

namespace tolvane::debug {

struct Request {
    const DebugContext& ctx;
    std::string_view line;
    std::string& reply;
    std::string_view word;  // the command word that matched
    bool close_after_reply = false;
    bool stop_serving = false;
};

// printf into the end of out.
void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The first of the keys present in the line (extract_uint), else fallback.
uint64_t first_uint(std::string_view line, std::initializer_list<std::string_view> keys, uint64_t fallback);
// Runs work through the context's guest access; false after writing the error reply.
bool with_guest(const DebugContext& ctx, std::string& reply, const std::function<void()>& work);
// The pc of the context's CPU record, else of the interpreter's registers, else 0.
uint32_t context_pc(const DebugContext& ctx);
// ",\"r0\":..,\"r<last>\":..,\"cpsr\":.." from the context's CPU; false (nothing appended)
// when it has none.
bool append_registers(const DebugContext& ctx, std::string& out, int last);

// Inspection.
void cmd_read_oam(Request& r);
void cmd_read_pal(Request& r);
void cmd_read_vram(Request& r);
void cmd_read_iwram(Request& r);
void cmd_read_ewram(Request& r);
void cmd_read_rom(Request& r);
void cmd_write_mem(Request& r);
void cmd_read_io(Request& r);
void cmd_matrix_state(Request& r);
void cmd_m4a_dump(Request& r);
void cmd_m4a_detect(Request& r);
void cmd_symbol(Request& r);
void cmd_ppu_state(Request& r);
void cmd_screenshot(Request& r);
void cmd_runtime_trace(Request& r);
void cmd_state_hash(Request& r);
void cmd_registers(Request& r);
void cmd_counters(Request& r);
void cmd_misses(Request& r);

// Execution control and states.
void cmd_ping(Request& r);
void cmd_run_frames(Request& r);
void cmd_frame(Request& r);
void cmd_step_inst(Request& r);
void cmd_step(Request& r);
void cmd_continue(Request& r);
void cmd_pause(Request& r);
void cmd_run_status(Request& r);
void cmd_set_keyinput(Request& r);
void cmd_set_break_pc(Request& r);
void cmd_savestate_save(Request& r);
void cmd_fp_save(Request& r);
void cmd_savestate_load(Request& r);
void cmd_quit(Request& r);

// Sound unit.
void cmd_audio_samples(Request& r);
void cmd_audio_cap(Request& r);
void cmd_audio_state(Request& r);
void cmd_audio_trace(Request& r);

// Recording rings.
void cmd_cyc_anchor(Request& r);
void cmd_irq_cap(Request& r);
void cmd_mmio_cap(Request& r);

} // namespace tolvane::debug

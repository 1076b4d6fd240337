// Request lines to the debug server, answered as a connection answers them, on one console
// kept for the run: the input is up to 16 lines separated by line feeds. Every line gets one
// line back that is a single JSON object with an "ok" member, whatever the line holds, until a
// "quit" ends the connection; and a line whose parse finds no "cmd" member (nor the bare word
// ping) runs nothing at all. The session's callbacks are small stand-ins that answer both
// ways, so the replies for failures are reached too. Each input starts from the console's
// first state (write_mem and the key and break commands change the machine).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "gba/gba_console.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/bios_hle.h"
#include "runtime/guest/guest_machine.h"
#include "runtime/host/json_reader.h"
#include "runtime/session/debug_server.h"
#include "runtime/session/debug_server_host.h"
#include "runtime/session/snapshot.h"

namespace debug = tolvane::debug;
namespace json = tolvane::json;

namespace {

void require(bool ok, const char* what, std::string_view line = {}, std::string_view reply = {}) {
    if (ok) return;
    std::fprintf(stderr, "debug lines fuzz: %s\nline: %.*s\nreply: %.*s\n", what, int(line.size()), line.data(),
                 int(std::min<std::size_t>(reply.size(), 400)), reply.data());
    std::abort();
}

struct Machine {
    std::unique_ptr<gba::GbaConsole> console;
    uint64_t steps = 0, cycles = 0, frame = 0, irqs = 0, swis = 0, halts = 0, vblanks = 0, sync = 0;
    uint32_t last_step = 0;
    std::vector<uint8_t> first;
    debug::DebugContext ctx;

    debug::SnapshotContext state() {
        debug::SnapshotContext c;
        c.bus = &console->bus();
        c.ppu = &console->ppu();
        c.steps = &steps;
        c.cycles = &cycles;
        c.frame = &frame;
        return c;
    }
};

Machine* g_machine = nullptr;

// Stand-ins for the session's callbacks: each answers by what it is given, so both the
// success and the failure replies are reached.
void lend_callbacks(debug::DebugContext& ctx) {
    ctx.step = [] { return true; };
    ctx.step_inst = [] { return (g_cpu.R[0] & 1) == 0; };
    auto by_name = [](const std::string& name, std::string& error) {
        if (name.size() % 2 == 0) return true;
        error = "refused \"" + name + "\"\n";
        return false;
    };
    ctx.savestate_save = by_name;
    ctx.savestate_load = by_name;
    ctx.fp_save = [](const std::string& name, uint32_t& count, std::string& error) {
        count = uint32_t(name.size());
        error = name;
        return name.size() % 2 == 0;
    };
    ctx.trace_copy = runtime_trace_copy_recent;
    ctx.misses_query = [] { return std::string("{\"ok\":true,\"misses\":[]}"); };
    ctx.resume = [](std::string&) { return true; };
    ctx.pause = [](std::string& error) {
        error = "the guest is \"busy\"";
        return false;
    };
    ctx.run_status = [] { return std::string("{\"ok\":true,\"run\":\"paused\"}"); };
    ctx.line_handler = [](const std::string& line, std::string& reply) {
        return debug::debug_extension_line(debug::DebugSessionParts{}, line, reply);
    };
    ctx.guest_access = [](const std::function<void()>& work, std::string&) {
        work();
        return true;
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tolvane::runtime_reset_state();
    auto* m = new Machine;
    m->console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>(0x1000, 0), gba::GbaBios{});
    m->console->bus().rtc.set_emulated_clock(1700000000, 0);
    tolvane::set_active_console(m->console.get());
    runtime_init(&m->console->bus());
    gba::bios_hle_boot_skip(0x08000000);
    std::string error;
    require(debug::save_state_bytes(&m->first, m->state(), &error), "the first state cannot be written", error);
    m->ctx.cpu = &g_cpu;
    m->ctx.bus = &m->console->bus();
    m->ctx.ppu = &m->console->ppu();
    m->ctx.steps = &m->steps;
    m->ctx.cycles_elapsed = &m->cycles;
    m->ctx.irq_entries = &m->irqs;
    m->ctx.swi_entries = &m->swis;
    m->ctx.halt_steps = &m->halts;
    m->ctx.vblank_irqs_raised = &m->vblanks;
    m->ctx.sync_frames = &m->sync;
    m->ctx.last_step_cycles = &m->last_step;
    lend_callbacks(m->ctx);
    g_machine = m;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Machine& m = *g_machine;
    std::string error;
    require(debug::load_state_bytes(m.first.data(), m.first.size(), m.state(), &error), "the first state does not load",
            error);
    g_runtime_break_pc = 0;

    const auto lines = fuzz::split(std::string_view(reinterpret_cast<const char*>(data), size), '\n', 16);
    (void)debug::acceptable_first_line(lines[0]);
    for (const std::string& line : lines) {
        // The parser: a command comes only from a "cmd" member of one object, or is a bare word.
        const debug::RequestCommand req = debug::request_command(line);
        require(!(req.object && req.bare), "a line that is both an object and a bare word", line);
        require(!req.object || line.find('{') != std::string::npos, "an object without a brace", line);
        require(req.word.empty() || req.bare || line.find("\"cmd\"") != std::string::npos,
                "a command taken from something other than a cmd member", line);
        std::string reply;
        bool close = false, stop = false;
        debug::answer_line(m.ctx, line, reply, close, stop);
        if (req.word.empty() && line != "ping")
            require(reply == "{\"ok\":false,\"error\":\"unknown command\"}", "a line without a command ran one", line,
                    reply);
        require(reply.find_first_of("\r\n") == std::string::npos, "a reply of more than one line", line, reply);
        json::Value value;
        require(json::parse(reply, value, &error), "a reply that is not JSON", line, reply);
        require(value.kind == json::kObject && value.get("ok") != nullptr, "a reply without \"ok\"", line, reply);
        if (close) break;
    }
    g_runtime_break_pc = 0;
    return 0;
}

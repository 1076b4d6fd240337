// Commands that read the runtime's recording rings, so a client can line the game's timing up
// against a reference: recent interrupt entries, pages of the I/O write capture, and the cycle
// stamps at which the footprint ring saw a program counter.
#include <algorithm>
#include <vector>

#include "gba/gba_bus.h"
#include "gba/gba_io.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/session/debug_server_commands.h"

namespace tolvane::debug {
namespace {
// Answers three queries over recording rings, each as a single JSON object built in the reply
// string. Every handler reads an optional count from the request line, caps it at 65536, sizes a
// local vector to it, lets the ring copy records in, and prints the entries it got. The number
// printed is clamped to the vector's size, so the print loop stays inside the buffer whatever the
// ring returns.
constexpr uint64_t kMaxRecords = 65536;
} // namespace

void cmd_irq_cap(Request& r) {
    const uint32_t n = uint32_t(std::min(first_uint(r.line, {"\"count\"", "\"max\""}, 256), kMaxRecords));
    std::vector<RuntimeIrqLogRecord> records(n);
    // A count of 0 skips the copy; the reply then still carries the ring's total, with an empty
    // list.
    const uint32_t k = n ? std::min(n, runtime_irq_log_copy_recent(records.data(), n)) : 0;
    r.reply.clear();
    appendf(r.reply, "{\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", runtime_irq_log_count(), k);
    for (uint32_t i = 0; i < k; ++i) {
        const RuntimeIrqLogRecord& e = records[i];
        appendf(r.reply, "%s{\"cycle\":%llu,\"src\":%u,\"ret\":%u,\"cpsr\":%u,\"from_halt\":%u}", i ? "," : "",
                (unsigned long long)e.cycles, e.src, e.return_pc, e.cpsr, e.from_halt);
    }
    r.reply += "]}";
}

void cmd_mmio_cap(Request& r) {
    const uint64_t n = std::min(first_uint(r.line, {"\"count\"", "\"max\""}, 4096), kMaxRecords);
    // Without a machine the answer is an empty ring that is off.
    const gba::MmioCapture* cap = r.ctx.bus ? &r.ctx.bus->io.write_capture : nullptr;
    const uint64_t total = cap ? cap->total() : 0;
    const uint64_t oldest = cap ? cap->oldest() : 0;
    // The default window is the newest n records: with a total of 10000 and n of 4096 it begins at
    // 5904. When n covers the whole total it begins at the oldest record instead. A "start" key in
    // the line replaces either.
    uint64_t start = n < total ? total - n : oldest;
    extract_uint(r.line, "\"start\"", start);
    std::vector<gba::MmioCapEntry> records(n);
    // Preset to the requested start, so without a capture the reply echoes that index beside a
    // count of 0.
    uint64_t first = start;
    const uint64_t count = std::min(n, (cap ? cap->query(start, n, records.data(), first) : 0));
    r.reply.clear();
    appendf(r.reply, "{\"ok\":true,\"enabled\":%s,\"total\":%llu,\"oldest\":%llu,\"first\":%llu,\"count\":%llu,\"entries\":[",
            cap && cap->enabled() ? "true" : "false", (unsigned long long)total, (unsigned long long)oldest,
            (unsigned long long)first, (unsigned long long)count);
    for (uint64_t i = 0; i < count; ++i) {
        const gba::MmioCapEntry& e = records[i];
        appendf(r.reply, "%s{\"cycle\":%llu,\"addr\":%u,\"value\":%u,\"size\":%u,\"pc\":%u}", i ? "," : "",
                (unsigned long long)e.cycle, e.address, e.value, e.size, e.pc);
    }
    r.reply += "]}";
}

void cmd_cyc_anchor(Request& r) {
    uint64_t pc = 0;
    if (!extract_uint(r.line, "\"pc\"", pc)) {
        emit_error(r.reply, "missing pc");
        return;
    }
    const uint32_t n = uint32_t(std::min(first_uint(r.line, {"\"hits\"", "\"count\"", "\"max\""}, 256), kMaxRecords));
    std::vector<uint64_t> stamps(n);
    const uint32_t k = n ? std::min(n, runtime_fp_query_pc(uint32_t(pc), n, stamps.data())) : 0;
    r.reply.clear();
    // The armed flag and the ring's own count go along so that an empty list can be judged against
    // whether tracing is on.
    appendf(r.reply, "{\"ok\":true,\"pc\":%llu,\"armed\":%d,\"fp_count\":%u,\"count\":%u,\"cyc\":[",
            (unsigned long long)pc, g_runtime_insn_trace ? 1 : 0, runtime_fp_count(), k);
    for (uint32_t i = 0; i < k; ++i) appendf(r.reply, "%s%llu", i ? "," : "", (unsigned long long)stamps[i]);
    r.reply += "]}";
}

} // namespace tolvane::debug

// Commands that look inside the sound unit: its timing with both FIFOs and their DMA channels,
// finished output samples (taken off the queue), the capture ring one column per voice, and the
// FIFO trace. Counts asked for are capped, never refused.
#include <algorithm>
#include <vector>

#include "gba/gba_audio.h"
#include "gba/gba_bus.h"
#include "gba/gba_io.h"
#include "runtime/session/debug_server_commands.h"

namespace tolvane::debug {
namespace {

// A drained sample takes four hex digits in the reply, so this cap bounds the data string at 65536
// characters.
constexpr uint64_t kMaxSamples = 16384;
// Used twice in cmd_audio_cap: as the limit on one request and as the depth from which "oldest" is
// worked out, so changing it moves both. At the cap, seven columns of four hex digits per value
// come to 7340032 characters.
constexpr uint64_t kMaxCapture = 262144;
constexpr uint32_t kMaxTrace = 1024;

// Divides the 16777216 Hz clock by the cycles per sample, rounding down: 512 cycles give 32768. A
// zero period yields rate 0 instead of a division by zero.
uint32_t rate_of(const gba::GbaAudio& audio) {
    const uint32_t cps = audio.cycles_per_sample();
    return cps ? 16777216u / cps : 0;
}

// Starts with a comma, so the caller must already have written a member of the open object. Every
// slot is printed in storage order whatever count says; a reader needs read and count to pick out
// the queued ones.
void append_fifo_state(std::string& out, const char* name, const gba::GbaAudio::FifoDebugState& f) {
    appendf(out, ",\"%s\":{\"write\":%u,\"read\":%u,\"count\":%u,\"shift_word\":%u,\"bytes_remaining\":%u,\"samples\":[",
            name, f.write, f.read, f.count, f.shift_word, f.bytes_remaining);
    for (uint32_t i = 0; i < gba::GbaAudio::kMaxSlots; ++i) appendf(out, "%s%d", i ? "," : "", int(f.samples[i]));
    out += "]}";
}

// 16-bit values as little-endian bytes in hex.
void append_samples_hex(std::string& out, const std::vector<int16_t>& values) {
    std::vector<uint8_t> bytes(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Going through uint16_t first makes the bit pattern of negative values well defined: -2
        // becomes 0xFFFE and is sent as "feff".
        bytes[2 * i] = uint8_t(uint16_t(values[i]));
        bytes[2 * i + 1] = uint8_t(uint16_t(values[i]) >> 8);
    }
    json_emit_hex(out, bytes.data(), bytes.size());
}

} // namespace

void cmd_audio_state(Request& r) {
    const gba::GbaAudio& a = r.ctx.bus->audio;
    const gba::GbaIo& io = r.ctx.bus->io;
    const uint32_t rate = rate_of(a);
    r.reply.clear();
    appendf(r.reply,
            "{\"ok\":true,\"rate\":%u,\"samples_generated\":%llu,\"soundbias\":%u,\"cycles_per_sample\":%u,"
            "\"samples_per_event\":%u,\"cycle_accumulator\":%u,\"cycles_until_event\":%u",
            rate, (unsigned long long)a.total_samples(), unsigned(a.core().soundbias), rate ? 16777216u / rate : 0u,
            a.samples_per_event(), a.core().event_phase, a.cycles_until_next_sample_event());
    append_fifo_state(r.reply, "fifo_a", a.debug_fifo_state(0));
    append_fifo_state(r.reply, "fifo_b", a.debug_fifo_state(1));
    for (int ch = 1; ch <= 2; ++ch)
        appendf(r.reply, ",\"dma%d\":{\"next_source\":%u,\"next_dest\":%u,\"runs\":%llu,\"words\":%llu}", ch,
                io.dma.next_source[ch], io.dma.next_dest[ch], (unsigned long long)io.dma.runs[ch],
                (unsigned long long)io.dma.words[ch]);
    r.reply += "}";
}

void cmd_audio_samples(Request& r) {
    gba::GbaAudio& a = r.ctx.bus->audio;
    const uint64_t n = std::min(first_uint(r.line, {"\"max\"", "\"count\"", "\"samples\""}, 4096), kMaxSamples);
    std::vector<int16_t> samples(n);
    // The buffer is sized for the request, then cut to what the queue gave, so "count" and the hex
    // length agree even when fewer samples were waiting.
    samples.resize(a.drain_samples(samples.data(), n));
    r.reply.clear();
    appendf(r.reply, "{\"ok\":true,\"rate\":%u,\"count\":%llu,\"samples_generated\":%llu,\"data\":", rate_of(a),
            (unsigned long long)samples.size(), (unsigned long long)a.total_samples());
    append_samples_hex(r.reply, samples);
    r.reply += "}";
}

void cmd_audio_cap(Request& r) {
    const gba::GbaAudio& a = r.ctx.bus->audio;
    const uint64_t n = std::min(first_uint(r.line, {"\"count\"", "\"max\""}, 8192), kMaxCapture);
    const uint64_t head = a.total_samples();
    // Defaults to the newest n samples: head 10000 with n 8192 starts at 1808, while head 5000
    // starts at 0 rather than wrapping below zero.
    uint64_t start = n < head ? head - n : 0;
    extract_uint(r.line, "\"start\"", start);
    std::vector<gba::GbaAudio::CapSample> records(n);
    uint64_t first = start;
    // The min keeps the column loops inside records, which has n elements.
    const uint64_t count = std::min(n, a.query_capture(start, n, records.data(), first));
    // With head 300000 this is 37856; until more than kMaxCapture samples exist it stays 0.
    const uint64_t oldest = head > kMaxCapture ? head - kMaxCapture : 0;
    r.reply.clear();
    appendf(r.reply, "{\"ok\":true,\"rate\":%u,\"count\":%llu,\"first\":%llu,\"head\":%llu,\"oldest\":%llu",
            rate_of(a), (unsigned long long)count, (unsigned long long)first, (unsigned long long)head,
            (unsigned long long)oldest);
    using Cap = gba::GbaAudio::CapSample;
    static const struct {
        const char* key;
        int16_t Cap::*field;
    } kColumns[] = {{"mixed", &Cap::mixed}, {"ch1", &Cap::ch1},         {"ch2", &Cap::ch2},         {"ch3", &Cap::ch3},
                    {"ch4", &Cap::ch4},     {"direct_a", &Cap::fifo_a}, {"direct_b", &Cap::fifo_b}};
    // One buffer serves all columns, since each pass overwrites every one of its count elements.
    std::vector<int16_t> column(count);
    for (const auto& col : kColumns) {
        for (uint64_t i = 0; i < count; ++i) column[i] = records[i].*col.field;
        appendf(r.reply, ",\"%s\":", col.key);
        append_samples_hex(r.reply, column);
    }
    r.reply += "}";
}

void cmd_audio_trace(Request& r) {
    const gba::GbaAudio& a = r.ctx.bus->audio;
    const uint64_t m = first_uint(r.line, {"\"max\"", "\"count\""}, 128);
    const uint32_t held = std::min(a.debug_trace_count(), kMaxTrace);
    // Compared in 64 bits before narrowing, so a request for 4294967296 entries gives all held
    // ones, not zero.
    const uint32_t k = uint32_t(std::min<uint64_t>(held, m));
    r.reply.clear();
    appendf(r.reply, "{\"ok\":true,\"enabled\":%s,\"entries\":[", a.debug_fifo_trace_enabled() ? "true" : "false");
    // Walks the last k indices upward: 1024 held and 128 asked for gives 896 to 1023. With k zero
    // the array stays empty.
    for (uint32_t i = held - k; i < held; ++i) {
        const gba::GbaAudio::FifoTraceEntry e = a.debug_trace_entry(i);
        appendf(r.reply,
                "%s{\"base\":%llu,\"fifo\":%u,\"until\":%u,\"start\":%u,\"slots\":%u,\"count\":%u,\"remaining\":%u,"
                "\"sample\":%d}",
                i > held - k ? "," : "", (unsigned long long)e.base, e.fifo, e.until, e.start, e.slots, e.count,
                e.remaining, int(e.sample));
    }
    r.reply += "]}";
}

} // namespace tolvane::debug

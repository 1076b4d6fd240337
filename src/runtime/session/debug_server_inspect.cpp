// Commands that look at the machine: memory windows, the one memory write, live I/O registers,
// the page mapper, the sound-driver probes, symbols, display registers, screenshots, the trace
// ring, a fingerprint of memory, the CPU registers, the session counters and the miss list.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "armv4t/arm_cpu_state.h"
#include "common/bytes.h"
#include "gba/gba_bus.h"
#include "gba/gba_high_resolution.h"
#include "gba/gba_io.h"
#include "gba/gba_memory.h"
#include "gba/gba_ppu.h"
#include "gba/mp2k_driver.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/session/debug_server_commands.h"

namespace tolvane::debug {
namespace {

// One stretch of guest memory: the bus address of its first byte, its length, and the host array
// behind it. The pointer is borrowed from the bus and nothing here frees it.
struct Window {
    uint32_t base;
    uint64_t size;
    uint8_t* data;
};

// The arrays "write_mem" may change, in the order it tries them.
std::vector<Window> writable_windows(gba::GbaBus& bus) {
    // Each area is listed once, at its lowest address; a mirrored address beyond an area's size
    // matches no entry.
    return {{0x02000000, gba::kEwramSize, bus.ewram},
            {0x03000000, gba::kIwramSize, bus.iwram},
            {0x05000000, gba::kPaletteSize, bus.palette},
            {0x06000000, gba::kVramSize, bus.vram},
            {0x07000000, gba::kOamSize, bus.oam}};
}

// A window read: the address may be the bus address or the offset into the window. Reads
// longer than `cap` (0: no cap) are cut there and the reply says so.
void read_region(Request& r, const uint8_t* data, uint64_t size, uint32_t base, uint64_t cap = 0) {
    uint64_t addr = 0, len = 0;
    if (!extract_uint(r.line, "\"addr\"", addr) || !extract_uint(r.line, "\"len\"", len)) {
        emit_error(r.reply, "missing addr/len");
        return;
    }
    // With base 0x06000000, the addresses 0x06000010 and 0x10 both give offset 16. An address
    // below the base counts as an offset, so one from a lower window becomes a huge offset and
    // fails the range check.
    const uint64_t offset = addr >= base ? addr - base : addr;
    // Offset and length are each held to the size first, so their sum cannot wrap around 64 bits.
    // A read of zero bytes exactly at the end passes.
    if (offset > size || len > size || offset + len > size) {
        emit_error(r.reply, "out of range");
        return;
    }
    // The cut comes after the range check: a request that runs past the end is refused, even if
    // the cap would have brought it inside.
    const bool capped = cap != 0 && len > cap;
    if (capped) len = cap;
    r.reply.clear();
    // The base sent back is the full bus address even when the request gave an offset, and the
    // length is the one after the cut, so a client can go on from base + len.
    appendf(r.reply, "{\"ok\":true,\"base\":%u,\"len\":%llu", uint32_t(base + offset), (unsigned long long)len);
    if (capped) appendf(r.reply, ",\"capped\":true,\"max_len\":%llu", (unsigned long long)cap);
    r.reply += ",\"data\":";
    json_emit_hex(r.reply, data + offset, len);
    r.reply += "}";
}

// Folds n bytes into h, XOR before multiply, with the product wrapping at 64 bits. The caller
// supplies the starting value; with n = 0 it comes back unchanged.
uint64_t fnv1a(const uint8_t* p, std::size_t n, uint64_t h) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

} // namespace

// These five pass no cap, so one request may fetch a whole window.
void cmd_read_oam(Request& r) { read_region(r, r.ctx.bus->oam, gba::kOamSize, 0x07000000); }
void cmd_read_pal(Request& r) { read_region(r, r.ctx.bus->palette, gba::kPaletteSize, 0x05000000); }
void cmd_read_vram(Request& r) { read_region(r, r.ctx.bus->vram, gba::kVramSize, 0x06000000); }
void cmd_read_iwram(Request& r) { read_region(r, r.ctx.bus->iwram, gba::kIwramSize, 0x03000000); }
void cmd_read_ewram(Request& r) { read_region(r, r.ctx.bus->ewram, gba::kEwramSize, 0x02000000); }

void cmd_read_rom(Request& r) {
    const gba::GbaBus* bus = r.ctx.bus;
    // Checked here because a zero-length read of a zero-sized ROM would pass the range check in
    // read_region and be answered as a success.
    if (!bus || !bus->rom || bus->rom_size == 0) {
        emit_error(r.reply, "ROM unavailable");
        return;
    }
    read_region(r, bus->rom, bus->rom_size, 0x08000000, kMaxRomRead);
}

void cmd_write_mem(Request& r) {
    uint64_t addr = 0;
    std::string hex;
    // An odd number of digits is refused, since the last byte would have only one half.
    if (!extract_uint(r.line, "\"addr\"", addr) || !extract_string(r.line, "\"hex\"", hex) || hex.empty() ||
        hex.size() % 2 != 0) {
        emit_error(r.reply, "missing addr/hex");
        return;
    }
    // The whole string is decoded before any window is touched, so a bad digit near the end leaves
    // guest memory unchanged.
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
        // A character that is not a hex digit is refused, never written as a zero.
        if (hi < 0 || lo < 0) {
            emit_error(r.reply, "hex must hold only pairs of hexadecimal digits");
            return;
        }
        // The first digit is the high half: "a5" gives 10 << 4 | 5 = 165.
        bytes[i] = uint8_t(hi << 4 | lo);
    }
    const uint64_t n = bytes.size();
    for (const Window& w : writable_windows(*r.ctx.bus)) {
        // The order of the tests keeps both subtractions from wrapping below zero. In a window of
        // 1024 bytes, 4 bytes at base + 1020 fit, while at base + 1021 they are skipped. Unlike
        // the reads, a write needs the full bus address; a bare offset lies below every base.
        if (addr < w.base || n > w.size || addr - w.base > w.size - n) continue;
        std::memcpy(w.data + (addr - w.base), bytes.data(), bytes.size());
        // The copy goes straight into the array and not through the bus's write functions, so the
        // bus has to be told afterwards.
        r.ctx.bus->note_memories_set();
        r.reply.clear();
        appendf(r.reply, "{\"ok\":true,\"addr\":%llu,\"len\":%zu}", (unsigned long long)addr, bytes.size());
        return;
    }
    // Also reached by a range that starts inside a window and runs over its end: nothing is
    // written in part.
    emit_error(r.reply, "address range is not RAM/palette/VRAM/OAM");
}

void cmd_read_io(Request& r) {
    uint64_t addr = 0, len = 0;
    if (!extract_uint(r.line, "\"addr\"", addr) || !extract_uint(r.line, "\"len\"", len)) {
        emit_error(r.reply, "missing addr/len");
        return;
    }
    const uint64_t offset = addr > 0x3FFFFFF ? addr - 0x4000000 : addr;
    // The register block is 1024 bytes, offsets 0x000 to 0x3FF. This check also bounds the buffer
    // allocated below.
    if (offset > 1024 || len > 1024 || offset + len > 1024) {
        emit_error(r.reply, "out of range");
        return;
    }
    // Byte by byte through the I/O unit: what a guest read returns now (live timer counters).
    std::vector<uint8_t> bytes(len);
    for (uint64_t i = 0; i < len; ++i) bytes[i] = r.ctx.bus->io.read8(uint32_t(offset + i));
    r.reply.clear();
    appendf(r.reply, "{\"ok\":true,\"base\":%u,\"len\":%llu,\"data\":", uint32_t(0x4000000 + offset),
            (unsigned long long)len);
    json_emit_hex(r.reply, bytes.data(), len);
    r.reply += "}";
}

void cmd_matrix_state(Request& r) {
    const gba::GbaMatrixMemory& m = r.ctx.bus->mapper;
    r.reply.clear();
    // Some reply keys differ from the fields they carry: "physical" is source, "virtual" is
    // destination and "commands" is map_count.
    appendf(r.reply,
            "{\"ok\":true,\"active\":%s,\"command\":%u,\"physical\":%u,\"virtual\":%u,\"size\":%u,\"commands\":%u,"
            "\"mappings\":[",
            m.enabled ? "true" : "false", m.command, m.source, m.destination, m.size, m.map_count);
    for (int i = 0; i < 16; ++i) appendf(r.reply, "%s%u", i ? "," : "", m.pages[i]);
    r.reply += "]}";
}

void cmd_m4a_dump(Request& r) {
    r.reply.clear();
    // The driver code supplies the whole text of the reply; no braces or "ok" are added here.
    gba::mp2k_dump_live(r.ctx.bus->memory_view(), r.reply);
}

void cmd_m4a_detect(Request& r) {
    const gba::GbaBus& bus = *r.ctx.bus;
    // Without a ROM the answer is an empty list with "ok":true, not an error as in cmd_read_rom.
    const std::vector<gba::Mp2kSig> sigs =
        bus.rom && bus.rom_size ? gba::mp2k_detect(bus.rom, bus.rom_size) : std::vector<gba::Mp2kSig>{};
    r.reply = "{\"ok\":true,\"sigs\":[";
    for (std::size_t i = 0; i < sigs.size(); ++i)
        appendf(r.reply, "%s{\"sound_main_off\":%llu,\"sound_main_ram\":%u}", i ? "," : "",
                (unsigned long long)sigs[i].offset, sigs[i].routine);
    r.reply += "]}";
}

void cmd_symbol(Request& r) {
    uint64_t addr = 0;
    if (!extract_uint(r.line, "\"addr\"", addr)) {
        emit_error(r.reply, "missing addr");
        return;
    }
    uint32_t offset = 0, data_offset = 0;
    // Code and data symbols are looked up separately, so a reply may carry either name, both or
    // neither, and finding none is still a success.
    const char* name = gba_symbol_lookup(uint32_t(addr), &offset);
    const char* data_name = gba_data_symbol_lookup(uint32_t(addr), &data_offset);
    // A name and its offset, or null and 0 when there is no symbol.
    auto symbol_part = [&](const char* found, const char* offset_key, uint32_t at) {
        if (found) r.reply += "\"" + json_escape(found) + "\"";
        else r.reply += "null";
        appendf(r.reply, ",\"%s\":%u", offset_key, found ? at : 0u);
    };
    r.reply.clear();
    appendf(r.reply, "{\"ok\":true,\"addr\":%llu,\"name\":", (unsigned long long)addr);
    symbol_part(name, "offset", offset);
    r.reply += ",\"data_name\":";
    symbol_part(data_name, "data_offset", data_offset);
    r.reply += "}";
}

void cmd_ppu_state(Request& r) {
    if (!r.ctx.bus || !r.ctx.ppu) {
        emit_error(r.reply, "ppu unavailable");
        return;
    }
    gba::GbaIo& io = r.ctx.bus->io;
    r.reply = "{\"ok\":true";
    // Each item starts with a comma, so the reply must already hold a member when the first one is
    // added.
    auto item = [&](const char* name, unsigned long long v) { appendf(r.reply, ",\"%s\":%llu", name, v); };
    item("frame", r.ctx.ppu->frame_count);
    item("dispcnt", io.read16(0x000));
    item("dispstat", io.read16(0x004));
    item("vcount", io.read16(0x006));
    // Control registers lie 2 bytes apart and scroll pairs 4 bytes apart: for n = 2 the offsets
    // are 0x00C, 0x018 and 0x01A.
    for (uint32_t n = 0; n < 4; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "bg%ucnt", n);
        item(name, io.read16(0x008 + 2 * n));
        std::snprintf(name, sizeof name, "bg%uhofs", n);
        item(name, io.read16(0x010 + 4 * n));
        std::snprintf(name, sizeof name, "bg%uvofs", n);
        item(name, io.read16(0x012 + 4 * n));
    }
    // The wide entries are the background reference points, which take four bytes each; reading
    // them as 16 bits would lose the upper half.
    static const struct {
        const char* name;
        uint32_t offset;
        bool wide;
    } kRegs[] = {{"bg2pa", 0x020, false}, {"bg2pb", 0x022, false}, {"bg2pc", 0x024, false}, {"bg2pd", 0x026, false},
                 {"bg2x", 0x028, true},   {"bg2y", 0x02C, true},   {"bg3pa", 0x030, false}, {"bg3pb", 0x032, false},
                 {"bg3pc", 0x034, false}, {"bg3pd", 0x036, false}, {"bg3x", 0x038, true},   {"bg3y", 0x03C, true},
                 {"win0h", 0x040, false}, {"win1h", 0x042, false}, {"win0v", 0x044, false}, {"win1v", 0x046, false},
                 {"winin", 0x048, false}, {"winout", 0x04A, false}, {"mosaic", 0x04C, false},
                 {"bldcnt", 0x050, false}, {"bldalpha", 0x052, false}, {"bldy", 0x054, false}};
    for (const auto& reg : kRegs) item(reg.name, reg.wide ? read_io32(io, reg.offset) : io.read16(reg.offset));
    r.reply += "}";
}

void cmd_screenshot(Request& r) {
    if (!r.ctx.bus || !r.ctx.ppu) {
        emit_error(r.reply, "ppu unavailable");
        return;
    }
    const gba::GbaPpu& ppu = *r.ctx.ppu;
    const gba::GbaBus& bus = *r.ctx.bus;
    // One handler serves two command words; only this one may return the high-resolution picture
    // and the extra statistics.
    const bool presentation = r.word == "presentation_screenshot";
    uint64_t w = ppu.view_width(), h = ppu.view_height();
    const uint8_t* image = nullptr;
    // Owns the picture when one is drawn here. It is declared outside the branch because image
    // points into it until the hex is written.
    std::unique_ptr<uint8_t[]> drawn;
    // A latched picture is sent as it is; otherwise one is drawn from the registers and memories
    // of this moment.
    if (ppu.framebuffer_latched && ppu.latched_image()) {
        image = ppu.latched_image();
    } else {
        drawn = std::make_unique<uint8_t[]>(ppu.view_bytes());
        // Cleared first so that any pixel the renderer leaves alone is black and not leftover heap
        // contents.
        std::memset(drawn.get(), 0, ppu.view_bytes());
        ppu.render(drawn.get(), bus.io.load16(0), bus.io.regs, bus.vram, bus.oam, bus.palette);
        image = drawn.get();
    }
    uint32_t scale = 1;
    uint64_t affine_lines = 0, samples = 0;
    const gba::GbaHighResolutionFrame* hr = ppu.high_resolution_frame();
    // The statistics are reported even if no high-resolution picture is ready; the normal picture
    // then goes out with scale 1.
    if (presentation && hr) {
        affine_lines = hr->stats().hires_lines;
        samples = hr->stats().sampled_subpixels;
        if (hr->configured() && hr->latched_valid() && hr->latched_image()) {
            // Scale, width, height and image must change together, because the byte count below
            // comes from w and h. A 240 by 160 frame at scale 4 becomes 960 by 640, or 1843200
            // bytes.
            scale = hr->scale();
            w = uint64_t(scale) * hr->width();
            h = uint64_t(scale) * hr->height();
            image = hr->latched_image();
        }
    }
    r.reply.clear();
    appendf(r.reply, "{\"ok\":true,\"w\":%llu,\"h\":%llu", (unsigned long long)w, (unsigned long long)h);
    if (presentation)
        appendf(r.reply, ",\"scale\":%u,\"affine_lines\":%llu,\"samples\":%llu", scale, (unsigned long long)affine_lines,
                (unsigned long long)samples);
    r.reply += ",\"data\":";
    // Three bytes per pixel.
    json_emit_hex(r.reply, image, w * h * 3);
    r.reply += "}";
}

void cmd_runtime_trace(Request& r) {
    if (!r.ctx.trace_copy) {
        emit_error(r.reply, "runtime trace unavailable");
        return;
    }
    // The limit is applied in 64 bits before narrowing: a request for 4294967301 gives 4096, where
    // narrowing first would give 5.
    const uint32_t max = uint32_t(std::min<uint64_t>(first_uint(r.line, {"\"max\"", "\"count\""}, 128), 4096));
    std::vector<RuntimeTraceEntry> entries(max);
    // The callback's count is held to max so that the loop below cannot run past the entries.
    const uint32_t count = std::min(max, r.ctx.trace_copy(entries.data(), max));
    r.reply.clear();
    // "enabled" is reported beside the entries, so a client can tell an empty trace from one that
    // is switched off.
    appendf(r.reply, "{\"ok\":true,\"enabled\":%s,\"count\":%u,\"entries\":[", g_runtime_trace_enabled ? "true" : "false",
            count);
    for (uint32_t i = 0; i < count; ++i) {
        const RuntimeTraceEntry& e = entries[i];
        appendf(r.reply,
                "%s{\"seq\":%u,\"cycles\":%llu,\"kind\":%u,\"pc\":%u,\"cpsr\":%u,\"addr\":%u,\"value\":%u,\"aux\":%u,"
                "\"r0\":%u,\"r1\":%u,\"r2\":%u,\"r3\":%u,\"r4\":%u,\"r5\":%u,\"r12\":%u,\"r13\":%u,\"r14\":%u}",
                i ? "," : "", e.seq, (unsigned long long)e.cycles, e.kind, e.pc, e.cpsr, e.addr, e.value, e.aux, e.r0,
                e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
    }
    r.reply += "]}";
}

void cmd_state_hash(Request& r) {
    const gba::GbaBus& bus = *r.ctx.bus;
    // Every region starts from the same value, so each hash depends on that region's bytes alone
    // and a difference can be traced to one memory.
    constexpr uint64_t kBasis = 0x14650FB0739D0383ull;
    // The cycle count is the sixth part: two machines with equal memories but different cycle
    // counts differ in "hash". I/O and CPU registers are not covered.
    const uint64_t parts[6] = {fnv1a(bus.iwram, gba::kIwramSize, kBasis),     fnv1a(bus.ewram, gba::kEwramSize, kBasis),
                               fnv1a(bus.vram, gba::kVramSize, kBasis),       fnv1a(bus.palette, gba::kPaletteSize, kBasis),
                               fnv1a(bus.oam, gba::kOamSize, kBasis),         g_runtime_cycles};
    uint8_t bytes[48];
    // The parts are laid out low byte first by shifting, so the combined hash does not depend on
    // the host's byte order. Six parts of 8 bytes fill the 48.
    for (int i = 0; i < 6; ++i)
        for (int b = 0; b < 8; ++b) bytes[i * 8 + b] = uint8_t(parts[i] >> (8 * b));
    r.reply.clear();
    appendf(r.reply,
            "{\"ok\":true,\"cycles\":%llu,\"iwram\":\"%016llx\",\"ewram\":\"%016llx\",\"vram\":\"%016llx\","
            "\"pal\":\"%016llx\",\"oam\":\"%016llx\",\"hash\":\"%016llx\"}",
            (unsigned long long)g_runtime_cycles, (unsigned long long)parts[0], (unsigned long long)parts[1],
            (unsigned long long)parts[2], (unsigned long long)parts[3], (unsigned long long)parts[4],
            (unsigned long long)fnv1a(bytes, sizeof bytes, kBasis));
}

void cmd_registers(Request& r) {
    // The object is opened first because append_registers adds its members to it; the closing
    // brace follows only on success.
    r.reply = "{\"ok\":true";
    if (!append_registers(r.ctx, r.reply, 15)) {
        emit_error(r.reply, "cpu unavailable");
        return;
    }
    r.reply += "}";
}

void cmd_counters(Request& r) {
    const DebugContext& c = r.ctx;
    // A counter the session did not supply reads as 0, so a 0 may also mean that nobody is
    // counting.
    auto v = [](const uint64_t* p) { return (unsigned long long)(p ? *p : 0); };
    r.reply.clear();
    appendf(r.reply,
            "{\"ok\":true,\"steps\":%llu,\"irq_entries\":%llu,\"swi_entries\":%llu,\"halt_steps\":%llu,"
            "\"vblank_irqs_raised\":%llu,\"cycles_elapsed\":%llu,\"last_step_cycles\":%u,\"sync_frames\":%llu}",
            v(c.steps), v(c.irq_entries), v(c.swi_entries), v(c.halt_steps), v(c.vblank_irqs_raised),
            v(c.cycles_elapsed), c.last_step_cycles ? *c.last_step_cycles : 0u, v(c.sync_frames));
}

void cmd_misses(Request& r) {
    if (!r.ctx.misses_query) {
        emit_error(r.reply, "misses_query callback not wired");
        return;
    }
    // The callback's text becomes the entire reply, so it has to be complete JSON by itself.
    r.reply = r.ctx.misses_query();
}

} // namespace tolvane::debug

// The save-state container: building it, checking it whole, then applying it.
#include "runtime/session/snapshot.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include "armv4t/arm_cpu_state.h"
#include "gba/gba_bus.h"
#include "gba/gba_ppu.h"
#include "gba/snapshot_codec.h"
#include "platform/platform.h"
#include "platform/safe_file.h"
#include "runtime/guest/guest_machine.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/session/mod_state.h"
#include "runtime/session/replay_hash.h"

namespace tolvane::debug {
namespace {

// Takes exactly four characters and the terminator, so a literal of any other length does not
// compile. The first character lands in the low byte: "CPU0" (43 50 55 30 in hex) gives
// 0x30555043.
constexpr uint32_t tag_of(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

constexpr uint32_t kCpu0 = tag_of("CPU0");
constexpr uint32_t kBus0 = tag_of("BUS0");
constexpr uint32_t kIo0 = tag_of("IO_0");
constexpr uint32_t kAud0 = tag_of("AUD0");
constexpr uint32_t kSav0 = tag_of("SAV0");
constexpr uint32_t kPpu0 = tag_of("PPU0");
constexpr uint32_t kMeta = tag_of("META");
constexpr uint32_t kTime = tag_of("TIME");
constexpr uint32_t kMods = tag_of("MODS");

constexpr std::size_t kIdentitySize = 40;
// Version 5 ends its header with the section count; version 6 adds the checksum of everything
// after the header.
constexpr std::size_t kHeaderSizeV5 = 52;
// Magic 4, version 4, identity 40 and section count 4 make the 52 bytes of version 5; the 8-byte
// checksum brings it to 60. Sections start right here, and the hash covers the bytes from here on.
constexpr std::size_t kHeaderSize = 60;
constexpr uint32_t kOldSnapshotVersion = 5;
constexpr std::size_t kCpuRecordSize = sizeof(ArmCpuState);  // 45 words
constexpr std::size_t kCpuWords = kCpuRecordSize / 4;
// Five 64-bit values, the ones write_time puts out and read_time takes back; a field added there
// changes this size too.
constexpr uint32_t kTimeSize = 40;
constexpr uint32_t kMetaSize = 24;
// Signed, because timing_within_bounds also compares the event budget with its negative.
constexpr int64_t kFrameCycles = int64_t(gba::kPpuCyclesPerFrame);

// Always returns false, so a check can refuse and leave in one statement. A null err drops the
// text but not the refusal.
bool fail(std::string* err, std::string text) {
    if (err) *err = std::move(text);
    return false;
}

// Fills the whole fixed field without a terminator: a 40-digit SHA-1 fits exactly, a shorter text
// is padded with zeros, a longer one is cut, and null leaves only zeros.
void identity_field(const char* rom_sha1, uint8_t out[kIdentitySize]) {
    std::memset(out, 0, kIdentitySize);
    if (!rom_sha1) return;
    for (std::size_t i = 0; i < kIdentitySize && rom_sha1[i]; ++i) out[i] = uint8_t(rom_sha1[i]);
}

// Without a hash in the context, read_framing skips the ROM comparison and accepts the state
// whatever identity it carries.
bool has_identity(const SnapshotContext& ctx) { return ctx.rom_sha1 && ctx.rom_sha1[0]; }

// A null registry and an empty one count as the same. The answer decides whether MODS is written,
// whether a file must have it, and whether apply restores it.
bool has_providers(const ModStateRegistry* r) { return r && !r->empty(); }

// The length counts the payload alone, not the 8 bytes of tag and length before it, and the walk
// in read_framing relies on that: a 24-byte META takes 32 bytes in the file.
void put_section(SnapshotWriter& out, uint32_t tag, const SnapshotWriter& payload) {
    out.u32(tag);
    out.u32(uint32_t(payload.bytes.size()));
    out.raw(payload.bytes.data(), payload.bytes.size());
}

// ---- the CPU section ----------------------------------------------------------------------

void write_cpu(SnapshotWriter& w) {
    uint32_t words[kCpuWords];
    std::memcpy(words, &tolvane::machine().cpu(), kCpuRecordSize);
    for (uint32_t v : words) w.u32(v);
    const uint32_t depth = runtime_call_stack_depth();
    const uint32_t* calls = runtime_call_stack_data();
    w.u32(depth);
    for (uint32_t i = 0; i < depth; ++i) w.u32(calls[i]);
    std::vector<RuntimeSwiContinuation> ledger;
    runtime_capture_swi_context(ledger);
    w.u32(uint32_t(ledger.size()));
    for (const RuntimeSwiContinuation& c : ledger) {
        w.u32(c.return_pc);
        w.u32(c.swi_address);
    }
}

struct CpuSection {
    ArmCpuState cpu{};
    std::vector<uint32_t> calls;
    std::vector<RuntimeSwiContinuation> ledger;
};

// The layout rule: the CPU record, a call depth the bytes can hold (at most the stack's
// capacity), the ledger count likewise, and nothing after the last entry.
bool read_cpu(SnapshotReader r, CpuSection* out) {
    if (r.remaining() < kCpuRecordSize) return false;
    uint32_t words[kCpuWords];
    for (uint32_t& v : words) v = r.u32();
    std::memcpy(&out->cpu, words, kCpuRecordSize);
    const uint32_t depth = r.u32();
    // Checked before the resize, so a damaged depth cannot ask for a huge allocation. Dividing the
    // bytes left, rather than multiplying the depth, cannot overflow: with 10 bytes left, at most
    // 2 entries pass.
    if (!r.ok || depth > kCallReturnCapacity || depth > r.remaining() / 4) return false;
    out->calls.resize(depth);
    for (uint32_t& c : out->calls) c = r.u32();
    const uint32_t count = r.u32();
    // A ledger entry is two words, hence 8 bytes each.
    if (!r.ok || count > kSwiLedgerCapacity || count > r.remaining() / 8) return false;
    out->ledger.resize(count);
    for (RuntimeSwiContinuation& c : out->ledger) {
        c.return_pc = r.u32();
        c.swi_address = r.u32();
    }
    return r.ok && r.at_end();
}

// usr, fiq, irq, svc, abt, und, sys: any other mode value has no register bank to return to.
bool valid_mode(uint32_t cpsr) {
    switch (cpsr & 0x1F) {
    case 0x10: case 0x11: case 0x12: case 0x13: case 0x17: case 0x1B: case 0x1F: return true;
    default: return false;
    }
}

// The CPU's modes: the current one and the one each saved status of the exception modes
// returns to (a bank never entered holds zero).
bool valid_modes(const ArmCpuState& cpu) {
    if (!valid_mode(cpu.cpsr)) return false;
    // Starts at 1 because usr and sys, which share bank 0, have no saved status on this CPU. Only
    // a status that is zero as a whole counts as unused: 0x60000000 has mode bits of zero and is
    // refused.
    for (int bank = 1; bank < 6; ++bank)
        if (cpu.spsr_bank[bank] != 0 && !valid_mode(cpu.spsr_bank[bank])) return false;
    return true;
}

// ---- the clock section ----------------------------------------------------------------------

void write_time(SnapshotWriter& w) {
    RuntimeTimingContext t;
    runtime_capture_timing_context(t);
    w.u64(t.cycles);
    w.u64(t.vblank_starts);
    w.u64(t.yielded_vblank_start);
    w.u64(t.pending_cycles);
    // The budget can be negative. It travels as its 64-bit pattern, so -5 is stored as
    // 0xFFFFFFFFFFFFFFFB and read_time's cast turns it back into -5.
    w.u64(uint64_t(t.event_budget));
}

// Reports no short read of its own, so the caller has to compare the section's size with kTimeSize
// first.
RuntimeTimingContext read_time(SnapshotReader r) {
    RuntimeTimingContext t;
    t.cycles = r.u64();
    t.vblank_starts = r.u64();
    t.yielded_vblank_start = r.u64();
    t.pending_cycles = r.u64();
    t.event_budget = int64_t(r.u64());
    return t;
}

// ---- framing ------------------------------------------------------------------------------

struct Section {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

class Sections {
public:
    bool has(uint32_t tag) const { return map_.count(tag) != 0; }
    // A reader over the payload; the empty reader for an absent tag.
    SnapshotReader reader(uint32_t tag) const {
        auto it = map_.find(tag);
        if (it == map_.end()) return SnapshotReader();
        return SnapshotReader(it->second.data, it->second.data + it->second.size, true);
    }
    // Zero stands for an absent tag as well as for an empty payload. Where the difference matters,
    // as with the optional META, ask has() first.
    uint32_t size(uint32_t tag) const {
        auto it = map_.find(tag);
        return it == map_.end() ? 0 : it->second.size;
    }
    // False when the tag is already there; the first entry then stays, and read_framing refuses
    // the file.
    bool add(uint32_t tag, Section s) { return map_.emplace(tag, s).second; }

private:
    std::unordered_map<uint32_t, Section> map_;
};

// Magic, version, identity and section count, then the section walk: the container's
// framing, checked in the order a reader meets it.
bool read_framing(const uint8_t* data, uint64_t size, const SnapshotContext& ctx, Sections* sections,
                  uint32_t* version_out, std::string* err) {
    // The size test comes first, so the four magic bytes are not read from a shorter buffer.
    if (size < 4 || std::memcmp(data, "GBAS", 4) != 0) return fail(err, "snapshot: bad magic (not a GBAS file)");
    SnapshotReader r(data + 4, std::size_t(size - 4));
    const uint32_t version = r.u32();
    if (version != kSnapshotVersion && version != kOldSnapshotVersion)
        return fail(err, "snapshot: version mismatch (file v" + std::to_string(version) + ", runtime v" +
                             std::to_string(kSnapshotVersion) + ")");
    *version_out = version;
    const std::size_t header = version == kOldSnapshotVersion ? kHeaderSizeV5 : kHeaderSize;
    uint8_t identity[kIdentitySize];
    r.raw(identity, sizeof identity);
    if (has_identity(ctx)) {
        uint8_t expected[kIdentitySize];
        identity_field(ctx.rom_sha1, expected);
        if (std::memcmp(identity, expected, kIdentitySize) != 0)
            return fail(err, "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)");
    }
    // 48 bytes of the header (magic, version, identity) are consumed by now. What must still
    // follow is 4 bytes for version 5 and 12 for version 6. Passing this also proves size >=
    // header, which the subtractions below depend on.
    if (!r.ok || r.remaining() < header - 48) return fail(err, "snapshot: truncated header");
    const uint32_t count = r.u32();
    const uint64_t checksum = version == kOldSnapshotVersion ? 0 : r.u64();
    // Even an empty section takes 8 bytes, so the file's size limits the count. A version 6 file
    // of 100 bytes has 40 after its header and can hold at most 5 sections.
    if (count > (size - header) / 8) return fail(err, "snapshot: impossible section count");
    // Throughout the walk at stays at or below size, so size - at cannot wrap around.
    uint64_t at = header;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 8) return fail(err, "snapshot: truncated section header");
        SnapshotReader h(data + at, 8);
        const uint32_t tag = h.u32();
        const uint32_t length = h.u32();
        // Subtracts from the known size instead of adding the untested length to at. With size 100
        // and at 60, a length of 32 is the largest that fits, and 33 is refused.
        if (length > size - at - 8) return fail(err, "snapshot: section overruns file");
        if (!sections->add(tag, Section{data + at + 8, length})) return fail(err, "snapshot: duplicate section");
        at += 8 + uint64_t(length);
    }
    // The sections must fill the file exactly; a count lower than the number of sections written
    // ends up here.
    if (at != size) return fail(err, "snapshot: trailing container data");
    // A damaged byte anywhere in the sections is found here, before any of them is read.
    if (version != kOldSnapshotVersion && checksum != replay_hash(data + header, size - header))
        return fail(err, "snapshot: checksum mismatch (the state file is damaged)");
    // META and MODS are not in this list: a state without META still loads, and check_mods decides
    // about MODS. A section with an unknown tag passes the walk and is then left unread.
    for (uint32_t tag : {kCpu0, kBus0, kIo0, kAud0, kSav0, kPpu0, kTime})
        if (!sections->has(tag)) return fail(err, "snapshot: missing required section");
    return true;
}

// Without a MODS section the state fits only a session that has no providers. With one, the
// registry's preflight decides, and its own reason is passed on when it gives one.
bool check_mods(const Sections& sections, const SnapshotContext& ctx, std::string* err) {
    if (!sections.has(kMods)) {
        if (has_providers(ctx.mod_registry))
            return fail(err, "snapshot: missing MODS section for active mod catalog");
        return true;
    }
    // Lets a null registry be judged just as an empty one would be.
    ModStateRegistry none;
    const ModStateRegistry& registry = ctx.mod_registry ? *ctx.mod_registry : none;
    SnapshotReader r = sections.reader(kMods);
    std::string why;
    if (registry.preflight(r, &why)) return true;
    return fail(err, why.empty() ? std::string("snapshot: MODS preflight failed") : why);
}

// Every device payload goes through its own loader into a scratch unit first, so a payload a
// device would refuse (and leave half read) is found before the live machine changes.
bool check_devices(const Sections& sections, std::string* err) {
    auto scratch = std::make_unique<gba::GbaBus>();
    struct Step {
        uint32_t tag;
        const char* refused;
        void (*load)(gba::GbaBus& bus, SnapshotReader& r);
    };
    static const Step steps[] = {
        {kBus0, "snapshot: invalid BUS0 payload", [](gba::GbaBus& b, SnapshotReader& r) { b.deserialize(r); }},
        {kIo0, "snapshot: invalid IO_0 payload", [](gba::GbaBus& b, SnapshotReader& r) { b.io.deserialize(r); }},
        {kAud0, "snapshot: invalid AUD0 payload", [](gba::GbaBus& b, SnapshotReader& r) { b.audio.deserialize(r); }},
        {kSav0, "snapshot: invalid SAV0 payload", [](gba::GbaBus& b, SnapshotReader& r) { b.save.deserialize(r); }},
    };
    // A payload the device reads only in part holds bytes no writer put there.
    for (const Step& s : steps) {
        SnapshotReader r = sections.reader(s.tag);
        // The loader takes the reader by reference, so the test after it sees how far the device
        // really read.
        s.load(*scratch, r);
        if (!r.ok || !r.at_end()) return fail(err, s.refused);
    }
    if (!gba::GbaPpu::accepts_payload(sections.reader(kPpu0))) return fail(err, "snapshot: invalid PPU0 payload");
    return true;
}

// Has no way to report failure, so every check must have passed before it is called. From its
// first line on the live machine is changed, and nothing here could put the old state back.
void apply(const Sections& sections, const CpuSection& cpu, const RuntimeTimingContext& time,
           const SnapshotContext& ctx) {
    tolvane::machine().cpu() = cpu.cpu;
    runtime_call_stack_restore(cpu.calls.data(), uint32_t(cpu.calls.size()));
    runtime_restore_swi_context(cpu.ledger);
    SnapshotReader bus = sections.reader(kBus0);
    ctx.bus->deserialize(bus);
    SnapshotReader io = sections.reader(kIo0);
    ctx.bus->io.deserialize(io);
    ctx.bus->refresh_waitstates();
    SnapshotReader audio = sections.reader(kAud0);
    ctx.bus->audio.deserialize(audio);
    SnapshotReader save = sections.reader(kSav0);
    ctx.bus->save.deserialize(save);
    SnapshotReader ppu = sections.reader(kPpu0);
    ctx.ppu->deserialize(ppu);
    if (sections.has(kMeta)) {
        SnapshotReader meta = sections.reader(kMeta);
        // The three initialisers run from left to right, which matches the order save_state_bytes
        // writes them in.
        const uint64_t steps = meta.u64(), cycles = meta.u64(), frame = meta.u64();
        if (ctx.steps) *ctx.steps = steps;
        if (ctx.cycles) *ctx.cycles = cycles;
        if (ctx.frame) *ctx.frame = frame;
    }
    // check_mods may have accepted a MODS section for a session without providers; there is then
    // nothing to restore it into.
    if (sections.has(kMods) && has_providers(ctx.mod_registry)) {
        SnapshotReader mods = sections.reader(kMods);
        std::string why;
        // preflight accepted these very bytes against this very registry.
        if (!ctx.mod_registry->restore(mods, &why)) fatal_abort("snapshot: MODS restore failed: %s", why.c_str());
    }
    // Coming last, the saved clock is what stands when apply returns, whatever the loads before it
    // did to the timing.
    runtime_restore_timing_context(time);
}

} // namespace

// The container is built in a local writer and moved to out at the very end, so a refusal leaves
// the caller's buffer untouched.
bool save_state_bytes(std::vector<uint8_t>* out, const SnapshotContext& ctx, std::string* err) {
    if (!out) return fail(err, "snapshot: output buffer not provided");
    if (!ctx.bus || !ctx.ppu) return fail(err, "snapshot: bus/ppu not wired");
    uint8_t identity[kIdentitySize];
    identity_field(ctx.rom_sha1, identity);
    SnapshotWriter mods;
    const bool with_mods = has_providers(ctx.mod_registry);
    // Done before the container is begun, because the providers can refuse and that ends the save.
    if (with_mods && !ctx.mod_registry->serialize(mods, err)) return false;

    SnapshotWriter w;
    w.raw("GBAS", 4);
    w.u32(kSnapshotVersion);
    w.raw(identity, sizeof identity);
    // Must equal the number of put_section calls below: CPU0, BUS0, IO_0, AUD0, SAV0, PPU0, META
    // and TIME make 8, MODS the ninth. Any other number makes read_framing refuse the file.
    w.u32(with_mods ? 9 : 8);
    w.u64(0);  // the checksum, once the sections are in place
    SnapshotWriter s;
    write_cpu(s);
    put_section(w, kCpu0, s);
    // A fresh writer for each section; without it the payload would begin with the bytes of the
    // section before.
    s = SnapshotWriter();
    ctx.bus->serialize(s);
    put_section(w, kBus0, s);
    s = SnapshotWriter();
    ctx.bus->io.serialize(s);
    put_section(w, kIo0, s);
    s = SnapshotWriter();
    ctx.bus->audio.serialize(s);
    put_section(w, kAud0, s);
    s = SnapshotWriter();
    ctx.bus->save.serialize(s);
    put_section(w, kSav0, s);
    s = SnapshotWriter();
    ctx.ppu->serialize(s);
    put_section(w, kPpu0, s);
    s = SnapshotWriter();
    // A counter the context does not supply is stored as zero, and a later load hands that zero to
    // a context that does supply it.
    s.u64(ctx.steps ? *ctx.steps : 0);
    s.u64(ctx.cycles ? *ctx.cycles : 0);
    s.u64(ctx.frame ? *ctx.frame : 0);
    put_section(w, kMeta, s);
    s = SnapshotWriter();
    write_time(s);
    put_section(w, kTime, s);
    if (with_mods) put_section(w, kMods, mods);
    const uint64_t sum = replay_hash(w.bytes.data() + kHeaderSize, w.bytes.size() - kHeaderSize);
    // The checksum's place is byte 52, after magic, version, identity and count. The low byte goes
    // first: a sum of 0x0102030405060708 puts 0x08 at byte 52 and 0x01 at byte 59.
    for (int i = 0; i < 8; ++i) w.bytes[52 + i] = uint8_t(sum >> (8 * i));
    *out = std::move(w.bytes);
    return true;
}

// Both limits are inclusive: pending cycles from zero to one frame, the budget from minus one
// frame to plus one frame.
bool timing_within_bounds(uint64_t pending_cycles, int64_t event_budget) {
    return pending_cycles <= uint64_t(kFrameCycles) && event_budget <= kFrameCycles && event_budget >= -kFrameCycles;
}

// Everything is checked and parsed into locals first, and apply is the single step that touches
// the machine. A false return therefore means the running game goes on unchanged.
bool load_state_bytes(const uint8_t* data, uint64_t size, const SnapshotContext& ctx, std::string* err) {
    if (!ctx.bus || !ctx.ppu) return fail(err, "snapshot: bus/ppu not wired");
    if (!data || size == 0) return fail(err, "snapshot: empty/unreadable memory state");
    Sections sections;
    uint32_t version = 0;
    if (!read_framing(data, size, ctx, &sections, &version, err)) return false;
    if (!check_mods(sections, ctx, err)) return false;
    if (sections.has(kMeta) && sections.size(kMeta) != kMetaSize) return fail(err, "snapshot: invalid META section size");
    // read_framing has already made sure that TIME is present, so a size of zero here can only be
    // an empty payload.
    if (sections.size(kTime) != kTimeSize) return fail(err, "snapshot: invalid timing section size");
    const RuntimeTimingContext time = read_time(sections.reader(kTime));
    if (!timing_within_bounds(time.pending_cycles, time.event_budget))
        return fail(err, "snapshot: invalid pending device timing");
    CpuSection cpu;
    if (!read_cpu(sections.reader(kCpu0), &cpu)) return fail(err, "snapshot: invalid CPU continuation");
    if (!valid_modes(cpu.cpu)) return fail(err, "snapshot: invalid CPU mode");
    if (!check_devices(sections, err)) return false;
    apply(sections, cpu, time, ctx);
    // Set only after a successful load. A state of the current version clears the text, so a
    // notice from an earlier load does not linger.
    if (ctx.notice) *ctx.notice = version == kOldSnapshotVersion ? kOlderStateNotice : "";
    return true;
}

bool save_state(const char* path, const SnapshotContext& ctx, std::string* err) {
    if (!path || !*path) return fail(err, "snapshot: no state path given");
    std::vector<uint8_t> bytes;
    if (!save_state_bytes(&bytes, ctx, err)) return false;
    // A file load_state would refuse is not written: it would only take the place of a good one.
    if (bytes.size() > kMaxStateFileBytes) return fail(err, "snapshot: state too large for a file (over 64 MiB)");
    // The new state goes to a file beside the target and takes its place only once it is
    // completely written, so a failed write leaves the previous state at path alone.
    const std::string tmp = std::string(path) + ".tmp";
    switch (write_file_synced(tmp, bytes.data(), bytes.size())) {
    case WriteFileResult::ok: break;
    case WriteFileResult::open_failed: return fail(err, "snapshot: cannot open for write: " + tmp);
    case WriteFileResult::write_failed: {
        std::error_code ignored;
        // Clears away the partial file. An error in doing so is ignored, so the caller still hears
        // of the write failure.
        std::filesystem::remove(tmp, ignored);
        return fail(err, "snapshot: write failed: " + tmp);
    }
    }
    std::string why;
    if (!replace_file_preserving(tmp, path, &why)) return fail(err, "snapshot: " + why);
    return true;
}

// Handles only the file; the content is judged by load_state_bytes. The size limit is the one
// save_state keeps to.
bool load_state(const char* path, const SnapshotContext& ctx, std::string* err) {
    if (!path || !*path) return fail(err, "snapshot: no state path given");
    std::vector<uint8_t> bytes;
    const std::string p = path;
    using platform::ReadStatus;
    switch (platform::read_regular_file_bounded(p, &bytes, kMaxStateFileBytes)) {
    case ReadStatus::ok: break;
    case ReadStatus::open_failed: return fail(err, "snapshot: cannot open for read: " + p);
    case ReadStatus::not_regular: return fail(err, "snapshot: not a regular file: " + p);
    case ReadStatus::size_failed: return fail(err, "snapshot: empty/unreadable: " + p);
    case ReadStatus::too_large: return fail(err, "snapshot: file too large (over 64 MiB): " + p);
    case ReadStatus::short_read: return fail(err, "snapshot: read failed: " + p);
    }
    // A read can succeed and still yield no bytes. Catching that here puts the path into the
    // message, which load_state_bytes does not know.
    if (bytes.empty()) return fail(err, "snapshot: empty/unreadable: " + p);
    // The sections point into bytes, which lives until this call has returned.
    return load_state_bytes(bytes.data(), bytes.size(), ctx, err);
}

} // namespace tolvane::debug

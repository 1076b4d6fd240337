// A save-state file through the session's loader, on one console kept for the run. A state
// the loader refuses must leave the machine as it was, with a reason; one it takes must be
// written back as a state that loads again to the same bytes, and the devices must then run a
// frame from it (the picture, sound, timers and transfers meet every value a file can hold).
//
// A whole state is half a megabyte, mostly memory, so an input is one of two things, by its
// first byte: bit 0 clear, the rest is a whole file; set, the rest is edits to the console's
// own first state, each a section number, a three-byte offset into that section, a count and
// the bytes (section 0 is the header before the sections; numbers and offsets wrap around).
// Edits are sealed with a fresh checksum, so they reach the checks behind it, unless bit 1 is
// set: then a state whose sections were changed must be refused by its checksum.
// Each input starts from the console's first state, put back through the loader itself.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "gba/gba_console.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/bios_hle.h"
#include "runtime/session/mod_state.h"
#include "runtime/session/replay_hash.h"
#include "runtime/session/snapshot.h"

namespace debug = tolvane::debug;

namespace {

void require(bool ok, const char* what, const std::string& why = "") {
    if (ok) return;
    std::fprintf(stderr, "save state fuzz: %s%s%s\n", what, why.empty() ? "" : ": ", why.c_str());
    std::abort();
}

constexpr auto& le32 = tolvane::load_le32;

constexpr std::size_t kHeader = 60;  // a version 6 header, which ends with the checksum

struct Span {
    std::size_t at = 0, size = 0;
};

struct Machine {
    std::unique_ptr<gba::GbaConsole> console;
    uint64_t steps = 0, cycles = 0, frame = 0;
    std::vector<uint8_t> first;  // the state every input starts from
    std::vector<Span> spans;     // the header, then each section's payload, in the first state
    debug::ModStateRegistry mods;

    debug::SnapshotContext context() {
        debug::SnapshotContext c;
        c.bus = &console->bus();
        c.ppu = &console->ppu();
        c.steps = &steps;
        c.cycles = &cycles;
        c.frame = &frame;
        c.mod_registry = &mods;
        return c;
    }

    std::vector<uint8_t> save() {
        std::vector<uint8_t> bytes;
        std::string error;
        require(debug::save_state_bytes(&bytes, context(), &error), "the machine's own state cannot be written", error);
        return bytes;
    }

    void find_spans() {
        require(le32(&first[4]) == debug::kSnapshotVersion, "the first state is not of the current version");
        spans.push_back({0, kHeader});
        std::size_t at = kHeader;
        for (uint32_t i = 0, n = le32(&first[48]); i < n; ++i) {
            const std::size_t length = le32(&first[at + 4]);
            spans.push_back({at + 8, length});
            at += 8 + length;
        }
        require(at == first.size(), "the first state's sections do not fill it");
    }
};

Machine* g_machine = nullptr;

// The checksum a version 6 container carries for its sections (edits may have made it another
// version, whose header has no checksum).
void seal(std::vector<uint8_t>& bytes) {
    if (le32(&bytes[4]) != debug::kSnapshotVersion) return;
    const uint64_t sum = debug::replay_hash(bytes.data() + kHeader, bytes.size() - kHeader);
    for (int i = 0; i < 8; ++i) bytes[52 + i] = uint8_t(sum >> (8 * i));
}

bool sections_changed(const Machine& m, const std::vector<uint8_t>& bytes) {
    return !std::equal(bytes.begin() + kHeader, bytes.end(), m.first.begin() + kHeader);
}

std::vector<uint8_t> edited(const Machine& m, const uint8_t* edits, std::size_t size) {
    std::vector<uint8_t> bytes = m.first;
    while (size >= 5) {
        const Span& span = m.spans[edits[0] % m.spans.size()];
        const std::size_t offset = (std::size_t(edits[1]) | std::size_t(edits[2]) << 8 | std::size_t(edits[3]) << 16);
        const std::size_t count = std::min<std::size_t>(edits[4], size - 5);
        for (std::size_t i = 0; i < count && span.size; ++i) bytes[span.at + (offset + i) % span.size] = edits[5 + i];
        edits += 5 + count;
        size -= 5 + count;
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tolvane::runtime_reset_state();
    g_machine = new Machine;
    g_machine->console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>(0x1000, 0), gba::GbaBios{});
    // A clock that stands still, so two saves of one state are the same bytes.
    g_machine->console->bus().rtc.set_emulated_clock(1700000000, 0);
    tolvane::set_active_console(g_machine->console.get());
    runtime_init(&g_machine->console->bus());
    gba::bios_hle_boot_skip(0x08000000);  // the CPU as a session starts it (a mode a state may hold)
    g_machine->first = g_machine->save();
    g_machine->find_spans();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Machine& m = *g_machine;
    const bool edits = data[0] & 1, keep_checksum = data[0] & 2;
    std::vector<uint8_t> state = edits ? edited(m, data + 1, size - 1) : std::vector<uint8_t>(data + 1, data + size);
    if (edits && !keep_checksum) seal(state);
    const bool damaged =
        edits && keep_checksum && le32(&state[4]) == debug::kSnapshotVersion && sections_changed(m, state);
    std::string error;
    require(debug::load_state_bytes(m.first.data(), m.first.size(), m.context(), &error),
            "the first state does not load again", error);
    if (!debug::load_state_bytes(state.data(), state.size(), m.context(), &error)) {
        require(!error.empty(), "refused without a reason");
        require(m.save() == m.first, "a refused state changed the machine", error);
        return 0;
    }
    require(!damaged, "a state whose sections no longer match its checksum was taken");
    const std::vector<uint8_t> written = m.save();
    require(debug::load_state_bytes(written.data(), written.size(), m.context(), &error),
            "a state written from a loaded one does not load", error);
    require(m.save() == written, "a written state does not load back to the same bytes");
    m.console->step(gba::kPpuCyclesPerFrame);
    return 0;
}

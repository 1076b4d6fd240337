/*
 * Parses the text forms of cheats, key traces and assist scripts, and plays or records them. The
 * cheat parser skips bad entries with a message, while the other two stop at the first bad one and
 * report it. Trace and script events are kept in ascending order because their players hold a
 * cursor that only moves forward. The recorder writes the same line format that the trace parser
 * reads.
 */
#include "runtime/session/input_scripts.h"

#include <cinttypes>

#include "gba/gba_bus.h"
#include "gba/gba_memory.h"
#include "platform/platform.h"
#include "runtime/session/replay_segment.h"

namespace tolvane {
namespace {

// Keeps empty pieces: "a;;b" gives three and an empty text gives one, so the callers deal with
// empty entries themselves.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find(sep, at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return out;
        at = end + 1;
    }
}

// A RAM window of the guest and its storage; no mirrors.
uint8_t* ram_target(gba::GbaBus& bus, unsigned long address, unsigned long bytes) {
    const struct {
        unsigned long base, size;
        uint8_t* data;
    } windows[] = {{0x02000000ul, gba::kEwramSize, bus.ewram}, {0x03000000ul, gba::kIwramSize, bus.iwram}};
    // The size is subtracted rather than added to the address, so the test cannot wrap. In a
    // window of 0x8000 bytes at 0x03000000, a 4-byte target fits at 0x03007FFC but not at
    // 0x03007FFD.
    for (const auto& w : windows)
        if (address >= w.base && address - w.base <= w.size - bytes) return w.data + (address - w.base);
    return nullptr;
}

// A whole decimal number, digits only.
bool whole_decimal(const std::string& text, uint64_t* out) { return parse_decimal_u64(text, out); }

} // namespace

// ---- cheats -------------------------------------------------------------------------------

std::vector<Cheat> parse_cheat_list(const std::string& text, gba::GbaBus& bus, std::vector<std::string>* messages) {
    std::vector<Cheat> cheats;
    for (const std::string& entry : split(text, ';')) {
        if (entry.empty()) continue;
        unsigned long address = 0, width = 0, value = 0;
        // Address and value are hexadecimal, the width is decimal and in bits: "02000000:16:1234"
        // sets two bytes at the start of the first window.
        if (std::sscanf(entry.c_str(), "%lx:%lu:%lx", &address, &width, &value) != 3 ||
            (width != 8 && width != 16 && width != 32)) {
            messages->push_back("[tolvane:runtime] invalid cheat ignored: " + entry + "\n");
            continue;
        }
        uint8_t* target = ram_target(bus, address, width / 8);
        if (!target) {
            messages->push_back("[tolvane:runtime] cheat outside RAM ignored: " + entry + "\n");
            continue;
        }
        // The target points straight into the bus's memory, so the list must not be used after the
        // bus is gone.
        cheats.push_back({target, uint32_t(width / 8), uint32_t(value)});
    }
    messages->push_back("[tolvane:runtime] cheats=ENABLED count=" + std::to_string(cheats.size()) +
                        " (validation only)\n");
    return cheats;
}

void apply_cheats(const std::vector<Cheat>& cheats) {
    // Lowest byte first, the guest's order: 0x1234 with length 2 stores 0x34, then 0x12.
    for (const Cheat& c : cheats)
        for (uint32_t i = 0; i < c.length; ++i) c.target[i] = uint8_t(c.value >> (8 * i));
}

// ---- key-input trace ----------------------------------------------------------------------

bool parse_key_trace(const std::string& text, std::vector<KeyTraceEvent>* events, std::string* bad_line) {
    // After a failure the events before the bad line are still in the list, so the caller must go
    // by the result.
    events->clear();
    for (std::string line : split(text, '\n')) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t comma = line.find(',');
        uint64_t frame = 0, keys = 0;
        // Accepts lines such as "120,0x3FE": a decimal frame, the 0x prefix with at least one
        // character after it, and a word within the ten key bits. Frames may repeat but not go
        // back.
        const bool ok = comma != std::string::npos && whole_decimal(line.substr(0, comma), &frame) &&
                        line.size() > comma + 3 && line[comma + 1] == '0' &&
                        (line[comma + 2] == 'x' || line[comma + 2] == 'X') &&
                        parse_hex_u64(line.substr(comma + 3), false, &keys) && keys <= 0x3FF &&
                        (events->empty() || frame >= events->back().frame);
        if (!ok) {
            *bad_line = line;
            return false;
        }
        events->push_back({frame, uint16_t(keys)});
    }
    return true;
}

// With events at frames 10 and 20, frame 15 gets the word of 10, while frame 9 gets false and
// leaves keys untouched. Of several events on one frame the last wins. Frames must be asked for in
// ascending order, since the cursor never goes back.
bool KeyTraceReplay::word_at(uint64_t frame, uint16_t* keys) {
    if (events.empty()) return false;
    while (cursor + 1 < events.size() && events[cursor + 1].frame <= frame) ++cursor;
    if (frame < events[cursor].frame) return false;
    *keys = events[cursor].keys;
    return true;
}

KeyTraceRecorder::~KeyTraceRecorder() { close(); }

bool KeyTraceRecorder::open(const std::string& path) {
    file_ = tolvane::platform::open_regular_file(path.c_str(), "w");
    if (!file_) return false;
    path_ = path;
    if (std::fputs("# tolvane-keyinput-v1\n# frame,keyinput_active_low\n", file_) < 0 || std::fflush(file_) != 0) {
        failed();
        return false;
    }
    return true;
}

// Needs an open file. Clearing file_ turns later record calls into no-ops and keeps the destructor
// from closing it twice.
void KeyTraceRecorder::failed() {
    std::fprintf(stderr, "[tolvane:runtime] input trace write FAILED: %s\n", path_.c_str());
    std::fclose(file_);
    file_ = nullptr;
}

void KeyTraceRecorder::record(uint64_t frame, uint16_t keys) {
    // Only changes are written, as the replay holds a word until the next event. written_ lets the
    // first word through even when it equals the initial last_.
    if (!file_ || (written_ && keys == last_)) return;
    if (std::fprintf(file_, "%llu,0x%04X\n", (unsigned long long)frame, unsigned(keys)) < 0 || std::fflush(file_) != 0)
        return failed();
    written_ = true;
    last_ = keys;
}

bool KeyTraceRecorder::close() {
    // A repeated call, such as the destructor's after an explicit close, ends here.
    if (!file_) return true;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok) std::fprintf(stderr, "[tolvane:runtime] input trace write FAILED: %s\n", path_.c_str());
    return ok;
}

// ---- assist script ------------------------------------------------------------------------

bool parse_assist_script(const std::string& text, std::vector<AssistScriptEvent>* events, std::string* bad_entry) {
    events->clear();
    if (text.empty()) return true;
    std::vector<std::string> entries = split(text, ';');
    if (entries.back().empty()) entries.pop_back(); // a trailing ';' ends the list
    for (const std::string& entry : entries) {
        const std::size_t colon = entry.find(':');
        AssistScriptEvent e;
        // Pump numbers may repeat but not fall, because run stops at the first event that is not
        // yet due.
        bool ok = colon != std::string::npos && whole_decimal(entry.substr(0, colon), &e.pump) &&
                  (events->empty() || e.pump >= events->back().pump);
        e.action = ok ? entry.substr(colon + 1) : std::string();
        if (ok) {
            uint64_t slot = 0;
            // Both words have four letters, so the slot number starts at index 4: "save3" is slot
            // 3, and "save11" is rejected as out of range.
            const bool save = e.action.rfind("save", 0) == 0, load = e.action.rfind("load", 0) == 0;
            if (e.action == "fast_on") e.kind = kAssistFastOn;
            else if (e.action == "fast_off") e.kind = kAssistFastOff;
            else if (e.action == "rewind") e.kind = kAssistRewind;
            else if ((save || load) && whole_decimal(e.action.substr(4), &slot) && slot >= 1 && slot <= 10) {
                e.kind = save ? kAssistSave : kAssistLoad;
                e.slot = uint32_t(slot);
            } else ok = false;
        }
        if (!ok) {
            *bad_entry = entry;
            return false;
        }
        events->push_back(std::move(e));
    }
    return true;
}

AssistRequests AssistScript::run(uint64_t pump) {
    AssistRequests r;
    // Catches up on every event due by now, even if pump numbers were skipped. turbo lasts until
    // another event changes it, while the requests hold for this call alone; of two saves due
    // together only the later slot is returned, and likewise for loads.
    for (; cursor < events.size() && events[cursor].pump <= pump; ++cursor) {
        const AssistScriptEvent& e = events[cursor];
        switch (e.kind) {
        case kAssistFastOn: turbo = true; break;
        case kAssistFastOff: turbo = false; break;
        case kAssistSave: r.save_slot = int(e.slot); break;
        case kAssistLoad: r.load_slot = int(e.slot); break;
        case kAssistRewind: r.rewind = true; break;
        default: break;
        }
        std::printf("assist_script_event pump=%llu action=%s\n", (unsigned long long)e.pump, e.action.c_str());
        std::fflush(stdout);
    }
    return r;
}

} // namespace tolvane

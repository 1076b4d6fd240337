#include "runtime/session/input_scripts.h"

#include <cinttypes>

#include "gba/gba_bus.h"
#include "gba/gba_memory.h"
#include "platform/platform.h"
#include "runtime/session/replay_segment.h"

namespace tolvane {
namespace {

// KEYINPUT bits; a set bit in a pressed mask is a pressed button.
enum : uint16_t {
    kA = 1u << 0, kB = 1u << 1, kSelect = 1u << 2, kStart = 1u << 3, kRight = 1u << 4,
    kLeft = 1u << 5, kUp = 1u << 6, kDown = 1u << 7, kR = 1u << 8, kL = 1u << 9,
};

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
    for (const auto& w : windows)
        if (address >= w.base && address - w.base <= w.size - bytes) return w.data + (address - w.base);
    return nullptr;
}

uint16_t walk_pattern(uint64_t f) {
    static const uint16_t dirs[4] = {kRight, kDown, kLeft, kUp};
    return uint16_t(dirs[(f / 180) % 4] | (f % 60 < 2 ? kA : 0));
}

uint16_t opening_pattern(uint64_t f) {
    static const uint16_t buttons[12] = {kStart, kA, kA, kDown, kA, kRight, kB, kA, kLeft, kA, kUp, kB};
    if ((f / 6) % 2 == 1) return 0;
    return buttons[(f / 12) % 12];
}

// Run right firing, jumping every 120 frames: the pattern several strategies share.
uint16_t run_fire_jump(uint64_t t, uint64_t fire_period) {
    const uint64_t m = t % 120;
    return uint16_t(kRight | (t % fire_period < 3 ? kB : 0) | (m >= 18 && m < 50 ? kA : 0));
}

uint16_t blade_jump(uint64_t m) { return uint16_t((m >= 18 && m < 50 ? kA : 0) | (m >= 30 && m < 38 ? kR : 0)); }

uint16_t guardian_attempt(uint64_t t) {
    if (t < 5500) return blade_jump(t % 120);
    if (t < 5554) return kRight;
    if (t < 6200) return (t - 5554) % 12 < 4 ? kA : 0;
    if (t < 9700) return blade_jump((t - 6200) % 120);
    if (t < 9820) return (t - 9700) % 12 < 4 ? kA : 0;
    const uint64_t u = t - 9820;
    return uint16_t((u < 70 ? kRight : 0) | (u >= 50 && u % 12 < 4 ? kB : 0) | (u % 120 >= 18 && u % 120 < 50 ? kA : 0));
}

uint16_t campaign_pattern(const std::string& selection, const std::string& boss, uint64_t f) {
    const uint64_t g = f - 9000;
    if (selection == "campaign-clear" && f >= 14500) return move_script(boss, f - 14500);
    if (selection == "campaign-clear" || selection == "campaign-safe") return run_fire_jump(g, 10);
    if (selection == "campaign-traverse") {
        const uint64_t m = g % 120;
        return uint16_t(kRight | (g % 10 < 3 ? kB : 0) | (m <= 74 ? kL : 0) | (m >= 18 && m < 50 ? kA : 0));
    }
    if (selection == "campaign-combat") {
        const uint64_t m = g % 180;
        return uint16_t(kRight | (g % 12 < 3 ? kB : 0) | (m <= 49 ? kL : 0) | (m >= 30 && m < 40 ? kA : 0));
    }
    if (selection == "campaign") return walk_pattern(g);
    return opening_pattern(f);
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
        cheats.push_back({target, uint32_t(width / 8), uint32_t(value)});
    }
    messages->push_back("[tolvane:runtime] cheats=ENABLED count=" + std::to_string(cheats.size()) +
                        " (validation only)\n");
    return cheats;
}

void apply_cheats(const std::vector<Cheat>& cheats) {
    for (const Cheat& c : cheats)
        for (uint32_t i = 0; i < c.length; ++i) c.target[i] = uint8_t(c.value >> (8 * i));
}

// ---- key-input trace ----------------------------------------------------------------------

bool parse_key_trace(const std::string& text, std::vector<KeyTraceEvent>* events, std::string* bad_line) {
    events->clear();
    for (std::string line : split(text, '\n')) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t comma = line.find(',');
        uint64_t frame = 0, keys = 0;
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

void KeyTraceRecorder::failed() {
    std::fprintf(stderr, "[tolvane:runtime] input trace write FAILED: %s\n", path_.c_str());
    std::fclose(file_);
    file_ = nullptr;
}

void KeyTraceRecorder::record(uint64_t frame, uint16_t keys) {
    if (!file_ || (written_ && keys == last_)) return;
    if (std::fprintf(file_, "%llu,0x%04X\n", (unsigned long long)frame, unsigned(keys)) < 0 || std::fflush(file_) != 0)
        return failed();
    written_ = true;
    last_ = keys;
}

bool KeyTraceRecorder::close() {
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
        bool ok = colon != std::string::npos && whole_decimal(entry.substr(0, colon), &e.pump) &&
                  (events->empty() || e.pump >= events->back().pump);
        e.action = ok ? entry.substr(colon + 1) : std::string();
        if (ok) {
            uint64_t slot = 0;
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

// ---- the demo player ----------------------------------------------------------------------

uint16_t move_script(const std::string& strategy, uint64_t t) {
    const uint64_t m = t % 120;
    const uint16_t jump = m >= 18 && m < 50 ? kA : 0;
    const uint16_t fire = t % 10 < 3 ? kB : 0;
    if (strategy == "stand_fire") return fire;
    if (strategy == "jump_fire") return uint16_t(fire | jump);
    if (strategy == "retreat_jump_fire") return uint16_t((t < 180 ? kLeft : 0) | fire | jump);
    if (strategy == "jump_slash") return uint16_t(jump | (m >= 30 && m < 36 ? kB : 0));
    if (strategy == "charge_jump") return m < 72 ? uint16_t(kB | (m >= 30 && m < 66 ? kA : 0)) : 0;
    if (strategy == "blade_jump") return blade_jump(m);
    if (strategy == "blade_charge_jump") return m < 72 ? uint16_t(kR | (m >= 30 && m < 66 ? kA : 0)) : 0;
    if (strategy == "guardian_attempt") return guardian_attempt(t);
    return run_fire_jump(t, 10);
}

uint16_t demo_keys(const std::string& selection, const std::string& boss_strategy, uint64_t f) {
    uint16_t pressed = 0;
    if (selection == "walk") pressed = walk_pattern(f);
    else if (f <= 8999) pressed = opening_pattern(f);
    else pressed = campaign_pattern(selection, boss_strategy, f);
    return uint16_t(0x3FF & ~pressed);
}

} // namespace tolvane

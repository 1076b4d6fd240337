#pragma once
// A small deterministic machine for the recorder and the player: its state is a frame
// counter and a few bytes that each frame changes from the keys it was given, so a playback
// reproduces a recording exactly unless a test disturbs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/session/diagnostic_replay.h"
#include "runtime/session/replay_hash.h"
#include "runtime/session/replay_segment.h"

namespace replay_test {

struct FakeMachine {
    uint64_t frame = 0;
    uint64_t epoch = 0;
    std::vector<uint8_t> ram = std::vector<uint8_t>(64, 0);
    std::vector<uint8_t> host_notes = std::vector<uint8_t>(8, 0); // a bookkeeping region
    std::vector<uint8_t> save = std::vector<uint8_t>(16, 0);
    uint64_t save_changes = 0;
    uint16_t keys = 0x3FF;
    uint64_t checkpoint_size = 128; // at least 8 + the RAM + the battery
    bool extra_region = false;      // one region more than a recording made without it
    int loads = 0;
    int unwinds = 0;
    std::string timing = "1 2 3 4 -5";
    std::string applied_natives;

    // One emulated frame: the frame counter moves and the bytes change with the keys.
    void advance() {
        ++frame;
        ram[frame % ram.size()] = uint8_t(frame * 7 + keys);
        if (frame % 50 == 0) {
            save[frame % save.size()] ^= 1;
            ++save_changes;
        }
    }

    bool save_state(std::vector<uint8_t>& out) const {
        out.assign(std::max<uint64_t>(checkpoint_size, 8 + ram.size() + save.size()), 0xA5);
        std::memcpy(out.data(), &frame, 8);
        std::memcpy(out.data() + 8, ram.data(), ram.size());
        std::memcpy(out.data() + 8 + ram.size(), save.data(), save.size());
        return true;
    }

    bool load_state(const std::vector<uint8_t>& in, std::string& error) {
        if (in.size() < 8 + ram.size() + save.size()) {
            error = "too short";
            return false;
        }
        std::memcpy(&frame, in.data(), 8);
        std::memcpy(ram.data(), in.data() + 8, ram.size());
        std::memcpy(save.data(), in.data() + 8 + ram.size(), save.size());
        ++epoch;
        ++loads;
        return true;
    }

    tolvane::DiagnosticReplayHost host() {
        tolvane::DiagnosticReplayHost h;
        h.frame_counter = [this] { return frame; };
        h.state_epoch = [this] { return epoch; };
        h.save_machine_state = [this](std::vector<uint8_t>& out, std::string&) { return save_state(out); };
        h.load_machine_state = [this](const std::vector<uint8_t>& in, std::string& e) { return load_state(in, e); };
        h.timing_text = [this] { return timing; };
        h.restore_timing_text = [this](const std::string& t) { return t == timing; };
        h.memory_regions = [this](std::vector<tolvane::DiagnosticRegion>& out) {
            out.clear();
            out.push_back({"RAM", ram.data(), ram.size(), false});
            out.push_back({"notes", host_notes.data(), host_notes.size(), true});
            if (extra_region) out.push_back({"extra", ram.data(), 4, false});
        };
        h.battery_image = [this](std::vector<uint8_t>& out) { out = save; };
        h.battery_change_counter = [this] { return save_changes; };
        h.capture_input = [this](tolvane::DiagnosticFrameInput& in) { in.keyinput = keys; };
        h.apply_input = [this](const tolvane::DiagnosticFrameInput& in) { keys = in.keyinput; };
        h.request_unwind = [this] { ++unwinds; };
        h.active_natives = [] { return std::string(); };
        h.apply_native_set = [this](const std::string& k, std::string&) {
            applied_natives = k;
            return true;
        };
        return h;
    }

    // The key pattern a recorded run is given, so frames differ from each other.
    static uint16_t pattern(uint64_t f) { return uint16_t(0x3FF & ~(1u << (f / 7 % 10))); }
};

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

inline std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// A segment's text made whole again after an edit: its records (any K line dropped) and the K
// line the writer would end them with.
inline std::string sealed(const std::string& records) {
    std::string text = records;
    const std::size_t k = text.rfind("\nK ");
    if (k != std::string::npos && text.find('\n', k + 1) == text.size() - 1) text.resize(k + 1);
    return text + tolvane::format_checksum_record(tolvane::debug::replay_hash(text.data(), text.size()));
}

// Runs frames through a recorder or player the way the session does at each boundary.
inline void boundary(tolvane::DiagnosticReplay& r, char kind = 'h') {
    r.frame_end();
    r.frame_begin(kind);
}

} // namespace replay_test

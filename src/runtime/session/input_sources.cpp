/*
 * Turns the session's environment settings into input sources and hands their keys to the arbiter
 * frame by frame. set_up runs first: it parses the cheats, opens or loads the key trace, parses
 * the assist script and last decides on the demo player, because that choice depends on whether a
 * trace was loaded. Afterwards demo_step and trace_step offer key words, each under its own
 * KeySource. A bad cheat entry costs only a message, while a bad trace or script makes set_up
 * return false.
 */
#include "runtime/session/input_sources.h"

#include <cstdio>

#include "gba/gba_bus.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "runtime/session/input_arbiter.h"

namespace tolvane {
namespace {

// A trace is a text of short lines; a larger file is not one.
constexpr uint64_t kMaxTraceBytes = 64ull << 20;

// A variable set to an empty text counts as not given. value is written only on true, so a caller
// can reuse one string for several variables.
bool given(const platform::SwitchValue& s, std::string* value) {
    const auto& v = s.text();
    if (!v || v->empty()) return false;
    *value = *v;
    return true;
}

bool set_up_trace(InputSources& in, bool quiet, const platform::SessionSettings& env) {
    std::string record, replay;
    const bool recording = given(env.input_record, &record);
    const bool replaying = given(env.input_replay, &replay);
    // Tested before open() below creates the record file, so a conflicting start leaves no new
    // trace behind.
    if (recording && replaying) {
        std::fputs("[tolvane:runtime] TOLVANE_INPUT_RECORD and TOLVANE_INPUT_REPLAY are mutually exclusive\n", stderr);
        return false;
    }
    if (recording) {
        if (!in.trace_record.open(record)) {
            std::fprintf(stderr, "[tolvane:runtime] could not create input trace %s\n", record.c_str());
            return false;
        }
        if (!quiet) std::printf("input_record=ENABLED path=\"%s\"\n", record.c_str());
    }
    if (replaying) {
        std::vector<uint8_t> bytes;
        if (platform::read_regular_file_bounded(replay, &bytes, kMaxTraceBytes) != platform::ReadStatus::ok) {
            std::fprintf(stderr, "[tolvane:runtime] could not open input trace %s\n", replay.c_str());
            return false;
        }
        std::string bad;
        if (!parse_key_trace(std::string(bytes.begin(), bytes.end()), &in.trace_replay.events, &bad)) {
            std::fprintf(stderr, "[tolvane:runtime] invalid input trace line: %s\n", bad.c_str());
            return false;
        }
        // A trace of only '#' and empty lines parses without error, yet active() would stay false
        // and the session would run as if no replay had been asked for.
        if (in.trace_replay.events.empty()) {
            std::fprintf(stderr, "[tolvane:runtime] input trace has no events: %s\n", replay.c_str());
            return false;
        }
        if (!quiet)
            std::printf("input_replay=ENABLED path=\"%s\" events=%zu\n", replay.c_str(), in.trace_replay.events.size());
    } else if (!quiet) {
        std::printf("input_replay=DISABLED\n");
    }
    return true;
}

} // namespace

bool InputSources::set_up(gba::GbaBus& bus, bool quiet, bool window,
                          uint16_t (*demo_player)(const char* selection, const char* strategy, uint64_t frame),
                          const platform::SessionSettings& env) {
    std::string text;
    if (given(env.cheats, &text)) {
        // Set even when every entry turns out to be skipped and the cheat list stays empty.
        cheats_given = true;
        std::vector<std::string> lines;
        cheats = parse_cheat_list(text, bus, &lines);
        for (const std::string& l : lines) std::fputs(l.c_str(), stderr);
    }
    if (!set_up_trace(*this, quiet, env)) return false;
    if (given(env.assist_script, &text)) {
        std::string bad;
        if (!parse_assist_script(text, &assist.events, &bad)) {
            std::fprintf(stderr, "[tolvane:runtime] invalid Assist script event: %s\n", bad.c_str());
            return false;
        }
        if (!quiet) std::printf("assist_script=ENABLED events=%zu\n", assist.events.size());
    }
    // Tested for presence only, unlike given(): an empty value still starts the demo, with an
    // empty selection.
    const auto& d = env.demo_input.text();
    if (d && !demo_player)
        std::fputs("[tolvane:runtime] TOLVANE_DEMO_INPUT ignored: this program has no demo player\n", stderr);
    // A replayed trace wins over the demo player, so set_up_trace must have run by now.
    if (d && demo_player && !window && !trace_replay.active()) {
        demo = true;
        demo_keys = demo_player;
        demo_selection = *d;
        if (given(env.boss_strategy, &text)) demo_strategy = text;
    }
    std::fflush(stdout);
    return true;
}

void InputSources::demo_step(uint64_t frame, InputArbiter& keys) {
    // demo_frame starts at the largest 64-bit value, so frame 0 counts as new; repeated calls
    // within one frame return here.
    if (!demo || frame == demo_frame) return;
    demo_frame = frame;
    keys.offer(KeySource::demo, demo_keys(demo_selection.c_str(), demo_strategy.c_str(), frame));
}

void InputSources::trace_step(uint64_t frame, InputArbiter& keys, bool mid_frame) {
    uint16_t word = 0x3FF;
    // Before the first event nothing is offered at all, rather than a default word.
    if (trace_replay.word_at(frame, &word)) keys.offer(KeySource::trace, word, mid_frame);
}

} // namespace tolvane

#pragma once
// The session's scripted input sources, set up once at start-up from their environment
// variables: cheats, the key-input trace (recorded or replayed), the assist script and the
// game's demo player of headless runs.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "runtime/session/input_scripts.h"

namespace gba {
class GbaBus;
} // namespace gba

namespace tolvane {

class InputArbiter;

struct InputSources {
    std::vector<Cheat> cheats;
    bool cheats_given = false; // TOLVANE_CHEATS given: the diagnostics recorder stays off
    KeyTraceReplay trace_replay;
    KeyTraceRecorder trace_record;
    AssistScript assist;
    bool demo = false;
    std::string demo_selection;
    std::string demo_strategy;  // TOLVANE_BOSS_STRATEGY; empty: the player's own choice
    uint64_t demo_frame = ~uint64_t(0);
    // The game's demo player (the program's options); null: TOLVANE_DEMO_INPUT is not used.
    uint16_t (*demo_keys)(const char* selection, const char* strategy, uint64_t frame) = nullptr;

    // Reads the variables and prints the start-up lines; false (after its line) when the
    // session must end with exit code 1. demo_player: the game's, or null.
    bool set_up(gba::GbaBus& bus, bool quiet, bool window,
                uint16_t (*demo_player)(const char* selection, const char* strategy, uint64_t frame),
                const platform::SessionSettings& env);
    // Headless demo player: once per new frame, as soon as the loop sees it begin and before a
    // diagnostics recording takes that frame's input, the pattern's keys.
    void demo_step(uint64_t frame, InputArbiter& keys);
    // The replayed trace's keys at this frame, from its first event on; mid_frame: handed in
    // between two guest steps of one frame.
    void trace_step(uint64_t frame, InputArbiter& keys, bool mid_frame = false);
};

} // namespace tolvane

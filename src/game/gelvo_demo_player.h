#pragma once
// The demo player of headless runs: key patterns that walk this game's opening and campaign
// stages and fight its bosses, chosen by name (TOLVANE_DEMO_INPUT, TOLVANE_BOSS_STRATEGY).
#include <cstdint>

namespace gelvo {

// The KEYINPUT word (active low) of a demo selection at a frame. Unknown selections play the
// opening; unknown strategies run, fire and jump; no strategy (null or empty) is
// guardian_attempt.
uint16_t demo_keys(const char* selection, const char* boss_strategy, uint64_t frame);
// The pressed buttons (a set bit is pressed) of a boss strategy t frames into the fight.
uint16_t move_script(const char* strategy, uint64_t t);

} // namespace gelvo

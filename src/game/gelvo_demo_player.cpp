/*
 * Turns a frame number and a pattern name into the buttons held in that frame; the result depends
 * on the arguments alone. demo_keys picks the walk, the opening or, from frame 9000, a campaign
 * pattern, which can hand over to move_script for the boss. The patterns work with set bits for
 * pressed buttons, and demo_keys inverts them at the very end.
 */
#include "game/gelvo_demo_player.h"

#include <string>

namespace gelvo {
namespace {

// KEYINPUT bits; a set bit in a pressed mask is a pressed button.
enum : uint16_t {
    kA = 1u << 0, kB = 1u << 1, kSelect = 1u << 2, kStart = 1u << 3, kRight = 1u << 4,
    kLeft = 1u << 5, kUp = 1u << 6, kDown = 1u << 7, kR = 1u << 8, kL = 1u << 9,
};

// Each direction is held for 180 frames, a full round taking 720; A is down for the first 2 frames
// of each 60.
uint16_t walk_pattern(uint64_t f) {
    static const uint16_t dirs[4] = {kRight, kDown, kLeft, kUp};
    return uint16_t(dirs[(f / 180) % 4] | (f % 60 < 2 ? kA : 0));
}

uint16_t opening_pattern(uint64_t f) {
    static const uint16_t buttons[12] = {kStart, kA, kA, kDown, kA, kRight, kB, kA, kLeft, kA, kUp, kB};
    // Six frames down, six up, so repeated buttons in the table still arrive as separate presses:
    // frames 12 to 17 press A, 18 to 23 nothing, 24 to 29 A again.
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
    // The last phase counts from its own zero: right for 70 frames, B taps from frame 50 on, and a
    // jump in each 120 frames without end.
    const uint64_t u = t - 9820;
    return uint16_t((u < 70 ? kRight : 0) | (u >= 50 && u % 12 < 4 ? kB : 0) | (u % 120 >= 18 && u % 120 < 50 ? kA : 0));
}

uint16_t campaign_pattern(const std::string& selection, const char* boss, uint64_t f) {
    // Needs f of at least 9000, which demo_keys ensures; a smaller f would wrap to a huge value.
    const uint64_t g = f - 9000;
    // The boss script sees its own time, so frame 14500 is its t = 0.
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

} // namespace

uint16_t move_script(const char* name, uint64_t t) {
    const std::string strategy = name ? name : "";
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

uint16_t demo_keys(const char* name, const char* boss_strategy, uint64_t f) {
    const std::string selection = name ? name : "";
    if (!boss_strategy || !*boss_strategy) boss_strategy = "guardian_attempt";
    uint16_t pressed = 0;
    if (selection == "walk") pressed = walk_pattern(f);
    else if (f <= 8999) pressed = opening_pattern(f);
    else pressed = campaign_pattern(selection, boss_strategy, f);
    // KEYINPUT has ten buttons and reads 0 for pressed: right alone, 0x10, gives 0x3EF.
    return uint16_t(0x3FF & ~pressed);
}

} // namespace gelvo

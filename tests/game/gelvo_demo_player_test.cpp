// The demo player's key patterns and boss strategies, frame by frame.
#include "game/gelvo_demo_player.h"

#include <gtest/gtest.h>

namespace {

// Pressed buttons as a KEYINPUT word (active low).
constexpr uint16_t A = 1, B = 2, START = 8, RIGHT = 16, LEFT = 32, UP = 64, DOWN = 128, R = 256, L = 512;
// Clears the pressed bits out of the ten button bits, so a held button reads 0: word(0) is 0x3FF
// and word(RIGHT | A) is 0x3FF & ~17 = 0x3EE.
constexpr uint16_t word(uint16_t pressed) { return uint16_t(0x3FF & ~pressed); }

// Rows sit on both sides of a change in the pattern. The campaign walk counts from frame 9000, so
// campaign at 9182 expects DOWN just as walk does at 182.
TEST(DemoInput, Patterns) {
    const struct {
        const char* selection;
        uint64_t frame;
        // Active high, as the button constants are; the comparison below inverts it through
        // word().
        uint16_t pressed;
    } cases[] = {
        {"walk", 0, RIGHT | A},        {"walk", 2, RIGHT},          {"walk", 180, DOWN | A},
        {"walk", 182, DOWN},           {"walk", 540, UP | A},       {"walk", 720, RIGHT | A},
        {"", 0, START},                {"", 6, 0},                  {"", 12, A},
        {"", 36, DOWN},                {"", 60, RIGHT},             {"", 100, LEFT},
        {"", 123, UP},                 {"", 8999, 0},               {"", 9000, B},
        {"campaign", 9000, RIGHT | A}, {"campaign", 9182, DOWN},    {"campaign", 8988, RIGHT},
        {"campaign-safe", 9000, RIGHT | B},                         {"campaign-safe", 9025, RIGHT | A},
        {"campaign-safe", 9055, RIGHT},                             {"campaign-traverse", 9000, RIGHT | B | L},
        {"campaign-traverse", 9025, RIGHT | A | L},                 {"campaign-traverse", 9075, RIGHT},
        {"campaign-combat", 9000, RIGHT | B | L},                   {"campaign-combat", 9035, RIGHT | L | A},
        {"campaign-combat", 9030 + 180, RIGHT | A | L},             {"campaign-combat", 9052, RIGHT},
        {"campaign-clear", 14499, RIGHT},                           {"campaign-clear", 14500 + 20, A},
        {"campaign-clear", 14500 + 30, A | R},                      {"other", 9000, B},
    };
    // Every row passes guardian_attempt, so the campaign-clear rows from frame 14500 on expect
    // that strategy's keys, with t = frame - 14500.
    for (const auto& c : cases)
        EXPECT_EQ(gelvo::demo_keys(c.selection, "guardian_attempt", c.frame), word(c.pressed))
            << '"' << c.selection << "\" frame " << c.frame;
    // Frame 14500 is t = 0 of the strategy, where stand_fire presses B.
    EXPECT_EQ(gelvo::demo_keys("campaign-clear", "stand_fire", 14500), word(B)) << "the boss strategy decides";
    // The cast gives both list elements the type const char*; a bare nullptr beside "" would leave
    // the loop's list type undeducible.
    for (const char* none : {"", static_cast<const char*>(nullptr)})
        EXPECT_EQ(gelvo::demo_keys("campaign-clear", none, 14500 + 30), word(A | R)) << "guardian_attempt by default";
}

// Calls move_script directly, without the selection and its 14500-frame lead-in. An unknown
// strategy name still yields moves rather than an idle pad.
TEST(DemoInput, BossStrategies) {
    const struct {
        const char* strategy;
        // Frames since the strategy began, not since the demo started.
        uint64_t t;
        uint16_t pressed;
    } cases[] = {
        {"stand_fire", 0, B},           {"stand_fire", 3, 0},              {"jump_fire", 25, A},
        {"jump_fire", 21, B | A},       {"retreat_jump_fire", 0, LEFT | B}, {"retreat_jump_fire", 180, B},
        {"jump_slash", 31, A | B},      {"jump_slash", 36, A},             {"charge_jump", 0, B},
        {"charge_jump", 30, B | A},     {"charge_jump", 72, 0},            {"blade_jump", 30, A | R},
        {"blade_jump", 38, A},          {"blade_charge_jump", 10, R},      {"blade_charge_jump", 65, R | A},
        {"blade_charge_jump", 100, 0},  {"guardian_attempt", 30, A | R},   {"guardian_attempt", 5500, RIGHT},
        {"guardian_attempt", 5554, A},  {"guardian_attempt", 5558, 0},     {"guardian_attempt", 6230, A | R},
        {"guardian_attempt", 9700, A},  {"guardian_attempt", 9820, RIGHT}, {"guardian_attempt", 9870, RIGHT | B},
        {"guardian_attempt", 9892, B},  {"guardian_attempt", 9840, RIGHT | A}, {"unknown", 0, RIGHT | B},
        {"unknown", 25, RIGHT | A},
    };
    // Compared without word(): move_script returns the active-high mask, while demo_keys returns
    // the inverted KEYINPUT form.
    for (const auto& c : cases) EXPECT_EQ(gelvo::move_script(c.strategy, c.t), c.pressed) << c.strategy << " t=" << c.t;
}

} // namespace

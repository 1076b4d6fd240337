// The launcher's gamepad input on SDL virtual controllers: listing and opening, button masks,
// the at-rest band, unplugging, the slot limit and the motion switch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/input/launcher_input.h"
#include "virtual_pads.h"

using namespace tolvane::launcher;

using binds_test::SdlPads;

namespace {

class GamepadInput : public SdlPads {
protected:
    // The pads are closed first because their handles belong to devices the base fixture set up.
    void TearDown() override {
        launcher_input_shutdown(&open);
        SdlPads::TearDown();
    }
    LauncherOpenPads open{};
    // Longer than a poll may fill, so a test can put a marker behind the last entry and see
    // whether it was overwritten.
    LauncherGamepadInfo pads[LAUNCHER_MAX_PADS + 4];
};

TEST_F(GamepadInput, ListsOpensAndLogs) {
    const SDL_JoystickID id = attach(1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(launcher_input_poll(&open, pads, 8, 0), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pads[0].instance_id, id);
    EXPECT_STREQ(pads[0].name, "Test Pad");
    EXPECT_EQ(std::strlen(pads[0].guid), 32u);
    EXPECT_EQ(pads[0].has_gyro, 0u);
    // rfind with position 0 returns 0 only when the log starts with this text. The check stops at
    // the opening quote of the mapping, so the mapping string itself may vary.
    EXPECT_EQ(log.rfind("[launcher] gamepad opened: id=" + std::to_string(id) + " name=\"Test Pad\" guid=" + pads[0].guid +
                            " mapping=\"",
                        0),
              0u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_input_poll(&open, pads, 8, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // already open
}

TEST_F(GamepadInput, CapacityAndNullArray) {
    attach(1);
    EXPECT_EQ(launcher_input_poll(&open, nullptr, 8, 0), 0);
    EXPECT_EQ(launcher_input_poll(nullptr, pads, 8, 0), 0);
    // A marker value: with capacity 0 the poll must return before it touches the array.
    pads[0].instance_id = 77;
    EXPECT_EQ(launcher_input_poll(&open, pads, 0, 0), 0);
    EXPECT_EQ(pads[0].instance_id, 77); // nothing cleared
    // One pad is already attached, so nine more make ten, two above the limit of eight.
    for (int i = 0; i < 9; ++i) attach(uint16_t(10 + i));
    pads[8].instance_id = 55;
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_input_poll(&open, pads, 20, 0), 8); // 20 counts as 8, the tenth pad is left out
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(pads[8].instance_id, 55);
}

TEST_F(GamepadInput, ButtonMaskAndRestBand) {
    const SDL_JoystickID id = attach(1);
    testing::internal::CaptureStderr();
    launcher_input_poll(&open, pads, 8, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(launcher_input_gamepad_at_rest(&open, id), 1);
    button(id, 11, true);
    button(id, 14, true);
    // Bit n stands for button n, so holding 11 and 14 gives 0x4800. Any held button also ends the
    // at-rest state, even with all axes centred.
    EXPECT_EQ(launcher_input_gamepad_button_mask(&open, id), (1u << 11) | (1u << 14));
    EXPECT_EQ(launcher_input_gamepad_at_rest(&open, id), 0);
    button(id, 11, false);
    button(id, 14, false);
    // Sticks map one to one; a trigger's raw range -32768..32767 reads 0..32767.
    const struct {
        // Axes 4 and 5 are the triggers, the lower ones are sticks. The band ends just below 8000
        // in both directions: 7999 rests, 8000 and -8000 do not. For a trigger, raw -16000 reads
        // about (-16000 + 32768) / 2 = 8384, which is outside the band although the raw number is
        // negative.
        int axis;
        int16_t raw;
        int rest;
    } cases[] = {{0, 7999, 1},  {0, -7999, 1}, {0, 8000, 0}, {1, -8000, 0},     {3, 8000, 0},
                 {4, -32768, 1}, {4, 32767, 0}, {5, -32768, 1}, {5, -16000, 0}};
    for (const auto& c : cases) {
        axis(id, c.axis, c.raw);
        EXPECT_EQ(launcher_input_gamepad_at_rest(&open, id), c.rest) << c.axis << " " << c.raw;
        // Put the axis back before the next case, or its deflection would spoil that result. A
        // released trigger is raw -32768; raw 0 would read as half pulled, about 16384.
        axis(id, c.axis, c.axis >= 4 ? -32768 : 0);
    }
    // An id the record does not hold counts as an untouched pad: no buttons and at rest.
    EXPECT_EQ(launcher_input_gamepad_button_mask(&open, id + 100), 0u);
    EXPECT_EQ(launcher_input_gamepad_at_rest(&open, id + 100), 1);
}

TEST_F(GamepadInput, UnpluggedPadIsClosedAndNonControllersIgnored) {
    const SDL_JoystickID a = attach(1), b = attach(2);
    attach(3, false); // a plain joystick without a controller mapping
    testing::internal::CaptureStderr();
    ASSERT_EQ(launcher_input_poll(&open, pads, 8, 0), 2);
    testing::internal::GetCapturedStderr();
    button(a, 0, true);
    EXPECT_EQ(launcher_input_gamepad_button_mask(&open, a), 1u);
    detach(a);
    // Button 0 was never released, so the zero mask below comes from the closed handle and not
    // from a button going up.
    ASSERT_EQ(launcher_input_poll(&open, pads, 8, 0), 1);
    EXPECT_EQ(pads[0].instance_id, b);
    EXPECT_EQ(launcher_input_gamepad_button_mask(&open, a), 0u);
    EXPECT_EQ(launcher_input_gamepad_at_rest(&open, a), 1);
}

TEST_F(GamepadInput, NewPadWaitsForAFreeSlot) {
    SDL_JoystickID old[8];
    for (int i = 0; i < 8; ++i) old[i] = attach(uint16_t(20 + i));
    testing::internal::CaptureStderr();
    launcher_input_poll(&open, pads, 8, 0);
    // No poll runs between these detaches and the next attach, so the record still holds eight
    // stale handles when the new pad arrives.
    for (SDL_JoystickID id : old) detach(id);
    const SDL_JoystickID fresh = attach(40);
    button(fresh, 2, true);
    ASSERT_EQ(launcher_input_poll(&open, pads, 8, 0), 1); // listed, but every slot was still taken
    EXPECT_EQ(pads[0].instance_id, fresh);
    // Button 2 is already down, so a zero mask here means the pad is listed but not opened yet.
    EXPECT_EQ(launcher_input_gamepad_button_mask(&open, fresh), 0u);
    launcher_input_poll(&open, pads, 8, 0); // the stale slots were freed at the end of the last poll
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(launcher_input_gamepad_button_mask(&open, fresh), 1u << 2);
}

// Two runs' records open and close their own handles: one shutting down leaves the other's pad open.
TEST_F(GamepadInput, RecordsShareNoController) {
    const SDL_JoystickID id = attach(1);
    LauncherOpenPads other{};
    testing::internal::CaptureStderr();
    ASSERT_EQ(launcher_input_poll(&open, pads, 8, 0), 1);
    button(id, 3, true);
    EXPECT_EQ(launcher_input_gamepad_button_mask(&other, id), 0u); // not opened through this one
    EXPECT_EQ(launcher_input_gamepad_button_mask(nullptr, id), 0u);
    EXPECT_EQ(launcher_input_gamepad_at_rest(nullptr, id), 1);
    ASSERT_EQ(launcher_input_poll(&other, pads, 8, 0), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    // The first and last match differ only if the text occurs at least twice; with one match, or
    // none, both searches return the same position.
    EXPECT_NE(log.find("gamepad opened"), log.rfind("gamepad opened")); // opened once for each
    launcher_input_shutdown(&other);
    EXPECT_EQ(launcher_input_gamepad_button_mask(&other, id), 0u);
    EXPECT_EQ(launcher_input_gamepad_button_mask(&open, id), 1u << 3);
    launcher_input_shutdown(nullptr);
}

TEST_F(GamepadInput, MotionWithoutAGyroGivesNoReading) {
    attach(1);
    testing::internal::CaptureStderr();
    // Motion goes on, off and on again for a pad that stays open, so the switch is also exercised
    // after the first opening. The rate must read exactly zero each time.
    for (int motion : {1, 0, 1}) {
        ASSERT_EQ(launcher_input_poll(&open, pads, 8, motion), 1);
        EXPECT_EQ(pads[0].has_gyro, 0u);
        EXPECT_EQ(pads[0].gyro_rate, 0.0f);
    }
    testing::internal::GetCapturedStderr();
}

} // namespace

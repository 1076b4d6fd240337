#pragma once
// SDL virtual game controllers for the gamepad tests: no display and no device needed.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace binds_test {

// SDL with the game-controller subsystem on the dummy video driver, for one test.
class SdlPads : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    void TearDown() override {
        for (int id : attached_) detach(id);
        SDL_Quit();
    }

    // Attaches a controller with all 21 buttons and 6 axes; returns its instance id. vendor
    // makes its GUID differ from the others'.
    SDL_JoystickID attach(uint16_t vendor, bool controller = true) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        d.naxes = 6;
        d.nbuttons = 21;
        d.vendor_id = vendor;
        d.product_id = uint16_t(0x100 + vendor);
        d.name = "Test Pad";
        const int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        // An open handle of our own lets the test set the virtual inputs.
        handles_.push_back(SDL_JoystickOpen(index));
        attached_.push_back(id);
        return id;
    }
    void detach(SDL_JoystickID id) {
        for (std::size_t i = 0; i < attached_.size(); ++i) {
            if (attached_[i] != id) continue;
            if (handles_[i]) SDL_JoystickClose(handles_[i]);
            handles_[i] = nullptr;
            for (int k = 0; k < SDL_NumJoysticks(); ++k)
                if (SDL_JoystickGetDeviceInstanceID(k) == id) SDL_JoystickDetachVirtual(k);
            attached_[i] = -1;
        }
        SDL_PumpEvents();
    }
    SDL_Joystick* handle(SDL_JoystickID id) {
        for (std::size_t i = 0; i < attached_.size(); ++i)
            if (attached_[i] == id) return handles_[i];
        return nullptr;
    }
    void button(SDL_JoystickID id, int b, bool down) {
        SDL_JoystickSetVirtualButton(handle(id), b, down ? 1 : 0);
        SDL_JoystickUpdate();
    }
    void axis(SDL_JoystickID id, int a, int16_t v) {
        SDL_JoystickSetVirtualAxis(handle(id), a, v);
        SDL_JoystickUpdate();
    }
    // Pending controller events, in order.
    std::vector<SDL_Event> events() {
        std::vector<SDL_Event> out;
        SDL_Event e;
        while (SDL_PollEvent(&e)) out.push_back(e);
        return out;
    }

private:
    std::vector<SDL_JoystickID> attached_;
    std::vector<SDL_Joystick*> handles_;
};

} // namespace binds_test

#pragma once
// The window session over the demo cartridge (checkered picture, a sprite on the D-pad, a 440 Hz
// boot tone), shared by the session's test files.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/settings.h"
#include "runtime/host/host_window.h"
#include "runtime/host/host_window_state.h"
#include "runtime/session/battery_save.h"
#include "runtime/session/config_args.h"
#include "runtime/session/event_pump.h"
#include "runtime/session/input_arbiter.h"
#include "runtime/session/run_options.h"
#include "runtime/session/session_loop.h"
#include "runtime/session/session_window.h"
#include "support/runtime_machine.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace window_session_test {

using namespace tolvane;

// A window session with the switches as the test set them, read as the session reads them at
// its start.
inline int run_window_session_now(WindowSessionContext& ctx) {
    ctx.settings = tolvane::platform::read_settings();
    return run_window_session(ctx);
}

constexpr int kSpriteStartX = 116;

struct DemoSession {
    runtime_test::Machine m{"demo"};
    Args args;
    RunOptions options;
    SessionCounters counters;
    InputArbiter keys{&m.bus->io};
    WindowSessionContext ctx;
    tolvane_test::ScratchDir scratch;
    fs::path dir;

    explicit DemoSession(const std::string& tag) : scratch("tolvane_winsession_" + tag), dir(scratch.path()) {
        gba::bios_hle_set_mode(gba::kBiosHleHle);
        runtime_init(m.bus); // bound as the session binds it
        gba::bios_hle_boot_skip(0x08000000);
        args.window = true;
        args.quiet = true;
        args.uncapped = true;
        args.scale = 2;
        options.title = "demo";
        ctx.args = &args;
        ctx.options = &options;
        ctx.console = m.console.get();
        ctx.counters = &counters;
        ctx.keys = &keys;
        ctx.program_dir = dir.string();
    }
    ~DemoSession() {
        runtime_set_frame_present_hook({});
        SDL_Quit();
    }
    int sprite_x() const { return int(m.bus->oam[2] | (m.bus->oam[3] & 1) << 8); }
    int sprite_y() const { return int(m.bus->oam[0]); }
    void write(const char* name, const std::string& text) { std::ofstream(dir / name) << text; }
};

// An SRAM battery file demo.sav in the session's folder, loaded as the session loads it, and
// handed to the session; returns its path.
inline std::string attach_demo_battery(DemoSession& s, BatterySave& battery) {
    SaveConfiguration config;
    config.type = gba::SaveType::Sram;
    config.size = default_save_size(config.type);
    std::string save_path = (s.dir / "demo.sav").string(), error;
    EXPECT_TRUE(battery.load(config, (s.dir / "demo.gba").string(), &save_path, &error)) << error;
    s.ctx.battery = &battery;
    return save_path;
}

inline void use_dummy_drivers() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TOLVANE_AUDIO_DIRECT", "1", 1);
    // The dummy driver's window never has focus, and SDL drops pad presses of unfocused apps.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    unsetenv("TOLVANE_SCREEN");
    unsetenv("TOLVANE_PRESENT_IN_PLACE");
}

// A real X display for the window, with the same audio and presentation choices as above.
inline void use_x11_drivers(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TOLVANE_AUDIO_DIRECT", "1", 1);
    unsetenv("QUARN_UI_THEME");
    unsetenv("TOLVANE_SCREEN");
    unsetenv("TOLVANE_PRESENT_IN_PLACE");
}

inline void push_key(SDL_Keycode sym, uint16_t mods) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mods;
    SDL_PushEvent(&e);
}

} // namespace window_session_test


// The game's own readers of the settings files: the window's config.ini sections (KeyMap,
// Launcher, Touch, Audio) and keybinds.ini (player1), and the launcher screen's choices file.
// The input is config.ini, then after a NUL byte keybinds.ini, then after another the choices
// file. The window is a real one on SDL's dummy video driver, opened once.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "game/gelvo_launcher_model.h"
#include "platform/settings.h"
#include "runtime/host/host_window.h"
#include "runtime/host/host_window_state.h"
#include "runtime/host/touch_hub.h"

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "runtime INI fuzz: %s\n", what);
    std::abort();
}

tolvane::TouchHub* g_touch = nullptr;
tolvane::HostWindow* g_window = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_touch = new tolvane::TouchHub;
    g_window = new tolvane::HostWindow(*g_touch);
    static const tolvane::platform::Settings settings = tolvane::platform::read_settings();
    require(g_window->open(1, 240, 160, "fuzz", nullptr, false, false, false, false, settings.host),
            "the dummy window did not open");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split(std::string_view(reinterpret_cast<const char*>(data), size), '\0', 3);
    fuzz::clear_scratch();
    fuzz::put("config.ini", pieces[0]);
    if (pieces.size() > 1) fuzz::put("keybinds.ini", pieces[1]);
    const std::string dir = fuzz::scratch().string();

    g_window->load_input_config(dir.c_str(), true, 4);
    g_window->set_touch_config_dir(dir.c_str());
    const tolvane::HostWindowState& st = *g_window->state();
    for (uint32_t code : st.key_scancodes) require(code < SDL_NUM_SCANCODES, "a key outside the keyboard state");
    require(st.fast_forward >= 2 && st.fast_forward <= 10, "fast-forward multiplier outside 2..10");
    require(st.toggle_x >= 0.0f && st.toggle_x <= 1.0f && st.toggle_y >= 0.0f && st.toggle_y <= 1.0f,
            "touch toggle outside the view");

    if (pieces.size() > 2) {
        const gelvo::launcher::Choices c = gelvo::launcher::read_ini(fuzz::put("launcher.ini", pieces[2]));
        // The choices index the launcher screen's tables.
        require(c.screen >= 0 && c.screen < 4 && c.colors >= 0 && c.colors < 3 && (c.window == 0 || c.window == 1),
                "a launcher choice outside its table");
    }
    return 0;
}

// The in-game menu in a real X window on a private Xvfb server: Escape opens it over the running
// demo, and its save and load items reach the session's state-slot operations. Save states are
// not built yet, so the slot operations here are a fake that records the calls.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/host/host_window_state.h"
#include "session_window_fixture.h"
#include "support/x11_session.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using namespace tolvane;
using namespace window_session_test;
using namespace x11_test;

namespace {

// Where an item stands: its section's index and its row on that section's page.
bool place_of(QuarnRuntimeUi* ui, const char* key, uint64_t* section, uint64_t* row) {
    for (uint64_t s = 0; s < ui->section_count; ++s) {
        QuarnRuntimeUi probe = *ui; // page rows of section s, without moving the real menu
        probe.section = s;
        probe.folder_path[0] = '\0';
        for (uint64_t r = 0; r < quarn_runtime_ui_page_entry_count(&probe); ++r) {
            const QuarnRuntimeUiItem* it = quarn_runtime_ui_page_entry(&probe, r, nullptr, 0);
            if (it && std::strcmp(it->key, key) == 0) {
                *section = s;
                *row = r;
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(RuntimeUiMenuX11, EscapeOpensTheMenuAndItsItemsDriveTheStateSlots) {
    XServer x;
    if (!x.ready()) GTEST_SKIP() << "Xvfb is not available";
    setenv("DISPLAY", x.name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TOLVANE_AUDIO_DIRECT", "1", 1);
    unsetenv("TOLVANE_PRESENT_IN_PLACE");
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";

    DemoSession s("menu_x11");
    s.args.frames = 6000;
    std::vector<std::string> slot_calls;
    const char* const steps[] = {"system.save_state", "system.load_state"};
    int step = 0;
    bool opened_by_escape = false, waiting_open = false;
    uint64_t escape_at = 0;
    int frames_after = 0;
    auto tap = [&](unsigned long keysym) {
        input.key(keysym, true);
        input.key(keysym, false);
    };
    s.ctx.frame_observer = [&](HostWindow& w, EventPumpContext& pump, uint64_t) {
        const uint64_t n = s.counters.frames_presented;
        QuarnRuntimeUi* menu = w.state()->menu;
        if (n == 1) {
            pump.services.save_slot = [&](int slot) { slot_calls.push_back("save " + std::to_string(slot)); };
            pump.services.load_slot = [&](int slot) {
                slot_calls.push_back("load " + std::to_string(slot));
                return false;
            };
            int wx = 0, wy = 0;
            SDL_GetWindowPosition(w.state()->window, &wx, &wy);
            input.move(wx + 100, wy + 100);
            SDL_RaiseWindow(w.state()->window);
            return;
        }
        if (n < 20) return;
        if (step >= 2) {
            if (slot_calls.size() >= 2 || ++frames_after > 300) pump.quit = true;
            return;
        }
        const bool open = quarn_runtime_ui_is_open(menu) != 0;
        if (!open) {
            // Escape once, then wait for the menu (a few frames) before trying again.
            if (size_t(step) == slot_calls.size() && (!waiting_open || n - escape_at > 30)) {
                tap(kEscape);
                waiting_open = true;
                escape_at = n;
            }
            return;
        }
        if (waiting_open) {
            waiting_open = false;
            if (step == 0) opened_by_escape = true;
        }
        // Down through the sections to the item's, Return into it, down to the item, Return.
        uint64_t section = 0, row = 0;
        if (!place_of(menu, steps[step], &section, &row)) {
            pump.quit = true;
            return;
        }
        if (!menu->in_section) {
            tap(menu->section != section ? kDown : kReturn);
        } else if (menu->row != row) {
            tap(kDown);
        } else {
            tap(kReturn);
            ++step;
        }
    };
    ASSERT_EQ(run_window_session(s.ctx), 0);
    EXPECT_TRUE(opened_by_escape);
    EXPECT_EQ(slot_calls, (std::vector<std::string>{"save 1", "load 1"}));
}

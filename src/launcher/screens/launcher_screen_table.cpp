// The launcher's screens, one row each: the panels the dashboard and the settings page compose,
// and the pages, dialogs and run hooks the shell reaches through its registry. A new screen is
// its own files and one row here.
#include <cstring>

#include "launcher/mods/dormant/launcher_mods.h"
#include "launcher/netplay/dormant/launcher_netplay.h"
#include "launcher/netplay/dormant/quarn_moderation.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/dormant/screen_netplay.h"
#include "launcher/shell/launcher_screen_registry.h"

namespace tolvane::launcher {

namespace {

// Two constant tables and the lookups over them: panels are found by name, screens by view number.
// Small builder functions fill the screen rows, each taking a row by value and returning it with
// more fields set, so they nest inside one initializer. A panel request passes through
// find_composed, which checks the caller's list, then the table, then the row's own test. Both
// tables end in a row with a null name, which is what stops the loops, so new rows go before it.
const LauncherPanel kPanels[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

using Draw = void (*)(LauncherModel* m, const LauncherTheme* th);

// A page drawn by a screen function that does not need the page width.
template <Draw draw>
void page(LauncherModel* m, const LauncherTheme* th, float) {
    // The target function is a template argument, so each screen gets its own plain function with
    // the three-parameter signature that a row's draw field takes; the width is dropped here.
    draw(m, th);
}

bool has_mods(const LauncherModel* m) { return m->mod_provider != nullptr; }
// Used as the enabled test of the Mods button, while has_mods decides whether it is shown.
bool mods_open(const LauncherModel* m) { return launcher_model_can_open_mods(m) != 0; }
bool has_assist(const LauncherModel* m) { return m->assist_page_offered != 0; }
// A null pointer and an empty string both count as no credits.
bool has_credits(const LauncherModel* m) { return m->credits && *m->credits; }

// The table is built by these at compile time: it is read-only data, not a static the run writes.
constexpr LauncherScreen row(const char* name, int32_t view, void (*draw)(LauncherModel*, const LauncherTheme*, float)) {
    LauncherScreen s{};
    s.name = name;
    s.view = view;
    s.draw = draw;
    return s;
}

constexpr LauncherScreen button(LauncherScreen s, const char* label, bool (*shown)(const LauncherModel*),
                                bool (*enabled)(const LauncherModel*) = nullptr, const char* tip = nullptr) {
    s.button = label;
    s.button_shown = shown;
    s.button_enabled = enabled;
    s.button_disabled_tip = tip;
    return s;
}

// The target is a view number, not a table index: netplay_browser (view 3) goes back to 8, and
// netplay_mode (view 8) goes back to 0.
constexpr LauncherScreen back_to(LauncherScreen s, uint32_t view) {
    s.back_view = view;
    return s;
}

constexpr LauncherScreen dashboard() {
    LauncherScreen s = row("dashboard", 0, draw_dashboard);
    s.buttons = true;
    s.run_begin = mods_run_begin;
    s.run_end = mods_run_end;
    s.busy = mod_commit_frame;
    // The lambda captures nothing, so it converts to a plain function pointer and the row stays a
    // compile-time constant.
    s.on_play = [](LauncherModel* m) { mod_commit_launch(m); };
    return s;
}

constexpr LauncherScreen footer() {
    // View -1 with a null draw marks a row that is no page of its own and contributes through
    // other hooks. launcher_screen_for_view never returns such a row, even when asked for -1.
    LauncherScreen s = row("footer", -1, nullptr);
    s.below_page = draw_footer;
    return s;
}

constexpr LauncherScreen setup_wizard() {
    LauncherScreen s = row("setup_wizard", -1, nullptr);
    s.modals = draw_setup_wizard_modal;
    return s;
}

using Page = void (*)(LauncherModel* m, const LauncherTheme* th, float width);

constexpr LauncherScreen netplay(const char* name, int32_t view, Page draw, uint32_t back) {
    LauncherScreen s = back_to(row(name, view, draw), back);
    s.header = netplay_page_header;
    return s;
}

// The game panel's cover gallery: its textures go when the loop ends.
constexpr LauncherScreen cover_gallery() {
    LauncherScreen s = row("cover_gallery", -1, nullptr);
    s.run_end = [](LauncherModel* m) { launcher_artwork_release(launcher_shell(m)); };
    return s;
}

constexpr LauncherScreen lobby() {
    LauncherScreen s = row("netplay_room", 7, page<draw_lobby>);
    s.header = lobby_page_header;
    return s;
}

constexpr LauncherScreen netplay_service() {
    LauncherScreen s = row("netplay_service", -1, nullptr);
    s.modals = draw_netplay_modals;
    s.before_page = np_follow_room;
    s.run_begin = np_run_begin;
    return s;
}

// View numbers are written by hand and need not follow row order. Two drawable rows with the same
// view would leave the later one unreachable by view.
constexpr LauncherScreen kScreens[] = {
    dashboard(),
    button(row("settings", 1, page<draw_settings>), "Settings", nullptr),
    row("controller", 2, page<draw_controller_page>),
    button(row("mods", 4, page<draw_mods_view>), "Mods", has_mods, mods_open, "Please select a valid game disc first."),
    button(row("assist", 5, page<draw_assist_tools>), "Assist Tools", has_assist),
    button(row("credits", 6, page<draw_credits_page>), "Credits", has_credits),
    netplay("netplay_browser", 3, page<draw_netplay>, 8),
    netplay("netplay_mode", 8, page<draw_netplay_mode_page>, 0),
    back_to(row("netplay_sign_in", 9, page<draw_sign_in_view>), 8),
    lobby(),
    footer(),
    setup_wizard(),
    cover_gallery(),
    netplay_service(),
    LauncherScreen{},
};

} // namespace

const LauncherScreen* launcher_screens() { return kScreens; }

const LauncherScreen* launcher_screen_for_view(int32_t view) {
    const LauncherScreen* fallback = nullptr;
    for (const LauncherScreen* s = launcher_screens(); s->name; ++s) {
        if (s->view == view && s->draw) return s;
        // Remembers the view 0 row while the search goes on, so an unknown view such as 42 yields
        // the dashboard. Null would come back only if no view 0 row had a draw function.
        if (s->view == 0 && s->draw) fallback = s;
    }
    return fallback;
}

const LauncherPanel* launcher_panels_all() { return kPanels; }

const LauncherPanel* launcher_panel_find(const char* name) {
    if (!name) return nullptr;
    for (const LauncherPanel* p = kPanels; p->name; ++p)
        if (std::strcmp(p->name, name) == 0) return p;
    return nullptr;
}

int launcher_panel_available(const LauncherPanel* row, const LauncherModel* m) {
    if (!row) return 0;
    // The conditional applies to the whole "or" expression, and a row without a test gives 1
    // without looking at the model.
    return !row->available || row->available(m) ? 1 : 0;
}

const LauncherPanel* find_composed(const char* const* list, const char* name, const LauncherModel* m) {
    if (!list || !name) return nullptr;
    bool listed = false;
    // Stops at the first match, so a name listed twice does no harm; an empty list leaves listed
    // false.
    for (const char* const* l = list; *l && !listed; ++l) listed = std::strcmp(*l, name) == 0;
    if (!listed) return nullptr;
    const LauncherPanel* row = launcher_panel_find(name);
    // A listed name with no table row gives a null row here, which launcher_panel_available turns
    // into 0, so a misspelt name in a profile yields null.
    return launcher_panel_available(row, m) ? row : nullptr;
}

} // namespace tolvane::launcher

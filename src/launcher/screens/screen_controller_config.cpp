// The controller configuration page for the configured player: source and dead zone, the
// bindings and the shortcut panel, with the panels only other consoles' descriptors offer
// (screen_controller_extras.h) where the descriptor offers them.
#include <algorithm>
#include <cstring>

#include "launcher/model/launcher_profiles.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/dormant/screen_controller_extras.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {

// Lays out the controller page for one player. draw_controller_page draws it when the profile
// composes the "controller_config" panel; draw_controller_config_view then clamps the configured
// player to 0 to 7 and passes that index to the panels that need it, adding optional ones
// according to the model's flags and the player's input source.
bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

void heading(const LauncherTheme* th, const char* s) { text(th->accent_text, s); }

void panel_source(LauncherModel* m, const LauncherTheme* th, int p) {
    if (profile_is(m, "psx") && m->settings.source[p] == 2 && m->settings.pad_guid[p][0] && !m->pad_name[p][0])
        launcher_binds_hydrate_psx_pad_names(m);
    if (begin_panel(th, "cfg_src", 0.0f)) {
        char title[96];
        launcher_text::format(title, sizeof title, "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
        heading(th, title);
        row_label("Input source", th);
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::BeginCombo("##csrc", tr(launcher_model_player_src_label(m, p)))) {
            draw_source_selectables(m, p);
            ImGui::EndCombo();
        }
        pad_profile_buttons(m, th, p);
        row_label("Deadzone", th);
        int dz = m->settings.deadzone[p];
        // The range widens only for a stored value above 50: 60 gets a slider up to 100, so
        // drawing it does not cut it down. Once the setting reads 50 or less, the next draw offers
        // 0 to 50 again.
        const int top = dz <= 50 ? 50 : 100;
        ImGui::SetNextItemWidth(240.0f);
        if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp)) launcher_model_set_deadzone(m, p, dz);
    }
    // Outside the if, because the child window must be closed even when its contents are skipped.
    ImGui::EndChild();
}

} // namespace

void draw_controller_config_view(LauncherModel* m, const LauncherTheme* th) {
    const int p = std::clamp(m->config_player, 0, 7);
    panel_source(m, th, p);
    if (p < launcher_model_pak_ports(m)) panel_pak(m, th, p);
    if (m->mouse_offered && m->settings.source[p] == 1) panel_mouse(m, th);
    if (m->gyro_offered && p == 0) panel_motion(m, th);
    if (p == 0 && camera_feature_in_use(m)) panel_camera(m, th);
    // Leaves out the light gun and shortcut panels below as well as the bindings.
    if (m->hide_binding_panel) return;
    draw_binding_panel(m, th, p);
    if (m->light_gun_offered) panel_zapper(m, th);
    if (m->assist_rows && m->assist_row_count > 0) draw_assist_shortcut_panel(m, th);
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* th) { draw_controller_config_view(m, th); }

// The controller configuration page: the panel when this console's profile composes it.
void draw_controller_page(LauncherModel* m, const LauncherTheme* th) {
    // Without a profile the lookup gets a null list, and the page stays empty when no panel is
    // found.
    if (const LauncherPanel* p = find_composed(m->profile ? m->profile->controller_panels : nullptr, "controller_config", m))
        p->draw(m, th);
}

} // namespace tolvane::launcher

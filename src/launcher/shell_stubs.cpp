// Stand-ins for the launcher's screens, which are written apart from the shell. Each is the
// least that keeps the shell usable: empty panels and pages, and a game panel that shows the
// cartridge and BIOS and picks them. The real screens replace these definitions; every one is
// weak so a real one wins.
#include <cstring>

#include "launcher/launcher_profiles.h"
#include "launcher/launcher_shell.h"
#include "launcher/launcher_text.h"

#define SHELL_STUB __attribute__((weak))

namespace {

ImVec4 v4(const LauncherThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

} // namespace

// ---- screens ---------------------------------------------------------------------------------

// The cartridge and BIOS with their verdicts, and a way to pick each.
SHELL_STUB void panel_game_draw(LauncherModel* m, const LauncherTheme* th) {
    if (begin_panel("game", 0.0f, g_game_fill_h, false)) {
        eyebrow_tracked("GAME");
        if (g_boxart.id) image_fit(g_boxart, 240.0f, 160.0f);
        char headline[96];
        launcher_model_rom_headline(m, headline, sizeof headline);
        state_mark(m->media_status == LAUNCHER_MEDIA_VERIFIED, th);
        ImGui::SameLine();
        ImGui::TextColored(v4(th->text), "%s", headline);
        ImGui::TextColored(v4(th->text_muted), "%s", m->media_selected ? m->media_name : "(none)");
        if (ImGui::Button("Browse...##rom")) {
            const LauncherSystemProfile* p = m->profile;
            std::vector<std::string> patterns;
            for (int i = 0; p && i < p->media_pattern_count; ++i) patterns.emplace_back(p->media_patterns[i]);
            ui_pick_file(m, "Select ROM", patterns, p ? p->media_filter : nullptr, [m](const char* path) {
                if (path) launcher_model_set_rom(m, path);
            });
        }
        ImGui::Spacing();
        state_mark(m->bios_ok != 0, th);
        ImGui::SameLine();
        ImGui::TextColored(v4(th->text), "%s", m->bios_message[0] ? m->bios_message : "BIOS");
        if (ImGui::Button("Browse...##bios")) {
            ui_pick_file(m, "Select BIOS", {"*.bin", "*.gba", "*.rom"}, "BIOS image", [m](const char* path) {
                if (path) launcher_model_request_bios_path(m, path);
            });
        }
    }
    ImGui::EndChild();
}
SHELL_STUB void panel_controller_draw(LauncherModel*, const LauncherTheme*) {
    if (begin_panel("controller", 0.0f)) {
        eyebrow_tracked("CONTROLLER");
        if (g_pad.id) image_fit(g_pad, 320.0f, 180.0f);
    }
    ImGui::EndChild();
}
SHELL_STUB void panel_identity_draw(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void panel_save_draw(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void panel_tpak_draw(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void panel_video_draw(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void panel_audio_draw(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void panel_input_draw(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void panel_system_draw(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void panel_solar_draw(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void panel_hotkeys_draw(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void panel_controller_config_draw(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB bool avail_identity(const LauncherModel* m) { return m && m->identity_offered; }
SHELL_STUB bool avail_save(const LauncherModel* m) {
    return m && m->profile && (m->profile->save_kind == 2 || (m->profile->save_kind == 1 && m->has_save_path));
}
SHELL_STUB bool avail_tpak(const LauncherModel* m) { return m && m->tpak_offered && launcher_model_pak_ports(m) > 0; }
SHELL_STUB bool avail_input(const LauncherModel* m) {
    return m && (launcher_model_multitap_available(m) || launcher_model_virtual_stylus_available(m));
}
SHELL_STUB bool avail_system(const LauncherModel* m) { return launcher_model_bios_applies(m) != 0; }
SHELL_STUB bool avail_solar(const LauncherModel* m) { return m && m->solar_present; }
SHELL_STUB void draw_settings(LauncherModel* m, const LauncherTheme* th) {
    const char* const* list = m->profile ? m->profile->settings_panels : nullptr;
    for (const LauncherPanel* p = launcher_panels_all(); p->name; ++p)
        if (p->page == 1)
            if (const LauncherPanel* row = find_composed(list, p->name, m)) row->draw(m, th);
}
SHELL_STUB void draw_assist_tools(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void draw_setup_wizard_modal(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void draw_mod_packages(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void draw_mod_features(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void draw_netplay(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void draw_lobby(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void draw_netplay_mode_page(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB int mod_commit_launch(LauncherModel*) { return 1; }
SHELL_STUB void emoji_display(const char* text, char* buffer, size_t size) { launcher_text::copy(buffer, size, text); }

// Stand-ins for the launcher parts that are written apart from the shell: the input, binding,
// picker, scripting, emoji and moderation services, and the screens. Each is the least that
// keeps the shell usable: no controllers, no scripting, bindings left as they are, the desktop
// dialogs of the platform layer, and a game panel that shows the cartridge and BIOS and picks
// them. The real parts replace these definitions; every one is weak so a real one wins.
#include <cstring>

#include "launcher/launcher_profiles.h"
#include "launcher/launcher_shell.h"
#include "launcher/launcher_text.h"
#include "platform/platform.h"

#define SHELL_STUB __attribute__((weak))

namespace {

int dialog_result(const tolvane::platform::DialogResult& r, char* out, size_t size) {
    using tolvane::platform::DialogStatus;
    if (r.status == DialogStatus::unavailable) return -1;
    if (r.status == DialogStatus::cancelled || r.path.empty()) return 0;
    launcher_text::copy(out, size, r.path.c_str());
    return 1;
}

ImVec4 v4(const LauncherThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

} // namespace

extern "C" {

SHELL_STUB int32_t launcher_input_poll(LauncherGamepadInfo* pads, int32_t max, int32_t) {
    if (pads && max > 0) std::memset(pads, 0, sizeof(LauncherGamepadInfo) * size_t(max));
    return 0;
}
SHELL_STUB void launcher_input_shutdown(void) {}
SHELL_STUB int launcher_input_gamepad_at_rest(int32_t) { return 1; }
SHELL_STUB uint32_t launcher_input_gamepad_button_mask(int32_t) { return 0; }

SHELL_STUB void launcher_binds_load(LauncherModel*, const char*, const char*) {}
SHELL_STUB void launcher_binds_set_button(LauncherModel*, int32_t, int32_t, int32_t) {}
SHELL_STUB void launcher_binds_set_button_slot(LauncherModel*, int32_t, int32_t, int32_t, int32_t) {}
SHELL_STUB void launcher_binds_set_hotkey(LauncherModel*, int32_t, int32_t, int32_t) {}
SHELL_STUB void launcher_binds_set_pad_button(LauncherModel*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
SHELL_STUB void launcher_binds_set_camera(LauncherModel*, int32_t, int32_t) {}
SHELL_STUB void launcher_binds_sync_psx_pad_sources(LauncherModel*, const LauncherGamepadInfo*, int32_t) {}
SHELL_STUB void launcher_binds_hydrate_snes_pad_names(LauncherModel*, const LauncherGamepadInfo*, int32_t) {}
SHELL_STUB void launcher_binds_prepare_psx_launch(LauncherModel*, const LauncherGamepadInfo*, int32_t) {}

SHELL_STUB void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    if (m->settings.SkipLauncher) m->settings.SkipLauncher = 0;
    else m->skip_confirm_pending = 1;
}
SHELL_STUB void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.SkipLauncher = 1;
    m->skip_confirm_pending = 0;
}
SHELL_STUB void launcher_model_skip_cancel(LauncherModel* m) {
    if (m) m->skip_confirm_pending = 0;
}
SHELL_STUB void launcher_model_set_captured_key(LauncherModel*, int32_t) {}
SHELL_STUB void launcher_model_set_captured_pad(LauncherModel*, int32_t) {}
SHELL_STUB void launcher_model_cancel_capture(LauncherModel* m) {
    if (m) m->capture_active = m->map_all_active = 0;
}
SHELL_STUB void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m) m->hotkey_capture_active = 0;
}
SHELL_STUB void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m) m->camera_capture_active = 0;
}
SHELL_STUB void launcher_model_map_all_advance(LauncherModel* m) { launcher_model_cancel_capture(m); }

SHELL_STUB void launcher_ini_kv_write(const char*, const char*, const char*, const char*) {}
SHELL_STUB const char* launcher_i18n_text(const char* text) { return text ? text : ""; }
SHELL_STUB int launcher_native_file_picker_available(void) { return 1; }

SHELL_STUB int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                                      char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    std::vector<std::string> p;
    for (int i = 0; i < count && patterns; ++i) p.emplace_back(patterns[i]);
    (void)description;
    return dialog_result(tolvane::platform::open_file_dialog(title ? title : "Select file", p), out, size);
}
SHELL_STUB int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count,
                                           const char* description, char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    (void)patterns, (void)count, (void)description;
    return dialog_result(tolvane::platform::save_file_dialog(title ? title : "Save file", ""), out, size);
}
SHELL_STUB int launcher_try_pick_folder_in(const char* title, const char* start_folder, char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    (void)start_folder;
    return dialog_result(tolvane::platform::select_folder_dialog(title ? title : "Select folder"), out, size);
}
SHELL_STUB int launcher_file_picker_selftest(void) { return 0; }

SHELL_STUB void launcher_debug_init(void) {}
SHELL_STUB void launcher_debug_step(LauncherPlatform*, LauncherModel*) {}
SHELL_STUB bool launcher_debug_step_pending(LauncherPlatform*) { return false; }
SHELL_STUB void quarn_moderation_load(const char*) {}

SHELL_STUB int quarn_emoji_flags_load(const char*) { return 0; }
SHELL_STUB int quarn_emoji_flags_available(void) { return 0; }
SHELL_STUB int quarn_emoji_render(const char*, size_t, int32_t, QuarnEmojiImage* out) {
    if (out) *out = QuarnEmojiImage{};
    return 0;
}
SHELL_STUB void quarn_emoji_free(QuarnEmojiImage* image) {
    if (image) *image = QuarnEmojiImage{};
}
SHELL_STUB const char* quarn_emoji_backend_name(void) { return "none"; }

} // extern "C"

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

#pragma once
// What the launcher shell calls of the launcher's services (input, bindings, pickers,
// scripting, emoji, moderation) and of its screens (netplay and mods among them).
#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_platform.h"
#include "ui/launcher_theme.h"

#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_input.h"
#include "launcher/input/launcher_input_sources.h"
#include "launcher/model/launcher_i18n.h"
#include "launcher/netplay/quarn_moderation.h"
#include "launcher/screens/quarn_emoji.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_pickers.h"
#include "ui/launcher_ini.h"

// ---- the screens -------------------------------------------------------------------------------
void panel_game_draw(LauncherModel* m, const LauncherTheme* th);
void panel_controller_draw(LauncherModel* m, const LauncherTheme* th);
void panel_identity_draw(LauncherModel* m, const LauncherTheme* th);
void panel_save_draw(LauncherModel* m, const LauncherTheme* th);
void panel_tpak_draw(LauncherModel* m, const LauncherTheme* th);
void panel_video_draw(LauncherModel* m, const LauncherTheme* th);
void panel_audio_draw(LauncherModel* m, const LauncherTheme* th);
void panel_input_draw(LauncherModel* m, const LauncherTheme* th);
void panel_system_draw(LauncherModel* m, const LauncherTheme* th);
void panel_solar_draw(LauncherModel* m, const LauncherTheme* th);
void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* th);
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* th);
bool avail_identity(const LauncherModel* m);
bool avail_save(const LauncherModel* m);
bool avail_tpak(const LauncherModel* m);
bool avail_input(const LauncherModel* m);
bool avail_system(const LauncherModel* m);
bool avail_solar(const LauncherModel* m);
void draw_settings(LauncherModel* m, const LauncherTheme* th);
void draw_assist_tools(LauncherModel* m, const LauncherTheme* th);
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* th);
void draw_mod_packages(LauncherModel* m, const LauncherTheme* th);
void draw_mod_features(LauncherModel* m, const LauncherTheme* th);
void draw_quick_mods(LauncherModel* m, const LauncherTheme* th);
// The netplay seat of this machine's player (1-based), as the netplay service tells it.
int32_t launcher_netplay_local_seat(const LauncherModel* m);
void draw_netplay(LauncherModel* m, const LauncherTheme* th);
void draw_lobby(LauncherModel* m, const LauncherTheme* th);
void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* th);
int mod_commit_launch(LauncherModel* m);
std::size_t emoji_display(LauncherShell& sh, const char* text, char* buffer, std::size_t size);

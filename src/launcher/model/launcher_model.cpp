// The model record as a whole: initialisation from the descriptor and the settings block,
// commit, page switching, restore defaults and the small label helpers.
#include "launcher/model/launcher_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_profiles.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// Positions are the view numbers used by launcher_model_set_view, so 3 is Netplay and 7 is Lobby.
// Views 8 and 9 exist without a name here.
constexpr const char* kViewNames[] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                      "Mods",      "Assist Tools", "Credits",    "Lobby"};
constexpr const char* kButtonNames[] = {"Up", "Down", "Left", "Right", "A",     "B",
                                        "X",  "Y",    "L",    "R",     "Start", "Select"};
// The position is the hotkey's index. The count of 18 is repeated as a plain number in
// launcher_hotkey_name, so a new entry must change both.
constexpr const char* kHotkeyNames[] = {
    "Fullscreen",      "Reset",          "Pause",         "Pause (dimmed)",   "Fast-forward",
    "Window bigger",   "Window smaller", "Volume up",     "Volume down",      "FPS readout",
    "Toggle renderer", "Solar level up", "Solar level down", "Resume live solar", "Rewind",
    "Save states menu", "Open launcher", "Fast-forward toggle"};
// Runs parallel to kButtonNames, so button A gets key X, B gets Z and Start gets Enter. Reordering
// one list without the other would shift the defaults.
constexpr const char* kP1Defaults[] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                       "S",  "A",    "D",    "C",     "Enter", "RShift"};

// Turns any non-zero value, negative ones included, into exactly 1.
uint8_t flag(int32_t v) { return v != 0 ? 1 : 0; }
// The upper bound is applied last, so it wins if the bounds ever cross.
int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }
// A missing list counts as empty whatever count came with it, so later loops need to look only at
// the count.
int32_t list_count(const void* list, int32_t count) { return (list && count >= 1) ? count : 0; }

void normalise_rewind(QuarnLauncherCSettings& s) {
    // A depth not on the list goes to 50, not to its nearest neighbour, so 120 becomes 50. A
    // zeroed settings block ends up with depth 50 and interval 15.
    if (s.Depth != 50 && s.Depth != 100 && s.Depth != 150 && s.Depth != 200) s.Depth = 50;
    const int32_t iv = s.Interval;
    if (iv != 1 && iv != 4 && iv != 8 && iv != 12 && iv != 15) s.Interval = 15;
}

// The descriptor's identity, save and password paths, sidecar policy and preparation jobs.
void copy_identity_and_jobs(LauncherModel* m, const QuarnLauncherCGame* g) {
    // Strings and lists are taken over as pointers, not as text. The descriptor's data must
    // therefore stay alive as long as the model uses it.
    m->title = g->title ? g->title : "Unknown Game";
    m->region = g->region;
    m->system_name = g->system_name;
    m->rom_sidecar_name = g->rom_sidecar_name;
    m->widescreen_offered = flag(g->widescreen_offered);
    m->msu1_offered = flag(g->msu1_offered);
    m->msu1_prompt = g->msu1_prompt;
    m->msu1_patch_path = g->msu1_patch_path;
    m->has_save_path = g->save_path ? 1 : 0;
    m->save_path = g->save_path;
    m->solar_present = flag(g->solar_present);
    m->opened_from_game = flag(g->opened_from_game);
    m->open_launcher_hotkey_offered = flag(g->open_launcher_hotkey_offered);
    m->integer_scale_offered = flag(g->integer_scale_offered);
    m->hdpack_offered = flag(g->hdpack_offered);
    m->password_text_path = g->password_text_path;
    m->password_label = g->password_label;
    m->password_record_label = g->password_record_label;
    m->password_record_path = g->password_record_path;
    m->password_record_size = g->password_record_size;
    m->password_record_offset = g->password_record_offset;
    m->light_gun_offered = flag(g->light_gun_offered);
    m->memcard_inspect = g->memcard_inspect;
    m->bios_verify = g->bios_verify;
    m->bios_sha1 = g->bios_sha1;
    m->program_dir = g->program_dir;
    m->media_bios_verify = g->media_bios_verify;
    m->media_bios_verify_user = g->media_bios_verify_user;
    m->host_persists_sidecars = flag(g->host_persists_sidecars);
    m->persist = g->persist;
    m->persist_user = g->persist_user;
    m->persist_discs = g->persist_discs;
    m->jobs_offered = flag(g->jobs_offered);
    // Without this flag the job callbacks stay null from the clearing in launcher_model_init.
    // Other code tests those pointers directly, as lm_persist_cart_rom does with prepare_disc.
    if (m->jobs_offered) {
        m->prepare_disc = g->prepare_disc;
        m->prepare_disc_progress = g->prepare_disc_progress;
        m->prepare_status_text = g->prepare_status_text;
        m->prepared_text = g->prepared_text;
        m->rebuild = g->rebuild;
        m->rebuild_status_text = g->rebuild_status_text;
        m->rebuild_done_text = g->rebuild_done_text;
        m->rebuild_after_prepare = flag(g->rebuild_after_prepare);
        m->relaunch_after_build = flag(g->relaunch_after_build);
        m->required_before_play = flag(g->required_before_play);
        m->toolchain_step = flag(g->toolchain_step);
        m->toolchain_installed = g->toolchain_installed;
        m->ensure_toolchain = g->ensure_toolchain;
        m->bios_prepare = g->bios_prepare;
        m->pgo_optimize = g->pgo_optimize;
        m->fmv_timing = g->fmv_timing;
    }
    m->bios_prepare_title = g->bios_prepare_title;
    m->bios_prepare_note = g->bios_prepare_note;
    m->bios_prepare_button = g->bios_prepare_button;
    m->bios_prepare_status = g->bios_prepare_status;
    m->bios_ready_text = g->bios_ready_text;
    m->pgo_status_text = g->pgo_status_text;
    m->pgo_done_text = g->pgo_done_text;
    m->fmv_timing_status_text = g->fmv_timing_status_text;
    m->fmv_timing_done_text = g->fmv_timing_done_text;
    // A toolchain callback without its setup step must not be used, so both go together. This
    // matters when other jobs are offered but this step is not.
    if (!g->toolchain_step) {
        m->toolchain_step = 0;
        m->toolchain_installed = nullptr;
        m->ensure_toolchain = nullptr;
    }
}

// What the settings pages offer: devices, renderers, filters, netplay, patches, aspect,
// assist rows, fast-forward and players.
void copy_offers(LauncherModel* m, const QuarnLauncherCGame* g) {
    m->pak_port_count = clampi(g->pak_port_count, 0, 4);
    m->tpak_inspect = g->tpak_inspect;
    m->audio_devices = g->audio_devices;
    m->audio_device_count = g->audio_device_count;
    m->renderer_labels = g->renderer_labels;
    m->renderer_count = g->renderer_count;
    m->renderer_ids = g->renderer_ids;
    m->renderer_note = g->renderer_note;
    m->internal_res_labels = g->internal_res_labels;
    m->internal_res_values = g->internal_res_values;
    m->internal_res_count = g->internal_res_count;
    m->internal_res_note = g->internal_res_note;
    m->render_pipeline_offered = flag(g->render_pipeline_offered);
    m->hide_linear_filter = flag(g->hide_linear_filter);
    m->hide_binding_panel = flag(g->hide_binding_panel);
    m->mouse_offered = flag(g->mouse_offered);
    m->gyro_offered = flag(g->gyro_offered);
    m->scaling_filter_offered = flag(g->scaling_filter_offered);
    m->affine_filter_offered = flag(g->affine_filter_offered);
    m->frame_blend_offered = flag(g->frame_blend_offered);
    m->run_ahead_offered = flag(g->run_ahead_offered);
    m->shader_offered = flag(g->shader_offered);
    // The flag alone is not enough. Without a provider the pages would have nothing to call, so
    // netplay counts as not offered.
    m->netplay_offered = (g->netplay_enabled && g->netplay) ? 1 : 0;
    m->netplay_page_notice = g->netplay_page_notice;
    m->netplay_displays = g->netplay_displays;
    // The count stays 0 unless netplay and the list are both present. launcher_model_init then
    // resets any saved display choice to 0.
    m->netplay_display_count = (m->netplay_offered && g->netplay_displays)
                                   ? clampi(g->netplay_display_count, 0, 16)
                                   : 0;
    m->netplay = g->netplay;
    m->mod_provider = g->mod_provider;
    m->rom_patch_offered = flag(g->rom_patch_offered);
    m->rom_patch_note = g->rom_patch_note;
    m->patch_cache_dir = g->patch_cache_dir;
    m->patched_sha1 = g->patched_sha1;
    m->aspect_labels = g->aspect_labels;
    m->aspect_count = g->aspect_count;
    m->aspect_experimental = flag(g->aspect_experimental);
    m->aspect_caption = g->aspect_caption;
    m->aspect_tooltip = g->aspect_tooltip;
    m->adaptive_view_offered = flag(g->adaptive_view_offered);
    m->display_layouts = g->display_layouts;
    m->display_layout_count = g->display_layout_count;
    m->assist_page_offered = flag(g->assist_page_offered);
    m->assist_page_notice = g->assist_page_notice;
    m->virtual_stylus_offered = flag(g->virtual_stylus_offered);
    m->binds_in_settings = flag(g->binds_in_settings);
    m->assist_rows = g->assist_rows;
    m->assist_row_count = clampi(g->assist_row_count, 0, 8);
    // The descriptor counts rows from 1, the model from 0, with -1 for none. With four rows, 3
    // becomes 2, while 0 and 5 both become -1. The row count must be set before this.
    m->assist_pad_button = (g->assist_pad_button >= 1 && g->assist_pad_button <= m->assist_row_count)
                               ? g->assist_pad_button - 1
                               : -1;
    m->credits = g->credits;
    // A minimum below 1 becomes 2, and the maximum is never below the minimum, so a descriptor
    // that leaves both at 0 gets 2 and 2. The later clamp of the saved speed relies on this order.
    m->ff_min = g->ff_min < 1 ? 2 : g->ff_min;
    m->ff_max = std::max(g->ff_max, m->ff_min);
    m->ff_scale = (g->ff_scale >= 1 && g->ff_scale <= 1000) ? g->ff_scale : 1;
    // Zero means not stated and gives two players, while a negative count gives one. The profile's
    // own cap is applied later, once the profile is known.
    m->players = g->players == 0 ? 2 : clampi(g->players, 1, 8);
}

// The media: expected digests, known dumps, discs, BIOS, languages and the file paths.
void copy_media(LauncherModel* m, const QuarnLauncherCGame* g) {
    m->expected_crc32 = g->expected_crc32;
    m->crc_given = flag(g->crc_given);
    m->expected_sha256 = g->expected_sha256;
    // All media lists go through list_count, because the matching loops read entries without
    // testing the list pointer again.
    m->expected_sha256_count = list_count(g->expected_sha256, g->expected_sha256_count);
    m->expected_sha1 = g->expected_sha1;
    m->expected_sha1_count = list_count(g->expected_sha1, g->expected_sha1_count);
    m->known_dumps = g->known_dumps;
    m->known_dump_count = list_count(g->known_dumps, g->known_dump_count);
    m->extra_media_note = g->extra_media_note;
    m->not_recognised = g->not_recognised;
    m->not_recognised_user = g->not_recognised_user;
    m->disc_identify = g->disc_identify;
    m->sbi = g->sbi;
    m->pad_modes_offered = flag(g->pad_modes_offered);
    m->per_player_pad_modes = flag(g->per_player_pad_modes);
    m->fixed_pad_mode = clampi(g->fixed_pad_mode, 0, 2);
    m->tpak_offered = flag(g->tpak_offered);
    m->aspect_offer_mask = g->aspect_offer_mask;
    m->window_size_offered = flag(g->window_size_offered);
    m->renderer_offered = flag(g->renderer_offered);
    m->internal_resolution_offered = flag(g->internal_resolution_offered);
    m->antialiasing_offered = flag(g->antialiasing_offered);
    m->texture_filter_offered = flag(g->texture_filter_offered);
    // Labels and values are parallel lists, so they are taken together with their count or not at
    // all.
    if (g->texture_filter_labels && g->texture_filter_values && g->texture_filter_count > 0) {
        m->texture_filter_labels = g->texture_filter_labels;
        m->texture_filter_values = g->texture_filter_values;
        m->texture_filter_count = g->texture_filter_count;
    }
    m->fmv_filter_offered = flag(g->fmv_filter_offered);
    m->screen_model_offered = flag(g->screen_model_offered);
    m->scanlines_offered = flag(g->scanlines_offered);
    m->disc_patterns = g->disc_patterns;
    m->disc_pattern_count = list_count(g->disc_patterns, g->disc_pattern_count);
    m->disc_pattern_desc = g->disc_pattern_desc;
    m->frame_interp_offered = flag(g->frame_interp_offered);
    m->spu_hq_offered = flag(g->spu_hq_offered);
    m->rewind_offered = flag(g->rewind_offered);
    m->vsync_offered = flag(g->vsync_offered);
    m->skip_fmv_offered = flag(g->skip_fmv_offered);
    m->bios_uses = flag(g->bios_applies);
    m->bios_text = g->bios_text;
    m->bios_patterns = g->bios_patterns;
    m->bios_pattern_count = list_count(g->bios_patterns, g->bios_pattern_count);
    m->bios_pattern_desc = g->bios_pattern_desc;
    m->deadzone_step_offered = flag(g->deadzone_step_offered);
    m->identity_offered = flag(g->identity_offered);
    m->identity_text = g->identity_text;
    // Media messages and the headline put this noun into their sentences, so it must not be null.
    m->media_noun = g->media_noun ? g->media_noun : "ROM";
    m->language_names = g->language_names;
    m->language_count = g->language_count;
    m->box_art_path = g->box_art_path;
    m->theme_id = g->theme_id;
    m->config_path = g->config_path;
    m->bind_path = g->bind_path;
    m->setup_requested = flag(g->setup_requested);
    m->open_on_netplay = flag(g->open_on_netplay);
    m->netplay_room_address = g->netplay_room_address;
    m->discs = g->discs;
    if (g->discs) {
        int32_t n = 0;
        while (n < g->disc_count && n < 8 && !lm_empty(g->discs[n].default_path)) ++n;
        m->disc_count = n;
    }
}

// Expects a record already cleared to zero, since several fields are set only under a condition
// and keep zero otherwise.
void copy_descriptor(LauncherModel* m, const QuarnLauncherCGame* g) {
    copy_identity_and_jobs(m, g);
    copy_offers(m, g);
    copy_media(m, g);
}

// Brings saved display and input choices into the range this game offers. Most values are touched
// only if their feature is offered, so a setting the game does not use keeps what was saved. The
// profile must be chosen before this.
void normalise_display(LauncherModel* m) {
    QuarnLauncherCSettings& s = m->settings;
    // Aspect index.
    if (m->aspect_labels && m->aspect_count > 0) {
        s.DisplayAspect = clampi(s.DisplayAspect, 0, m->aspect_count - 1);
    } else if (m->aspect_offer_mask != 0) {
        // Without labels the choice is limited to 0, 1 and 2. A saved 5 is read as 2; if that is
        // not offered it becomes 1 where offered, else 0.
        if (s.DisplayAspect <= 0) {
            s.DisplayAspect = 0;
        } else {
            int32_t ratio = std::min(s.DisplayAspect, 2);
            if (launcher_model_aspect_offered(m, ratio))
                s.DisplayAspect = ratio;
            else
                s.DisplayAspect = (launcher_model_aspect_offered(m, 1) && s.DisplayAspect != 1) ? 1 : 0;
        }
    }
    // Display layout.
    if (m->display_layouts && m->display_layout_count > 0 && s.display_layout >= 0)
        s.display_layout = clampi(s.display_layout, 0, m->display_layout_count - 1);
    else
        s.display_layout = 0;
    // Only the four listed widths are kept. Anything else, an unset 0 included, becomes 960.
    if (m->window_size_offered) {
        int32_t w = s.window_width;
        if (w != 960 && w != 1280 && w != 1600 && w != 1920) s.window_width = 960;
    }
    if (m->internal_resolution_offered) {
        // Clamped before the next call, so that the internal resolution is worked out from a value
        // in range.
        s.supersampling = clampi(s.supersampling, 1, 4);
        launcher_model_apply_internal_resolution_settings(m);
    }
    if (m->screen_model_offered) s.screen_kind = clampi(s.screen_kind, 0, launcher_model_screen_kind_count(m) - 1);
    if (m->texture_filter_offered) s.texture_filter = launcher_model_normalize_texture_filter(m, s.texture_filter);
    if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    launcher_model_apply_renderer_settings(m);
    if (m->frame_interp_offered) {
        // A rate not on the list becomes 0 instead of the nearest rate, so a saved 100 gives 0.
        int32_t f = s.interp_fps;
        if (f != 0 && f != 90 && f != 120 && f != 144 && f != 165 && f != 240) s.interp_fps = 0;
    }
    if (m->vsync_offered && (s.VSync < 1 || s.VSync > 3)) s.VSync = 1;
    if (m->language_count > 0) s.language = clampi(s.language, 0, m->language_count - 1);
    if (m->deadzone_step_offered) {
        // Rounds down to a step of 5 between 0 and 50, so 23 gives 20 and 60 gives 50. Both
        // entries take the first one's value, and a differing second one is lost.
        int32_t d = clampi(s.deadzone[0] / 5, 0, 10) * 5;
        s.deadzone[0] = d;
        s.deadzone[1] = d;
    }
    if (m->mouse_offered) {
        // A sensitivity of 0 or less means the mouse was never set up, so the full set of mouse
        // defaults is written, including the keyboard as player 1's source. A positive value
        // leaves those choices alone and is only kept between 0.01 and 0.5.
        if (s.mouse_sensitivity <= 0.0f) {
            s.source[0] = 1;
            s.mouse_enabled = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_bind[0] = 0;
            s.mouse_bind[1] = 2;
            s.mouse_bind[2] = -1;
        } else {
            s.mouse_sensitivity = std::min(std::max(s.mouse_sensitivity, 0.01f), 0.5f);
        }
    }
    if (m->gyro_offered) {
        // Zero or less stands for unset and gives 1.0. A positive value is held between 0.25 and
        // 4.0, so 0.1 becomes 0.25.
        s.gyro_sensitivity = s.gyro_sensitivity > 0.0f
                                 ? std::min(std::max(s.gyro_sensitivity, 0.25f), 4.0f)
                                 : 1.0f;
    }
    if (m->profile && m->profile->widescreen_cells)
        s.ws_cells = s.ws_cells == 0 ? 8 : clampi(s.ws_cells, 1, 16);
}

void choose_start_media(LauncherModel* m, const QuarnLauncherCGame* g, const char* rom_path) {
    // A locked game takes exactly the caller's path, even an empty one, and does not look at what
    // earlier runs remembered.
    if (g && g->media_lock) {
        launcher_model_set_rom(m, rom_path);
    } else {
        char found[1024] = "";
        const char* name = lm_empty(m->rom_sidecar_name) ? "rom.cfg" : m->rom_sidecar_name;
        // A path the caller proposes stands, even one that does not open (the panel says so);
        // the remembered files are looked at only without one.
        const char* chosen = rom_path;
        if (lm_empty(rom_path)) {
            // The game's own sidecar name is tried first, then rom.cfg and disc.cfg, each skipped
            // if it is the same name. The first hit ends the search, and with none the model
            // starts without a medium.
            if (lm_try_cached_rom_name(m, name, found, sizeof found) ||
                (!lm_same_cache_name(name, "rom.cfg") && lm_try_cached_rom_name(m, "rom.cfg", found, sizeof found)) ||
                (!lm_same_cache_name(name, "disc.cfg") && lm_try_cached_rom_name(m, "disc.cfg", found, sizeof found)))
                chosen = found;
        }
        launcher_model_set_rom(m, chosen);
    }
    if (g) {
        // Set only after the medium is chosen. launcher_model_set_rom refuses a different path
        // under the lock, and media_path is still empty at that point, so an earlier lock would
        // keep out the very first medium.
        m->media_lock = flag(g->media_lock);
        m->artwork_dir = g->artwork_dir;
        m->quick_mods = flag(g->quick_mods);
    }
}

// The assist rows' default keys and pads: the game's, filling rows the settings left empty,
// or else the settings' own.
void normalise_assist_keys(LauncherModel* m, QuarnLauncherCSettings& s, const QuarnLauncherCGame* g) {
    // Both lists are needed, and eight entries are read from each even if the game shows fewer
    // rows.
    if (g && g->assist_default_keys && g->assist_default_pads) {
        for (int i = 0; i < 8; ++i) {
            m->assist_default_keys[i] = g->assist_default_keys[i];
            m->assist_default_pads[i] = g->assist_default_pads[i];
        }
        for (int i = 0; i < m->assist_row_count; ++i) {
            // Zero counts as not bound, so a saved key is kept and only an empty row takes the
            // game's default.
            if (s.assist_keys[i] == 0) s.assist_keys[i] = m->assist_default_keys[i];
            if (s.assist_pads[i] == 0) s.assist_pads[i] = m->assist_default_pads[i];
        }
    } else {
        for (int i = 0; i < 8; ++i) {
            m->assist_default_keys[i] = s.assist_keys[i];
            m->assist_default_pads[i] = s.assist_pads[i];
        }
    }
}

// Each player's pad mode: the fixed one, one the profile knows, or the plain defaults.
void normalise_pad_modes(LauncherModel* m, QuarnLauncherCSettings& s) {
    // Reads the profile without testing it for null, so the profile has to be chosen before this
    // runs.
    if (!m->pad_modes_offered) return;
    const LauncherSystemProfile* p = m->profile;
    for (int i = 0; i < 8; ++i) {
        int32_t& mode = s.pad_mode[i];
        if (!m->per_player_pad_modes) {
            // Without a choice per player, the game's fixed mode replaces whatever was saved for
            // all eight.
            mode = m->fixed_pad_mode;
        } else if (p->pad_modes && p->pad_mode_count > 0) {
            bool known = false;
            for (int k = 0; k < p->pad_mode_count; ++k) known |= p->pad_modes[k].id == mode;
            // A saved mode from another system may not exist here. It becomes the profile's first
            // mode, so the order of that list decides the default.
            if (!known) mode = p->pad_modes[0].id;
        } else {
            // Without a mode list, an unset mode becomes 1. A player on the keyboard, which is
            // source 1, gets mode 2 whatever was saved.
            if (mode == 0) mode = 1;
            if (s.source[i] == 1) mode = 2;
        }
    }
}

// The binding page's texts: player 1's default keys, everything else unbound.
void reset_bind_texts(LauncherModel* m) {
    // The profile's button count sets the number of rows, at most 24. Without a profile there are
    // 12, the number of default keys.
    int32_t rows = m->profile ? std::min(m->profile->button_count, 24) : 12;
    m->binding.count = rows;
    for (int r = 0; r < rows; ++r) {
        // Rows past the twelfth have no default key, and the test also keeps the read inside the
        // table.
        safe_copy(m->binding.key[0][r], 32, r < 12 ? kP1Defaults[r] : "(unbound)");
        for (int p = 1; p < 8; ++p) safe_copy(m->binding.key[p][r], 32, "(unbound)");
        for (int p = 0; p < 8; ++p) {
            safe_copy(m->binding.alt[p][r], 32, "(unbound)");
            safe_copy(m->binding.pad[p][r], 32, "(unbound)");
        }
    }
}

} // namespace

extern "C" {

// Runs in a fixed order: descriptor, settings, profile, then all that depends on the profile, then
// the medium, the BIOS and at last the setup state. Both descriptor and settings may be null. The
// medium is read and digested before this returns.
void launcher_model_init(LauncherModel* m, const QuarnLauncherCSettings* settings,
                         const QuarnLauncherCGame* g, const char* rom_path) {
    if (!m) return;
    // Everything not set below relies on starting as zero or null. A second call therefore drops
    // all state of the run before it.
    std::memset(m, 0, sizeof *m);
    // These fields use negative values for "none", because 0 would be a valid index or time.
    m->disc_selected = -1;
    m->screens.automap_player = m->screens.automap_i = -1;
    m->screens.quiet_signin_since = m->screens.waiting_since = -1.0;
    m->screens.lobby_last_frame = -10;
    if (g) {
        copy_descriptor(m, g);
    } else {
        // Without a descriptor the same fallbacks apply as for one that leaves these fields unset.
        m->title = "Unknown Game";
        m->media_noun = "ROM";
        m->players = 2;
        m->assist_pad_button = -1;
        m->ff_min = 2;
        m->ff_max = 2;
        m->ff_scale = 1;
    }
    // Without settings the block stays zero, and the steps below turn many zeros into usable
    // defaults.
    if (settings) m->settings = *settings;
    QuarnLauncherCSettings& s = m->settings;

    if (s.netplay_display < 0 || s.netplay_display >= m->netplay_display_count) s.netplay_display = 0;
    // The saved number counts from 1, the index from 0. Number 2 gives index 1, an unset 0 gives
    // index 0, and a number past the set gives the last disc.
    if (m->disc_count > 0) m->disc_selected = clampi(s.disc_number - 1, 0, m->disc_count - 1);

    normalise_rewind(s);

    // A patch cannot be enabled without a path. If the game does not offer patches, a path saved
    // earlier is dropped as well.
    if (m->rom_patch_offered) {
        if (lm_empty(s.rom_patch_path)) s.rom_patch_enabled = 0;
    } else {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    }
    // These describe the file the patch was last applied to and are cleared at each start, even
    // when the patch itself stays enabled.
    s.rom_patch_source[0] = '\0';
    s.rom_patch_sha1[0] = '\0';
    s.rom_patch_crc[0] = '\0';

    // An unset speed starts at the game's minimum. The range was put in order when the descriptor
    // was copied.
    s.ff_speed = s.ff_speed <= 0 ? m->ff_min : clampi(s.ff_speed, m->ff_min, m->ff_max);
    normalise_assist_keys(m, s, g);

    if (m->scaling_filter_offered) {
        s.LinearFiltering = s.LinearFiltering ? 1 : 0;
        // The two filters exclude each other, and linear filtering wins if both were saved.
        if (s.LinearFiltering) s.sharp_filter = 0;
    }
    if (m->frame_blend_offered) s.FrameBlend = s.FrameBlend ? 1 : 0;
    if (m->run_ahead_offered) s.RunAhead = clampi(s.RunAhead, 0, 4);

    // No netplay launch may be waiting from an earlier run.
    std::memset(s.netplay_launch, 0, sizeof s.netplay_launch);

    if (g && g->defaults) {
        // A full copy, so the restore later does not depend on the descriptor's block.
        m->defaults = *g->defaults;
        m->defaults_held = 1;
    }

    s.adaptive_view = m->adaptive_view_offered ? (s.adaptive_view ? 1 : 0) : 0;
    // Memory cards: 0 means never chosen (on), negative is a kept "off", positive "on".
    for (int i = 0; i < 2; ++i) s.memcard_enabled[i] = s.memcard_enabled[i] < 0 ? -1 : 1;

    // Must come before the pad modes, the display values, the medium and the binding rows, which
    // all read the profile. The result is used at once without a null test, so a profile is
    // expected even without a descriptor.
    m->profile = launcher_profile_for_game(g);
    m->players = std::min(m->players, m->profile->player_cap);
    // The netplay group, with what the service answers at start (room size from the capped
    // player count).
    lm_init_netplay(m, g);

    normalise_pad_modes(m, s);

    for (int32_t port = 0; port < launcher_model_pak_ports(m); ++port) lm_inspect_tpak(m, port);

    normalise_display(m);
    // Comes after the profile, which decides whether the medium is treated as a disc, how large a
    // file may be and whether a copier header is removed.
    choose_start_media(m, g, rom_path);
    launcher_model_password_reload(m);

    if (m->memcard_inspect) {
        for (int slot = 0; slot < 2; ++slot) {
            if (lm_empty(s.memcard_path[slot])) continue;
            QuarnLauncherCMemcardInfo info = {};
            if (m->memcard_inspect(s.memcard_path[slot], &info)) {
                // Packs the 15 block flags into one word, block b in bit b, so blocks 0 and 2 in
                // use give 5. If the callback fails, memcard_inspected stays 0 and tells an unread
                // card from an empty one.
                uint16_t mask = 0;
                for (int b = 0; b < 15; ++b)
                    if (info.block_used[b]) mask = uint16_t(mask | (1u << b));
                m->memcard_blocks[slot] = mask;
                m->memcard_formatted[slot] = info.formatted ? 1 : 0;
                m->memcard_inspected[slot] = 1;
            }
        }
    }

    m->view = 0;
    m->config_player = 0;
    // Negative means the progress is not known, as in the job record, while 0 would show a job at
    // its start.
    m->job_progress = -1.0f;

    // Selecting the medium refreshes this only when the BIOS check depends on the medium. It has
    // to be settled here before setup_needed reads bios_ok.
    launcher_model_refresh_bios_status(m);
    // Opens on the Netplay page and sends the notice itself, since the view is set directly. The
    // notice flag keeps launcher_model_set_view from announcing it a second time.
    if (g && g->open_on_netplay && m->netplay_offered) {
        m->netplay_notice_active = 1;
        if (m->netplay_page_notice) m->netplay_page_notice(1, 3);
        m->np.opened_on_netplay = 1;
        m->view = 3;
    }

    if (m->jobs_offered) {
        // Setup is needed without a readable medium, without a BIOS the game requires, or on
        // request. The "--" is the size text that launcher_model_set_rom leaves when a file could
        // not be measured.
        m->setup_needed = (!m->media_selected || std::strcmp(m->media_size, "--") == 0 ||
                           (m->bios_uses && !m->bios_ok && !m->bios_not_needed) || m->setup_requested)
                              ? 1
                              : 0;
        // Step 0 is the toolchain step, so a game without one starts at step 1.
        m->setup_step = m->toolchain_step ? 0 : 1;
    }

    reset_bind_texts(m);
    std::memset(m->binding.assist, 0, sizeof m->binding.assist);
}

// The settings are copied out only if the caller wants them, but the ROM choice is remembered
// either way.
void launcher_model_commit(LauncherModel* m, QuarnLauncherCSettings* out) {
    if (!m) return;
    if (out) *out = m->settings;
    lm_persist_cart_rom(m);
}

void launcher_model_set_view(LauncherModel* m, uint32_t view) {
    if (!m || view > 9) return;
    // Only the return to the Dashboard ends the netplay notice. Going from Netplay to Settings and
    // on to the Lobby keeps it active, so the host hears one start and one end.
    if (view == 0 && m->netplay_notice_active) {
        m->netplay_notice_active = 0;
        if (m->netplay_page_notice) m->netplay_page_notice(0, 0);
    }
    // The flag makes this happen once per visit, with the first netplay view entered as the
    // argument. Games that do not offer netplay get no notice.
    if ((view == 3 || view == 7 || view == 8 || view == 9) && m->netplay_offered && !m->netplay_notice_active) {
        m->netplay_notice_active = 1;
        if (m->netplay_page_notice) m->netplay_page_notice(1, int32_t(view));
    }
    // This mark holds only while the player stays on the page the launcher opened with. Staying on
    // view 3 keeps it, and any other view clears it for good.
    if (m->view == 3 && view != 3) m->np.opened_on_netplay = 0;
    m->view = int32_t(view);
}

void launcher_model_open_config(LauncherModel* m, int32_t player) {
    if (!m) return;
    m->view = 2;
    // Player numbers count from 0 here, and one out of range is pulled to the nearest of the
    // eight.
    m->config_player = clampi(player, 0, 7);
}

int launcher_model_can_restore_defaults(const LauncherModel* m) { return m ? m->defaults_held : 0; }

// Raises the question only. The settings change in launcher_model_restore_defaults, and the cancel
// function lowers the flag again.
void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (m && m->defaults_held) m->restore_confirm = 1;
}

void launcher_model_restore_defaults(LauncherModel* m) {
    if (!m || !m->defaults_held) return;
    // Replaces the whole settings block, file paths and player sources included. The defaults are
    // held as the game gave them, so the rewind values and RunAhead are brought into range
    // afterwards.
    m->settings = m->defaults;
    normalise_rewind(m->settings);
    m->settings.RunAhead = clampi(m->settings.RunAhead, 0, 4);
    m->restore_confirm = 0;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    if (m) m->restore_confirm = 0;
}

const char* launcher_model_scale_label(const LauncherModel* m) {
    if (!m) return "1x";  // what a default model shows
    // A scale below 1 shows as "1x". The upper limit keeps the text to five digits, and the
    // setting itself is not changed.
    int32_t v = std::min(std::max(m->settings.WindowScale, 1), 99999);
    std::snprintf(m->labels.scale, sizeof m->labels.scale, "%dx", v);
    return m->labels.scale;
}

const char* launcher_model_freq_label(const LauncherModel* m) {
    if (!m) return "0 Hz";  // what a default model shows
    // Written into the model's own label buffer, so the returned text changes with the next call.
    std::snprintf(m->labels.freq, sizeof m->labels.freq, "%d Hz", m->settings.AudioFreq);
    return m->labels.freq;
}

// Source 0 or below is none, 1 is the keyboard, and anything higher is a pad.
const char* launcher_model_player_src_label(const LauncherModel* m, int32_t player) {
    if (!m) return "None";
    int32_t p = clampi(player, 0, 7);
    int32_t src = m->settings.source[p];
    if (src <= 0) return "None";
    // Only the first player can have the mouse, so a second player on the keyboard reads plain
    // "Keyboard" even when the mouse is enabled.
    if (src == 1)
        return (m->mouse_offered && player <= 0 && m->settings.mouse_enabled) ? "Keyboard + Mouse" : "Keyboard";
    // The plain name "Gamepad" says nothing about which pad it is, so the saved GUID is shown
    // instead if there is one. The general word remains for a pad with neither.
    if (m->pad_name[p][0] && std::strcmp(m->pad_name[p], "Gamepad") != 0) return m->pad_name[p];
    if (m->settings.pad_guid[p][0]) return m->settings.pad_guid[p];
    return "Gamepad";
}

// These bounds are the sizes of the tables above, written out as numbers. An index past the end
// gives "?" instead of reading beyond the table.
const char* launcher_button_name(uint32_t index) { return index < 12 ? kButtonNames[index] : "?"; }
const char* launcher_hotkey_name(uint32_t index) { return index < 18 ? kHotkeyNames[index] : "?"; }
const char* launcher_view_name(uint32_t index) { return index < 8 ? kViewNames[index] : "?"; }

// Returns null for an empty or unknown code, so the caller can tell that there is no text to show.
// The forced argument changes only the wording for "relay_unavailable".
const char* launcher_model_relay_error_text(const char* code, int forced) {
    if (lm_empty(code)) return nullptr;
    if (std::strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to "
               "show connected, remove anyone stuck, and press Play again. Spectators can't join a match "
               "carried by the host.";
    if (std::strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every "
               "seat to show connected, then press Play again.";
    if (std::strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (std::strcmp(code, "relay_unavailable") == 0)
        return forced ? "Couldn't start through the host. A guest has no connection to you yet. Wait for "
                        "each seat to show connected and remove any spectators."
                      : "Couldn't start through the host. A guest can't reach your port, or no public "
                        "endpoint was found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}

} // extern "C"

} // namespace tolvane::launcher

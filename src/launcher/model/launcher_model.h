#pragma once
// LauncherModel: the shared launcher's single state record. The launcher entry keeps one for
// a whole run, fills it with launcher_model_init, the screens read it and change it only
// through the launcher_model_ operations, and launcher_model_commit hands the edited settings
// back. One plain structure without heap allocations of its own: it is zero-filled by init
// and needs no teardown. Text pointers point into the descriptor (which outlives the run) or
// into static tables; every other text is a fixed, always terminated buffer.
#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_bind_records.h"
#include "launcher/model/dormant/launcher_netplay_records.h"
#include "launcher/model/launcher_screen_state.h"
#include "launcher/model/quarn_launcher_c.h"
#include "launcher/model/dormant/quarn_netplay_c.h"

namespace tolvane::launcher {

struct LauncherModPreparation;
struct LauncherOpenPads;
struct LauncherShell;
struct LauncherPrepJob;

extern "C" {

struct LauncherSystemProfile;

struct LauncherModel {
    // ---- 1. copied from the descriptor at start, with the state that lives beside it ----
    const char* title;            // "Unknown Game" without one
    const char* region;
    const char* system_name;
    const char* rom_sidecar_name; // null or empty: "rom.cfg"
    uint8_t widescreen_offered;
    uint8_t msu1_offered;
    const char* msu1_prompt;
    const char* msu1_patch_path;
    uint8_t has_save_path;
    const char* save_path; // battery save
    uint8_t solar_present;
    uint8_t opened_from_game;
    uint8_t open_launcher_hotkey_offered;
    uint8_t integer_scale_offered;
    uint8_t hdpack_offered;
    const char* password_text_path;
    const char* password_label;        // the two labels the save row shows
    const char* password_record_label;
    const char* password_record_path;
    int32_t password_record_size;
    int32_t password_record_offset;
    char game_password[128];
    uint8_t light_gun_offered;
    uint8_t zapper_mouse;     // light-gun mouse aiming, filled by the binding loader
    uint8_t zapper_crosshair;
    QuarnLauncherCMemcardInspectFn memcard_inspect;
    // memory-card slots 0 and 1
    uint16_t memcard_blocks[2]; // bit i: block i in use (0..14)
    uint8_t memcard_new[2];
    uint8_t memcard_formatted[2];
    uint8_t memcard_inspected[2];
    QuarnLauncherCBiosVerifyFn bios_verify;
    const char* bios_sha1;
    const char* program_dir; // the descriptor's; null: the executable's folder
    QuarnLauncherCMediaBiosVerifyFn media_bios_verify;
    void* media_bios_verify_user;
    uint8_t host_persists_sidecars;
    QuarnLauncherCPersistFn persist;
    void* persist_user;
    QuarnLauncherCPersistDiscsFn persist_discs;
    // background jobs (zero unless the descriptor's jobs flag is set)
    QuarnLauncherCPrepareDiscFn prepare_disc;
    QuarnLauncherCJobFn prepare_disc_progress;
    const char* prepare_status_text;
    const char* prepared_text;
    QuarnLauncherCJobFn rebuild;
    const char* rebuild_status_text;
    const char* rebuild_done_text;
    uint8_t rebuild_after_prepare;
    uint8_t relaunch_after_build;
    uint8_t required_before_play;
    uint8_t toolchain_step;
    QuarnLauncherCCheckFn toolchain_installed;
    QuarnLauncherCToolchainFn ensure_toolchain;
    QuarnLauncherCBiosPrepareFn bios_prepare;
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_status;
    const char* bios_ready_text;
    // optimisation and timing texts are copied whatever the jobs flag says
    QuarnLauncherCJobFn pgo_optimize;
    const char* pgo_status_text;
    const char* pgo_done_text;
    QuarnLauncherCJobFn fmv_timing;
    const char* fmv_timing_status_text;
    const char* fmv_timing_done_text;
    uint8_t rebuild_done;
    char rebuilt_path[512]; // program written by a rebuild job
    uint8_t mods_locked;    // the mods page stays closed for this run
    // transfer paks
    int32_t pak_port_count; // 0..4
    QuarnLauncherCTpakInspectFn tpak_inspect;
    uint8_t tpak_info[4][QUARN_LAUNCHER_TPAK_INFO_SIZE];
    uint8_t tpak_inspected[4];
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    const char* const* internal_res_labels;
    const int32_t* internal_res_values;
    int32_t internal_res_count;
    const char* internal_res_note;
    uint8_t render_pipeline_offered;
    uint8_t hide_linear_filter;
    uint8_t hide_binding_panel;
    uint8_t mouse_offered;
    uint8_t gyro_offered;
    uint8_t scaling_filter_offered;
    uint8_t affine_filter_offered;
    uint8_t frame_blend_offered;
    uint8_t run_ahead_offered;
    uint8_t shader_offered;
    uint8_t netplay_offered; // the descriptor offers netplay and supplies a table
    uint8_t netplay_notice_active;
    QuarnLauncherCNetplayPageFn netplay_page_notice;
    const char* const* netplay_displays;
    int32_t netplay_display_count; // 0..16
    uint8_t jobs_offered;
    LauncherPrepJob* prep_job; // the run's background job, set after init; null: none starts
    QuarnLauncherCNetplayCallbacks* netplay;
    QuarnLauncherCModProvider* mod_provider; // the descriptor's, or null: no mods pages
    LauncherModPreparation* mod_prep;        // the running loop's mods job; null outside a loop
    LauncherOpenPads* open_pads;             // the controllers the running loop opened; null: none
    LauncherShell* shell;                    // the run's shell record, set after init; the screens draw with it
    // ROM patch
    uint8_t rom_patch_offered;
    const char* rom_patch_note;
    const char* patch_cache_dir;
    const char* patched_sha1; // expected digest of the patched ROM
    char patch_message[256];
    char patch_prepared_path[512];
    char patch_prepared_sha1[41];
    // MSU-1 patch offer
    uint8_t msu1_patch_offer;
    uint8_t msu1_patch_done; // taken or dismissed this run
    const char* const* aspect_labels;
    int32_t aspect_count;
    uint8_t aspect_experimental;
    const char* aspect_caption;
    const char* aspect_tooltip;
    uint8_t adaptive_view_offered;
    const char* const* display_layouts;
    int32_t display_layout_count;
    uint8_t assist_page_offered;
    const char* assist_page_notice;
    uint8_t virtual_stylus_offered;
    uint8_t binds_in_settings;
    const char* const* assist_rows;
    int32_t assist_row_count;  // 0..8
    int32_t assist_pad_button; // 0-based, -1 none
    const char* credits;
    int32_t ff_min;
    int32_t ff_max;
    int32_t ff_scale;
    int32_t assist_default_keys[8];
    int32_t assist_default_pads[8];
    int32_t players; // 1..8, limited by the profile
    // identity of the supported medium
    uint32_t expected_crc32;
    uint8_t crc_given;
    const uint8_t* expected_sha256;
    int32_t expected_sha256_count;
    const char* const* expected_sha1;
    int32_t expected_sha1_count;
    const QuarnLauncherCKnownDump* known_dumps;
    int32_t known_dump_count;
    const char* extra_media_note;
    QuarnLauncherCNotRecognisedFn not_recognised;
    void* not_recognised_user;
    QuarnLauncherCDiscIdentifyFn disc_identify;
    QuarnLauncherCSbiFn sbi;
    uint8_t pad_modes_offered;
    uint8_t per_player_pad_modes;
    int32_t fixed_pad_mode; // 0..2
    uint8_t tpak_offered;
    int32_t aspect_offer_mask;
    uint8_t window_size_offered;
    uint8_t renderer_offered;
    uint8_t internal_resolution_offered;
    uint8_t antialiasing_offered;
    uint8_t texture_filter_offered;
    const char* const* texture_filter_labels;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    uint8_t fmv_filter_offered;
    uint8_t screen_model_offered;
    uint8_t scanlines_offered;
    const char* const* disc_patterns;
    int32_t disc_pattern_count;
    const char* disc_pattern_desc;
    uint8_t frame_interp_offered;
    uint8_t spu_hq_offered;
    uint8_t rewind_offered;
    uint8_t vsync_offered;
    uint8_t skip_fmv_offered;
    uint8_t bios_uses; // the system needs a BIOS
    const char* bios_text;
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    const char* bios_pattern_desc;
    uint8_t deadzone_step_offered;
    uint8_t identity_offered;
    const char* identity_text;
    const char* media_noun; // "ROM" without one
    const char* const* language_names;
    int32_t language_count;
    const char* box_art_path;
    const char* theme_id;
    const char* config_path;
    const char* bind_path;
    uint8_t setup_requested;
    uint8_t open_on_netplay;
    const char* netplay_room_address;
    uint8_t snes_settings; // the launcher keeps the settings file itself (set by the entry)

    // ---- 2. console profile ----
    const LauncherSystemProfile* profile;

    // ---- 3. media identification ----
    uint8_t media_selected;
    char media_path[512];
    char media_sha1[41];
    char media_name[128];  // "(none)" when nothing is selected
    char media_size[48];   // "--" when unknown
    uint8_t crc_matched;
    uint8_t sha256_matched;
    uint8_t sha1_matched;
    int32_t media_status; // LAUNCHER_MEDIA_*
    char media_sha256[65];
    char media_crc[9];
    char media_identified[128];
    char media_note[1024];

    // ---- 4. disc set ----
    const QuarnLauncherCDisc* discs;
    int32_t disc_count;    // 0..8 usable entries
    int32_t disc_selected; // -1 without discs
    char disc_paths[8][512];
    char disc_labels[8][32];
    QuarnLauncherCDiscInfo disc_info; // lock_request is not kept

    // ---- 5. media lock ----
    uint8_t media_lock;
    const char* artwork_dir;
    uint8_t quick_mods;

    // ---- 6, 7, 8. settings, defaults ----
    QuarnLauncherCSettings settings;
    QuarnLauncherCSettings defaults;
    uint8_t defaults_held;

    // ---- 9. page state ----
    int32_t view;           // 0..9
    int32_t pending_action; // 0 none, 1 play, 2 quit, 3 relaunch
    int32_t config_player;  // 0..7

    // ---- 10. setup and confirmations ----
    uint8_t skip_confirm_pending;
    uint8_t pgo_confirm_open;
    uint8_t fmv_timing_confirm_open;
    uint8_t setup_needed;
    uint8_t setup_open;
    int32_t setup_step; // 0 toolchain, 1 media and BIOS
    uint8_t toolchain_auto_download;
    uint8_t toolchain_ready;
    uint8_t toolchain_update_available;
    uint8_t toolchain_update_skipped;
    char toolchain_zip[512];
    uint8_t prepared;

    // ---- 11. BIOS ----
    uint8_t bios_ok;
    uint8_t bios_notice;
    uint8_t bios_must_prepare;
    char bios_message[256];
    uint8_t bios_not_needed;
    uint8_t bios_pick_rejected;
    uint8_t bios_confirm_open; // "Switch BIOS?"
    char bios_pending[512];
    uint8_t bios_from_setup;
    uint8_t bios_undo;
    char bios_previous[512];
    uint8_t bios_play_prompt; // "BIOS not ready to Play"

    // ---- 12. job mirror ----
    uint8_t job_running;
    float job_spinner;
    float job_progress; // -1 while unknown
    char job_title[128];
    char job_status[256];
    char job_message[256]; // media and job errors and hints

    // ---- 13. netplay: the pages' state and the player's lists (see launcher_netplay_records.h) ----
    LauncherNetplayState np;

    // ---- 14. restore defaults ----
    uint8_t restore_confirm;

    // ---- 15. input sources and capture ----
    uint8_t mouse_source;
    int32_t pad_device[8];
    char pad_name[8][64];
    uint8_t capture_active;
    int32_t capture_row;
    int32_t capture_alt_slot; // 0 primary, 1 alternate
    uint8_t capture_pad;
    uint8_t capture_mouse_ok;
    uint8_t assist_capture;
    uint8_t map_all_active;
    uint8_t map_all_wait_rest;
    int32_t map_all_step;
    uint8_t hotkey_capture_active;
    int32_t hotkey_capture_index;
    uint8_t camera_capture_active;
    int32_t camera_capture_action;

    // ---- 16. binding, camera and hotkey rows (see launcher_bind_records.h) ----
    LauncherBindRows binding;

    // ---- 17. added with the launcher entry: a descriptor media callback handed the run over to
    // another program; the entry then saves nothing and returns 4 ----
    uint8_t handover;

    // ---- 18. mods pages (the provider pointer and the Quick Mods switch sit in groups 1 and 5) ----
    int32_t mod_feature_selected;
    int32_t mod_package_selected;
    uint8_t mod_page_form;          // 0 features, 1 installed packages
    char mod_search[96];            // shared by both forms
    char mod_status[256];           // the outcome of the last mod operation
    char mod_launch_message[1024];  // why PLAY stopped at the mods' commit

    // ---- 19. what the pages remember between frames, and the label operations' texts ----
    LauncherScreenState screens;
    mutable LauncherLabelTexts labels;

    // ---- 20. the binding stores, pointed at their files by launcher_binds_load; a store
    // reads its file on first use, also from a const model ----
    mutable LauncherBindStores binds;
};

// ---- identification status (media_status) ----
enum {
    LAUNCHER_MEDIA_NONE = 0,         // nothing identified
    LAUNCHER_MEDIA_VERIFIED = 1,
    LAUNCHER_MEDIA_UNVERIFIED = 2,   // the descriptor gives no fingerprints
    LAUNCHER_MEDIA_WRONG = 3,        // a known dump, not the one the game needs
    LAUNCHER_MEDIA_UNKNOWN = 4,      // matches no known dump
    LAUNCHER_MEDIA_ARCHIVE = 5,
    LAUNCHER_MEDIA_UNREADABLE = 6,
};

// ---- the netplay group ----
// The largest input delay, in frames, the netplay pages and the service's answer may set.
enum { kLauncherNetplayDelayMax = 20 };
// Fills the netplay group at start from what the descriptor's netplay service answers (the
// room size from the capped player count); launcher_model_init calls it.
void lm_init_netplay(LauncherModel* m, const QuarnLauncherCGame* g);
// A text the service returns: at most size - 1 bytes of it are read, so an unterminated
// answer cannot run the copy off its end.
void lm_copy_service_text(char* out, std::size_t size, const char* text);

// ---- record, initialisation and commit ----
void launcher_model_init(LauncherModel* m, const QuarnLauncherCSettings* settings,
                         const QuarnLauncherCGame* game, const char* rom_path);
void launcher_model_commit(LauncherModel* m, QuarnLauncherCSettings* out);
void launcher_model_set_view(LauncherModel* m, uint32_t view);
void launcher_model_open_config(LauncherModel* m, int32_t player);
int launcher_model_can_restore_defaults(const LauncherModel* m);
void launcher_model_request_restore_defaults(LauncherModel* m);
void launcher_model_restore_defaults(LauncherModel* m);
void launcher_model_cancel_restore_defaults(LauncherModel* m);
const char* launcher_model_scale_label(const LauncherModel* m);
const char* launcher_model_freq_label(const LauncherModel* m);
const char* launcher_model_player_src_label(const LauncherModel* m, int32_t player);
const char* launcher_button_name(uint32_t index);
const char* launcher_hotkey_name(uint32_t index);
const char* launcher_view_name(uint32_t index);
const char* launcher_model_relay_error_text(const char* code, int forced);

// ---- display, video and audio settings ----
int launcher_model_cycle_scale(LauncherModel* m);
void launcher_model_set_scale(LauncherModel* m, int32_t scale);
void launcher_model_toggle_filter(LauncherModel* m);
void launcher_model_cycle_scaling_filter(LauncherModel* m);
void launcher_model_toggle_affine_filter(LauncherModel* m);
void launcher_model_toggle_frame_blend(LauncherModel* m);
void launcher_model_set_run_ahead(LauncherModel* m, int32_t frames);
void launcher_model_toggle_widescreen(LauncherModel* m);
void launcher_model_toggle_adaptive_view(LauncherModel* m);
void launcher_model_cycle_display_layout(LauncherModel* m);
int32_t launcher_model_ws_cells_delta(LauncherModel* m, int32_t delta);
int32_t launcher_model_cycle_freq(LauncherModel* m);
void launcher_model_volume_delta(LauncherModel* m, int32_t delta);
int32_t launcher_model_cycle_window_size(LauncherModel* m);
int32_t launcher_model_cycle_supersampling(LauncherModel* m);
int32_t launcher_model_cycle_aa(LauncherModel* m);
void launcher_model_cycle_fmv_filter(LauncherModel* m);
void launcher_model_set_screen_kind(LauncherModel* m, int32_t kind);
void launcher_model_cycle_screen_kind(LauncherModel* m);
void launcher_model_toggle_scanlines(LauncherModel* m);
void launcher_model_set_scanline_strength_pct(LauncherModel* m, int32_t pct);
int launcher_model_toggle_frame_interp(LauncherModel* m);
void launcher_model_cycle_interp_fps(LauncherModel* m);
void launcher_model_toggle_spu_hq(LauncherModel* m);
void launcher_model_toggle_rewind_enabled(LauncherModel* m);
void launcher_model_cycle_rewind_depth(LauncherModel* m);
void launcher_model_cycle_rewind_interval(LauncherModel* m);
void launcher_model_cycle_vsync(LauncherModel* m);
void launcher_model_set_vsync(LauncherModel* m, int32_t mode);
void launcher_model_toggle_vsync(LauncherModel* m);
int launcher_model_toggle_skip_fmv(LauncherModel* m);
int launcher_model_toggle_turbo_loads(LauncherModel* m);
int32_t launcher_model_cycle_fullscreen(LauncherModel* m);
void launcher_model_set_fullscreen(LauncherModel* m, int32_t mode);
int32_t launcher_model_toggle_fullscreen(LauncherModel* m);
void launcher_model_cycle_language(LauncherModel* m);
int32_t launcher_model_cycle_deadzone_pct(LauncherModel* m);
void launcher_model_cycle_view_mode(LauncherModel* m);
void launcher_model_cycle_aspect(LauncherModel* m);
const char* launcher_model_scaling_filter_label(const LauncherModel* m);
const char* launcher_model_view_mode_label(const LauncherModel* m);
const char* launcher_model_display_layout_label(const LauncherModel* m);
const char* launcher_model_ws_cells_label(const LauncherModel* m);
const char* launcher_model_aspect_label(const LauncherModel* m);
const char* launcher_model_window_size_label(const LauncherModel* m);
const char* launcher_model_supersampling_label(const LauncherModel* m);
const char* launcher_model_aa_label(const LauncherModel* m);
const char* launcher_model_texture_filter_label(const LauncherModel* m);
const char* launcher_model_fmv_filter_label(const LauncherModel* m);
const char* launcher_model_screen_kind_label(const LauncherModel* m);
const char* launcher_model_screen_kind_name(const LauncherModel* m, int32_t index);
int32_t launcher_model_screen_kind_count(const LauncherModel* m);
int32_t launcher_model_scanline_strength_pct(const LauncherModel* m);
const char* launcher_model_interp_fps_label(const LauncherModel* m);
const char* launcher_model_rewind_depth_label(const LauncherModel* m);
const char* launcher_model_rewind_interval_label(const LauncherModel* m);
const char* launcher_model_vsync_label(const LauncherModel* m);
const char* launcher_model_fullscreen_label(const LauncherModel* m);
const char* launcher_model_language_label(const LauncherModel* m);
const char* launcher_model_deadzone_pct_label(const LauncherModel* m);
int launcher_model_aspect_offered(const LauncherModel* m, int32_t ratio);
int32_t launcher_model_renderer_count(const LauncherModel* m);
int launcher_model_renderer_offered(const LauncherModel* m);
const char* launcher_model_renderer_id(const LauncherModel* m);
const char* launcher_model_renderer_note(const LauncherModel* m);
const char* launcher_model_renderer_label_at(const LauncherModel* m, int32_t index);
const char* launcher_model_renderer_label(const LauncherModel* m);
int launcher_model_render_pipeline_offered(const LauncherModel* m);
int launcher_model_render_pipeline_children_enabled(const LauncherModel* m);
int launcher_model_internal_resolution_offered(const LauncherModel* m);
int32_t launcher_model_internal_resolution_count(const LauncherModel* m);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int32_t index);
int32_t launcher_model_internal_resolution_index(const LauncherModel* m);
const char* launcher_model_internal_resolution_label(const LauncherModel* m);
const char* launcher_model_internal_resolution_note(const LauncherModel* m);
void launcher_model_set_internal_resolution(LauncherModel* m, int32_t index);
void launcher_model_apply_internal_resolution_settings(LauncherModel* m);
int32_t launcher_model_normalize_texture_filter(const LauncherModel* m, int32_t value);
int32_t launcher_model_toggle_texture_filter(LauncherModel* m);
void launcher_model_set_shader_path(LauncherModel* m, const char* path);
void launcher_model_clear_shader_path(LauncherModel* m);
void launcher_model_toggle_renderer(LauncherModel* m);
void launcher_model_set_renderer(LauncherModel* m, int32_t index);
void launcher_model_set_renderer_id(LauncherModel* m, const char* id);
void launcher_model_apply_renderer_settings(LauncherModel* m);
// Emits every label a cycler walks through on a scratch copy of the model; the real model
// never changes. Returns the number of labels emitted (at most 64).
typedef void (*LauncherModelOp)(LauncherModel* m);
typedef const char* (*LauncherModelLabelOp)(const LauncherModel* m);
int launcher_model_each_cycle_label(const LauncherModel* m, LauncherModelOp cycle,
                                    LauncherModelLabelOp label,
                                    void (*emit)(const char* text, void* user), void* user);

// ---- per-console options ----
int launcher_model_memcard_enabled(const LauncherModel* m, int32_t slot);
uint16_t launcher_model_memcard_blocks_used(LauncherModel* m, int32_t slot);
void launcher_model_set_memcard_path(LauncherModel* m, int32_t slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* m, int32_t slot);
void launcher_model_new_memcard(LauncherModel* m, int32_t slot, const char* path);
int launcher_model_multitap_available(const LauncherModel* m);
int launcher_model_multitap_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap(LauncherModel* m);
int32_t launcher_model_netplay_room_max_players(const LauncherModel* m, int flag);
int32_t launcher_model_visible_player_count(const LauncherModel* m);
int launcher_model_multitap_analog_available(const LauncherModel* m);
int launcher_model_multitap_analog_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap_analog(LauncherModel* m);
int launcher_model_virtual_stylus_available(const LauncherModel* m);
int launcher_model_virtual_stylus_enabled(const LauncherModel* m);
void launcher_model_toggle_virtual_stylus(LauncherModel* m);
int32_t launcher_model_pak_ports(const LauncherModel* m);
void launcher_model_set_tpak_rom(LauncherModel* m, int32_t port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* m, int32_t port, const char* path);
void launcher_model_clear_tpak(LauncherModel* m, int32_t port);
int launcher_model_tpak_enabled(const LauncherModel* m, int32_t port);
void launcher_model_toggle_tpak(LauncherModel* m, int32_t port);
void lm_inspect_tpak(LauncherModel* m, int32_t port);
void launcher_model_set_audio_device(LauncherModel* m, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* m);
// Battery save: both keep a verified copy in "<save>.bak" before changing the save.
int launcher_model_import_sram(LauncherModel* m, const char* path);
int launcher_model_clear_sram(LauncherModel* m);
void launcher_model_toggle_msu1(LauncherModel* m);
void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir);
void launcher_model_set_solar_zip(LauncherModel* m, const char* text);
void launcher_model_set_solar_country(LauncherModel* m, const char* text);
void launcher_model_set_solar_source(LauncherModel* m, int32_t source);
void launcher_model_set_solar_manual_step(LauncherModel* m, int32_t level);
void launcher_model_set_solar_full_sun(LauncherModel* m, int32_t irradiance);
void launcher_model_toggle_integer_scale(LauncherModel* m);
void launcher_model_toggle_hdpack(LauncherModel* m);
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir);
void launcher_model_password_reload(LauncherModel* m);
void launcher_model_password_commit(LauncherModel* m, const char* text);
void launcher_model_toggle_zapper_mouse(LauncherModel* m);
void launcher_model_toggle_zapper_crosshair(LauncherModel* m);

// ---- media identification and sidecars ----
void launcher_model_set_rom(LauncherModel* m, const char* path);
int launcher_model_rom_headline(const LauncherModel* m, char* buf, std::size_t size);
std::size_t launcher_model_rom_report(const LauncherModel* m, char* buf, std::size_t size);
int launcher_model_rom_has_fingerprint(const LauncherModel* m);
const char* launcher_model_rom_path(const LauncherModel* m);
const char* launcher_model_effective_rom_path(const LauncherModel* m);
int launcher_model_rom_verified(const LauncherModel* m);
int32_t launcher_model_disc_count(const LauncherModel* m);
int32_t launcher_model_disc_selected(const LauncherModel* m);
int32_t launcher_model_disc_number(const LauncherModel* m, int32_t index);
const char* launcher_model_disc_label(LauncherModel* m, int32_t index);
const char* launcher_model_disc_path(const LauncherModel* m, int32_t index);
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int32_t index);
int launcher_model_disc_ready(const LauncherModel* m, int32_t index);
int32_t launcher_model_discs_ready_count(const LauncherModel* m);
void launcher_model_select_disc(LauncherModel* m, int32_t index);
void launcher_model_set_disc_path(LauncherModel* m, int32_t index, const char* path);
int32_t launcher_model_autofill_sibling_discs(LauncherModel* m);
int lm_persist_setup_sidecars(LauncherModel* m);
void lm_persist_cart_rom(LauncherModel* m);

// ---- BIOS ----
void launcher_model_refresh_bios_status(LauncherModel* m);
int launcher_model_bios_applies(const LauncherModel* m);
int launcher_model_bios_missing(const LauncherModel* m);
void launcher_model_set_bios_path(LauncherModel* m, const char* path);
void launcher_model_request_bios_path(LauncherModel* m, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* m);
void launcher_model_bios_confirm_cancel(LauncherModel* m);
int launcher_model_bios_blocks_play(const LauncherModel* m);
void launcher_model_bios_play_prompt(LauncherModel* m);
void launcher_model_bios_play_cancel(LauncherModel* m);
void launcher_model_bios_play_use_openbios(LauncherModel* m);
void launcher_model_bios_play_generate(LauncherModel* m);
int launcher_model_setup_needs_bios_regen(const LauncherModel* m);
int launcher_model_bios_prepare_available(const LauncherModel* m);
const char* launcher_model_bios_prepare_title(const LauncherModel* m);
const char* launcher_model_bios_prepare_note(const LauncherModel* m);
const char* launcher_model_bios_prepare_button(const LauncherModel* m);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m);
int launcher_model_can_start_bios_regen(const LauncherModel* m);
void launcher_model_setup_start_bios_regen(LauncherModel* m);

// ---- setup gates and background jobs ----
int launcher_model_can_finish_setup(const LauncherModel* m);
void launcher_model_finish_setup(LauncherModel* m);
int launcher_model_can_open_mods(const LauncherModel* m);
int launcher_model_can_launch(const LauncherModel* m);
int launcher_model_netplay_disc_ok(const LauncherModel* m);
int launcher_model_setup_media_confirm_only(const LauncherModel* m);
void launcher_model_start_prepare_disc(LauncherModel* m, const char* path);
void launcher_model_start_rebuild(LauncherModel* m);
void launcher_model_begin_rebuild_locked(LauncherModel* m);
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_request_fmv_timing_optimize(LauncherModel* m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m);
void launcher_model_begin_bios_prepare(LauncherModel* m);
int launcher_model_can_advance_toolchain(const LauncherModel* m);
void launcher_model_skip_toolchain_update(LauncherModel* m);
void launcher_model_start_ensure_toolchain(LauncherModel* m);
void launcher_model_poll_prepare_disc(LauncherModel* m);

// ---- ROM patch ----
void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* m);
void launcher_model_toggle_rom_patch(LauncherModel* m);
int launcher_model_prepare_rom_patch(LauncherModel* m);
void launcher_model_apply_msu1_patch(LauncherModel* m);
void launcher_model_skip_msu1_patch(LauncherModel* m);

} // extern "C"

} // namespace tolvane::launcher

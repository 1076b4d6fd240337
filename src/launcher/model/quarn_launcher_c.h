#pragma once
// The plain records a game hands the shared launcher: the game descriptor (what the game is
// and offers), the persisted settings block (edited in place and handed back), and the small
// records that cross the descriptor's callbacks. C layout only: fixed text buffers, 32-bit
// flags (non-zero means on), callbacks that take their user data first where they have one.
// A zero-filled record is valid: every text may be null and every table empty.
#include <cstdint>

extern "C" {

// Defined with the netplay pages and the mods pages; the descriptor only points to them.
struct QuarnLauncherCNetplayCallbacks;
struct QuarnLauncherCModProvider;
struct QuarnLauncherCSettings;

// Result of a BIOS check. The launcher zeroes it before every call.
struct QuarnLauncherCBiosVerify {
    int32_t ok;           // 1 when the file is usable
    int32_t notice;       // the message is a notice rather than an error (message colour)
    char message[160];    // one-line verdict
    int32_t must_prepare; // valid, but has to be prepared before it can be used
    int32_t not_needed;   // this medium needs no BIOS at all
};

// One known dump of the game's medium. Digest texts are hex, compared ignoring case.
struct QuarnLauncherCKnownDump {
    const char* name;
    const char* sha256;
    const char* sha1;
    const char* crc32;
    uint32_t required; // non-zero: this is the dump the game needs
    const char* note;
};

// One disc of a multi-disc set.
struct QuarnLauncherCDisc {
    int32_t number; // 0 or less: index + 1
    const char* label;
    const char* default_path;
};

// Filled by the descriptor's disc-identify callback.
struct QuarnLauncherCDiscInfo {
    char serial[16];
    char region[8];
    int32_t iso_header_valid;
    int32_t verdict; // 0 not recognised, 1 verified, 2 verified with warnings, 3 failed
    int32_t track_count;
    int32_t known_title;
    char identity[65];
    char detail[160];
    int32_t sbi_state;
    int32_t lock_request; // non-zero: close the mods page and quit without starting
};

// Filled by the descriptor's memory-card inspect callback.
struct QuarnLauncherCMemcardInfo {
    int32_t formatted;
    uint8_t block_used[15];
};

enum { QUARN_LAUNCHER_TPAK_INFO_SIZE = 152 };

// The transfer-pak inspection record as the pak cards read it; the inspect callback fills it.
struct QuarnLauncherCTpakInfo {
    char title[64];        // the cartridge's title
    char save_summary[64]; // one line about its battery save, empty without one
    char cart_id[16];      // the cartridge ID text
    int32_t cart_kind;     // 1..4 picks a cartridge picture, anything else the generic one
    uint8_t reserved[4];
};
static_assert(sizeof(QuarnLauncherCTpakInfo) == QUARN_LAUNCHER_TPAK_INFO_SIZE, "record size");

// Progress report from a background job: fraction 0..1 (or negative when unknown) and an
// optional status text. Safe to call from the job's thread at any time.
typedef void (*QuarnLauncherCProgressFn)(void* job, float fraction, const char* text);

// expected_sha1: the digest the game's files ask for; null or empty: the verifier's own.
typedef int32_t (*QuarnLauncherCBiosVerifyFn)(const char* bios_path, QuarnLauncherCBiosVerify* out,
                                              const char* expected_sha1);
typedef int32_t (*QuarnLauncherCMediaBiosVerifyFn)(void* user, const char* bios_path,
                                                   const char* media_path,
                                                   QuarnLauncherCBiosVerify* out);
typedef int32_t (*QuarnLauncherCDiscIdentifyFn)(const char* path, QuarnLauncherCDiscInfo* out);
typedef int32_t (*QuarnLauncherCMemcardInspectFn)(const char* card_path, QuarnLauncherCMemcardInfo* out);
typedef int32_t (*QuarnLauncherCTpakInspectFn)(const char* rom_path, const char* save_path,
                                               uint8_t* record /* QUARN_LAUNCHER_TPAK_INFO_SIZE */);
typedef int32_t (*QuarnLauncherCPrepareDiscFn)(const char* input, char* out, int32_t out_size,
                                               char* message, int32_t message_size);
typedef int32_t (*QuarnLauncherCJobFn)(const char* input, char* out, int32_t out_size, char* message,
                                       int32_t message_size, QuarnLauncherCProgressFn progress,
                                       void* job);
typedef int32_t (*QuarnLauncherCToolchainFn)(int32_t mode, const char* zip_path, char* message,
                                             int32_t message_size, QuarnLauncherCProgressFn progress,
                                             void* job);
typedef int32_t (*QuarnLauncherCBiosPrepareFn)(const char* bios_path, char* message, int32_t message_size,
                                               QuarnLauncherCProgressFn progress, void* job);
typedef int32_t (*QuarnLauncherCCheckFn)(void);
typedef int32_t (*QuarnLauncherCPersistFn)(void* user, const char* rom, const char* bios);
typedef int32_t (*QuarnLauncherCPersistDiscsFn)(void* user, const char* const* paths, int32_t count,
                                                const char* bios);
typedef int32_t (*QuarnLauncherCSbiFn)(const char* disc_path, const char* sbi_path, char* out,
                                       int32_t out_size, char* message, int32_t message_size);
typedef int32_t (*QuarnLauncherCNotRecognisedFn)(void* user, const uint8_t* data, uint64_t size,
                                                 char* out, int32_t out_size);
typedef void (*QuarnLauncherCNetplayPageFn)(int32_t entering, int32_t view);

// The game descriptor. Owned by the game and alive for the whole launcher run; the launcher
// copies what it needs and keeps pointers to the texts and tables.
struct QuarnLauncherCGame {
    const char* title;  // null: "Unknown Game"
    const char* region; // "JPN" for this game
    uint32_t expected_crc32;
    int32_t crc_given;
    const uint8_t* expected_sha256; // expected_sha256_count digests of 32 bytes each
    int32_t expected_sha256_count;
    const char* const* expected_sha1; // accepted ROM digests, 40 hex digits each
    int32_t expected_sha1_count;
    int32_t widescreen_offered;
    int32_t players; // 0 means 2
    int32_t msu1_offered;
    const char* msu1_prompt;
    const char* msu1_patch_path;
    const char* save_path; // battery save
    const char* system_name; // selects the console profile
    const char* theme_id;
    const char* config_path; // config.ini
    const char* program_dir; // the folder of the files kept beside the program; null: the executable's
    const char* bind_path;   // keybinds.ini
    int32_t pad_modes_offered;
    int32_t per_player_pad_modes;
    int32_t fixed_pad_mode; // 0..2
    int32_t tpak_offered;
    int32_t aspect_offer_mask; // bit 1: 16:9, bit 2: 21:9
    int32_t window_size_offered;
    int32_t renderer_offered;
    int32_t internal_resolution_offered;
    int32_t antialiasing_offered;
    int32_t texture_filter_offered;
    int32_t screen_model_offered; // screen kinds
    int32_t frame_interp_offered;
    int32_t spu_hq_offered;
    int32_t skip_fmv_offered;
    int32_t bios_applies; // the system needs a BIOS
    int32_t deadzone_step_offered;
    const char* media_noun; // null: "ROM"
    const char* const* language_names;
    int32_t language_count;
    QuarnLauncherCDiscIdentifyFn disc_identify;
    QuarnLauncherCMemcardInspectFn memcard_inspect;
    const char* box_art_path; // the title art
    const char* const* aspect_labels; // view-width labels
    int32_t aspect_count;
    int32_t aspect_experimental; // the labels are given and carry the "EXPERIMENTAL" tag
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    int32_t pak_port_count; // 0..4
    QuarnLauncherCTpakInspectFn tpak_inspect;
    int32_t hide_binding_panel;
    int32_t mouse_offered;
    int32_t integer_scale_offered;
    int32_t hdpack_offered;
    const char* password_text_path;
    const char* password_label;
    const char* password_record_path;
    const char* password_record_label;
    int32_t password_record_size;
    int32_t password_record_offset;
    int32_t light_gun_offered;
    int32_t solar_present; // light sensor
    int32_t adaptive_view_offered;
    int32_t netplay_enabled;
    QuarnLauncherCNetplayCallbacks* netplay;
    int32_t open_on_netplay;
    const char* netplay_room_address;
    int32_t setup_requested;
    QuarnLauncherCBiosVerifyFn bios_verify;
    const char* bios_sha1; // handed to bios_verify; null: its own digest
    QuarnLauncherCModProvider* mod_provider;
    QuarnLauncherCPrepareDiscFn prepare_disc;
    const char* rom_sidecar_name; // null or empty: "rom.cfg"
    QuarnLauncherCPersistFn persist;
    void* persist_user;
    int32_t gyro_offered;
    int32_t scaling_filter_offered; // sharp filter
    int32_t affine_filter_offered;  // affine smoothing
    const char* const* display_layouts;
    int32_t display_layout_count;
    // Background jobs: copied only when jobs_offered is set.
    const char* prepare_status_text;
    const char* prepared_text;
    QuarnLauncherCJobFn prepare_disc_progress;
    QuarnLauncherCJobFn rebuild;
    int32_t rebuild_after_prepare;
    int32_t relaunch_after_build;
    const char* rebuild_status_text;
    const char* rebuild_done_text;
    QuarnLauncherCJobFn pgo_optimize;
    const char* pgo_status_text;
    const char* pgo_done_text;
    QuarnLauncherCJobFn fmv_timing;
    const char* fmv_timing_status_text;
    const char* fmv_timing_done_text;
    int32_t required_before_play;
    int32_t toolchain_step;
    QuarnLauncherCCheckFn toolchain_installed;
    QuarnLauncherCToolchainFn ensure_toolchain;
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t jobs_offered;
    const char* aspect_caption;
    const char* aspect_tooltip;
    const QuarnLauncherCSettings* defaults; // copied into the model's defaults copy
    int32_t assist_page_offered; // the assist shortcuts are global
    const char* assist_page_notice;
    const char* credits;
    int32_t binds_in_settings; // bindings are kept in the settings block
    const char* const* assist_rows; // assist binding labels
    int32_t assist_row_count;
    int32_t identity_offered;
    const char* identity_text;
    int32_t shader_offered;
    int32_t fmv_filter_offered;
    const int32_t* assist_default_keys; // 8 entries
    const int32_t* assist_default_pads; // 8 entries
    int32_t ff_min;
    int32_t ff_max;
    int32_t rom_patch_offered;
    const char* rom_patch_note;
    const char* patch_cache_dir;
    const char* patched_sha1; // expected digest of the patched ROM
    const char* window_icon_path;
    const QuarnLauncherCDisc* discs;
    int32_t disc_count;
    QuarnLauncherCPersistDiscsFn persist_discs;
    int32_t virtual_stylus_offered;
    QuarnLauncherCSbiFn sbi;
    int32_t frame_blend_offered;
    int32_t run_ahead_offered;
    int32_t opened_from_game; // the footer says "RESUME"
    int32_t open_launcher_hotkey_offered;
    int32_t scanlines_offered;
    const char* const* netplay_displays;
    int32_t netplay_display_count;
    const char* const* disc_patterns;
    int32_t disc_pattern_count;
    const char* disc_pattern_desc;
    const char* bios_text; // the BIOS's name when the console asks for one by name
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    const char* bios_pattern_desc;
    QuarnLauncherCMediaBiosVerifyFn media_bios_verify;
    void* media_bios_verify_user;
    int32_t host_persists_sidecars;
    const char* const* internal_res_labels;
    const int32_t* internal_res_values;
    int32_t internal_res_count;
    const char* internal_res_note;
    int32_t render_pipeline_offered;
    QuarnLauncherCNetplayPageFn netplay_page_notice;
    QuarnLauncherCBiosPrepareFn bios_prepare;
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_status;
    const char* bios_ready_text;
    int32_t assist_pad_button; // 1-based assist row that takes a pad chord
    const char* const* texture_filter_labels;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    const QuarnLauncherCKnownDump* known_dumps;
    int32_t known_dump_count;
    const char* extra_media_note;
    QuarnLauncherCNotRecognisedFn not_recognised;
    void* not_recognised_user;
    int32_t ff_scale; // 1..1000, else 1
    int32_t media_lock;
    const char* artwork_dir;
    int32_t quick_mods;
    int32_t hide_linear_filter;
};

// The persisted settings block. Fields named after their config.ini key where they have one.
struct QuarnLauncherCSettings {
    int32_t OutputMethod; // 2 when a shader is set
    int32_t WindowScale;  // 1..6
    int32_t Fullscreen;   // 0 windowed, 1 borderless, 2 exclusive
    int32_t LinearFiltering;
    int32_t widescreen; // fixed 16:9 view
    int32_t audio_enabled;
    int32_t AudioFreq;
    int32_t Volume;       // 0..100
    int32_t source[8];    // SourceP1, SourceP2, ...: 0 none, 1 keyboard, 2 gamepad
    int32_t deadzone[8];  // Deadzone, DeadzoneP2, ...: percent
    int32_t SkipLauncher;
    int32_t Msu1Enabled;
    char Msu1Dir[512];
    int32_t pad_mode[8];
    int32_t DisplayAspect; // aspect (view-width) index
    int32_t window_width;
    int32_t renderer_index;
    int32_t supersampling;
    int32_t antialiasing;
    int32_t texture_filter;
    int32_t screen_kind;
    int32_t frame_interp;
    int32_t interp_fps;
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language;
    char bios_path[512]; // empty: the built-in replacement BIOS
    char memcard_path[2][512];
    int32_t memcard_enabled[2]; // see launcher_model_memcard_enabled
    char audio_device[128];
    char tpak_rom[4][512];
    char tpak_save[4][512];
    int32_t tpak_state[4]; // -1 off, 0 automatic, 1 on
    int32_t mouse_enabled;
    float mouse_sensitivity; // 0.01..0.5
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_bind[3]; // -1 none
    int32_t integer_scale;
    int32_t hdpack_enabled;
    char hdpack_dir[512];
    int32_t ws_cells;
    int32_t adaptive_view;
    char netplay_name[64];
    uint8_t netplay_launch[248]; // filled by the netplay pages before Play
    char pad_guid[8][40];        // GuidP1, GuidP2, ...
    float gyro_sensitivity;      // 0.25..4
    int32_t sharp_filter;
    int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;      // 0 live, 1 fixed level
    int32_t solar_manual_step; // 0..8
    int32_t solar_full_sun;    // W/m2, 300..1200
    int32_t display_layout;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_tools;
    int32_t bind_keys[8][24];
    int32_t bind_pads[8][24];
    int32_t ff_speed; // fast-forward multiplier, in 1/ff_scale units
    int32_t assist_keys[8];
    int32_t assist_pads[8];
    int32_t Depth;    // rewind depth
    int32_t Interval; // rewind interval
    char identity_name[64];
    char Shader[512];
    int32_t fmv_filter;
    int32_t VSync; // 1 on, 2 off, 3 adaptive
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char rom_patch_source[512]; // the unpatched ROM the patched one was made from
    char rom_patch_sha1[41];
    char rom_patch_crc[9];
    int32_t Enabled;     // rewind on
    int32_t disc_number; // 1-based
    int32_t virtual_stylus; // negative off
    int32_t FrameBlend;
    int32_t RunAhead; // 0..4
    char Renderer[64]; // renderer id
    int32_t pad_number[8]; // device number + 1; 0 none
    int32_t scanlines;
    int32_t scanline_strength; // 1..100
    int32_t netplay_display;
    int32_t internal_resolution;
    int32_t zapper_mouse;     // -1 off, 1 on
    int32_t zapper_crosshair; // -1 off, 1 on
    int32_t render_thread;
    int32_t present_thread;
    int32_t smooth_motion;
    int32_t ff_shortcut_mode; // 0 hold, 1 toggle
    // ---- added with the launcher entry: config.ini's Graphics/IgnoreAspectRatio key of the
    // settings table, read and written only for a "SUPER NINTENDO" descriptor ----
    int32_t IgnoreAspectRatio;
};

} // extern "C"

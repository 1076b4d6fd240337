#pragma once
// The host window's private record. Only the window's own source files (presentation, input,
// audio, touch settings, overlays and the touch pad) include this.
#include "platform/settings.h"
#include "runtime/host/color_lut.h"
#include "runtime/host/present_layout.h"
#include "runtime/host/resampling_bridge.h"

#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct ImGuiContext;
struct QuarnRuntimeUi;

namespace tolvane {

class HostOverlay;
class TouchHub;

struct PadTouch {
    int64_t finger = 0;
    float cur_x = 0, cur_y = 0;
    uint16_t held_keys = 0;
    bool active = false;
    bool on_pad = false;
    bool on_toggle = false;
    bool dragging_toggle = false;
    float start_x = 0, start_y = 0;
    float toggle_off_x = 0, toggle_off_y = 0;
    bool forwarded = false;
};

struct Hotkey {
    uint32_t keycode = 0;
    uint16_t mods = 0;
};

constexpr int kHotkeyCount = 11;
enum HotkeyIndex {
    kHkFullscreen, kHkPause, kHkTurbo, kHkWindowBigger, kHkWindowSmaller, kHkVolumeUp,
    kHkVolumeDown, kHkDisplayPerf, kHkSolarBrighter, kHkSolarDimmer, kHkSolarLive
};

struct CadenceRecord {
    uint64_t counter = 0;
    uint64_t refresh = 0;
    uint32_t block_us = 0;
    uint32_t gap_us = 0;
    uint8_t fullscreen = 0;
};

struct HostWindowState {
    platform::HostSettings settings;  // the window's and the sound's switches, given at open
    // SDL objects
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t upload_format = SDL_PIXELFORMAT_RGB24;
    SDL_Texture* sharp_target = nullptr;
    int sharp_w = 0, sharp_h = 0;
    bool sharp_fallback_reported = false;
    SDL_AudioDeviceID audio_device = 0;
    SDL_GameController* controller = nullptr;
    int32_t controller_id = -1;
    bool controller_gyro = false;
    SDL_Sensor* device_gyro = nullptr;
    SDL_Haptic* haptic = nullptr;
    bool haptics_probed = false;
    // A drawable size pinned by the environment (TOLVANE_FORCE_DRAWABLE=WxH), or -1.
    int forced_w = -1, forced_h = -1;
    ImGuiContext* imgui = nullptr;
    bool imgui_ready = false;

    // frame
    int logical_w = 240, logical_h = 160;
    bool custom_size = false;
    bool resize_driven = false;
    bool integer_scale = false; // the picture in whole multiples of the view
    bool resizable = false;
    bool linear = false;
    bool sharp = false;
    int scale = 1;
    int fullscreen_mode = 0;
    std::string title = "tolvane";
    std::string notice; // shown over the game and in the title while non-empty
    bool fps_readout = false;
    uint32_t fps_start_ms = 0;
    uint32_t fps_frames = 0;
    std::unique_ptr<runtime::ColorLut> lut;
    std::vector<uint8_t> mapped;
    std::vector<uint32_t> packed;
    std::vector<uint8_t> downscaled;
    int internal_w = 0, internal_h = 0;
    int upload_w = 0, upload_h = 0;

    // layout cache
    int cache_dw = -1, cache_dh = -1;
    PresentLayout cache_layout{-1, -1, -1, -1, 0};
    PresentLayout layout;
    int last_drawable_w = 0, last_drawable_h = 0;

    // pacing statistics
    uint64_t frames = 0, late_frames = 0, hitches = 0, max_gap_us = 0;
    uint64_t last_present_counter = 0, first_present_counter = 0;
    bool gap_pending = false;
    uint64_t pending_gap_us = 0, pending_frame = 0, pending_counter = 0;
    uint64_t last_bridge_underrun = 0, last_bridge_overflow = 0;
    uint64_t acc_underrun = 0, acc_dropped = 0;
    uint32_t hitch_lines = 0;  // hitch lines printed (at most 20)

    // present cadence
    bool cadence_on = false;
    std::vector<CadenceRecord> cadence;
    uint64_t cadence_count = 0;
    uint64_t counter_freq = 0;
    uint64_t prev_present_start = 0;
    std::string cadence_path;

    // touch
    TouchHub* touch = nullptr; // the run's hub, which outlives the window
    bool touch_controls = false;
    bool pad_visible = false;
    bool pad_visibility_saved = false;
    bool toggle_pos_saved = false;
    float toggle_x = 0, toggle_y = 0;
    std::string touch_config_dir;
    // Settings files already said to be unreadable, so each is said once.
    std::set<std::string> unreadable_settings;
    bool game_touch_policy = false;
    uint32_t touch_claims = 0;
    bool mouse_emulation = false;
    bool audio_enhanced = false;
    bool audio_enhanced_saved = false;
    float touch_px_per_mm = 96.0f / 25.4f;
    float display_px_per_mm = 96.0f / 25.4f;
    bool touch_dpi_overridden = false;
    int inset_l = 0, inset_t = 0, inset_r = 0, inset_b = 0;
    bool insets_given = false;
    uint32_t margin_l = 0, margin_r = 0, margin_t = 0, margin_b = 0;
    void (*host_overlay)(HostOverlay*) = nullptr;
    bool anchor_top = false;
    bool background_reported = false;
    bool termination_reported = false;  // a SIGTERM was handed to the session once
    bool window_lost_reported = false;  // the loss of the window was handed to the session once
    std::array<PadTouch, 10> pad_touches{};
    int32_t menu_touch_fingers = 0;
    uint32_t mouse_suppress_until = 0;

    // input
    std::array<uint32_t, 10> key_scancodes{27, 29, 229, 40, 79, 80, 82, 81, 25, 6};
    std::array<Hotkey, kHotkeyCount> hotkeys{};
    uint32_t assist_rewind_key = 30, assist_fast_key = 31;
    uint32_t assist_rewind_pad = 109, assist_fast_pad = 111;
    bool assist_tools = true;
    int32_t fast_forward = 4;
    bool rewind_held = false;
    uint32_t rewind_next_ms = 0;
    bool device_gyro_reported = false;

    // audio
    bool queue_mode = false;
    rab_bridge bridge{};
    bool bridge_ready = false;
    SDL_mutex* audio_mutex = nullptr;
    bool queue_playing = false;
    bool audio_muted = false; // the player switched sound off; blocks are dropped
    int32_t device_rate = 65536;
    int32_t volume = 100;
    std::vector<int16_t> volume_scratch;
    uint64_t queue_pushes = 0, queue_samples = 0, queue_underruns = 0;
    uint64_t probe_samples = 0, probe_nonzero = 0;
    long double probe_sum_sq = 0;
    int32_t probe_peak = 0;
    uint64_t probe_bridge_pushes = 0, probe_bridge_samples = 0;
    bool queue_failure_reported = false;
    uint32_t probe_min_queued = 0xFFFFFFFFu, probe_max_queued = 0;
    uint32_t queue_block_rate = 65536;
    uint64_t queue_dropped_blocks = 0;
    uint64_t queue_dropped_samples = 0; // at the device's rate
    std::vector<int16_t> rate_scratch;
    double rate_phase = 0;
    int16_t rate_prev = 0;
    bool rate_have_prev = false;

    // menu
    QuarnRuntimeUi* menu = nullptr;
};

// Helpers shared between the window's source files.
void host_log_session_health(HostWindowState& st, const char* reason);
void host_save_touch_config(HostWindowState& st);
void host_audio_open(HostWindowState& st);
void host_audio_close(HostWindowState& st);
// Converts a mono block between rates for the queue; returns the converted samples.
const int16_t* host_convert_rate(HostWindowState& st, const int16_t* in, uint64_t count, uint32_t from, uint32_t to,
                                 uint64_t* out_count);
void host_write_cadence_csv(HostWindowState& st);
void host_default_hotkeys(HostWindowState& st);
bool host_open_game_controller(HostWindowState& st, int device_index);
Hotkey parse_hotkey(const char* text);
// What the on-screen pad needs of the window, from its record and the last presentation.
struct TouchPadState host_pad_state(const HostWindowState& st);
// View position of a drawable point through the last layout; false (and 0, 0) outside the view.
bool host_drawable_to_view(const HostWindowState& st, float x, float y, float* vx, float* vy);
// A whole settings file (config.ini, keybinds.ini): only an ordinary file is read, without
// blocking. True with the text, or true and empty when there is no file; false (said once per
// file, with the reason) when something else is there or it cannot be read.
bool host_read_settings_text(HostWindowState& st, const std::string& path, std::string* text);
// Line-based INI reading with the window's rules; calls fn(key, value) for the lines of one
// section (compared without regard to case).
void host_read_ini_section(HostWindowState& st, const std::string& path, const char* section,
                           void (*fn)(void* ctx, const std::string& key, const std::string& value), void* ctx);

} // namespace tolvane

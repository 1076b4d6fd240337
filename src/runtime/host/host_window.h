#pragma once
// The one desktop window of the running game: SDL2 window and renderer, the streaming frame
// texture, Dear ImGui for the in-game menu and host overlays, the audio device, the first game
// controller and an optional motion sensor. Every operation is safe on a closed window.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/settings.h"
#include "runtime/host/present_layout.h"

struct QuarnRuntimeUi;

namespace tolvane {

class HostOverlay;
class TouchHub;

struct HostInput {
    bool quit = false;
    uint16_t keys = 0x3FF;
    int32_t save_slot = 0;
    int32_t load_slot = 0;
    bool solar_brighter = false;
    bool solar_dimmer = false;
    bool solar_live = false;
    bool turbo = false;
    bool rewind = false;
    bool toggle_fullscreen = false;
    bool toggle_pause = false;
    bool window_bigger = false;
    bool window_smaller = false;
    bool volume_up = false;
    bool volume_down = false;
    bool display_perf = false;
    int32_t mouse_dx = 0;
    bool mouse_dx_valid = false;
    float gyro_z = 0.0f;
    bool entered_background = false;
    bool terminating = false;
};

struct HostWindowState; // the private record, shared by the window's own source files

class HostWindow {
public:
    // The window feeds the run's touch hub, which outlives it.
    explicit HostWindow(TouchHub& touch);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    static bool is_available() { return true; }

    bool open(int scale, int width, int height, const char* title, const char* screen_kind,
              bool linear, bool sharp, bool resize_driven, bool resizable, const platform::HostSettings& settings);
    void close();
    bool is_open() const { return open_; }

    void set_title(const char* title);
    // A message the player must see (a save that could not be written): drawn over the game
    // and added to the title until it is cleared with an empty text.
    void set_notice(const std::string& text);
    std::string notice() const;
    bool set_surface_size(int w, int h);
    bool drawable_size(int* w, int* h);
    void present(const uint8_t* rgb, uint32_t w, uint32_t h);
    void present(const uint8_t* rgb) { present(rgb, 0, 0); }
    HostInput pump();
    // Reads dir's config.ini and the keyboard map, keybinds_path or else dir's keybinds.ini (the
    // file the launcher writes).
    void load_input_config(const char* dir, bool assist_default, int fast_forward_default,
                           const char* keybinds_path = nullptr);
    bool assist_tools_enabled() const;
    int fast_forward_multiplier() const;
    void set_fullscreen(int mode);
    int fullscreen() const;
    void adjust_scale(int delta);
    int window_scale() const;
    void set_volume(int percent);
    int volume() const;
    void set_linear_filter(bool on);
    bool linear_filter() const;
    // Sound on or off; off drops what the game plays. On means a device plays it: without one
    // audio_enabled is false whatever was asked.
    void set_audio_enabled(bool on);
    bool audio_enabled() const;
    bool has_audio_device() const;
    // The picture in whole multiples of the view (most visible in fullscreen).
    void set_integer_scale(bool on);
    bool integer_scale() const;
    void set_resize_driven_view(bool on);
    void set_runtime_ui(QuarnRuntimeUi* ui);
    void configure_touch(bool game_policy, uint32_t claims, int pad_default, bool mouse_emulation);
    void set_touch_config_dir(const char* dir);
    bool saved_audio_enhanced(bool& out) const;
    void save_audio_enhanced(bool on);
    bool touch_pad_visible() const;
    void set_touch_pad_visible(bool visible);
    void set_view_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);
    void set_host_overlay(void (*fn)(HostOverlay*));
    float px_per_mm() const;
    void set_presentation_anchor_top(bool on);
    void set_fps_readout(bool on);
    bool fps_readout() const;
    bool wait_for_foreground();
    void haptic_pulse(int duration_ms, float strength);
    // Opens the settings menu at the next pump; safe from any thread.
    void request_settings_menu() { settings_menu_requested_.store(true); }
    void service_events();
    void push_audio_block(const int16_t* samples, uint64_t count, uint32_t rate_hz);
    void push_audio_samples(const int16_t* samples, uint64_t count) { push_audio_block(samples, count, 65536); }

    // The private record, for the window's overlay, pad and audio code.
    HostWindowState* state() { return st_.get(); }
    TouchHub& touch_hub() { return touch_; }

private:
    TouchHub& touch_;
    bool open_ = false;
    std::atomic<bool> settings_menu_requested_{false};
    std::unique_ptr<HostWindowState> st_;
};

// An error the player must see before any window exists: the desktop's dialog program (zenity,
// kdialog), else SDL's own message box, which needs nothing more. Waits until it is closed.
// False when none could be shown: no display, or TOLVANE_NO_DIALOG set.
bool show_error_box(const std::string& title, const std::string& text, const platform::PlatformSettings& settings);

} // namespace tolvane

extern "C" void gba_audio_callback(void* userdata, uint8_t* stream, int len);

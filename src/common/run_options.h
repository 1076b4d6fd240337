#pragma once
// What the program entry tells the session about its one game. Plain record: the entry
// value-initialises it, sets what the game needs and never changes it afterwards. It sits below
// both the runtime and the launcher, whose boot seam reads it too, so neither includes the other
// for it; the types it points to are only named here.
#include <cstdint>
#include <memory>

struct QuarnRuntimeUiItem;

namespace gba {
struct PpuHooks;
} // namespace gba

namespace tolvane {

namespace platform {
struct GameSettings;
} // namespace platform

struct ViewGeometry;
class HostOverlay;
struct TouchFrame;
// The game's touch callback (input_hooks.h): the keys it presses this frame, active low.
using TouchPolicy = uint16_t (*)(const TouchFrame* frame);

// Per-frame record handed to the game's extended-view work.
struct ExtendedViewFrameInfo {
    uint64_t frame = 0;
    uint32_t view_width = 240;
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t view_height = 160;
    uint32_t top = 0;
    uint32_t bottom = 0;
    const uint8_t* io = nullptr;
    uint32_t io_size = 0;
    uint64_t state_epoch = 0;
    // The hooks of the picture unit drawing this view, which the game's view work sets.
    gba::PpuHooks* hooks = nullptr;
};

// A game's developer aids (its widescreen probe and sidecar), armed from their own switches.
// Each is called with RunOptions::game_context; `start` with the game's part of the settings
// record too, which the aids keep for the run.
struct DeveloperAids {
    // Once the session is set up: true when an aid follows the frames. Then `frame` runs once a
    // new frame began, between frames from the step loop (it may call guest code there, so the
    // loop keeps its classic shape), and `before_dump` before the last picture is written.
    bool (*start)(void* game, const platform::GameSettings& settings) = nullptr;
    void (*frame)(void* game, uint32_t view_width) = nullptr;
    void (*before_dump)(void* game, uint32_t view_width) = nullptr;
    // At exit: the aids' reports, for a view with this larger margin.
    void (*reports)(void* game, uint32_t larger_margin) = nullptr;
};

// Dormant for this game; kept so the session's mode choice has its one input.
struct NetplayLaunch {
    bool active = false;
};

struct RunOptions {
    std::shared_ptr<NetplayLaunch> netplay_launch;
    const char* title = nullptr;
    const char* rom_sha1 = nullptr;
    uint32_t rom_crc32 = 0;
    // May adjust the proposed geometry in place; also told the drawable size (0, 0 when none).
    void (*view_geometry_hook)(ViewGeometry* geometry, int drawable_w, int drawable_h) = nullptr;
    bool (*hires_affine_filter)(int bg, int line) = nullptr;
    uint16_t max_view_width = 0;
    uint16_t max_resize_width = 0;
    uint16_t max_resize_height = 0;
    bool resize_view_supported = false;
    uint8_t view_density_default = 0;
    float view_density_mm = 0.0f;
    void (*resize_view_policy)(bool flags[2]) = nullptr;
    bool suspend_supported = false;
    uint8_t window_option = 0;
    bool window_resizable = false;
    bool fps_readout_default = false;
    bool assist_offered = false;
    bool assist_default = false;
    bool diagnostics_capture_default = false;
    uint8_t fast_forward_default = 0;
    uint8_t state_slots = 0;
    uint8_t rewind_seconds = 0;
    uint8_t rewind_interval_frames = 0;
    uint8_t autosave_seconds = 0;
    // The game's own state for this run, kept by the program entry while the run lasts and
    // handed to the extended-view work and the developer aids.
    void* game_context = nullptr;
    // Installs the game's extended-view providers in the picture unit's hooks.
    void (*install_extended_view)(void* game, gba::PpuHooks* hooks, uint32_t left, uint32_t right) = nullptr;
    void (*extended_view_frame)(void* game, const ExtendedViewFrameInfo* info) = nullptr;
    // The game's touch policy: non-null enables the touch hub's claims, the touch keys and the
    // window's touch set-up.
    TouchPolicy touch_support = nullptr;
    uint32_t touch_claims = 0;
    // The game's demo player of headless runs (TOLVANE_DEMO_INPUT): the KEYINPUT word (active
    // low) a selection presses at a frame, with a strategy for its fights. Null: none.
    uint16_t (*demo_keys)(const char* selection, const char* strategy, uint64_t frame) = nullptr;
    DeveloperAids developer_aids;
    int touch_pad_default = 0;
    void (*host_overlay)(HostOverlay* overlay) = nullptr;
    // Appends the game's own section of the session report: one JSON value, given to the
    // append callback in any number of pieces.
    void (*write_game_diagnostics)(void (*append)(void* user, const char* bytes, uint64_t length), void* user) = nullptr;
    // A game's own debug-connection commands: called with each request line the session's
    // handlers do not take; non-zero when handled, the reply made with `append` on `user`.
    int (*debug_command_hook)(const char* line, void (*append)(void* user, const char* text, uint64_t size),
                              void* user) = nullptr;
    bool solar_supported = false;
    uint8_t (*solar_provider)() = nullptr;
    const QuarnRuntimeUiItem* menu_items = nullptr;
    uint64_t menu_item_count = 0;
    int (*menu_get)(const char* key, int* value) = nullptr;
    int (*menu_set)(const char* key, int value) = nullptr;
    int (*menu_action)(const char* key) = nullptr;
    int (*menu_enabled)(const char* key) = nullptr;
    int (*menu_get_text)(const char* key, char* buffer, uint64_t size) = nullptr;
    int (*menu_set_text)(const char* key, const char* text) = nullptr;
    bool menu_touch_layout = false;
    float gyro_calibration = 0.0f;
    const char* region = nullptr;
    const char* config_path = nullptr;
    const char* config_ini_path = nullptr;
    const char* keybinds_ini_path = nullptr;
    const char* rom_cfg_path = nullptr;
    const char* bios_cfg_path = nullptr;
    const char* save_path = nullptr;
    bool rom_patch_offered = false;
    // Launcher only: the patch's note, the cartridge digest the launcher checks (else rom_sha1)
    // and the patched cartridge's digest.
    const char* rom_patch_note = nullptr;
    const char* launcher_rom_sha1 = nullptr;
    const char* patched_rom_sha1 = nullptr;
    bool widescreen_offered = false;
    bool resize_view_offered = false;
    bool gyro_supported = false;
    // Launcher only: the sharp and affine filter offers and their defaults.
    bool sharp_filter_offered = false;
    bool affine_filter_offered = false;
    uint8_t sharp_filter_default = 0;
    uint8_t affine_filter_default = 0;
    uint16_t launcher_max_view_width = 0;
    const char* const* aspect_labels = nullptr;
    const uint16_t* aspect_widths = nullptr;
    int aspect_count = 0;
    const char* title_image = nullptr;
};

} // namespace tolvane

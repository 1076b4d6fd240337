#pragma once
// The session's side of the in-game menu: which items it asks for, and what reading, changing or
// activating each of them does. One binding record is the menu's user data; the callbacks
// dispatch on the item's dotted key and hand keys the runtime does not serve to the game's own
// menu callbacks. Requests wait in the record until the event pump carries them out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/quarn_runtime_ui.h"

namespace gba {
class GbaAudio;
}

namespace tolvane {

class HostWindow;
struct Args;
struct RunOptions;

struct RuntimeUiContext {
    HostWindow* window = nullptr;
    gba::GbaAudio* audio = nullptr;
    QuarnRuntimeUi* menu = nullptr;
    float* gyro_sensitivity = nullptr;   // edited in place
    int32_t* resolution_scale = nullptr; // null without the game's high-resolution predicate
    int32_t view_mode = 0;               // 0 Native, 1 fixed widescreen, 2 Adaptive
    int32_t wide_width = 284;            // the view width of mode 1: the one the session started with
    bool view_modes_offered = false;     // the menu has the view-mode choice
    bool view_mode_pending = false;
    int32_t state_slot = 1;
    int32_t state_slot_count = 9;
    int32_t save_request = 0; // slot, 0 none
    int32_t load_request = 0;
    bool rewind_request = false;
    bool quit_request = false;
    bool reset_request = false;
    bool assist_gate = false;
    bool assist_enabled = false;
    bool fast_forward = false;
    int32_t fast_forward_speed = 4;
    // Sound on or off as the player chose it; a missing device changes what is heard, not this.
    bool audio_choice = true;
    const RunOptions* options = nullptr;
    // QUARN_UI_THEME as the run read it: when not empty it wins over the menu's own theme.
    std::string theme_switch;
    // The config.ini the menu's settings are kept in ("" keeps nothing), and what was last
    // written there, so a change writes only the keys it changed.
    std::string settings_ini;
    std::vector<std::pair<std::string, std::string>> stored;
    std::string recording_note; // the System page's line on the diagnostics recording
};

// What the session knows of the machine when it builds the menu.
struct RuntimeUiMachineFacts {
    bool has_gyro = false;
    bool shadow_armed = false; // the sound-driver shadow renderer is armed
    // The folder this session records its replay into ("" when it does not record) and the
    // bytes all recordings may take there (0: no bound).
    std::string recording_folder;
    uint64_t recording_budget = 0;
};

// The menu's creation record and the extra items it points at; keep it alive while creating.
struct RuntimeUiMenuSpec {
    QuarnRuntimeUiStandardConfig config{};
    std::vector<QuarnRuntimeUiItem> extras;
};

// Fills the record from the window, the sound unit, the arguments and the game's options.
void init_runtime_ui_context(RuntimeUiContext& ctx, HostWindow* window, gba::GbaAudio* audio, Args& args,
                             const RunOptions& options, int32_t view_mode);
// The standard configuration (feature bits, view modes) and the extra items for this game.
RuntimeUiMenuSpec runtime_ui_menu_spec(RuntimeUiContext& ctx, const RunOptions& options,
                                       const RuntimeUiMachineFacts& facts);
// Creates the menu, stores it in the record and returns it (null when it cannot be made). The
// settings in force now count as stored: only what the player changes is written.
QuarnRuntimeUi* create_runtime_ui(RuntimeUiContext& ctx, const RunOptions& options, const RuntimeUiMachineFacts& facts);

// Writes the settings the menu shows that differ from what was stored last (window scale,
// fullscreen, linear filter and volume in [Launcher], the keys the launchers read, and there the
// view as aspect_index when the game has an aspect table; audio, FPS readout, integer scaling,
// the state slot and otherwise the view mode in [Menu]) through the launcher's key writer.
// The menu's on_changed callback; `user` is the RuntimeUiContext.
void runtime_ui_store(void* user);

// The settings of an earlier session: [Launcher] scale, fullscreen, linear_filter, volume,
// screen and aspect_index (as the view width of the game's aspect table) into args; [Menu]
// audio, fps_readout, integer_scale, state_slot and view_mode (the resize-driven view, or
// without an aspect table the view width the mode gives). Missing keys leave the defaults.
void read_menu_settings(const std::string& config_ini, const RunOptions& options, Args* args);

// The menu's callbacks; `user` is the RuntimeUiContext.
int runtime_ui_get(void* user, const QuarnRuntimeUiItem* item, int32_t* value);
int runtime_ui_set(void* user, const QuarnRuntimeUiItem* item, int32_t value);
int runtime_ui_action(void* user, const QuarnRuntimeUiItem* item);
int runtime_ui_enabled(void* user, const QuarnRuntimeUiItem* item);
int runtime_ui_get_text(void* user, const QuarnRuntimeUiItem* item, char* buffer, size_t size);
int runtime_ui_set_text(void* user, const QuarnRuntimeUiItem* item, const char* text);

} // namespace tolvane

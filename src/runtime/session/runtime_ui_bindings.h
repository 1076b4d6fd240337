#pragma once
// The session's side of the in-game menu: which items it asks for, and what reading, changing or
// activating each of them does. One binding record is the menu's user data; the callbacks
// dispatch on the item's dotted key and hand keys the runtime does not serve to the game's own
// menu callbacks. Requests wait in the record until the event pump carries them out.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "launcher/quarn_runtime_ui.h"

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
    bool view_mode_pending = false;
    int32_t state_slot = 1;
    int32_t state_slot_count = 9;
    int32_t save_request = 0; // slot, 0 none
    int32_t load_request = 0;
    bool rewind_request = false;
    bool quit_request = false;
    int64_t quit_deadline = 0; // steady-clock ns until which a second quit press confirms
    bool assist_gate = false;
    bool assist_enabled = false;
    bool fast_forward = false;
    int32_t fast_forward_speed = 4;
    const RunOptions* options = nullptr;
    int64_t (*now_ns)() = nullptr; // the steady clock when null
};

// What the session knows of the machine when it builds the menu.
struct RuntimeUiMachineFacts {
    bool has_gyro = false;
    bool shadow_armed = false; // the sound-driver shadow renderer is armed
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
// Creates the menu, stores it in the record and returns it (null when it cannot be made).
QuarnRuntimeUi* create_runtime_ui(RuntimeUiContext& ctx, const RunOptions& options, const RuntimeUiMachineFacts& facts);

// The menu's callbacks; `user` is the RuntimeUiContext.
int runtime_ui_get(void* user, const QuarnRuntimeUiItem* item, int32_t* value);
int runtime_ui_set(void* user, const QuarnRuntimeUiItem* item, int32_t value);
int runtime_ui_action(void* user, const QuarnRuntimeUiItem* item);
int runtime_ui_enabled(void* user, const QuarnRuntimeUiItem* item);
int runtime_ui_get_text(void* user, const QuarnRuntimeUiItem* item, char* buffer, size_t size);
int runtime_ui_set_text(void* user, const QuarnRuntimeUiItem* item, const char* text);

} // namespace tolvane

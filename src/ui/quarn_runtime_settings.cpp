// The standard in-game menu: one vocabulary of keys, sections, labels and help lines for every
// host, chosen by feature bits, followed by the host's own items.
#include <cstdlib>
#include <cstring>

#include "ui/quarn_runtime_ui.h"

namespace {

// Builds a menu's item list from a fixed table of rows and hands it to the general menu
// constructor. A feature mask picks the table rows, the config supplies upper bounds and view mode
// labels, and the host's extra items follow. The count worked out from the mask sizes the item and
// confirmation arrays, so it must agree with the number of rows the table loop writes. Until the
// menu exists the arrays belong to this code; afterwards the menu holds them and
// quarn_runtime_ui_destroy frees them.
const char* const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureFilterChoices[] = {"Nearest", "Linear"};
// The position in this list is the stored value, because the row has min 0 and gets no
// choice_values: 2 shows as Sharp.
const char* const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Only these bits define rows; any other bit of the mask is ignored.
constexpr uint64_t kItemBits = (1ull << 22) - 1;

// One menu row as constant data. Action rows leave min, max and step at 0, since nothing steps
// them.
struct Row {
    // Position in the feature mask; the table loop also uses it to pick the choice list.
    int bit;
    const char* key;
    const char* section;
    const char* label;
    int32_t kind;
    int32_t min, max, step;
    const char* description;
    // Null for a row that acts on the first press.
    const char* prompt; // second press asked for
};

// Where a row's max comes from: the table itself, or a config field with a default for zero and
// negative values.
enum Bound { kFixed, kWindowScaleMax, kResolutionScaleMax, kStateSlots };

// Rows in the order they are placed; max of a row whose bound is not fixed comes from the config.
struct Placed {
    Row row;
    Bound bound;
};

// A max of 0 on a row with a config bound is only a placeholder. Bit 19 owns two rows, which the
// item count allows for separately; giving another bit a second row needs the same allowance, or
// the loop would write past the arrays.
const Placed kRows[] = {
    {{0, "display.fullscreen", "Display", "Fullscreen", QUARN_UI_KIND_CHOICE, 0, 2, 1,
      "Choose windowed or fullscreen output.", nullptr}, kFixed},
    {{1, "display.window_scale", "Display", "Window scale", QUARN_UI_KIND_RANGE, 1, 0, 1,
      "Resize the window in native-size steps.", nullptr}, kWindowScaleMax},
    {{2, "display.view_mode", "Display", "View mode", QUARN_UI_KIND_CHOICE, 0, 2, 1,
      "Native, fixed widescreen, or live window aspect.", nullptr}, kFixed},
    {{3, "display.widescreen_hud", "Display", "Edge HUD", QUARN_UI_KIND_TOGGLE, 0, 1, 1,
      "Anchor status groups to widescreen edges.", nullptr}, kFixed},
    {{19, "display.menu_dim", "Display", "Game dimming", QUARN_UI_KIND_RANGE, 0, 100, 10,
      "How dark the game gets behind a menu.", nullptr}, kFixed},
    {{19, "display.menu_opacity", "Display", "Menu opacity", QUARN_UI_KIND_RANGE, 0, 100, 10,
      "How solid the menus' backgrounds are.", nullptr}, kFixed},
    {{4, "graphics.integer_scale", "Graphics", "Integer scaling", QUARN_UI_KIND_TOGGLE, 0, 1, 1,
      "Snap output to whole native-pixel multiples.", nullptr}, kFixed},
    {{5, "graphics.linear_filter", "Graphics", "Linear filter", QUARN_UI_KIND_TOGGLE, 0, 1, 1,
      "Smooth the final game image.", nullptr}, kFixed},
    {{6, "graphics.texture_filter", "Graphics", "Texture filtering", QUARN_UI_KIND_CHOICE, 0, 1, 1,
      "Choose nearest or linear sampling.", nullptr}, kFixed},
    {{16, "graphics.fmv_filter", "Graphics", "FMV filtering", QUARN_UI_KIND_CHOICE, 0, 3, 1,
      "Choose how full-motion video is scaled up.", nullptr}, kFixed},
    {{7, "graphics.resolution_scale", "Graphics", "Resolution scale", QUARN_UI_KIND_RANGE, 1, 0, 1,
      "Set the internal rendering resolution.", nullptr}, kResolutionScaleMax},
    {{8, "graphics.color_correction", "Graphics", "Color correction", QUARN_UI_KIND_TOGGLE, 0, 1, 1,
      "Use display-aware handheld color correction.", nullptr}, kFixed},
    {{9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", QUARN_UI_KIND_TOGGLE, 0, 1, 1,
      "Simulate the original LCD response.", nullptr}, kFixed},
    {{10, "audio.enabled", "Audio", "Audio", QUARN_UI_KIND_TOGGLE, 0, 1, 1,
      "Enable or mute game audio output.", nullptr}, kFixed},
    {{11, "audio.volume", "Audio", "Volume", QUARN_UI_KIND_RANGE, 0, 100, 5,
      "Set the in-game mixer volume.", nullptr}, kFixed},
    {{12, "system.resume", "System", "Resume game", QUARN_UI_KIND_ACTION, 0, 0, 0,
      "Close settings and return to the game.", nullptr}, kFixed},
    {{21, "system.state_slot", "System", "State slot", QUARN_UI_KIND_RANGE, 1, 0, 1,
      "The slot Save state and Load state use.", nullptr}, kStateSlots},
    {{13, "system.save_state", "System", "Save state", QUARN_UI_KIND_ACTION, 0, 0, 0,
      "Save the current state.", nullptr}, kFixed},
    {{14, "system.load_state", "System", "Load state", QUARN_UI_KIND_ACTION, 0, 0, 0,
      "Load the current state slot.", nullptr}, kFixed},
    {{20, "system.pause_in_menu", "System", "Pause in menu", QUARN_UI_KIND_TOGGLE, 0, 1, 1,
      "Hold the game while a menu is open.", nullptr}, kFixed},
    {{15, "system.reset", "System", "Reset game", QUARN_UI_KIND_ACTION, 0, 0, 0,
      "Reset the emulated machine.", nullptr}, kFixed},
    {{17, "system.return_to_launcher", "System", "Return to launcher", QUARN_UI_KIND_ACTION, 0, 0, 0,
      "Close the game, open the launcher. Press twice.", "Press again for the launcher"}, kFixed},
    {{18, "system.quit", "System", "Quit game", QUARN_UI_KIND_ACTION, 0, 0, 0,
      "Close the game. Press twice.", "Press again to quit"}, kFixed},
};

// Each pass clears the lowest set bit, so the loop runs once per set bit: 0b1100 becomes 0b1000,
// then 0, giving 2.
uint64_t popcount(uint64_t v) {
    uint64_t n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

} // namespace

// Returns null for a null config, for a selection that yields no items, and when an allocation or
// the menu constructor fails; the arrays are freed in those cases. Strings are kept by pointer, so
// custom view labels and the strings inside the extra items must outlive the menu.
extern "C" QuarnRuntimeUi* quarn_runtime_ui_create_standard(const QuarnRuntimeUiStandardConfig* config) {
    if (!config) return nullptr;
    // Masking has to come before counting, since an unknown bit would raise the count with no row
    // to fill it.
    const uint64_t features = config->features & kItemBits;
    const bool backdrop = (features & QUARN_UI_FEATURE_MENU_BACKDROP) != 0;
    // The backdrop feature brings both dimming and opacity: with volume as the only other feature,
    // popcount gives 2 and the total is 3.
    const uint64_t standard = popcount(features) + (backdrop ? 1 : 0);
    // A null array counts as no extra items, whatever extra_count says.
    const uint64_t extra = config->extra_items ? config->extra_count : 0;
    const uint64_t count = standard + extra;
    if (count == 0) return nullptr;

    // Zeroed memory matters: rows without a choice list rely on choices, choice_count and
    // choice_values staying null or 0.
    auto* items = static_cast<QuarnRuntimeUiItem*>(std::calloc(std::size_t(count), sizeof(QuarnRuntimeUiItem)));
    const bool prompts = (features & (QUARN_UI_FEATURE_RETURN_TO_LAUNCHER | QUARN_UI_FEATURE_QUIT)) != 0;
    // Runs parallel to items, one slot per item. A slot left null means the action needs no second
    // press, which holds for the host's own items too.
    auto* confirm = prompts ? static_cast<const char**>(std::calloc(std::size_t(count), sizeof(const char*))) : nullptr;
    const char** view_labels = nullptr;
    int32_t* view_values = nullptr;
    // Captures by reference, so it frees whatever has been allocated by the time it is called;
    // pointers still null are harmless to free.
    auto fail = [&]() -> QuarnRuntimeUi* {
        std::free(items);
        std::free(static_cast<void*>(confirm));
        std::free(static_cast<void*>(view_labels));
        std::free(view_values);
        return nullptr;
    };
    if (!items || (prompts && !confirm)) return fail();

    uint64_t view_count = 0;
    if (features & QUARN_UI_FEATURE_VIEW_MODE) {
        view_labels = static_cast<const char**>(std::calloc(3, sizeof(const char*)));
        view_values = static_cast<int32_t*>(std::calloc(3, sizeof(int32_t)));
        if (!view_labels || !view_values) return fail();
        // Values keep their meaning while positions shift. If only adaptive is offered besides
        // native, the labels are Native and Adaptive and the values 0 and 2, so a stored 2 means
        // adaptive in every host.
        view_labels[view_count] = config->native_label ? config->native_label : "Native";
        view_values[view_count++] = 0;
        if (config->view_modes & QUARN_UI_VIEW_FIXED) {
            view_labels[view_count] = config->fixed_label ? config->fixed_label : "16:9 fixed";
            view_values[view_count++] = 1;
        }
        if (config->view_modes & QUARN_UI_VIEW_ADAPTIVE) {
            view_labels[view_count] = config->adaptive_label ? config->adaptive_label : "Adaptive";
            view_values[view_count++] = 2;
        }
    }

    uint64_t n = 0;
    for (const Placed& p : kRows) {
        if (!(features & (1ull << p.row.bit))) continue;
        QuarnRuntimeUiItem& it = items[n];
        it.key = p.row.key;
        it.section = p.row.section;
        it.label = p.row.label;
        it.description = p.row.description;
        it.kind = p.row.kind;
        it.min = p.row.min;
        it.max = p.row.max;
        it.step = p.row.step;
        switch (p.bound) {
        case kWindowScaleMax: it.max = config->window_scale_max > 0 ? config->window_scale_max : 8; break;
        case kResolutionScaleMax: it.max = config->resolution_scale_max > 0 ? config->resolution_scale_max : 8; break;
        case kStateSlots: it.max = config->state_slots > 0 ? config->state_slots : 10; break;
        case kFixed: break;
        }
        if (p.row.bit == 0) {
            it.choices = kFullscreenChoices;
            it.choice_count = 3;
        } else if (p.row.bit == 2) {
            // The one row with choice_values, because its list may have gaps; stepping and label
            // lookup then go by these values, not by min and max.
            it.choices = view_labels;
            it.choice_count = view_count;
            it.choice_values = view_values;
        } else if (p.row.bit == 6) {
            it.choices = kTextureFilterChoices;
            it.choice_count = 2;
        } else if (p.row.bit == 16) {
            it.choices = kFmvFilterChoices;
            it.choice_count = 4;
        }
        if (p.row.prompt) confirm[n] = p.row.prompt;
        ++n;
    }
    // A plain struct copy; the caller's array itself is not needed afterwards.
    for (uint64_t i = 0; i < extra; ++i) items[n++] = config->extra_items[i];

    // Works on a copy of the caller's base config; any items and item_count set there are
    // replaced.
    QuarnRuntimeUiConfig base = config->base;
    base.items = items;
    base.item_count = count;
    QuarnRuntimeUi* ui = quarn_runtime_ui_create(&base);
    if (!ui) return fail();
    // Ownership passes only after the constructor has succeeded, so a failure above can still free
    // the arrays without a double free.
    ui->owned_items = items;
    ui->owned_choice_labels = static_cast<void*>(view_labels);
    ui->owned_choice_values = view_values;
    ui->confirm_texts = confirm;
    return ui;
}

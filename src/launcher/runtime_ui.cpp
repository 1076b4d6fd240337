/*
 * Runs an in-game settings menu drawn with ImGui and driven by abstract input events. Creation
 * turns feature bits and the caller's extra items into one flat item list, and the selected row is
 * an index into it. Input opens or closes the panel, moves the row, or acts on the selected item.
 * Values are not stored here: they are read and written through the callbacks in the caller's
 * config, both on input and on each drawn frame. A menu created without a list still opens and
 * closes, but shows only a pause text.
 */
#include "launcher/runtime_ui.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

// Owned by the QuarnRuntimeUi that points to it. Items may point into view_labels and view_values,
// so the object must stay at one address; it is allocated once and not copied.
struct QuarnRuntimeUiList {
    QuarnRuntimeUiConfig config{};
    std::string title, subtitle;
    std::vector<QuarnRuntimeUiItem> items;
    const char* view_labels[3] = {};
    int32_t view_values[3] = {};
    uint64_t row = 0;
    uint64_t scrolled_to = ~0ull; // the row the panel last scrolled into view
    std::string status;
    int status_frames = 0;
};

namespace {

const char* const kFullscreenLabels[3] = {"Windowed", "Borderless", "Exclusive"};

QuarnRuntimeUiItem item(const char* key, const char* section, const char* label, int32_t kind, int32_t min = 0,
                        int32_t max = 1, int32_t step = 1) {
    return QuarnRuntimeUiItem{key, section, label, nullptr, kind, min, max, step, nullptr, 0, nullptr};
}

// The component's own items for the feature bits, in their fixed order.
void standard_items(const QuarnRuntimeUiStandardConfig& c, QuarnRuntimeUiList& l) {
    const uint64_t f = c.features;
    if (f & QUARN_UI_FEATURE_FULLSCREEN) {
        QuarnRuntimeUiItem i = item("display.fullscreen", "Display", "Fullscreen", QUARN_UI_KIND_CHOICE, 0, 2);
        i.choices = kFullscreenLabels;
        i.choice_count = 3;
        l.items.push_back(i);
    }
    // A maximum of zero or less means the caller set none, and 8 is used.
    if (f & QUARN_UI_FEATURE_WINDOW_SCALE)
        l.items.push_back(item("display.window_scale", "Display", "Window scale", QUARN_UI_KIND_RANGE, 1,
                               c.window_scale_max > 0 ? c.window_scale_max : 8));
    if (f & QUARN_UI_FEATURE_VIEW_MODE) {
        // The caller's label pointers are kept, not copied, so those strings must live as long as
        // the menu.
        const char* names[3] = {c.native_label ? c.native_label : "Native", c.fixed_label ? c.fixed_label : "16:9 fixed",
                                c.adaptive_label ? c.adaptive_label : "Adaptive"};
        uint64_t n = 0;
        // Packs the allowed modes together while keeping their original numbers. With view_modes 5
        // (bits 0 and 2), the labels are native and adaptive and the values are 0 and 2, so index
        // 1 stands for value 2.
        for (int32_t m = 0; m < 3; ++m) {
            if (!(c.view_modes & (1u << m))) continue;
            l.view_labels[n] = names[m];
            l.view_values[n] = m;
            ++n;
        }
        QuarnRuntimeUiItem i = item("display.view_mode", "Display", "View", QUARN_UI_KIND_CHOICE, 0, 2);
        i.choices = l.view_labels;
        i.choice_count = n;
        i.choice_values = l.view_values;
        // With no allowed mode there would be nothing to choose, so the item is left out.
        if (n > 0) l.items.push_back(i);
    }
    if (f & QUARN_UI_FEATURE_LINEAR_FILTER)
        l.items.push_back(item("graphics.linear_filter", "Display", "Smooth scaling", QUARN_UI_KIND_TOGGLE));
    if (f & QUARN_UI_FEATURE_AUDIO) l.items.push_back(item("audio.enabled", "Audio", "Sound", QUARN_UI_KIND_TOGGLE));
    if (f & QUARN_UI_FEATURE_VOLUME)
        l.items.push_back(item("audio.volume", "Audio", "Volume", QUARN_UI_KIND_RANGE, 0, 100, 5));
    if (f & QUARN_UI_FEATURE_RESUME) l.items.push_back(item("system.resume", "System", "Resume", QUARN_UI_KIND_ACTION));
    if (f & QUARN_UI_FEATURE_SAVE_STATE)
        l.items.push_back(item("system.save_state", "System", "Save state", QUARN_UI_KIND_ACTION));
    if (f & QUARN_UI_FEATURE_LOAD_STATE)
        l.items.push_back(item("system.load_state", "System", "Load state", QUARN_UI_KIND_ACTION));
}

QuarnRuntimeUiList* list_of(QuarnRuntimeUi* ui) { return ui ? ui->list : nullptr; }

// Without a value table the values count up from min, so index 2 with min 0 is value 2. The index
// is not checked and must be below choice_count.
int32_t choice_value(const QuarnRuntimeUiItem& i, uint64_t index) {
    return i.choice_values ? i.choice_values[index] : i.min + int32_t(index);
}

// Index of the choice holding `value`; 0 when none does.
uint64_t choice_index(const QuarnRuntimeUiItem& i, int32_t value) {
    for (uint64_t n = 0; n < i.choice_count; ++n)
        if (choice_value(i, n) == value) return n;
    return 0;
}

// Without an is_enabled callback every item counts as enabled.
bool enabled(const QuarnRuntimeUiList& l, const QuarnRuntimeUiItem& i) {
    return !l.config.is_enabled || l.config.is_enabled(l.config.user_data, &i) != 0;
}

// Sets the value to min first, so a caller that ignores a failed read still works from a defined
// number.
bool read_value(const QuarnRuntimeUiList& l, const QuarnRuntimeUiItem& i, int32_t* v) {
    *v = i.min;
    return l.config.get_value && l.config.get_value(l.config.user_data, &i, v) != 0;
}

// A non-zero result from set_value shows "Saved" for the next 90 drawn frames. on_changed follows
// whatever set_value returned. The list is used again after set_value, so that callback must not
// destroy the menu.
void write_value(QuarnRuntimeUiList& l, const QuarnRuntimeUiItem& i, int32_t v) {
    if (!l.config.set_value) return;
    if (l.config.set_value(l.config.user_data, &i, v) != 0) {
        l.status = "Saved";
        l.status_frames = 90;
    }
    if (l.config.on_changed) l.config.on_changed(l.config.user_data);
}

// Left (-1), right (+1) or accept (0) on the selected item.
void act(QuarnRuntimeUiList& l, int delta) {
    if (l.items.empty()) return;
    const QuarnRuntimeUiItem& i = l.items[l.row];
    if (!enabled(l, i)) return;
    int32_t v = 0;
    switch (i.kind) {
    case QUARN_UI_KIND_ACTION:
        // Actions run on accept only; left and right do nothing on them.
        if (delta == 0 && l.config.run_action) l.config.run_action(l.config.user_data, &i);
        return;
    case QUARN_UI_KIND_TOGGLE:
        read_value(l, i, &v);
        // Left, right and accept all flip the value, and any non-zero value counts as on.
        write_value(l, i, v ? 0 : 1);
        return;
    case QUARN_UI_KIND_RANGE: {
        if (delta == 0) return;
        read_value(l, i, &v);
        const int32_t step = std::max(i.step, 1);
        // Volume 98 with step 5 and right gives 103, clamped to 100. The inner max keeps the upper
        // bound from falling below the lower one, which std::clamp requires. At a limit nothing
        // changes, so nothing is written.
        const int32_t next = std::clamp(v + delta * step, i.min, std::max(i.min, i.max));
        if (next != v) write_value(l, i, next);
        return;
    }
    case QUARN_UI_KIND_CHOICE: {
        if (i.choice_count == 0) return;
        read_value(l, i, &v);
        const uint64_t at = choice_index(i, v);
        uint64_t next = at;
        // Accept wraps from the last choice to the first, while left and right stop at the ends.
        // With a single choice the next index equals the current one and no write happens.
        if (delta == 0) next = (at + 1) % i.choice_count;
        else if (delta < 0 && at > 0) next = at - 1;
        else if (delta > 0 && at + 1 < i.choice_count) next = at + 1;
        if (next != at) write_value(l, i, choice_value(i, next));
        return;
    }
    default: return;
    }
}

// Empty for actions and failed reads, and the row then shows its label alone. A choice without a
// label falls through to the plain number.
std::string value_text(const QuarnRuntimeUiList& l, const QuarnRuntimeUiItem& i) {
    int32_t v = 0;
    if (i.kind == QUARN_UI_KIND_ACTION || !read_value(l, i, &v)) return {};
    if (i.kind == QUARN_UI_KIND_TOGGLE) return v ? "On" : "Off";
    if (i.kind == QUARN_UI_KIND_CHOICE && i.choice_count > 0) {
        const char* label = i.choices ? i.choices[choice_index(i, v)] : nullptr;
        if (label) return label;
    }
    return std::to_string(v);
}

void render_list(QuarnRuntimeUiList& l) {
    ImGui::TextUnformatted(l.title.c_str());
    if (!l.subtitle.empty()) ImGui::TextDisabled("%s", l.subtitle.c_str());
    const char* section = nullptr;
    for (uint64_t n = 0; n < l.items.size(); ++n) {
        const QuarnRuntimeUiItem& i = l.items[n];
        const char* s = i.section && *i.section ? i.section : "Settings";
        // Compares with the previous item only, by text rather than by pointer. Items of one
        // section must therefore be adjacent, or its heading appears again.
        if (!section || std::string(section) != s) {
            ImGui::Separator();
            ImGui::TextDisabled("%s", s);
            section = s;
        }
        const bool on = enabled(l, i);
        const std::string value = value_text(l, i);
        const std::string text = value.empty() ? std::string(i.label) : std::string(i.label) + ":  " + value;
        // The row number keeps ImGui ids distinct when two rows have the same text.
        ImGui::PushID(int(n));
        if (!on) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
        ImGui::Selectable(text.c_str(), n == l.row);
        // Scrolls only when the selection has moved; doing it every frame would undo any scrolling
        // by the user. The initial ~0 matches no row, so the first frame scrolls too.
        if (n == l.row && l.scrolled_to != n) {
            ImGui::SetScrollHereY(0.5f);
            l.scrolled_to = n;
        }
        if (!on) ImGui::PopStyleVar();
        ImGui::PopID();
    }
    // The countdown runs per drawn frame, so it stands still while the menu is closed.
    if (l.status_frames > 0) {
        --l.status_frames;
        ImGui::Separator();
        ImGui::TextUnformatted(l.status.c_str());
    }
}

} // namespace

extern "C" {

// The list stays null, which selects the plain pause panel. Returns null when memory runs out.
QuarnRuntimeUi* quarn_runtime_ui_create(void) { return new (std::nothrow) QuarnRuntimeUi{}; }

// Returns null for a null config, an empty item list or a failed allocation. Otherwise the caller
// owns the result and frees it with quarn_runtime_ui_destroy.
QuarnRuntimeUi* quarn_runtime_ui_create_standard(const QuarnRuntimeUiStandardConfig* config) {
    if (!config) return nullptr;
    auto* l = new (std::nothrow) QuarnRuntimeUiList{};
    if (!l) return nullptr;
    l->config = config->base;
    l->title = config->base.title ? config->base.title : "Settings";
    l->subtitle = config->base.subtitle ? config->base.subtitle : "";
    standard_items(*config, *l);
    for (uint64_t n = 0; config->extra_items && n < config->extra_count; ++n) l->items.push_back(config->extra_items[n]);
    // Taken only after the last push_back, because a growing vector moves its storage and would
    // leave this pointer dangling.
    l->config.items = l->items.data();
    l->config.item_count = l->items.size();
    QuarnRuntimeUi* ui = l->items.empty() ? nullptr : new (std::nothrow) QuarnRuntimeUi{};
    if (!ui) {
        delete l;
        return nullptr;
    }
    ui->list = l;
    ui->on_open_changed = config->base.on_open_changed;
    ui->user = config->base.user_data;
    return ui;
}

void quarn_runtime_ui_destroy(QuarnRuntimeUi* ui) {
    if (!ui) return;
    delete ui->list;
    delete ui;
}

int quarn_runtime_ui_is_open(QuarnRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

// The flag changes before the callback runs, so the callback sees the new state and a nested open
// returns at once.
void quarn_runtime_ui_open(QuarnRuntimeUi* ui) {
    if (!ui || ui->open) return;
    ui->open = 1;
    if (ui->on_open_changed) ui->on_open_changed(ui->user, 1);
}

// Text editing ends even if the menu was already closed, but the callback runs only on a real
// change from open to closed.
void quarn_runtime_ui_close(QuarnRuntimeUi* ui) {
    if (!ui) return;
    ui->editing_text = 0;
    if (!ui->open) return;
    ui->open = 0;
    if (ui->on_open_changed) ui->on_open_changed(ui->user, 0);
}

int quarn_runtime_ui_wants_text_input(QuarnRuntimeUi* ui) { return ui && ui->open && ui->editing_text ? 1 : 0; }

// Returns 1 when the menu has used the event and the game should not see it. While open it takes
// everything, including releases and unknown types; while closed it takes only a fresh toggle
// press.
int quarn_runtime_ui_handle_input(QuarnRuntimeUi* ui, int type, int pressed, int repeat) {
    if (!ui) return 0;
    if (!ui->open) {
        if (type == QUARN_UI_TOGGLE && pressed && !repeat) {
            quarn_runtime_ui_open(ui);
            return 1;
        }
        return 0;
    }
    if (!pressed) return 1;
    if (type == QUARN_UI_TOGGLE || type == QUARN_UI_BACK) {
        quarn_runtime_ui_close(ui);
        return 1;
    }
    QuarnRuntimeUiList* l = list_of(ui);
    if (!l || l->items.empty()) return 1;
    const uint64_t n = l->items.size();
    switch (type) {
    // Adding n before subtracting keeps the unsigned value from wrapping below zero: with 3 items,
    // row 0 goes to (0 + 3 - 1) % 3 = 2. Disabled rows can be selected too; act refuses them.
    case QUARN_UI_UP: l->row = (l->row + n - 1) % n; break;
    case QUARN_UI_DOWN: l->row = (l->row + 1) % n; break;
    case QUARN_UI_LEFT: act(*l, -1); break;
    case QUARN_UI_RIGHT: act(*l, +1); break;
    case QUARN_UI_ACCEPT:
        // A held accept key must not run an action or flip a toggle again and again.
        if (!repeat) act(*l, 0);
        break;
    default: break;
    }
    return 1;
}

// Call between ImGui's NewFrame and Render. A null or closed menu draws nothing.
void quarn_runtime_ui_render_imgui(QuarnRuntimeUi* ui) {
    if (!quarn_runtime_ui_is_open(ui)) return;
    ImGuiIO& io = ImGui::GetIO();
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), io.DisplaySize, IM_COL32(0, 0, 0, 140));
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::Begin("Menu", nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove);
    if (QuarnRuntimeUiList* l = list_of(ui)) {
        render_list(*l);
    } else {
        ImGui::TextUnformatted("Paused");
        ImGui::TextUnformatted("Escape resumes the game.");
    }
    ImGui::End();
}

uint64_t quarn_runtime_ui_item_count(QuarnRuntimeUi* ui) { return list_of(ui) ? list_of(ui)->items.size() : 0; }

// The pointer stays valid until the menu is destroyed, since no items are added after creation.
const QuarnRuntimeUiItem* quarn_runtime_ui_item(QuarnRuntimeUi* ui, uint64_t index) {
    QuarnRuntimeUiList* l = list_of(ui);
    return l && index < l->items.size() ? &l->items[index] : nullptr;
}

uint64_t quarn_runtime_ui_selected_row(QuarnRuntimeUi* ui) { return list_of(ui) ? list_of(ui)->row : 0; }

// Answers 1 when there is no list or no item, as nothing then says otherwise.
int quarn_runtime_ui_item_enabled(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item) {
    QuarnRuntimeUiList* l = list_of(ui);
    return !l || !item || enabled(*l, *item) ? 1 : 0;
}

const char* quarn_runtime_ui_status(QuarnRuntimeUi* ui) {
    QuarnRuntimeUiList* l = list_of(ui);
    return l && l->status_frames > 0 ? l->status.c_str() : "";
}

} // extern "C"

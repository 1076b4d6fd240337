// The settings page: its panels from the console profile's list, in one column or two, and
// the widths the settings rows give their controls.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_profiles.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;


namespace {

// A control width fitted into the room the row's label leaves: never below 150.
float fit_room(const char* label, const LauncherTheme* th, float width) {
    // Room is what is left of the row after the translated label and one gap: 400 available, a
    // label of 120 and a gap of 12 leave 268, so a width of 300 becomes 268. With only 100 left
    // the result is 150 and the control overruns the row. A width that already fits is returned
    // unchanged, so the lower limit relies on both callers passing at least 150.
    const float room = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(tr(label)).x - th->space_md;
    if (width > room) width = room > 150.0f ? room : 150.0f;
    return width;
}

// A transparent child of the column width: as tall as its contents, or of a fixed height.
void begin_column_child(const char* id, float width, float fixed_h) {
    // The colour is popped straight after the child begins, so panels drawn inside it keep their
    // own background. The caller must end the child.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (fixed_h > 0.0f)
        ImGui::BeginChild(id, ImVec2(width, fixed_h), false, ImGuiWindowFlags_NoScrollbar | imgui_compat::kNavFlattened);
    else imgui_compat::begin_child_fit(id, width, false, 0);
    ImGui::PopStyleColor();
}

} // namespace

// Callback for the label walk in settings_cycle_w: widest points to a float the caller has set to
// a start value, and each label can only raise it.
void settings_measure_label(const char* label, void* widest) {
    float* w = static_cast<float*>(widest);
    *w = std::max(*w, ImGui::CalcTextSize(tr(label)).x);
}

// Sizes a cycling control for the widest label it can show, so its width does not change as the
// value does.
float settings_cycle_w(const LauncherModel* m, const char* label, const LauncherTheme* th, SettingsCycleOp cycle,
                       SettingsLabelOp text_op) {
    float widest = 0.0f;
    launcher_model_each_cycle_label(m, cycle, text_op, settings_measure_label, &widest);
    return fit_room(label, th, std::max(150.0f, widest + 2.0f * ImGui::GetStyle().FramePadding.x));
}

// Same sizing for a caller that has already measured its widest text; arrow adds one frame height
// for a combo's square arrow button.
float settings_fit_w(const char* label, const LauncherTheme* th, float widest, bool arrow) {
    const float w = widest + 2.0f * ImGui::GetStyle().FramePadding.x + (arrow ? ImGui::GetFrameHeight() : 0.0f);
    return fit_room(label, th, std::max(150.0f, w));
}

// Places video on the left and audio on the right, stacks the list's other right-column panels
// under audio, and puts hotkeys below both columns unless the loop has already drawn them.
void draw_settings(LauncherModel* m, const LauncherTheme* th) {
    if (m->snes_settings) {
        ImGui::TextDisabled("%s", tr("Changes are saved when you press Play or close the launcher."));
        ImGui::Spacing();
    }
    const float gap = th->space_md;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float half = (avail - gap) * 0.5f;
    // Two columns need each half to hold this long label, a control of 150 and three gaps. With a
    // gap of 12 and a label of 190 that is 376, so 900 available (halves of 444) gives two columns
    // and 700 (halves of 344) gives one.
    const float minimum = ImGui::CalcTextSize(tr("Affine background smoothing")).x + 150.0f + 3.0f * gap;
    m->screens.settings_two_col = half >= minimum;
    const bool two = m->screens.settings_two_col;
    const float column = two ? half : avail;
    const char* const* list = m->profile ? m->profile->settings_panels : nullptr;
    const bool psx = m->profile && std::strcmp(m->profile->id, "psx") == 0;
    const LauncherPanel* video = find_composed(list, "video", m);
    const LauncherPanel* audio = find_composed(list, "audio", m);
    const LauncherPanel* hotkeys = find_composed(list, "hotkeys", m);

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    float left_bottom = origin.y, right_bottom = origin.y;
    if (video) {
        // Side by side, video and audio share a height of 240 so their bottoms align, unless a
        // panel reports itself tall; 0 means fit the contents.
        begin_column_child("set_l", column, two && !settings_video_tall(m) ? 240.0f : 0.0f);
        video->draw(m, th);
        ImGui::EndChild();
        left_bottom = ImGui::GetItemRectMax().y;
    }
    ImVec2 right_at = origin;
    if (audio) {
        // Audio goes beside video in two columns and under it in one; without video it takes the
        // origin.
        if (video) right_at = two ? ImVec2(origin.x + column + gap, origin.y) : ImVec2(origin.x, left_bottom + gap);
        ImGui::SetCursorScreenPos(right_at);
        begin_column_child("set_r", column, two && !settings_audio_tall(m) ? 240.0f : 0.0f);
        audio->draw(m, th);
        ImGui::EndChild();
        right_bottom = ImGui::GetItemRectMax().y;
        right_at.y = right_bottom + gap;
    }
    bool hotkeys_drawn = false;
    // The list ends with a null pointer and may itself be null, which skips the loop.
    for (const char* const* id = list; id && *id; ++id) {
        if (!**id || std::strcmp(*id, "video") == 0 || std::strcmp(*id, "audio") == 0) continue;
        const bool is_hotkeys = std::strcmp(*id, "hotkeys") == 0;
        // Only the "psx" profile stacks hotkeys with the right-hand panels; for others the last
        // line of this function draws it.
        if (is_hotkeys && !psx) continue;
        const LauncherPanel* row = find_composed(list, *id, m);
        if (!row || !(row->column == 1 || is_hotkeys)) continue;
        if (audio) {
            char child[64];
            // The panel's id goes into the child's name, so each stacked child has its own ImGui
            // id.
            launcher_text::format(child, sizeof child, "set_r_%s", *id);
            ImGui::SetCursorScreenPos(right_at);
            begin_column_child(child, column, 0.0f);
            row->draw(m, th);
            ImGui::EndChild();
            right_bottom = ImGui::GetItemRectMax().y;
            right_at.y = right_bottom + gap;
        } else {
            row->draw(m, th);
        }
        hotkeys_drawn = hotkeys_drawn || is_hotkeys;
    }
    // The children were placed by hand, so the cursor is moved below the lower of the two bottoms:
    // 340 and 500 with a gap of 12 continue at 512.
    if (audio) ImGui::SetCursorScreenPos(ImVec2(origin.x, std::max(left_bottom, right_bottom) + gap));
    if (hotkeys && !hotkeys_drawn) hotkeys->draw(m, th);
}

} // namespace tolvane::launcher

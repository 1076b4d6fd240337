// The settings page's audio panel: sample rate, volume, output device, the high-quality audio
// processor, MSU-1 music and the launcher's interface language.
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

// Draws the audio settings in ImGui's immediate mode: each draw reads the current values from
// LauncherModel, and a click or choice goes straight back through a launcher_model function, so
// the panel holds no settings of its own. panel_audio_draw opens the child window and
// draw_audio_controls fills it row by row, leaving out rows that the model or its profile does not
// offer. settings_audio_tall tests some of the same conditions to choose how the window is opened.
void cycle_freq(LauncherModel* m) { launcher_model_cycle_freq(m); }

void row_volume(LauncherModel* m, const LauncherTheme* th) {
    // 150 is the full width of the controls that follow: 32 for minus, 6 gap, 74 for the value, 6
    // gap and 32 for plus. Change them together.
    row_label_right("Volume", th, 150.0f);
    ImGui::PushID("vol");
    const bool minus = ImGui::Button("-", ImVec2(32, 30));
    ImGui::SameLine(0.0f, 6.0f);
    char value[16];
    std::snprintf(value, sizeof value, "%d%s", m->settings.Volume, "%");
    const ImVec2 box = ImGui::GetCursorPos();
    const float tw = ImGui::CalcTextSize(value).x;
    // Centres the value in a 74 pixel box. Text 40 wide starts 17 pixels in, and text wider than
    // the box starts at its left edge.
    ImGui::SetCursorPosX(box.x + std::max(0.0f, (74.0f - tw) * 0.5f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(value);
    // Plus is placed from the box and not from the text, so it does not shift when the value goes
    // from two digits to three.
    same_line_at(box.x + 74.0f + 6.0f);
    const bool plus = ImGui::Button("+", ImVec2(32, 30));
    imgui_compat::set_item_tooltip_now(tr("Adjust the game's output volume."));
    ImGui::PopID();
    if (plus) launcher_model_volume_delta(m, 5);
    else if (minus) launcher_model_volume_delta(m, -5);
}

void row_device(LauncherModel* m, const LauncherTheme* th) {
    row_label("Output device", th);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    const char* stored = m->settings.audio_device;
    // ImGui wants EndCombo only after BeginCombo returned true, so a closed list leaves here.
    if (!ImGui::BeginCombo("##audiodev", tr(launcher_model_audio_device_label(m)))) return;
    if (ImGui::Selectable(tr("(system default)"), stored[0] == 0)) launcher_model_set_audio_device(m, nullptr);
    for (int i = 0; i < m->audio_device_count; ++i) {
        const char* name = m->audio_devices[i];
        if (lm_empty(name)) continue;
        // The index keeps the ImGui IDs of two devices with the same name apart. The choice itself
        // is stored and compared by name, so both would show as selected.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, std::strcmp(name, stored) == 0)) launcher_model_set_audio_device(m, name);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void row_msu1(LauncherModel* m, const LauncherTheme* th) {
    // The checkbox flips this local copy; the stored setting changes through the toggle call,
    // which runs just on a click.
    bool on = m->settings.Msu1Enabled != 0;
    if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
    if (!lm_empty(m->msu1_prompt)) {
        ImGui::SameLine(0.0f, 6.0f);
        text(th->accent, "(?)");
        imgui_compat::set_item_tooltip_wrapped(m->msu1_prompt, 360.0f, false);
    }
    ImGui::SameLine(0.0f, 14.0f);
    // Leaves space for the 78 pixel Browse button and a gap, but keeps at least 50 pixels for the
    // path in a narrow panel.
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - th->space_sm);
    char shown[512];
    elide_left(m->settings.Msu1Dir[0] ? m->settings.Msu1Dir : tr("(not set)"), room, shown, sizeof shown);
    text(th->text_muted, shown);
    ImGui::SameLine();
    // Right-aligns the button, yet never moves the cursor back over the path already drawn.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 78.0f));
    if (ImGui::Button(tr("Browse"), ImVec2(78, 30))) {
        ui_pick_folder(m, "Select MSU-1 music folder", [m](const char* path) {
            // A null path leaves the stored folder as it is. The callback holds the model pointer
            // and none of this function's locals.
            if (path) launcher_model_set_msu1_dir(m, path);
        });
    }
}

} // namespace

bool settings_audio_tall(const LauncherModel* m) {
    return m->spu_hq_offered || (m->language_names && m->language_count > 0) ||
           (m->audio_devices && m->audio_device_count > 0);
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme* th) {
    eyebrow_tracked(th, tr("AUDIO"));
    // A missing profile counts as having no fixed rate, so the row is shown then too.
    if (!(m->profile && m->profile->fixed_audio_rate)) {
        const float w = settings_cycle_w(m, "Sample rate", th, cycle_freq, launcher_model_freq_label);
        row_label_right("Sample rate", th, w);
        ImGui::PushID("sample_rate");
        if (ImGui::Button(tr(launcher_model_freq_label(m)), ImVec2(w, 30.0f))) launcher_model_cycle_freq(m);
        imgui_compat::set_item_tooltip_now(
            tr("Choose the host audio output sample rate. Game and music speed stay unchanged."));
        ImGui::PopID();
    }
    row_volume(m, th);
    if (m->audio_devices && m->audio_device_count > 0) row_device(m, th);
    if (m->spu_hq_offered) {
        row_label_right("High-quality SPU", th, ImGui::GetFrameHeight());
        bool on = m->settings.spu_hq != 0;
        if (ImGui::Checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(m);
        imgui_compat::set_item_tooltip_now(
            tr("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full original "
               "mix; other unsupported mixes fall back after verification. No extra delay is added."));
    }
    if (m->msu1_offered) row_msu1(m, th);
    if (m->language_names && m->language_count > 0) {
        space(6.0f);
        eyebrow_tracked(th, tr("LOCALIZATION"));
        const float w = settings_cycle_w(m, "Language", th, launcher_model_cycle_language, launcher_model_language_label);
        row_label_right("Language", th, w);
        ImGui::PushID("language");
        if (ImGui::Button(tr(launcher_model_language_label(m)), ImVec2(w, 30.0f))) launcher_model_cycle_language(m);
        ImGui::PopID();
    }
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* th) {
    const bool open = settings_audio_tall(m) || !m->screens.settings_two_col ? begin_panel(th, "audio", 0.0f, false, false)
                                                                    : begin_panel(th, "audio", 0.0f, true, true);
    if (open) draw_audio_controls(m, th);
    // Runs whether or not the panel opened, since ImGui pairs each BeginChild with an EndChild.
    ImGui::EndChild();
}

} // namespace tolvane::launcher

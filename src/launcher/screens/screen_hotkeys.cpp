// The settings page's hotkeys grid: the shortcuts of config.ini [KeyMap] this console shows,
// each with its chord and a button that captures a new one.
#include <algorithm>
#include <cstdint>

#include "launcher/model/launcher_profiles.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {

// Builds a bit mask in which bit i shows hotkey i. Without a profile, 0x7FF shows hotkeys 0 to 10;
// 0x3800 then adds 11 to 13, and the last shift adds 16.
uint32_t visible_hotkeys(const LauncherModel* m) {
    uint32_t mask = m->profile ? m->profile->hotkey_mask : 0x7FFu;
    if (m->solar_present) mask |= 0x3800u;
    if (m->open_launcher_hotkey_offered) mask |= 1u << 16;
    return mask;
}

} // namespace

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* th) {
    if (begin_panel(th, "hotkeys", 0.0f)) {
        eyebrow_tracked(th, tr("HOTKEYS"));
        const uint32_t mask = visible_hotkeys(m);
        // The widest visible name is measured before anything is drawn, so the buttons line up
        // within each column. With a cell starting at 10 and a widest name of 120, its button
        // starts at 146.
        float widest = 0.0f;
        for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i)
            if (mask >> i & 1u) widest = std::max(widest, ImGui::CalcTextSize(tr(launcher_hotkey_name(uint32_t(i)))).x);
        const int columns = hotkey_columns(ImGui::GetContentRegionAvail().x);
        if (ImGui::BeginTable("hk", columns)) {
            for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i) {
                if (!(mask >> i & 1u)) continue;
                ImGui::TableNextColumn();
                // Several buttons can carry the same "(unbound)" text, so the index keeps their
                // ImGui ids apart.
                ImGui::PushID(i);
                const float x0 = ImGui::GetCursorPosX();
                ImGui::AlignTextToFramePadding();
                text(th->text_muted, tr(launcher_hotkey_name(uint32_t(i))));
                same_line_at(x0 + widest + 16.0f);
                // Read once before the button, because a click may start a capture and the
                // accent's begin and end must still pair up.
                const bool pending = m->hotkey_capture_active && m->hotkey_capture_index == i;
                const char* chord = m->binding.hotkey[i][0] ? m->binding.hotkey[i] : tr("(unbound)");
                if (pending) begin_accent(th);
                if (ImGui::Button(pending ? tr("[ press... ]") : chord, ImVec2(130.0f, 0))) launcher_model_begin_hk_capture(m, i);
                if (pending) end_accent();
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    // Stands outside the if because ImGui wants a child ended even when its begin returned false;
    // a table is ended only when it began.
    ImGui::EndChild();
}

} // namespace tolvane::launcher

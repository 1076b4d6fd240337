// The solar-sensor panel (light source, level, postal code, country, full sun) and the online
// identity panel (the player name other players see).
// Dormant: each shows only for a descriptor that has a solar sensor or offers an online
// identity, and this program's has neither (the panel table still asks their availability).
// Kept with the shared launcher, which serves descriptors that have them; the tests draw them.
#include <algorithm>
#include <cstddef>

#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {

// Moves to the same line, at the x where a control of that width ends at the right edge.
void at_right_edge(float width) {
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
}

// One editable text row of the solar panel: the value and Edit, or a field with Save and Cancel.
struct SolarField {
    const char* label;
    const char* field_id;
    const char* save_id;
    const char* cancel_id;
    const char* edit_id;
    float min_width;
    bool* editing;
    char* buf;
    std::size_t buf_size;
    const char* stored;
    const char* empty_text;
    void (*store)(LauncherModel*, const char*);
};

void draw_solar_field(LauncherModel* m, const LauncherTheme* th, const SolarField& f) {
    row_label(f.label, th);
    const float gap = th->space_sm;
    char id[64];
    if (*f.editing) {
        ImGui::SetNextItemWidth(std::max(f.min_width, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * gap));
        const bool enter = ImGui::InputText(f.field_id, f.buf, f.buf_size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine(0.0f, gap);
        launcher_text::format(id, sizeof id, "%s%s", tr("Save"), f.save_id);
        const bool save = ImGui::Button(id, ImVec2(78, 28));
        if (save || enter) {
            f.store(m, f.buf);
            *f.editing = false;
        }
        ImGui::SameLine(0.0f, gap);
        launcher_text::format(id, sizeof id, "%s%s", tr("Cancel"), f.cancel_id);
        if (ImGui::Button(id, ImVec2(78, 28))) *f.editing = false;
        return;
    }
    if (f.stored[0]) ImGui::TextUnformatted(f.stored);
    else text(th->text_muted, f.empty_text);
    at_right_edge(78.0f);
    launcher_text::format(id, sizeof id, "%s%s", tr("Edit"), f.edit_id);
    if (ImGui::Button(id, ImVec2(78, 28))) {
        launcher_text::copy(f.buf, f.buf_size, f.stored);
        *f.editing = true;
    }
}

} // namespace

bool avail_solar(const LauncherModel* m) { return m && m->solar_present; }
bool avail_identity(const LauncherModel* m) { return m && m->identity_offered; }

void draw_solar_controls(LauncherModel* m, const LauncherTheme* th) {
    QuarnLauncherCSettings& s = m->settings;
    const float gap = th->space_sm;
    row_label("Light source", th);
    at_right_edge(2.0f * 96.0f + gap);
    const bool fixed = s.solar_source == 1;
    if (ImGui::Button(fixed ? "Live" : "Live \xE2\x9C\x93", ImVec2(96, 28))) launcher_model_set_solar_source(m, 0);
    imgui_compat::set_item_tooltip("Read the current sunlight where you are.");
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button(fixed ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96, 28))) launcher_model_set_solar_source(m, 1);
    imgui_compat::set_item_tooltip("Hold a chosen level. Makes no network request.");
    space(4.0f);
    if (fixed) {
        row_label("Level", th);
        at_right_edge(200.0f);
        ImGui::SetNextItemWidth(200.0f);
        int level = s.solar_manual_step;
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, level);
        return;
    }
    const SolarField zip{"Postal code", "##solarzip", "", "", "", 80.0f, &m->screens.zip_editing, m->screens.zip_buf, sizeof m->screens.zip_buf,
                         s.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", launcher_model_set_solar_zip};
    draw_solar_field(m, th, zip);
    space(4.0f);
    const SolarField country{"Country", "##solarcc", "##cc", "##cc", "##cc", 60.0f, &m->screens.cc_editing, m->screens.cc_buf,
                             sizeof m->screens.cc_buf, s.solar_country, "us", launcher_model_set_solar_country};
    draw_solar_field(m, th, country);
    space(4.0f);
    row_label("Full sun", th);
    at_right_edge(200.0f);
    ImGui::SetNextItemWidth(200.0f);
    int full = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
    if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, full);
    imgui_compat::set_item_tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

void panel_solar_draw(LauncherModel* m, const LauncherTheme* th) {
    if (begin_panel(th, "solar", 0.0f)) {
        eyebrow_tracked(th, tr("SOLAR SENSOR"));
        draw_solar_controls(m, th);
    }
    ImGui::EndChild();
}

void panel_identity_draw(LauncherModel* m, const LauncherTheme* th) {
    if (begin_panel(th, "identity", 0.0f)) {
        eyebrow_tracked(th, tr("ONLINE"));
        text(th->text_muted, tr("Player name"));
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        ImGui::InputTextWithHint("##identity_name", tr("console default"), m->settings.identity_name, 64);
        imgui_compat::set_item_tooltip("The name other players see online (the console nickname). Leave empty for the "
                                       "default.");
        if (!lm_empty(m->identity_text)) {
            space(4.0f);
            wrapped(th->text_muted, m->identity_text);
        }
    }
    ImGui::EndChild();
}

} // namespace tolvane::launcher

// Small panels: the system panel (the BIOS file) and the save row shared with the game panel
// (password and battery save). The solar-sensor and online identity panels are in
// dormant/screen_solar_identity_panels.cpp.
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


// Compares the exact id, case included. With no profile, or a profile without an id, the answer is
// false for each name asked, so draw_plain_bios then takes neither its gba nor its psx path.
bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// Moves to the same line, at the x where a control of that width ends at the right edge.
void at_right_edge(float width) {
    ImGui::SameLine();
    // The larger of the two positions wins, so a narrow window pushes the control past the right
    // edge, not back over the text before it. With the right edge at 400 and a width of 84 the
    // target is 316; a cursor already at 350 stays at 350.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
}

// The save file's size, -1 when it is absent (empty path, or a file that does not open).
long long save_size(const char* path) {
    if (lm_empty(path)) return -1;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    long long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fclose(f);
    // A file that opened but whose length could not be read counts as 0 bytes, because -1 is
    // reserved for an absent file and draw_battery_row takes 0 or more as present.
    return size < 0 ? 0 : size;
}

// Two forms share this row, chosen by pw_editing. Typing changes only pw_buf; the text reaches the
// model through launcher_model_password_commit when Save is pressed.
void draw_password_row(LauncherModel* m, const LauncherTheme* th) {
    const char* label = !lm_empty(m->password_record_label) ? m->password_record_label
                        : !lm_empty(m->password_label)      ? m->password_label
                                                            : "Password";
    ImGui::AlignTextToFramePadding();
    text(th->text_muted, label);
    ImGui::SameLine(0.0f, th->space_lg);
    const float gap = th->space_sm;
    if (m->screens.pw_editing) {
        // The 168 is the two 84-wide buttons, and a gap goes before each. With 400 available and a
        // gap of 8 the field gets 216; it never drops below 80.
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * gap));
        ImGui::InputText("##pwedit", m->screens.pw_buf, sizeof m->screens.pw_buf);
        ImGui::SameLine(0.0f, gap);
        if (ImGui::Button(tr("Save"), ImVec2(84, 30))) {
            launcher_model_password_commit(m, m->screens.pw_buf);
            m->screens.pw_editing = false;
        }
        ImGui::SameLine(0.0f, gap);
        // Cancel leaves the typed text in pw_buf, which does no harm because Edit fills the buffer
        // again before the field is next shown.
        if (ImGui::Button(tr("Cancel"), ImVec2(84, 30))) m->screens.pw_editing = false;
        return;
    }
    if (m->game_password[0]) ImGui::TextUnformatted(m->game_password);
    else text(th->text_muted, "(Not set)");
    at_right_edge(84.0f);
    if (ImGui::Button(tr("Edit"), ImVec2(84, 30))) {
        // The buffer is filled before the flag is set, so the field opens on the current password
        // and not on the remains of a cancelled edit.
        launcher_text::copy(m->screens.pw_buf, sizeof m->screens.pw_buf, m->game_password);
        m->screens.pw_editing = true;
    }
}

// The file is opened and measured on each draw, so the row follows an import or a clear without
// any cached state to refresh.
void draw_battery_row(LauncherModel* m, const LauncherTheme* th) {
    const long long size = save_size(m->save_path);
    const bool present = size >= 0;
    const float gap = th->space_sm;
    // Taken before the label is drawn, so the value column starts 76 from the row's start however
    // wide the translated label is.
    const float line_x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    text(th->text_muted, tr("Save"));
    same_line_at(line_x + 76.0f);
    if (!present) {
        text(th->text_muted, "no save yet");
    } else {
        // What is left for the name once the two buttons, the gap between them and a margin before
        // them are taken off. If nothing is left, the name is drawn uncut and at_right_edge places
        // the buttons after it.
        const float room = ImGui::GetContentRegionAvail().x - gap - 168.0f - th->space_md;
        const char* name = file_name_of(m->save_path);
        std::string shown = name;
        if (room > 0.0f)
            shown = utf8_cut_to_fit(name, 512, [room](const char* s) { return ImGui::CalcTextSize(s).x <= room; });
        ImGui::TextUnformatted(shown.c_str());
    }
    at_right_edge(168.0f + gap);
    if (ImGui::Button("Import", ImVec2(84, 30))) {
        // A null path means nothing was picked, and nothing is imported. The callback holds the
        // bare model pointer, so the model must outlive the picker.
        ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* path) {
            if (path) launcher_model_import_sram(m, path);
        });
    }
    ImGui::SameLine(0.0f, gap);
    // Only Clear needs an existing file; Import stays usable without one.
    ImGui::BeginDisabled(!present);
    if (ImGui::Button(tr("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
    ImGui::EndDisabled();
}

// The BIOS rows for a descriptor that names its BIOS.
void draw_named_bios(LauncherModel* m, const LauncherTheme* th) {
    row_label("BIOS", th);
    const float w = std::max(50.0f, ImGui::GetContentRegionAvail().x - 120.0f - th->space_sm);
    char shown[512];
    if (m->settings.bios_path[0]) {
        elide_left(m->settings.bios_path, w, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
    } else {
        // bios_ok with an empty path means a BIOS was found without the user choosing one.
        text(th->text_muted, tr(m->bios_ok ? "Found automatically" : "Not selected"));
    }
    at_right_edge(120.0f);
    if (ImGui::Button(tr("Select BIOS..."), ImVec2(120, 34))) {
        char title[160];
        launcher_text::format(title, sizeof title, "Select %s", m->bios_text);
        request_bios_picker(m, title, false);
    }
    char status[320];
    // A message from the model takes precedence; otherwise the line is built from the BIOS name,
    // for example "ABC required" while bios_ok is false.
    if (m->bios_message[0]) launcher_text::copy(status, sizeof status, m->bios_message);
    else launcher_text::format(status, sizeof status, "%s %s", m->bios_text, tr(m->bios_ok ? "OK" : "required"));
    // The three tests are joined before the colour is chosen, so an accepted BIOS still shows in
    // the warning colour after a rejected pick or while there is a notice.
    wrapped(!m->bios_ok || m->bios_pick_rejected || m->bios_notice ? th->warn : th->ok, status);
    if (m->settings.bios_path[0]) {
        // An empty path is the request to drop the selection. The tooltip below attaches to the
        // last item drawn, so nothing may be drawn between this button and it.
        if (ImGui::Button(tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
        char tip[320];
        launcher_text::format(tip, sizeof tip,
                              "Forget this file and look for %s automatically (beside the game, then in bios/).",
                              m->bios_text);
        imgui_compat::set_item_tooltip(tip);
    }
}

void draw_pgo_offer(LauncherModel* m, const LauncherTheme* th) {
    space(14.0f);
    wrapped(th->text_muted, "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                            "rollback netplay \xE2\x80\x94 each peer may optimize independently.");
    space(8.0f);
    // A media size of "--" counts as no disc, even when a path is set.
    const bool no_media = !m->media_selected || !m->media_path[0] || std::strcmp(m->media_size, "--") == 0;
    const bool blocked = no_media || m->job_running;
    ImGui::BeginDisabled(blocked);
    if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0, 34))) launcher_model_request_pgo_optimize(m);
    ImGui::EndDisabled();
    if (!blocked)
        imgui_compat::set_item_tooltip("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses "
                                       "existing generated C (no setup wizard).");
    else
        imgui_compat::set_item_tooltip(m->job_running ? "A build job is already running." : "Select a disc image first.",
                                       true);
}

// The BIOS rows for a descriptor that names none (this game).
void draw_plain_bios(LauncherModel* m, const LauncherTheme* th) {
    // At most one of these is true, since both compare the same id. For other profiles both are
    // false and the row falls back to the generic texts.
    const bool gba = profile_is(m, "gba");
    const bool psx = profile_is(m, "psx");
    row_label("BIOS", th);
    const float w = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - th->space_sm);
    char shown[512];
    if (m->settings.bios_path[0]) {
        elide_left(m->settings.bios_path, w, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
    } else {
        text(th->text_muted, gba ? tr("Retail GBA BIOS required") : "OpenBIOS");
    }
    at_right_edge(96.0f);
    if (ImGui::Button(tr("Browse"), ImVec2(96, 34)))
        request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
    // The width of the caption plus the margin after it, used to line the later rows up under the
    // value instead of under the caption.
    const float indent = ImGui::CalcTextSize(tr("BIOS")).x + th->space_md;
    if (psx) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
        const bool have = m->settings.bios_path[0] != 0;
        ImGui::BeginDisabled(!have);
        // Sends the same empty path as Clear below, which is why the Clear button is left out for
        // psx.
        if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
        ImGui::EndDisabled();
        imgui_compat::set_item_tooltip(have ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.",
                                       true);
    }
    // What the check found: a refused pick or a file that is not the expected BIOS is said,
    // never just ignored.
    if (gba && m->bios_message[0]) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
        wrapped(!m->bios_ok || m->bios_pick_rejected || m->bios_notice ? th->warn : th->ok, m->bios_message);
    }
    if (!psx && m->settings.bios_path[0]) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
        if (ImGui::Button(tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
        imgui_compat::set_item_tooltip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can "
                                             "launch."
                                           : "Stop using this BIOS and go back to the one included with this build.");
    }
    if (m->pgo_optimize) draw_pgo_offer(m, th);
}

} // namespace

bool avail_system(const LauncherModel* m) { return launcher_model_bios_applies(m) != 0; }

// Returns without a result: the choice arrives later through on_done, which passes it to the
// model. A null or empty title gets a general one, and a model without patterns gets *.bin and
// *.rom.
void request_bios_picker(LauncherModel* m, const char* title, bool embedded) {
    PickRequest r;
    r.mode = 0;
    r.title = title && *title ? title : "Select BIOS file";
    if (m && m->bios_patterns && m->bios_pattern_count > 0) {
        for (int i = 0; i < m->bios_pattern_count; ++i)
            if (m->bios_patterns[i]) r.patterns.emplace_back(m->bios_patterns[i]);
        r.description = !lm_empty(m->bios_pattern_desc) ? m->bios_pattern_desc : "BIOS image";
    } else {
        r.patterns = {"*.bin", "*.rom"};
        r.description = "BIOS image (.bin .rom)";
    }
    if (m && m->settings.bios_path[0]) r.start_path = m->settings.bios_path;
    r.in_setup_wizard = embedded;
    // On a null path the current selection is left as it was.
    r.on_done = [m](const char* path) {
        if (path) launcher_model_request_bios_path(m, path);
    };
    ui_pick(m, std::move(r));
}

void draw_system_controls(LauncherModel* m, const LauncherTheme* th) {
    eyebrow_tracked(th, tr("SYSTEM"));
    // The wider padding applies to whichever BIOS rows are drawn next and has to be popped after
    // them, or it would leak into the rest of the window.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    if (!lm_empty(m->bios_text)) draw_named_bios(m, th);
    else draw_plain_bios(m, th);
    ImGui::PopStyleVar();
}

void draw_save_row(LauncherModel* m, const LauncherTheme* th) {
    const bool password = !lm_empty(m->password_text_path) || !lm_empty(m->password_record_path);
    if (password) {
        draw_password_row(m, th);
        // A password game gets the battery row only if it also has a save path. A game without a
        // password reaches that row regardless of has_save_path.
        if (!m->has_save_path) return;
        space(4.0f);
    }
    draw_battery_row(m, th);
}

void panel_system_draw(LauncherModel* m, const LauncherTheme* th) {
    if (begin_panel(th, "system", 0.0f)) draw_system_controls(m, th);
    // ImGui needs EndChild even when the child is collapsed or clipped, so it stays outside the
    // test.
    ImGui::EndChild();
}

} // namespace tolvane::launcher

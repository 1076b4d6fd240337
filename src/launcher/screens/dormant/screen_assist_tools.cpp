// The assist tools page and the shortcut panel of the controller configuration page, which
// edit the descriptor's assist rows and the fast-forward speed.
// Dormant: both show only for a descriptor that offers the assist page or names assist rows,
// and this program's does neither. Kept with the shared launcher, which serves descriptors that
// do; the tests draw them.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_profiles.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {

const char kListening[] = "Listening... (Esc cancels, Backspace unbinds)";

bool is_psx(const LauncherModel* m) { return m && m->profile && std::strcmp(m->profile->id, "psx") == 0; }

// Reads m without a null test, so callers must have a model. Beyond this test, code may index
// assist_rows up to assist_row_count, though a single entry may still be null.
bool assist_rows_named(const LauncherModel* m) { return m->assist_rows && m->assist_row_count > 0; }

// Codes of 0 or below count as unbound. SDL gives an empty name for a scancode it has no name for,
// and that too is shown as "(unbound)", so the button has a caption in either case.
void key_cell(const LauncherModel* m, int row, char* out, std::size_t size) {
    const int32_t code = m->settings.assist_keys[row];
    const char* name = code > 0 ? SDL_GetScancodeName(SDL_Scancode(code)) : "";
    launcher_text::copy(out, size, name && *name ? name : tr("(unbound)"));
}

// On the psx profile codes 1 to 999 are single buttons that fire with Select held, so code 5 reads
// "select + " and its label. Other codes, and all codes on other profiles, show the plain label.
void pad_cell(const LauncherModel* m, int row, char* out, std::size_t size) {
    const int32_t code = m->settings.assist_pads[row];
    char label[96];
    settings_pad_label(code, label, sizeof label);
    if (is_psx(m) && code >= 1 && code <= 999) launcher_text::format(out, size, "select + %s", label);
    else launcher_text::copy(out, size, label);
}

// Tells whether the running capture belongs to this very cell. The capture state is shared with
// other bindings, so assist_capture is tested as well as the row and the device.
bool assist_pending(const LauncherModel* m, int row, bool pad) {
    return m->capture_active && m->assist_capture && (m->capture_pad != 0) == pad && m->capture_row == row;
}

// The text below an assist table: why the gamepad column is missing, or the chord hint.
void after_assist_table(LauncherModel* m, const LauncherTheme* th, bool pad_column) {
    if (pad_column) {
        draw_assist_pad_chord_hint(m, th);
        return;
    }
    // Reached only when the controller column is hidden. Source 2 means a gamepad is selected, so
    // what is missing is the device; any other source means the player has to select a gamepad
    // first.
    text(th->text_muted, tr(m->settings.source[0] == 2 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                                       : "Controller shortcuts hidden: set Player 1's input source to a "
                                                         "gamepad."));
}

// The same pending value opens and closes the accent, so the pair stays balanced whatever the
// click leads to.
bool assist_button(const LauncherTheme* th, const char* label, bool pending, float width) {
    if (pending) begin_accent(th);
    const bool clicked = ImGui::Button(label, ImVec2(width, 0));
    if (pending) end_accent();
    return clicked;
}

// Draws the same bindings for two places: fixed column widths on the assist page, proportional
// ones in the narrower shortcut panel. The ImGui table ID differs too, which keeps their table
// state apart. A click only starts a capture; the new binding is not stored here.
void assist_table(LauncherModel* m, const LauncherTheme* th, bool page) {
    // Read once, so that the column count, the headers, the cells and the text below the table
    // agree within a frame.
    const bool pad_column = assist_pad_column_available(m);
    const int columns = pad_column ? 3 : 2;
    const char* id = page ? "assist_binds" : "controller_assist_binds";
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | (page ? ImGuiTableFlags_SizingFixedFit : ImGuiTableFlags_SizingStretchProp);
    if (!ImGui::BeginTable(id, columns, flags)) return;
    if (page) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150.0f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
        if (pad_column) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
    } else {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pad_column) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    }
    ImGui::TableHeadersRow();
    // 170 px fits the 180 px columns of the page; -1 makes the button fill its stretched column.
    const float button_w = page ? 170.0f : -1.0f;
    for (int row = 0; row < m->assist_row_count; ++row) {
        ImGui::PushID(row);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(m->assist_rows[row] ? tr(m->assist_rows[row]) : "");
        ImGui::TableNextColumn();
        char label[128];
        key_cell(m, row, label, sizeof label);
        bool pending = assist_pending(m, row, false);
        // Both cells of a row can show the same caption, such as "(unbound)". The "key" and "pad"
        // scopes inside the row's scope give the buttons different IDs, without which ImGui would
        // confuse them.
        ImGui::PushID("key");
        if (assist_button(th, pending ? tr(page ? "[ press a key... ]" : "[ key... ]") : label, pending, button_w))
            launcher_model_begin_assist_capture(m, row, 0);
        ImGui::PopID();
        if (pad_column) {
            ImGui::TableNextColumn();
            pad_cell(m, row, label, sizeof label);
            pending = assist_pending(m, row, true);
            ImGui::PushID("pad");
            if (assist_button(th, pending ? tr(page ? "[ press a button... ]" : "[ button... ]") : label, pending, button_w))
                launcher_model_begin_assist_capture(m, row, 1);
            ImGui::PopID();
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
    after_assist_table(m, th, pad_column);
}

// Edits ff_speed, an integer in units of 1/scale: with scale 10 a stored 25 is shown as 2.5x. The
// scale is a divisor here, and draw_assist_shortcut_panel calls this only when it is above 1.
void fast_forward_group(LauncherModel* m) {
    const int32_t scale = m->ff_scale;
    const float lo = float(m->ff_min) / float(scale), hi = float(m->ff_max) / float(scale);
    float v = float(m->settings.ff_speed) / float(scale);
    imgui_compat::separator_text(tr("FAST FORWARD"));
    bool changed = false;
    ImGui::SetNextItemWidth(220.0f);
    // Slider and number field edit the same v, and |= evaluates both calls, so both are drawn each
    // frame even if the first reports a change.
    changed |= ImGui::SliderFloat("##ff_slider", &v, lo, hi, "%.1fx");
    imgui_compat::set_item_tooltip_now(tr("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal "
                                          "play remains at the original speed."));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    changed |= ImGui::InputFloat(tr("Speed"), &v, 0.1f, 1.0f, "%.1f");
    imgui_compat::set_item_tooltip_now(tr("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC."));
    // Nothing is written back without an edit, so merely drawing the group cannot round the stored
    // speed. A result of -1 from assist_ff_value keeps the previous speed.
    if (changed) {
        const int32_t stored = assist_ff_value(double(v), scale, m->ff_min, m->ff_max);
        if (stored >= 0) m->settings.ff_speed = stored;
    }
    for (int k = 2; k <= 5; ++k) {
        if (k > 2) ImGui::SameLine();
        char label[8];
        std::snprintf(label, sizeof label, "%dx", k);
        if (ImGui::Button(label)) m->settings.ff_speed = k * scale;
        imgui_compat::set_item_tooltip_now(tr("Select this fast-forward speed preset."));
    }
    const char* modes[] = {tr("Hold"), tr("Toggle")};
    // Any stored value other than 1 is shown as Hold; the setting itself changes only when the
    // user picks an entry.
    int mode = m->settings.ff_shortcut_mode == 1 ? 1 : 0;
    if (ImGui::Combo(tr("Shortcut mode"), &mode, modes, 2)) m->settings.ff_shortcut_mode = mode;
    imgui_compat::set_item_tooltip_now(
        tr("Hold: fast-forward while pressed. Toggle: press once to start and again to stop."));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(tr("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward "
                              "Toggle always switches on/off independently."));
    ImGui::PopTextWrapPos();
}

} // namespace

// Turns a typed speed into its stored integer, or -1 for a non-finite number or a scale below 1.
// With scale 10 and limits 10 to 50, 7.0 is clamped to 5.0 and gives 50. min must not exceed max,
// since std::clamp requires ordered bounds.
int32_t assist_ff_value(double v, int32_t scale, int32_t min, int32_t max) {
    if (!std::isfinite(v) || scale < 1) return -1;
    const double lo = double(min) / double(scale), hi = double(max) / double(scale);
    v = std::clamp(v, lo, hi);
    // Rounding matters because tenths are not exact in binary: 2.3 from a float field times 10 is
    // slightly below 23, and truncation would store 22.
    return int32_t(std::lround(double(scale) * v));
}

// Profiles other than psx get the column at all times. On psx Player 1's source must be a gamepad
// that is in the shell's list now, matched by instance ID or by GUID; the list is read up to its
// eighth entry.
bool assist_pad_column_available(const LauncherModel* m) {
    if (!m || !m->profile || !is_psx(m)) return true;
    if (m->settings.source[0] != 2) return false;
    const char* guid = m->settings.pad_guid[0];
    for (int i = 0; i < launcher_shell(m).pad_count && i < 8; ++i) {
        const LauncherGamepadInfo& pad = launcher_shell(m).pads[i];
        // A pad_device of 0 means no device is recorded, so it is not compared with instance IDs.
        // An empty GUID is likewise kept from matching another empty one.
        if (m->pad_device[0] != 0 && pad.instance_id == m->pad_device[0]) return true;
        if (guid[0] && pad.guid[0] && std::strcmp(pad.guid, guid) == 0) return true;
    }
    return false;
}

void draw_assist_pad_chord_hint(LauncherModel* m, const LauncherTheme* th) {
    // is_psx has to come first: it rejects a null model, which assist_rows_named would
    // dereference.
    if (!is_psx(m) || !assist_rows_named(m)) return;
    bool single = false;
    for (int row = 0; row < m->assist_row_count; ++row) single |= m->settings.assist_pads[row] >= 1 && m->settings.assist_pads[row] <= 999;
    if (single)
        text(th->text_muted, tr("Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                                "without Select."));
}

// The page's own speed slider and the shortcut panel's fast-forward group exclude each other: a
// scale below 2 gives whole multiples here, a larger one gives fractional speeds there.
void draw_assist_tools(LauncherModel* m, const LauncherTheme* th) {
    if (begin_panel(th, "assist_tools_page", 0.0f)) {
        eyebrow_tracked(th, tr("ASSIST TOOLS / CHEATS"));
        bool on = m->settings.assist_tools != 0;
        if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &on)) m->settings.assist_tools = on ? 1 : 0;
        space(6.0f);
        wrapped(th->text_muted, !lm_empty(m->assist_page_notice)
                                    ? m->assist_page_notice
                                    : tr("This optional host mode enables game-specific convenience features. The game "
                                         "window should disclose when it is active."));
        if (m->ff_scale < 2 && m->ff_min < m->ff_max) {
            space(8.0f);
            text(th->accent_text, tr("FAST-FORWARD SPEED"));
            text(th->text_muted, tr("Target emulation speed while Fast-forward is held or latched."));
            ImGui::SetNextItemWidth(360.0f);
            int speed = m->settings.ff_speed;
            if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->ff_min, m->ff_max, "%dx"))
                m->settings.ff_speed = speed;
        }
        if (m->binds_in_settings) {
            space(8.0f);
            if (assist_rows_named(m)) {
                // The flag selects wording alone. The table and the reset call are the same
                // whether the rows are presented as assist controls or as host shortcuts.
                const bool offered = m->assist_page_offered != 0;
                text(th->accent_text, tr(offered ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
                text(th->text_muted, tr(offered ? "Global controls; they only operate while Assist Tools is enabled."
                                                : "Press a controller button or chord."));
                assist_table(m, th, true);
                if (ImGui::Button(tr(offered ? "Reset Assist Controls" : "Reset Host Shortcuts")))
                    launcher_model_reset_assist_bindings(m);
                if (m->capture_active && m->assist_capture) text(th->warn, tr(kListening));
            }
        }
    }
    ImGui::EndChild();
}

void draw_assist_shortcut_panel(LauncherModel* m, const LauncherTheme* th) {
    if (!assist_rows_named(m)) return;
    if (begin_panel(th, "cfg_assist_binds", 0.0f)) {
        const bool offered = m->assist_page_offered != 0;
        text(th->accent_text, tr(offered ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
        ImGui::SameLine();
        text(th->text_muted, tr(offered ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
        if (m->ff_scale > 1) fast_forward_group(m);
        assist_table(m, th, false);
        if (m->capture_active && m->assist_capture) text(th->warn, tr(kListening));
    }
    // EndChild stands outside the if because ImGui wants a child window closed even when its
    // contents are skipped.
    ImGui::EndChild();
}

} // namespace tolvane::launcher

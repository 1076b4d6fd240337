// The binding panel of the controller configuration page: a table of the profile's buttons
// with their keys (or pad inputs), auto-mapping them one after another, and the PlayStation
// profile's own two tables.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/input/launcher_input_sources.h"
#include "launcher/model/launcher_profiles.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {


// Shows a player's button bindings and starts the captures that change them. draw_binding_panel
// picks the generic table or, for the psx profile, the gamepad or keyboard table; a click on a
// binding button asks the model to begin a capture, and later draws show it as pending by reading
// the capture fields back. Auto Map in the generic table is a small state machine in m->screens,
// moved on by one step per draw, while Map All in the psx tables is handed to the model. Nothing
// here waits for input, so the state has to survive in the model between frames.
const char kListening[] = "Listening... (Esc cancels, Backspace unbinds)";

// Returns "?" for a missing profile or an index out of range, so callers can pass a row without
// checking it first.
const char* button_name(const LauncherModel* m, int index) {
    if (!m->profile || index < 0 || index >= m->profile->button_count) return "?";
    return m->profile->pad_buttons[index].name;
}

// Matches a running key capture to one row. A negative slot accepts either slot, for layouts with
// one button per row; pad and assist captures are ruled out because they share capture_active.
bool key_capture_pending(const LauncherModel* m, int row, int slot) {
    return m->capture_active && !m->capture_pad && !m->assist_capture && m->capture_row == row &&
           (slot < 0 || m->capture_alt_slot == slot);
}

bool pad_capture_pending(const LauncherModel* m, int row) {
    return m->capture_active && m->capture_pad && !m->assist_capture && m->capture_row == row;
}

// A binding button, drawn on the accent colour while its capture is pending.
bool bind_button(const LauncherTheme* th, const char* label, bool pending, float width) {
    // pending is a parameter and cannot change during the click, so the four colours pushed here
    // are always popped below.
    if (pending) begin_accent(th);
    const bool clicked = ImGui::Button(label, ImVec2(width, 0));
    if (pending) end_accent();
    return clicked;
}

// A pending capture takes the key events, so the shell tells an Escape apart as well.
bool escape_pressed(const LauncherShell& sh) { return sh.escape_pressed || imgui_compat::key_pressed(ImGuiKey_Escape, true); }

// What the generic panel needs to know about the player's table, worked out afresh by layout_of on
// each draw. Callers go through button() to turn a cell into a button index, so drawing and Auto
// Map follow the same order.
struct Layout {
    bool direct;
    bool pad_mode;
    int slots;
    int count;
    int grid_cols = 0, grid_rows = 0;
    // Stored column by column, while cells are counted along the rows. With 3 columns and 8 rows,
    // cell 4 is row 1, column 1 and reads grid[1 + 1 * 8], which is entry 9. Null means that cell
    // k shows button k.
    const int32_t* grid = nullptr;
    // The button shown in cell k.
    int button(int k) const { return grid ? int(grid[k / grid_cols + (k % grid_cols) * grid_rows]) : k; }
};

Layout layout_of(const LauncherModel* m, int p) {
    Layout l{};
    l.direct = m->binds_in_settings != 0;
    const bool pads = m->profile && m->profile->pad_bindings;
    // Bindings kept in the settings have one slot; otherwise the profile decides, with a minimum
    // of one.
    l.slots = l.direct ? 1 : std::max(1, m->profile ? m->profile->key_slots : 1);
    l.pad_mode = (l.direct || pads) && m->settings.source[p] == 2;
    l.count = launcher_model_active_button_count(m, p);
    const LauncherSystemProfile* pr = m->profile;
    // The grid is used only when its cells match the button count exactly. With more buttons than
    // cells, button() would read past the end of the array.
    if (pr && pr->button_grid && pr->grid_cols > 0 && pr->grid_rows * pr->grid_cols == l.count) {
        l.grid = pr->button_grid;
        l.grid_cols = pr->grid_cols;
        l.grid_rows = pr->grid_rows;
    }
    return l;
}

void draw_cell(LauncherModel* m, const LauncherTheme* th, int p, const Layout& l, int row, float name_w) {
    // Many buttons share a label such as "(unbound)", and ImGui derives IDs from labels, so the
    // row number keeps them distinct.
    ImGui::PushID(row);
    const float x0 = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    const char* name = tr(button_name(m, row));
    text(th->text_muted, name);
    // Buttons line up at name_w, but a name that is too long pushes its own button right, not
    // under the text.
    same_line_at(x0 + std::max(name_w, ImGui::CalcTextSize(name).x + 6.0f));
    char label[64];
    if (l.pad_mode) {
        const bool pending = pad_capture_pending(m, row);
        if (l.direct) settings_pad_label(m->settings.bind_pads[p][row], label, sizeof label);
        else launcher_text::copy(label, sizeof label, m->binding.pad[p][row][0] ? m->binding.pad[p][row] : tr("(unbound)"));
        if (bind_button(th, pending ? tr("[ press a button... ]") : label, pending, 160.0f))
            launcher_model_begin_pad_capture(m, row);
    } else if (l.slots == 1) {
        const bool pending = key_capture_pending(m, row, -1);
        if (l.direct) {
            const int32_t code = m->settings.bind_keys[p][row];
            // Codes of zero or below count as unbound. SDL returns an empty string for a scancode
            // without a name, and that is shown as unbound as well.
            const char* sdl = code > 0 ? SDL_GetScancodeName(SDL_Scancode(code)) : "";
            launcher_text::copy(label, sizeof label, sdl && *sdl ? sdl : tr("(unbound)"));
        } else {
            launcher_text::copy(label, sizeof label, m->binding.key[p][row]);
        }
        if (bind_button(th, pending ? tr("[ press a key... ]") : label, pending, 160.0f)) launcher_model_begin_capture(m, row);
    } else {
        for (int s = 0; s < l.slots; ++s) {
            if (s > 0) ImGui::SameLine(0.0f, 6.0f);
            const bool pending = key_capture_pending(m, row, s);
            ImGui::PushID(s);
            const char* text_s = s == 0 ? m->binding.key[p][row] : m->binding.alt[p][row];
            if (bind_button(th, pending ? tr("[ press a key... ]") : text_s, pending, 118.0f))
                launcher_model_begin_capture_slot(m, row, s);
            ImGui::PopID();
        }
    }
    ImGui::PopID();
}

// Moves Auto Map on by at most one capture per draw. automap_i is the next cell to start, so it is
// one ahead while a capture runs. With 12 buttons, the draw that finds automap_i at 12 and nothing
// pending ends the run by setting both fields to -1.
void automap_step(LauncherModel* m, const LauncherTheme* th, int p, const Layout& l) {
    // Tested before the pending check: a capture ended by Escape would otherwise look finished,
    // and the next button would start at once.
    if (escape_pressed(launcher_shell(m))) {
        m->screens.automap_i = m->screens.automap_player = -1;
        return;
    }
    const int32_t instance = m->pad_device[p];
    const bool waits_for_pad = l.pad_mode && instance != 0;
    const bool pending = launcher_capture_pending(m) != 0;
    // A button still held from the last capture would be taken for the next one, so a pad has to
    // come to rest first. Keyboard runs, and a player whose device is 0, skip the wait.
    const bool at_rest = !waits_for_pad || launcher_input_gamepad_at_rest(m->open_pads, instance);
    if (!pending && at_rest) {
        if (m->screens.automap_i < l.count) {
            const int row = l.button(m->screens.automap_i);
            if (l.pad_mode) launcher_model_begin_pad_capture(m, row);
            else launcher_model_begin_capture(m, row);
            ++m->screens.automap_i;
        } else {
            m->screens.automap_i = m->screens.automap_player = -1;
        }
    }
    (void)th;
}

void automap_progress(LauncherModel* m, const LauncherTheme* th, int p, const Layout& l) {
    const int32_t instance = m->pad_device[p];
    // The same condition that holds back automap_step, so the user learns why no new prompt
    // appears.
    if (l.pad_mode && instance != 0 && !launcher_capture_pending(m) && !launcher_input_gamepad_at_rest(m->open_pads, instance)) {
        text(th->warn, tr("Auto Map - release the controller to continue"));
        return;
    }
    // The step has already advanced automap_i, so the cell being captured is one behind: at 3 the
    // line reads "3/12" and names cell 2. Before the first capture it falls back to cell 0.
    const int cell = m->screens.automap_i - 1 >= 0 && m->screens.automap_i - 1 < l.count ? m->screens.automap_i - 1 : 0;
    char line[160];
    launcher_text::format(line, sizeof line, "Auto Map %d/%d - press %s%s", m->screens.automap_i, l.count,
                          tr(button_name(m, l.button(cell))), l.pad_mode ? " on the controller" : "");
    text(th->accent, line);
}

// The two reset calls count players differently: the model function takes the zero-based index,
// launcher_binds_reset_player a number starting at 1.
void reset_bindings(LauncherModel* m, const Layout& l) {
    if (l.direct) launcher_model_reset_player_bindings(m, m->config_player);
    else launcher_binds_reset_player(m, m->config_player + 1);
}

void generic_binding_panel(LauncherModel* m, const LauncherTheme* th, int p) {
    const Layout l = layout_of(m, p);
    // Done before the cells are drawn, since draw_cell takes its labels from m->binding when the
    // bindings are not kept in the settings.
    launcher_binds_refresh(m);
    const bool pads = l.direct || (m->profile && m->profile->pad_bindings);
    char title[96];
    launcher_text::format(title, sizeof title, pads ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    text(th->accent_text, tr(title));
    ImGui::Spacing();
    float widest = 0.0f;
    for (int k = 0; k < l.count; ++k) widest = std::max(widest, ImGui::CalcTextSize(tr(button_name(m, l.button(k)))).x);
    const float name_w = std::max(70.0f, widest + 20.0f);
    // Name, one button of 160 or two of 118 with a gap of 6, then 16 of spacing; the button widths
    // repeat those in draw_cell. With name_w at 100, a one-slot cell is 276 wide, so 1000 pixels
    // hold 3 columns.
    const float cell_w = l.slots == 1 ? name_w + 160.0f + 16.0f : name_w + 118.0f + 6.0f + 118.0f + 16.0f;
    const int columns = l.grid ? l.grid_cols : std::clamp(int(ImGui::GetContentRegionAvail().x / cell_w), 1, 4);
    if (l.count > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
        for (int k = 0; k < l.count; ++k) {
            ImGui::TableNextColumn();
            draw_cell(m, th, p, l, l.button(k), name_w);
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    // A run belongs to the player it was started for. The panel of another player neither advances
    // it nor shows its progress.
    if (m->screens.automap_i >= 0 && m->screens.automap_player == p) {
        automap_step(m, th, p, l);
        if (ImGui::Button(tr("Cancel Auto Map"))) m->screens.automap_i = m->screens.automap_player = -1;
        ImGui::SameLine();
        if (ImGui::Button(tr("Reset to Defaults"))) reset_bindings(m, l);
        // Checked again because the step or the cancel button above may just have ended the run.
        if (m->screens.automap_i >= 0) automap_progress(m, th, p, l);
        return;
    }
    if (ImGui::Button(tr("Auto Map All"))) {
        // Just arms the run; the first capture begins in automap_step on the next draw.
        m->screens.automap_i = 0;
        m->screens.automap_player = p;
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) reset_bindings(m, l);
    if (launcher_capture_pending(m)) text(th->warn, tr(kListening));
}

// A pad capture that started while the pad is still held waits for its release first.
void arm_release_wait(LauncherModel* m, int p) {
    if (m->capture_active && m->pad_device[p] != 0 && !launcher_input_gamepad_at_rest(m->open_pads, m->pad_device[p]))
        m->map_all_wait_rest = 1;
}

float psx_name_width(const LauncherModel* m) {
    float widest = 0.0f;
    // 24 is the 8 rows by 3 columns of psx_grid. One width for all names keeps the binding buttons
    // aligned in each column.
    for (int i = 0; i < 24; ++i) widest = std::max(widest, ImGui::CalcTextSize(tr(button_name(m, i))).x);
    return std::max(90.0f, widest + 20.0f);
}

void saved_banner(const LauncherTheme* th, double until) {
    if (ImGui::GetTime() < until) text(th->accent_text, tr("Input Profile Saved!"));
}

void save_button(LauncherModel* m, int p, bool gamepad) {
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 120.0f));
    if (!ImGui::Button(tr("Save Profile"), ImVec2(120, 0))) return;
    if (gamepad) {
        // The launcher_binds functions take the player number from 1, hence p + 1. Each kind of
        // save has its own banner time, so saving one does not announce it in the other's panel.
        launcher_binds_save_psx_gamepad(m, p + 1);
        m->screens.profile_saved_until = ImGui::GetTime() + 2.5;
    } else {
        launcher_binds_save_psx_keyboard(m, p + 1);
        m->screens.kb_profile_saved_until = ImGui::GetTime() + 2.5;
    }
}

// The PlayStation bindings as 8 rows of 3 columns in the pad's order: each cell the button's
// name, then at name_w what cell draws for that binding row.
template <class Cell>
void psx_grid(LauncherModel* m, const LauncherTheme* th, const char* id, float column_w, float name_w, const Cell& cell) {
    if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingFixedFit)) return;
    for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 3; ++c) {
            // The order table runs down the columns while ImGui fills cells along the rows: row 2
            // of column 1 reads entry 10.
            const int row = kPsxGamepadBindOrder[c * 8 + r];
            ImGui::TableNextColumn();
            ImGui::PushID(row);
            const float x0 = ImGui::GetCursorPosX();
            ImGui::AlignTextToFramePadding();
            text(th->text_muted, tr(button_name(m, row)));
            same_line_at(x0 + name_w);
            cell(row);
            ImGui::PopID();
        }
    ImGui::EndTable();
}

void psx_gamepad_panel(LauncherModel* m, const LauncherTheme* th, int p) {
    char title[96];
    launcher_text::format(title, sizeof title, "GAMEPAD BINDINGS - PLAYER %d", p + 1);
    text(th->accent_text, tr(title));
    const float y = psx_name_width(m);
    psx_grid(m, th, "psx_pad_binds", 140.0f + y + 16.0f, y, [&](int row) {
        const bool pending = pad_capture_pending(m, row);
        const char* label = pending ? tr(m->map_all_wait_rest ? "[ release button... ]" : "[ press a button... ]")
                            : m->binding.pad[p][row][0] ? m->binding.pad[p][row]
                                                          : tr("(unbound)");
        if (bind_button(th, label, pending, 140.0f)) {
            // Clicking a single binding leaves a running Map All, so the capture that follows
            // stays with this one row.
            m->map_all_active = 0;
            launcher_model_begin_pad_capture(m, row);
            // Has to come after the capture has begun, because arm_release_wait does nothing while
            // capture_active is unset.
            arm_release_wait(m, p);
        }
    });
    if (ImGui::Button(tr("Map All Bindings"))) {
        launcher_model_begin_map_all(m);
        arm_release_wait(m, p);
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
    save_button(m, p, true);
    if (m->capture_active && m->capture_pad && !m->assist_capture) {
        const char* suffix = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
        char line[256];
        if (m->map_all_wait_rest)
            launcher_text::format(line, sizeof line, "Release Button (Esc cancels, Backspace unbinds)%s", suffix);
        else
            launcher_text::format(line, sizeof line, "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                                  m->capture_row >= 0 && m->capture_row <= 23 ? tr(button_name(m, m->capture_row)) : "?",
                                  suffix);
        text(th->warn, line);
    }
    saved_banner(th, m->screens.profile_saved_until);
}

// The other buttons bound to the same key as this slot, joined by ", "; counts every use.
int same_key_uses(const LauncherModel* m, int p, const char* key, int row, int slot, std::string* others) {
    int uses = 0;
    for (int r = 0; r < 24; ++r)
        for (int s = 0; s < 2; ++s) {
            const char* t = s == 0 ? m->binding.key[p][r] : m->binding.alt[p][r];
            // Empty text and "(unbound)" are not keys; without this, the unbound slots would count
            // as sharing one.
            if (!t[0] || std::strcmp(t, "(unbound)") == 0 || std::strcmp(t, key) != 0) continue;
            ++uses;
            // The slot asked about is counted but not listed. A key used on two rows gives 2 and
            // the name of the other row; the same row's second slot is listed under that row's own
            // name.
            if ((r != row || s != slot) && others) {
                if (!others->empty()) *others += ", ";
                *others += tr(button_name(m, r));
            }
        }
    return uses;
}

void psx_key_slot(LauncherModel* m, const LauncherTheme* th, int p, int row, int slot) {
    const char* raw = slot == 0 ? m->binding.key[p][row] : m->binding.alt[p][row];
    const bool unbound = !raw[0] || std::strcmp(raw, "(unbound)") == 0;
    const bool pending = key_capture_pending(m, row, slot);
    std::string others;
    // The count includes this slot, so more than 1 means shared. For an unbound slot the search is
    // skipped and others stays empty, which also picks the shorter tooltip below.
    const bool twice = !unbound && same_key_uses(m, p, raw, row, slot, &others) > 1;
    const char* label = pending ? tr("[ press... ]") : slot == 0 ? (raw[0] ? raw : tr("(unbound)")) : (unbound ? "-" : raw);
    ImGui::PushID(slot);
    // Each branch pushes exactly one colour, the last one the current colour again, so the single
    // PopStyleColor below fits all three.
    if (!pending && twice) ImGui::PushStyleColor(ImGuiCol_Text, v4(th->warn));
    else if (!pending && slot == 1 && unbound) ImGui::PushStyleColor(ImGuiCol_Text, v4(th->text_muted));
    else ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_Text));
    if (bind_button(th, label, pending, 112.0f)) {
        m->map_all_active = 0;
        launcher_model_begin_capture_slot(m, row, slot);
    }
    ImGui::PopStyleColor();
    // ImGui buttons react to the left button, so the right click is read here, and this must stay
    // directly after the button because IsItemHovered refers to the last item. It is ignored
    // during a capture, when a mouse button may be the input being bound.
    if (!unbound && !launcher_capture_pending(m) && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        launcher_binds_set_button_slot(m, p + 1, row, slot, 0);
    const char* which = tr(slot == 0 ? "Primary" : "Alternate");
    char tip[160];
    if (!others.empty())
        launcher_text::format(tip, sizeof tip,
                              "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear",
                              which, unbound ? tr("(unbound)") : raw, others.c_str());
    else
        launcher_text::format(tip, sizeof tip, "%s bind: %s\nClick to rebind (key or mouse button), right-click to clear",
                              which, unbound ? tr("(unbound)") : raw);
    imgui_compat::set_item_tooltip_now(tip);
    ImGui::PopID();
}

void psx_keyboard_panel(LauncherModel* m, const LauncherTheme* th, int p) {
    char title[96];
    launcher_text::format(title, sizeof title, "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    text(th->accent_text, tr(title));
    ImGui::SameLine();
    text(th->text_muted, tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    const float y = psx_name_width(m);
    // Two key buttons of 112 make 224, plus the name, the 6 pixel gap between them and 16 of
    // spacing.
    psx_grid(m, th, "psx_key_binds", 224.0f + y + 6.0f + 16.0f, y, [&](int row) {
        psx_key_slot(m, th, p, row, 0);
        ImGui::SameLine(0.0f, 6.0f);
        psx_key_slot(m, th, p, row, 1);
    });
    if (ImGui::Button(tr("Map All Bindings"))) launcher_model_begin_map_all(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
    save_button(m, p, false);
    if (m->capture_active && !m->capture_pad && !m->assist_capture) {
        char line[256];
        launcher_text::format(line, sizeof line, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                              m->capture_alt_slot == 1 ? "an alternate key / mouse button" : "a key",
                              m->capture_row >= 0 && m->capture_row <= 23 ? tr(button_name(m, m->capture_row)) : "?",
                              m->map_all_active ? " \xE2\x80\x94 Map All" : "");
        text(th->warn, line);
    }
    saved_banner(th, m->screens.kb_profile_saved_until);
}

} // namespace

void draw_binding_panel(LauncherModel* m, const LauncherTheme* th, int p) {
    if (!begin_panel(th, "cfg_binds", 0.0f)) {
        // The child window is closed even when the panel reports itself not open, as ImGui
        // requires.
        ImGui::EndChild();
        return;
    }
    const bool psx = m->profile && std::strcmp(m->profile->id, "psx") == 0;
    if (!psx) generic_binding_panel(m, th, p);
    else if (m->settings.source[p] == 2 && m->settings.pad_guid[p][0]) psx_gamepad_panel(m, th, p);
    else psx_keyboard_panel(m, th, p);
    ImGui::EndChild();
}

} // namespace tolvane::launcher

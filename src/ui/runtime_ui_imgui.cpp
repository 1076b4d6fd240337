// The in-game menu drawn with Dear ImGui over the game picture. Mouse and touch go through the
// same model operations as keys and buttons; colours and metrics come from the launcher theme.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"
#include "ui/launcher_theme.h"
#include "ui/quarn_runtime_ui_internal.h"

namespace {

using Metrics = quarn_ui::MenuLayout;

// The scale multiplies the theme's own alpha instead of replacing it, so a translucent theme
// colour stays translucent.
ImVec4 col(const LauncherThemeColor& c, float alpha_scale = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha_scale); }
ImU32 col32(const LauncherThemeColor& c, float alpha_scale = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(col(c, alpha_scale));
}

// Hovering selects only when the pointer moved, so a resting pointer does not undo the
// keyboard's or the pad's selection every frame.
bool hovered_by_moving_pointer() {
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    // IsItemHovered refers to the item submitted last, so this must be called right after the
    // row's Selectable and before any other widget.
    return ImGui::IsItemHovered() && (d.x != 0.0f || d.y != 0.0f);
}

// In field order: the word on action rows, the one for a value without a reading or label, the one
// for an empty text, and the factor format, which shows a gyro sensitivity of 150 as 1.50x.
const quarn_ui::ValueWords kWords = {"OPEN", "Unavailable", "(not set)", true};

// While keys lead, the row under a resting pointer looks like any other: the one highlight is
// the selection the keys move.
class HoverLook {
public:
    // Replaces the hovered and pressed colours with the row's resting look: the header colour when
    // selected, transparent otherwise. The object must live just around the Selectable, because
    // ImGui's colour stack has to unwind in order.
    HoverLook(const QuarnRuntimeUi* ui, bool selected) {
        if (!ui->keys_lead) return;
        const ImVec4 c = selected ? ImGui::GetStyleColorVec4(ImGuiCol_Header) : ImVec4(0, 0, 0, 0);
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, c);
        ImGui::PushStyleColor(ImGuiCol_HeaderActive, c);
        pushed_ = 2;
    }
    // Pops what the constructor pushed; a count of 0 pops nothing. A copy would pop the same
    // entries twice, hence the deleted copy operations.
    ~HoverLook() { ImGui::PopStyleColor(pushed_); }
    HoverLook(const HoverLook&) = delete;
    HoverLook& operator=(const HoverLook&) = delete;

private:
    int pushed_ = 0;
};

// The selection's outline, drawn over the row just submitted whatever the pointer does.
void outline_selection(const LauncherTheme& th, const Metrics& m, bool selected) {
    if (!selected) return;
    // Uses the rectangle of the last submitted item, so it has to follow the Selectable directly.
    // The line never gets thinner than one pixel, however small the menu is scaled.
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), col32(th.focus),
                                        m.radius_control, 0, std::max(1.0f, th.focus_width * m.font_scale));
}

// hover_selects is for the two-column layout, where the page is visible beside the list.
// tap_enters is for the single column, where the list and the page take turns.
enum class SectionMode { hover_selects, tap_enters };

// Draws the section list and passes pointer actions to the model. The mode decides whether a click
// merely shows a section or also moves into its page.
void draw_sections(QuarnRuntimeUi* ui, const LauncherTheme& th, const Metrics& m, SectionMode mode) {
    for (uint64_t s = 0; s < ui->section_count; ++s) {
        ImGui::PushID(int(s));
        const bool current = s == ui->section;
        bool clicked = false;
        {
            const HoverLook look(ui, current);
            clicked = ImGui::Selectable(ui->sections[s], current, 0, ImVec2(0.0f, m.row));
        }
        // Beside an open page the section's outline would compete with the row's.
        outline_selection(th, m, current && !(mode == SectionMode::hover_selects && ui->in_section));
        const bool hovered = hovered_by_moving_pointer();
        if (mode == SectionMode::hover_selects) {
            if ((clicked || hovered) && !current) {
                // Showing another section must not move the focus between list and page, so the
                // value from before the call is put back, whatever enter_section does to it.
                const uint32_t focus = ui->in_section;
                quarn_runtime_ui_enter_section(ui, s);
                ui->in_section = focus;
            }
        } else if (clicked) {
            // Taken for the current section too: in the single column this click is how the
            // pointer gets from the list to the page.
            quarn_runtime_ui_enter_section(ui, s);
        } else if (hovered && !current) {
            // Here the saved focus matters even more: with in_section set, the next frame would
            // draw the page in place of the list, and merely passing over a name would open it.
            const uint32_t focus = ui->in_section;
            quarn_runtime_ui_enter_section(ui, s);
            ui->in_section = focus;
        }
        ImGui::PopID();
    }
}

// Both fields are needed, as a row counts as selected just when the page has focus and row
// matches. Handlers call this before adjust_current, which takes no item and works on the current
// row.
void select_row(QuarnRuntimeUi* ui, uint64_t i) {
    ui->in_section = 1;
    ui->row = i;
}

// One item row; false when the page changed under it.
void draw_item_row(QuarnRuntimeUi* ui, const LauncherTheme& th, const Metrics& m, uint64_t i,
                   const QuarnRuntimeUiItem* item) {
    // The row is one full-size Selectable for highlight and clicks. Label, description and value
    // are painted over it through the draw list, and buttons or the text field are then placed on
    // top by moving the cursor.
    const bool has_desc = item->description && *item->description;
    const bool enabled = quarn_runtime_ui_item_enabled(ui, item) != 0;
    const bool selected = ui->in_section && ui->row == i;
    const bool range = item->kind == QUARN_UI_KIND_RANGE;
    // Requires the selection as well as the editing flag, so the field is not drawn on a row the
    // selection has left.
    const bool editing = item->kind == QUARN_UI_KIND_TEXT && ui->text_editing && selected;
    const float row_w = ImGui::GetContentRegionAvail().x;
    const float o = m.touch ? std::max(76.0f, 0.9f * (m.row + m.sm)) : 38.0f * m.font_scale;
    const float gap = m.touch ? 12.0f : 6.0f * m.font_scale;
    // Space kept free at the right for the two buttons: with o = 38, gap = 6 and sm = 8 it is 90.
    // Other rows and disabled ranges keep none, and their value moves to the edge.
    const float room = range && enabled ? 2.0f * o + gap + m.sm : 0.0f;
    // The description wraps before the value's buttons; a row grows by the extra lines.
    const float line = ImGui::GetTextLineHeight();
    // Held at 1 or more because ImGui takes a wrap width of zero or less as no wrapping, which
    // would give a wrong height.
    const float desc_w = std::max(1.0f, row_w - 2.0f * m.md - room);
    const float desc_h = has_desc ? ImGui::CalcTextSize(item->description, nullptr, false, desc_w).y : 0.0f;
    // The first description line costs just m.sm, further ones their full height: with row 44, sm
    // 8 and three lines of 16 the row is 44 + 8 + 32 = 84 high.
    const float h = m.row + (has_desc ? m.sm + std::max(0.0f, desc_h - line) : 0.0f);

    // Disabled items report neither clicks nor hovering, so the pointer cannot select this row.
    // The flag was read once above, so Begin and End stay paired even if a handler in between
    // changes the item's state.
    if (!enabled) ImGui::BeginDisabled();
    // Taken before the Selectable moves the cursor; the texts, buttons and edit field are
    // positioned from this corner.
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    bool clicked = false;
    {
        const HoverLook look(ui, selected);
        // Without the overlap flag the Selectable would claim the mouse over its whole area, and
        // the buttons and text field lying on it could not be used.
        clicked = ImGui::Selectable("##setting", selected, imgui_compat::kSelectableAllowOverlap, ImVec2(0.0f, h));
    }
    outline_selection(th, m, selected);
    const bool hovered = hovered_by_moving_pointer();
    // Where the next row starts. The buttons and the text field move the cursor, so it is put back
    // here at the end.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    if (clicked) {
        select_row(ui, i);
        // A click on a range row just selects it, since its value has its own buttons. For the
        // other kinds a click counts as accept.
        if (!range) quarn_runtime_ui_adjust_current(ui, 1, 1, 0);
    } else if (hovered) {
        select_row(ui, i);
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Draw-list text does not get the fading that BeginDisabled applies to widgets, so the weaker
    // colour is chosen by hand.
    const ImU32 label_c = enabled ? col32(th.text) : col32(th.text_muted, 0.65f);
    dl->AddText(ImVec2(p0.x + m.md, p0.y + m.sm), label_c, item->label ? item->label : "");
    if (has_desc)
        dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p0.x + m.md, p0.y + m.sm + line + 2.0f),
                    col32(th.text_muted), item->description, nullptr, desc_w);

    // The value is left out while the edit field occupies its place.
    if (!editing) {
        char value[160];
        quarn_ui::row_value_text(ui, item, value, sizeof value, kWords);
        const float vw = ImGui::CalcTextSize(value).x;
        const ImU32 value_c = selected && enabled ? col32(th.accent_text) : col32(th.text_muted);
        dl->AddText(ImVec2(p0.x + row_w - m.md - room - vw, p0.y + m.sm), value_c, value);
    }

    if (range && enabled) {
        const float bh = m.touch ? std::max(ImGui::GetFrameHeight(), 0.72f * h) : ImGui::GetFrameHeight();
        const float y = p0.y + (h - bh) * 0.5f;
        // In a row 400 wide with o = 38, gap = 6 and sm = 8, plus starts at 354 and minus at 310,
        // exactly where the reserved room of 90 begins.
        const float plus_x = p0.x + row_w - m.sm - o;
        ImGui::SetCursorScreenPos(ImVec2(plus_x - gap - o, y));
        // The plain "-" and "+" identifiers are unique because draw_rows pushes the row index as
        // an ID around each row.
        if (ImGui::Button("-", ImVec2(o, bh))) {
            select_row(ui, i);
            quarn_runtime_ui_adjust_current(ui, -1, 1, 0);
        }
        ImGui::SetCursorScreenPos(ImVec2(plus_x, y));
        if (ImGui::Button("+", ImVec2(o, bh))) {
            select_row(ui, i);
            quarn_runtime_ui_adjust_current(ui, 1, 1, 0);
        }
    }

    if (editing) {
        const float fw = m.touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
        ImGui::SetCursorScreenPos(ImVec2(p0.x + row_w - m.md - fw, p0.y + (h - ImGui::GetFrameHeight()) * 0.5f));
        ImGui::SetNextItemWidth(fw);
        // Gives the field the keyboard as soon as it appears, but not while some item is active;
        // asking every frame would take the focus back from whatever the user clicked.
        if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
        // Typing changes just the menu's own edit_text. The setting is written through
        // commit_text, and here that happens on Enter alone.
        const bool enter = ImGui::InputText("##edit", ui->edit_text, sizeof ui->edit_text,
                                            ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
        if (enter) {
            quarn_runtime_ui_commit_text(ui, item, ui->edit_text);
            ui->text_editing = 0;
        } else if (imgui_compat::key_pressed(ImGuiKey_Escape, false)) {
            // Escape ends the editing without a commit, so the setting keeps its old value.
            ui->text_editing = 0;
        } else if (!ImGui::IsItemActive() && ImGui::IsAnyItemActive()) {
            // Another widget became active, so the field closes without a commit. Both tests are
            // needed: before the focus request takes effect nothing is active, and the field must
            // stay open then.
            ui->text_editing = 0;
        }
    }
    if (!enabled) ImGui::EndDisabled();
    ImGui::SetCursorScreenPos(after);
}

// Scrolls the list so the selected row [top, bottom) shows in full; only called when the
// selection moved, so the wheel and the scrollbar keep working.
void scroll_into_view(float top, float bottom) {
    // By the distance to the visible part's edge: aligning to the window's edge would leave the
    // window's padding of the row hidden.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Positive when that end of the row is cut off: with the visible part starting at 100 and the
    // row at 80, above is 20 and the list scrolls back by 20. If both ends are cut off, the top
    // wins.
    const float above = dl->GetClipRectMin().y - top, below = bottom - dl->GetClipRectMax().y;
    if (above > 0.0f) ImGui::SetScrollY(std::max(0.0f, ImGui::GetScrollY() - above));
    else if (below > 0.0f) ImGui::SetScrollY(ImGui::GetScrollY() + below);
}

// Draws the current page, folders and items alike, and scrolls at most once per change of
// selection, judged against the drawn_ fields kept in the menu.
void draw_rows(QuarnRuntimeUi* ui, const LauncherTheme& th, const Metrics& m) {
    // The selection last drawn: a key, a button or the model moving it brings the row into view.
    const bool moved = !ui->drawn_once || ui->drawn_section != ui->section || ui->drawn_row != ui->row ||
                       ui->drawn_in_section != ui->in_section || ui->drawn_depth != ui->folder_depth;
    // Stored before the loop, so a selection that a click or the pointer changes while the rows
    // are drawn still counts as moved in the next frame.
    ui->drawn_once = 1;
    ui->drawn_section = ui->section;
    ui->drawn_row = ui->row;
    ui->drawn_in_section = ui->in_section;
    ui->drawn_depth = ui->folder_depth;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const uint64_t n = quarn_runtime_ui_page_entry_count(ui);
    for (uint64_t i = 0; i < n; ++i) {
        const float top = ImGui::GetCursorScreenPos().y;
        const bool bring_into_view = moved && ui->in_section && ui->row == i;
        char name[128];
        const QuarnRuntimeUiItem* item = quarn_runtime_ui_page_entry(ui, i, name, sizeof name);
        // Item rows all use the same widget names ("##setting", "-", "+"), so the index is what
        // tells them apart for ImGui.
        ImGui::PushID(int(i));
        if (!item) {
            char label[160];
            launcher_text::format(label, sizeof label, "%s  >", name);
            const bool selected = ui->in_section && ui->row == i;
            bool clicked = false;
            {
                const HoverLook look(ui, selected);
                clicked = ImGui::Selectable(label, selected, 0, ImVec2(0.0f, m.row));
            }
            outline_selection(th, m, selected);
            if (clicked) {
                select_row(ui, i);
                // Once the folder is entered, the count n and the remaining indexes belong to the
                // old page, so the loop must stop. The ID is popped first to keep ImGui's stack
                // balanced.
                if (quarn_runtime_ui_enter_folder(ui, i)) {
                    ImGui::PopID();
                    return; // the page changed; it is drawn next frame
                }
            } else if (hovered_by_moving_pointer()) {
                select_row(ui, i);
            }
        } else {
            draw_item_row(ui, th, m, i, item);
        }
        // A selectable's highlight (and the selection's outline on it) reaches half the spacing
        // past the row on either side.
        if (bring_into_view) scroll_into_view(top - 0.5f * spacing, ImGui::GetCursorScreenPos().y - 0.5f * spacing + 1.0f);
        ImGui::PopID();
    }
}

void page_header(QuarnRuntimeUi* ui, const LauncherTheme& th, bool back_button) {
    if (back_button) {
        if (ImGui::SmallButton("< Back")) {
            // Goes up one level at a time: out of the innermost folder, or out of the section when
            // there was no folder to leave.
            if (!quarn_runtime_ui_leave_folder(ui)) quarn_runtime_ui_leave_section(ui);
        }
        ImGui::SameLine();
    }
    char title[256];
    quarn_runtime_ui_page_title(ui, title, sizeof title);
    // Passed through "%s" so that a percent sign in a title is not read as a format.
    ImGui::TextColored(col(th.accent_text), "%s", title);
    ImGui::Separator();
}

// Draws the toast in its own window, centred at the top and sized to its content. It takes no
// input, so clicks pass through to what lies below.
void draw_toast(QuarnRuntimeUi* ui, const LauncherTheme& th, const Metrics& m, float W) {
    ImGui::SetNextWindowPos(ImVec2(W * 0.5f, m.lg), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    // A long message (a BIOS verdict with both digests) wraps inside the window, never past it.
    const float max_w = std::max(W - 2.0f * m.lg, 4.0f * m.lg);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(max_w, FLT_MAX));
    ImGui::SetNextWindowBgAlpha(0.92f * ui->opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m.radius_window);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.lg, m.md));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(th.panel_bg));
    ImGui::PushStyleColor(ImGuiCol_Border, col(th.accent_text, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##quarn-runtime-ui-toast", nullptr, flags)) {
        if (!m.touch && m.font_scale != 1.0f) ImGui::SetWindowFontScale(m.font_scale);
        // The wrap position counts from the window's left edge, so the right padding is
        // subtracted: at W = 800 and lg = 24 the limit is 752 and text wraps at 728.
        ImGui::PushTextWrapPos(max_w - m.lg);
        if (ui->toast_title[0]) ImGui::TextColored(col(th.accent_text), "%s", ui->toast_title);
        if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
        if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
        ImGui::PopTextWrapPos();
    }
    // ImGui requires End whatever Begin returned, so this and the pops stand outside the block.
    // The pop counts must match the three colours and three variables pushed above.
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

} // namespace

namespace quarn_ui {

// Pure arithmetic on the theme and the display size, with no ImGui calls. Touch scales everything
// up from the row height; the desktop layout keeps the theme's sizes and shrinks them in small
// windows.
MenuLayout menu_layout(const LauncherTheme& th, float W, float H, bool touch) {
    MenuLayout m;
    m.touch = touch;
    // The shorter side, so turning a device does not change the touch scale.
    const float v = std::min(W, H);
    float k = 1.0f;
    // Aims at a row of 8.5% of the shorter side, within 92 to 124: a side of 1440 gives 122.4,
    // which for a theme row of 44 is a factor of about 2.78. A theme without a row height keeps 1
    // and avoids the division.
    if (touch && th.row_height > 0.0f) k = std::clamp(0.085f * v, 92.0f, 124.0f) / th.row_height;
    m.sm = th.space_sm * k;
    m.md = th.space_md * k;
    m.lg = th.space_lg * k;
    m.radius_control = th.radius_control * k;
    m.radius_window = th.radius_window * k;
    m.row = th.row_height * k;
    if (touch) {
        const float margin = std::max(20.0f, 0.025f * v);
        m.window_w = W - 2.0f * margin;
        m.window_h = H - 2.0f * margin;
        m.two_columns = m.window_w >= 900.0f;
        m.sections_width = std::clamp(0.2f * m.window_w, 280.0f, 520.0f);
    } else {
        // Below 640 x 400 the whole menu shrinks with the window (text, rows, spacing), so a small
        // window shows a page as a large one does instead of one row of it.
        const float small = std::clamp(std::min(W / 640.0f, H / 400.0f), 0.5f, 1.0f);
        // At 480 x 300 the factor is 0.75 and a row of 44 becomes 33. It stops at 0.5, so below
        // 320 x 200 the sizes shrink no further.
        m.sm *= small;
        m.md *= small;
        m.lg *= small;
        m.radius_control *= small;
        m.radius_window *= small;
        m.row *= small;
        m.font_scale = small;
        // Rounded down to whole pixels: a factor of 0.75 gives a margin of 9, and a 480 wide
        // display a 462 wide menu.
        const float margin = small < 1.0f ? std::floor(12.0f * small) : 24.0f;
        m.window_w = std::min(W - 2.0f * margin, 780.0f);
        m.window_h = std::min(H - 2.0f * margin, 680.0f);
        // Measured on the menu, not the display: at full scale the margins take 48, so two columns
        // start at a display width of 688.
        m.two_columns = m.window_w >= 640.0f;
        m.sections_width = 190.0f;
    }
    return m;
}

} // namespace quarn_ui

extern "C" void quarn_runtime_ui_render_imgui(QuarnRuntimeUi* ui) {
    if (!ui || !ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    // Written as a negated comparison so that a NaN size is refused too.
    if (!(W > 0.0f) || !(H > 0.0f)) return;
    LauncherTheme th;
    launcher_theme_by_name(&th, ui->config.theme_id);
    const Metrics m = quarn_ui::menu_layout(th, W, H, (ui->config.layout_flags & QUARN_UI_LAYOUT_TOUCH) != 0);
    if (!ui->open) {
        if (quarn_runtime_ui_toast_visible(ui)) draw_toast(ui, th, m, W);
        return;
    }

    // The pointer takes the lead back when it moves or clicks.
    if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f || ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1))
        ui->keys_lead = 0;
    // The background list lies behind all ImGui windows, so this darkens the game picture but not
    // the menu.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(W, H),
                                                  IM_COL32(0, 0, 0, int(std::lround(255.0f * ui->dim))));
    ImGui::SetNextWindowPos(ImVec2(W * 0.5f, H * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(m.window_w, m.window_h), ImGuiCond_Always);
    // ImGui's own navigation stays off so that it does not compete with the model's selection,
    // except during text editing. The value is read once and shared by the window and its
    // children, so a change made while drawing takes effect next frame.
    const ImGuiWindowFlags nav = ui->text_editing ? 0 : ImGuiWindowFlags_NoNav;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | nav;
    // Counts the style variables pushed, 5 or 7 with the touch pair, for the matching pop at the
    // end. Adding a push means changing this number.
    int vars = 5;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m.radius_window);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, m.radius_control);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, m.radius_control);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.lg, m.lg));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(m.sm, m.sm));
    if (m.touch) {
        const float bar = std::max(30.0f, 1.5f * m.lg);
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
        ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, bar);
        vars += 2;
    }
    // Opacity fades just the window and child backgrounds, so text stays readable at 0. The eleven
    // colours pushed here must equal the count popped at the end.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(th.window_bg, 0.98f * ui->opacity));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(th.panel_bg, 0.96f * ui->opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, col(th.border));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, col(th.text_muted));
    ImGui::PushStyleColor(ImGuiCol_Header, col(th.control_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(th.control_hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, col(th.panel_raised));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, col(th.accent_dim));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(th.accent_dim));
    ImGui::PushStyleColor(ImGuiCol_Button, col(th.control_bg));

    if (ImGui::Begin("##quarn-runtime-ui", nullptr, flags)) {
        if (m.touch) {
            const float base = ImGui::GetFont() ? ImGui::GetFont()->FontSize : 13.0f;
            const float want = std::clamp(0.036f * std::min(W, H), 34.0f, 48.0f);
            // Scales the font up to the wanted size, never down: at a shorter side of 1080 it
            // wants 38.9, about 3 times a 13 pixel font.
            ImGui::SetWindowFontScale(std::clamp(want / base, 1.0f, 4.0f));
        } else if (m.font_scale != 1.0f) {
            ImGui::SetWindowFontScale(m.font_scale);
        }
        const ImGuiStyle& style = ImGui::GetStyle();

        // Header.
        const char* title = ui->config.title && *ui->config.title ? ui->config.title : "Settings";
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(col(th.accent_text), "%s", title);
        if (ui->config.subtitle && *ui->config.subtitle) {
            // Right of the title when both fit on the line, else on a line of its own (wrapped
            // there when it is still too long).
            const float right = ImGui::GetWindowContentRegionMax().x;
            const float tw = ImGui::CalcTextSize(ui->config.subtitle).x;
            // Moves the cursor behind the title to find out how much of the line is left; if the
            // subtitle does not fit, NewLine gives the line up again.
            ImGui::SameLine();
            const bool beside = ImGui::GetCursorPosX() + tw + 2.0f <= right;
            if (beside) ImGui::SetCursorPosX(right - tw);
            else ImGui::NewLine();
            // Turns wrapping off for this one text, which ends right at the edge where a rounding
            // difference could otherwise break it.
            if (beside) ImGui::PushTextWrapPos(-1.0f);
            ImGui::TextDisabled("%s", ui->config.subtitle);
            if (beside) ImGui::PopTextWrapPos();
        }
        ImGui::PopTextWrapPos();
        ImGui::Separator();

        // Footer measurements.
        char hint[192];
        if (m.touch) launcher_text::copy(hint, sizeof hint, "Tap a section or setting");
        else
            launcher_text::format(hint, sizeof hint, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                                  ui->config.select_label ? ui->config.select_label : "Select",
                                  ui->config.back_label ? ui->config.back_label : "Back");
        // Measured after the header, so the body and the footer divide what the title and subtitle
        // left over.
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        float button_w = 2.0f * m.lg + ImGui::CalcTextSize("Resume").x;
        if (m.touch) button_w = std::max(button_w, 320.0f);
        // Applied last, so the 40% limit beats the touch minimum: of 700 pixels the button gets
        // 280, not 320.
        button_w = std::min(0.4f * avail.x, button_w);
        const float text_w = std::max(1.0f, avail.x - button_w - style.ItemSpacing.x);
        const bool status = ui->status_frames != 0 && ui->status_text[0];
        // Uses the same width as the footer child below, so the height already covers a hint that
        // wraps.
        float footer_h = ImGui::CalcTextSize(hint, nullptr, false, text_w).y;
        if (status) footer_h += ImGui::GetTextLineHeight() + style.ItemSpacing.y;
        footer_h = std::max(footer_h, ImGui::GetFrameHeight());
        if (m.touch) footer_h = std::max(footer_h, 0.82f * m.row);
        // What remains after the footer, its spacing and the separator: 400 - (24 + 40 + 2) = 334.
        // It is at least 1 because ImGui gives zero and negative child sizes a meaning of their
        // own.
        const float body_h = std::max(1.0f, avail.y - (m.lg + footer_h + 2.0f));

        // Body.
        if (m.two_columns) {
            ImGui::BeginChild("##sections", ImVec2(m.sections_width, body_h), true, nav);
            draw_sections(ui, th, m, SectionMode::hover_selects);
            ImGui::EndChild();
            ImGui::SameLine();
            ImGui::BeginChild("##items", ImVec2(0.0f, body_h), true, nav);
            // With the sections visible at the side, a back button is needed just inside a folder.
            // The single column below has one on every page.
            if (ui->folder_depth > 0) {
                page_header(ui, th, true);
            } else {
                char page[256];
                quarn_runtime_ui_page_title(ui, page, sizeof page);
                ImGui::TextColored(col(th.accent_text), "%s", page);
                ImGui::Separator();
            }
            draw_rows(ui, th, m);
            ImGui::EndChild();
        } else {
            ImGui::BeginChild("##content", ImVec2(0.0f, body_h), true, nav);
            if (ui->in_section) {
                page_header(ui, th, true);
                draw_rows(ui, th, m);
            } else {
                draw_sections(ui, th, m, SectionMode::tap_enters);
            }
            ImGui::EndChild();
        }

        // Footer.
        ImGui::Separator();
        ImGui::BeginChild("##footer", ImVec2(text_w, footer_h), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | nav);
        ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(hint);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        if (status) ImGui::TextColored(col(th.accent_text), "%s", ui->status_text);
        ImGui::EndChild();
        // Runs after the status was drawn, using real frame time, so the message lasts equally
        // long at any frame rate. The closed menu returns earlier and does not count down.
        quarn_ui::tick_status(ui, io.DeltaTime);
        ImGui::SameLine();
        // Closing changes the model in the middle of the frame; the rest is still completed to
        // keep the ImGui stacks balanced, and the menu is gone in the next one.
        if (ImGui::Button("Resume", ImVec2(button_w, m.touch ? std::max(ImGui::GetFrameHeight(), 0.82f * m.row) : 0.0f)))
            quarn_runtime_ui_close(ui);
    }
    ImGui::End();
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(vars);
    // Comes after the pops, so the toast is styled by its own pushes and not by the menu's.
    if (quarn_runtime_ui_toast_visible(ui)) draw_toast(ui, th, m, W);
}

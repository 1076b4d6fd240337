// The dashboard's save panel: the battery-save row, or for a console that keeps its saves on
// memory cards one tile per card and a Quick Mods tile.
// Dormant: only the PlayStation profile lists this panel, and this program's descriptor names the
// Game Boy Advance one. Kept with the shared launcher, which serves the other consoles' descriptors;
// the tests run it.
#include <algorithm>
#include <cstdio>

#include "launcher/model/launcher_profiles.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {

// Browse and New both hand these three patterns to the picker one by one, so a fourth entry has to
// be added to both lists.
const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};

// Counts the low 15 bits, one per block, and leaves bit 15 out: 0x8007 gives 3. The "/ 15" label
// and the strip of squares rely on the same 15.
int blocks_in(uint16_t mask) {
    int n = 0;
    for (int b = 0; b < 15; ++b) n += (mask >> b) & 1;
    return n;
}

// A transparent child holding one tile: as tall as its contents when height < 0, filling the
// rest of the page for 0, else that height.
void begin_tile(int index, float width, float height) {
    char id[16];
    std::snprintf(id, sizeof id, "mcc%d", index);
    // The colour is popped straight after the child begins, so only this child gets the clear
    // background and not the panels drawn inside it.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (height >= 0.0f) ImGui::BeginChild(id, ImVec2(width, height), false, imgui_compat::kNavFlattened);
    else imgui_compat::begin_child_fit(id, width, false, 0);
    ImGui::PopStyleColor();
}

} // namespace

// Save kind 2 always has the panel, kind 1 only with a save path, and other kinds or a missing
// model or profile never.
bool avail_save(const LauncherModel* m) {
    if (!m || !m->profile) return false;
    if (m->profile->save_kind == 2) return true;
    if (m->profile->save_kind == 1) return m->has_save_path != 0;
    return false;
}

// Draws one card from top to bottom: picture with a text column beside it, block strip, then the
// two buttons. Positions are set from the picture's corner, so a change in height h moves
// everything below.
void draw_memcard_slot(LauncherModel* m, const LauncherTheme* th, int slot) {
    const bool fill = m->screens.save_fill_h;
    const bool enabled = launcher_model_memcard_enabled(m, slot) != 0;
    float h = 108.0f;
    if (fill) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // The picture takes half the tile's width unless the 110 pixels kept for strip and buttons
        // leave less, then is held to 92..200. With 280 by 400 free, min(155.1, 290) gives about
        // 155.
        h = std::min(avail.x * 0.5f * 1.1081082f, avail.y - 110.0f);
        h = std::max(92.0f, std::min(200.0f, h));
    }
    // Width follows the texture's aspect ratio. The fallback 0.902439 is the inverse of the
    // 1.1081082 above, so 108 high is about 97 wide.
    const float w = has_texture(launcher_shell(m).memcard) ? h * float(launcher_shell(m).memcard.width) / float(launcher_shell(m).memcard.height) : 0.902439f * h;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    if (has_texture(launcher_shell(m).memcard)) ImGui::Image(tex(launcher_shell(m).memcard), ImVec2(w, h));
    else ImGui::Dummy(ImVec2(w, h));
    const float below = top.y + h;

    const float x = top.x + w + 14.0f;
    ImGui::SetCursorScreenPos(ImVec2(x, top.y));
    // The checkbox flips this copy; the model changes only through the toggle call, and the rest
    // of the frame still draws the old state.
    bool on = enabled;
    if (ImGui::Checkbox(tr("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
    ImGui::SetCursorScreenPos(ImVec2(x, top.y + ImGui::GetFrameHeight() + 10.0f));
    char name[40];
    const char* path = m->settings.memcard_path[slot];
    if (path[0]) launcher_text::copy(name, sizeof name, file_name_of(path));
    else launcher_text::format(name, sizeof name, "%s %d", tr("Memory Card"), slot + 1);
    text(enabled ? th->accent : th->text_muted, name);
    ImGui::SetCursorScreenPos(ImVec2(x, top.y + ImGui::GetFrameHeight() + 10.0f + ImGui::GetTextLineHeight() + 6.0f));
    const uint16_t mask = launcher_model_memcard_blocks_used(m, slot);
    char used[24];
    std::snprintf(used, sizeof used, "%d / 15", blocks_in(mask));
    text(th->text_muted, used);

    ImGui::SetCursorScreenPos(ImVec2(top.x, below + 14.0f));
    // Fifteen squares have fourteen gaps of 4, hence 56. At 300 wide a square is (300 - 56) / 15,
    // about 16.3; very narrow tiles can go negative, which the Dummy below clamps.
    const float square = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f);
    const ImVec2 strip = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float alpha = enabled ? 1.0f : 0.4f;
    for (int b = 0; b < 15; ++b) {
        const ImVec2 a(strip.x + float(b) * (square + 4.0f), strip.y), e(a.x + square, a.y + square);
        dl->AddRectFilled(a, e, u32((mask >> b) & 1 ? th->accent : th->control_bg, alpha), 3.0f);
        dl->AddRect(a, e, u32(th->border, alpha), 3.0f, 0, 1.0f);
    }
    // Draw list calls do not move the cursor, so this reserves the strip's space for the buttons
    // to follow.
    ImGui::Dummy(ImVec2(15.0f * (square + 4.0f), std::max(0.0f, square)));

    float gap = 16.0f;
    // In a filled tile the gap takes all the height left but the 32 of the buttons, which puts
    // them at the bottom.
    if (fill) gap = std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f);
    space(gap);
    const float half = (ImGui::GetContentRegionAvail().x - th->space_sm) * 0.5f;
    if (ImGui::Button(tr("Browse"), ImVec2(half, 32.0f))) {
        ui_pick_file(m, "Select memory card image", {kCardPatterns[0], kCardPatterns[1], kCardPatterns[2]},
                     "PS1 memory card (.mcd .mcr .mc)", [m, slot](const char* chosen) {
                         // A null path leaves the slot's card as it was.
                         if (chosen) launcher_model_set_memcard_path(m, slot, chosen);
                     });
    }
    ImGui::SameLine(0.0f, th->space_sm);
    if (ImGui::Button(tr("New"), ImVec2(half, 32.0f))) {
        PickRequest r;
        r.mode = 1;
        r.title = "Create new memory card";
        r.patterns = {kCardPatterns[0], kCardPatterns[1], kCardPatterns[2]};
        r.description = "PS1 memory card (.mcd)";
        r.on_done = [m, slot](const char* chosen) {
            if (chosen) launcher_model_new_memcard(m, slot, chosen);
        };
        ui_pick(m, std::move(r));
    }
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* th) {
    if (!m->profile || m->profile->save_kind != 2) {
        if (begin_panel(th, "save", 0.0f)) {
            eyebrow_tracked(th, tr("SAVES"));
            draw_save_row(m, th);
        }
        ImGui::EndChild();
        m->screens.save_fill_h = false;
        return;
    }
    // Any slot count other than 1, zero included, gives two cards.
    const int cards = m->profile->memcard_slots == 1 ? 1 : 2;
    const int tiles = cards + (m->quick_mods ? 1 : 0);
    const float gap = th->space_sm;
    const float avail = ImGui::GetContentRegionAvail().x;
    float tile_w = 300.0f;
    int columns = card_grid_columns(avail, tile_w, gap, tiles);
    // With one column the tile shrinks to the page, so 250 free gives a 250 wide tile, and the
    // columns are counted again for that width.
    if (columns == 1) {
        tile_w = std::min(avail, 300.0f);
        columns = card_grid_columns(avail, tile_w, gap, tiles);
    }
    const bool fill = m->screens.save_fill_h && ImGui::GetContentRegionAvail().y > 180.0f;
    // Stored back because draw_memcard_slot reads the flag from the model. It is cleared on both
    // ways out, so a caller has to set it again for each draw.
    m->screens.save_fill_h = fill;
    for (int i = 0; i < tiles; ++i) {
        if (i % columns != 0) ImGui::SameLine(0.0f, gap);
        else if (i > 0) space(gap);
        const bool card = i < cards;
        char panel[16];
        std::snprintf(panel, sizeof panel, "mcp%d", i);
        if (!card) {
            begin_tile(i, tile_w, 250.0f);
            if (begin_panel(th, panel, 0.0f, true, false)) draw_quick_mods(m, th);
        } else if (fill) {
            begin_tile(i, tile_w, 0.0f);
            if (begin_panel(th, panel, 0.0f, true, true)) draw_memcard_slot(m, th, i);
        } else {
            begin_tile(i, tile_w, -1.0f);
            if (begin_panel(th, panel, 0.0f)) draw_memcard_slot(m, th, i);
        }
        // The panel closes first, then the tile around it. Both calls run even when begin_panel
        // returned false, as ImGui requires for children.
        ImGui::EndChild();
        ImGui::EndChild();
    }
    m->screens.save_fill_h = false;
}

} // namespace tolvane::launcher

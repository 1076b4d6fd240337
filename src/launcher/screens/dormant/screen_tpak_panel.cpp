// Controller-pak cards: one card per port whose pak is a Transfer Pak, with the Game Boy
// cartridge inside it and its battery save, and the combo that chooses a port's pak.
// Dormant: only a Nintendo 64 descriptor reaches this, and this program's is a Game Boy Advance
// one. Kept with the shared launcher, which serves the other consoles' descriptors; the tests run
// it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {

struct PakKind {
    int kind;
    const char* label;
    void (*body)(LauncherModel* m, const LauncherTheme* th, int port);
};
// kind_of indexes this table with 0 or 1, so the order of the rows matters and the kind in a row
// must equal its index. A null body marks a port that gets no card.
const PakKind kPakKinds[] = {{0, "None", nullptr}, {1, "Transfer Pak", pak_body_transfer}};

const PakKind& kind_of(const LauncherModel* m, int port) { return kPakKinds[launcher_model_tpak_enabled(m, port) ? 1 : 0]; }

// Works on a local copy of the port's record and ends its three strings by force, so a string that
// fills its whole array can still be printed.
QuarnLauncherCTpakInfo info_of(const LauncherModel* m, int port) {
    QuarnLauncherCTpakInfo info{};
    std::memcpy(&info, m->tpak_info[port], sizeof info);
    info.title[sizeof info.title - 1] = '\0';
    info.save_summary[sizeof info.save_summary - 1] = '\0';
    info.cart_id[sizeof info.cart_id - 1] = '\0';
    return info;
}

void elided_at(ImVec2 at, const LauncherThemeColor& c, const char* s, float width) {
    char shown[512];
    elide_left(s, width, shown, sizeof shown);
    ImGui::SetCursorScreenPos(at);
    text(c, shown);
}

} // namespace

// One port with a card body is enough; a null model or one without the offer gives false before a
// port is looked at.
bool avail_tpak(const LauncherModel* m) {
    if (!m || !m->tpak_offered) return false;
    for (int p = 0; p < launcher_model_pak_ports(m); ++p)
        if (kind_of(m, p).body) return true;
    return false;
}

// The ID scope is the fixed "pak", so a caller that draws this for several ports in one window
// needs a scope per port around it.
void pak_kind_picker(LauncherModel* m, int port, float width) {
    ImGui::PushID("pak");
    const PakKind& current = kind_of(m, port);
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", tr(current.kind == 1 ? "Transfer Pak" : "None"))) {
        // The model is switched by a toggle, not by a set, so picking the kind already in force
        // must do nothing or it would turn the pak off.
        for (const PakKind& k : kPakKinds)
            if (ImGui::Selectable(tr(k.label), k.kind == current.kind) && k.kind != current.kind)
                launcher_model_toggle_tpak(m, port);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void pak_body_transfer(LauncherModel* m, const LauncherTheme* th, int port) {
    // The card body is laid out from o by hand. With 300 px available, g is 300, the buttons get t
    // = 200 and the text column t - 32 = 168, since it starts 32 px further right, beyond the 28
    // px cartridge icon.
    const float g = std::min(420.0f, ImGui::GetContentRegionAvail().x);
    const float t = std::max(80.0f, g - 100.0f);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const char* rom = m->settings.tpak_rom[port];
    const bool has_rom = rom[0] != 0;
    const QuarnLauncherCTpakInfo info = info_of(m, port);
    const bool inspected = m->tpak_inspected[port] != 0;

    image_fit(launcher_shell(m).tpak, 88.0f, 112.0f);
    ImGui::SetCursorScreenPos(ImVec2(o.x + 100.0f, o.y));
    // The result indexes the cartridge pictures, so no cartridge, one not yet inspected and a kind
    // outside 1 to 4 all fall back to picture 0.
    const int kind = has_rom && inspected && info.cart_kind >= 1 && info.cart_kind <= 4 ? info.cart_kind : 0;
    image_fit(launcher_shell(m).cart[kind], 28.0f, 28.0f);

    const float column = t - 32.0f;
    const ImVec2 line1(o.x + 132.0f, o.y + 2.0f), line2(o.x + 132.0f, o.y + 2.0f + ImGui::GetTextLineHeight() + 4.0f);
    if (has_rom) {
        elided_at(line1, th->text, inspected && info.title[0] ? info.title : file_name_of(rom), column);
        char second[160];
        if (inspected && info.save_summary[0]) {
            if (info.cart_id[0])
                launcher_text::format(second, sizeof second, "%s  \xC2\xB7  ID %s", info.save_summary, info.cart_id);
            else launcher_text::copy(second, sizeof second, info.save_summary);
        } else {
            launcher_text::copy(second, sizeof second, tr("No save data"));
        }
        elided_at(line2, th->text_muted, second, column);
    } else {
        elided_at(line1, th->text_muted, tr("Empty"), column);
        elided_at(line2, th->text_muted, tr("No cartridge"), column);
    }

    ImGui::SetCursorScreenPos(ImVec2(o.x + 100.0f, o.y + 48.0f));
    if (ImGui::Button(tr(has_rom ? "Change cartridge..." : "Insert cartridge..."), ImVec2(t, 28.0f))) {
        // The callback holds the model pointer and the port by value, not this function's locals.
        // A null path leaves the cartridge as it was.
        ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                     [m, port](const char* path) {
                         if (path) launcher_model_set_tpak_rom(m, port, path);
                     });
    }
    // Without a cartridge there is nothing to remove and no save to choose, so the cursor is put
    // below the 112 px picture and the body ends.
    if (!has_rom) {
        ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 122.0f));
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(o.x + 100.0f, o.y + 80.0f));
    if (ImGui::Button(tr("Remove"), ImVec2(t, 26.0f))) {
        launcher_model_clear_tpak(m, port);
        // If clearing also switched the port's pak off, it is switched on again, so the card stays
        // and shows an empty pak.
        if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
    }
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 122.0f));
    text(th->text_muted, tr("Battery save"));
    const char* save = m->settings.tpak_save[port];
    char shown[512];
    // An empty save path stands for the runtime's choice, which is why "Use default" stores "".
    elide_left(save[0] ? file_name_of(save) : tr("Default (runtime chooses)"), g, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    const float half = (g - th->space_sm) * 0.5f;
    if (ImGui::Button(tr("Browse save..."), ImVec2(half, 26.0f))) {
        ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)", [m, port](const char* path) {
            if (path) launcher_model_set_tpak_save(m, port, path);
        });
    }
    ImGui::SameLine(0.0f, th->space_sm);
    if (ImGui::Button(tr("Use default"), ImVec2(half, 26.0f))) launcher_model_set_tpak_save(m, port, "");
}

void draw_pak_card(LauncherModel* m, const LauncherTheme* th, int port, float width) {
    char id[16];
    std::snprintf(id, sizeof id, "pk%d", port);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    imgui_compat::begin_child_fit(id, width, false, 0);
    ImGui::PopStyleColor();
    std::snprintf(id, sizeof id, "pak%d", port);
    if (begin_panel(th, id, width)) {
        ImGui::PushID(port);
        const PakKind& kind = kind_of(m, port);
        char title[64];
        launcher_text::format(title, sizeof title, "%s %d - %s", tr("PLAYER"), port + 1, tr(kind.label));
        // Only ASCII letters are raised; the bytes of multi-byte UTF-8 characters in a translated
        // title lie outside a to z and pass unchanged.
        for (char* c = title; *c; ++c)
            if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
        eyebrow_tracked(th, title);
        if (kind.body) kind.body(m, th, port);
        ImGui::PopID();
    }
    // Both EndChild calls run whatever begin_panel returned, because ImGui wants one for every
    // BeginChild, even a clipped one.
    ImGui::EndChild();
    ImGui::EndChild();
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* th) {
    int ports[4];
    int n = 0;
    for (int p = 0; p < launcher_model_pak_ports(m) && n < 4; ++p)
        if (kind_of(m, p).body) ports[n++] = p;
    if (n == 0) return;
    const float gap = th->space_md;
    const float avail = ImGui::GetContentRegionAvail().x;
    const int columns = card_grid_columns(avail, 300.0f, gap, n);
    // The gaps come off before the division: 900 px, two columns and a gap of 12 give (900 - 12) /
    // 2 = 444 per card. The column count must be at least 1, as it is also the divisor of k below.
    float width = (avail - float(columns - 1) * gap) / float(columns);
    if (width < 1.0f) width = avail;
    for (int k = 0; k < n; ++k) {
        if (k % columns != 0) ImGui::SameLine(0.0f, gap);
        else if (k > 0) space(gap);
        draw_pak_card(m, th, ports[k], width);
    }
}

} // namespace tolvane::launcher

// The dashboard's game panel: the box art (a cover gallery for disc consoles), the verdict on
// the chosen medium, the buttons that choose another, the blocking messages about it, the
// MSU-1 patch offer and the battery-save row.
#include <algorithm>
#include "launcher/model/launcher_settings.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/model/launcher_profiles.h"
#include "launcher/shell/launcher_emoji_text.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace fs = std::filesystem;
using namespace launcher_ui;

namespace {


constexpr uint64_t kArtPixelBudget = 0x2000000;
constexpr uintmax_t kArtMaxFileBytes = 33554432;

bool regular_file(const char* path) {
    std::error_code ec;
    return path && *path && std::filesystem::is_regular_file(path, ec);
}

bool ascii_name_ok(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool image_extension(const fs::path& p) {
    const std::string ext = lower_ascii(p.extension().string());
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

// The patterns of a medium picker: the descriptor's override, else the profile's list.
struct Patterns {
    const char* const* list = nullptr;
    int count = 0;
    const char* description = nullptr;
};
Patterns media_patterns(const LauncherModel* m) {
    Patterns p;
    if (m->disc_patterns && m->disc_pattern_count > 0) {
        p.list = m->disc_patterns;
        p.count = m->disc_pattern_count;
        p.description = m->disc_pattern_desc;
    } else if (m->profile && m->profile->media_patterns && m->profile->media_pattern_count > 0) {
        p.list = m->profile->media_patterns;
        p.count = m->profile->media_pattern_count;
        p.description = m->profile->media_filter;
    }
    return p;
}

const char* noun_of(const LauncherModel* m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

bool disc_media(const LauncherModel* m) { return m->profile && m->profile->media_kind == 1; }

bool password_set(const LauncherModel* m) {
    return !lm_empty(m->password_text_path) || !lm_empty(m->password_record_path);
}

void free_gallery(LauncherShell& sh) {
    for (LauncherTexture& t : sh.artwork.textures) launcher_texture_free(&t);
    sh.artwork.textures.clear();
    sh.artwork.paths.clear();
    sh.artwork.key.clear();
    sh.artwork.index = 0;
    sh.artwork.modal_open = false;
}

void rebuild_gallery(const LauncherModel* m, const std::string& serial) {
    free_gallery(launcher_shell(m));
    launcher_shell(m).artwork.key = serial;
    fs::path base = !lm_empty(m->artwork_dir) ? fs::path(m->artwork_dir) : fs::path(asset(""));
    base = base.lexically_normal();
    if (!base.empty() && base.filename().empty()) base = base.parent_path();
    launcher_shell(m).artwork.paths = launcher_artwork::scan(base / "artwork", serial);
    uint64_t pixels = 0;
    for (const fs::path& p : launcher_shell(m).artwork.paths) {
        LauncherTexture t{};
        launcher_texture_load(&t, p.string().c_str());
        if (!t.id) continue;
        const uint64_t size = uint64_t(std::max(0, t.width)) * uint64_t(std::max(0, t.height));
        if (pixels + size > kArtPixelBudget) {
            launcher_texture_free(&t);
            continue;
        }
        pixels += size;
        launcher_shell(m).artwork.textures.push_back(t);
    }
}

// An image fitted into a box, centred in it, without rounding; returns its rectangle's size.
void draw_fitted_centred(const LauncherTexture& t, float box_w, float box_h) {
    const float s = std::min(box_w / float(t.width), box_h / float(t.height));
    const ImVec2 size(float(t.width) * s, float(t.height) * s);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + (box_w - size.x) * 0.5f, at.y + (box_h - size.y) * 0.5f));
    ImGui::Image(tex(t), size);
    ImGui::SetCursorScreenPos(at);
}

void draw_cover_modal(LauncherShell& sh, const LauncherTexture* shown) {
    if (sh.artwork.modal_open && !ImGui::IsPopupOpen("Cover gallery")) ImGui::OpenPopup("Cover gallery");
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.8f, display.y * 0.85f), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal("Cover gallery", &sh.artwork.modal_open, ImGuiWindowFlags_NoSavedSettings)) return;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float h = std::max(1.0f, avail.y - 2.0f * ImGui::GetFrameHeightWithSpacing());
    if (shown && has_texture(*shown)) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        draw_fitted_centred(*shown, avail.x, h);
        ImGui::SetCursorScreenPos(at);
        ImGui::InvisibleButton("##large_cover", ImVec2(std::max(1.0f, avail.x), h));
    } else {
        ImGui::Dummy(ImVec2(avail.x, h));
    }
    if (ImGui::Button(tr("Close"))) {
        sh.artwork.modal_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_cover_gallery(LauncherModel* m, float art_h, float width) {
    const std::string serial = m->disc_info.serial;
    if (serial != launcher_shell(m).artwork.key) rebuild_gallery(m, serial);
    const LauncherTexture* shown = nullptr;
    if (!launcher_shell(m).artwork.textures.empty()) {
        if (launcher_shell(m).artwork.index >= launcher_shell(m).artwork.textures.size()) launcher_shell(m).artwork.index = 0;
        shown = &launcher_shell(m).artwork.textures[launcher_shell(m).artwork.index];
    } else if (has_texture(launcher_shell(m).boxart)) {
        shown = &launcher_shell(m).boxart;
    }
    if (!shown) {
        hero_boxart_centered(*launcher_shell(m).th, LauncherTexture{}, art_h, width);
        ImGui::TextDisabled("%s", tr("No readable cover images in this folder."));
        return;
    }
    const unsigned count = unsigned(launcher_shell(m).artwork.textures.size());
    const float side = count > 1 ? ImGui::GetFrameHeight() + 4.0f : 0.0f;
    const float area_w = std::max(1.0f, width - 2.0f * side);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(top.x + side, top.y));
    draw_fitted_centred(*shown, area_w, art_h);
    ImGui::InvisibleButton("##enlarge_cover", ImVec2(area_w, art_h));
    if (ImGui::IsItemClicked()) {
        launcher_shell(m).artwork.modal_open = true;
        ImGui::OpenPopup("Cover gallery");
    }
    imgui_compat::set_item_tooltip(tr("Click to enlarge"));
    if (count > 1) {
        const float arrow_y = top.y + art_h * 0.5f - ImGui::GetFrameHeight() * 0.5f;
        ImGui::SetCursorScreenPos(ImVec2(top.x, arrow_y));
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) launcher_shell(m).artwork.index = (launcher_shell(m).artwork.index + count - 1) % count;
        ImGui::SetCursorScreenPos(ImVec2(top.x + width - ImGui::GetFrameHeight(), arrow_y));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) launcher_shell(m).artwork.index = (launcher_shell(m).artwork.index + 1) % count;
        ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + art_h + ImGui::GetStyle().ItemSpacing.y));
        ImGui::TextDisabled("%u / %u", launcher_shell(m).artwork.index + 1, count);
    }
    draw_cover_modal(launcher_shell(m), shown);
}

void centred_headline(LauncherModel* m, const LauncherTheme* th, float width) {
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    const bool ok = launcher_model_rom_verified(m) != 0;
    const float mark = ImGui::GetTextLineHeight();
    const float total = mark + 6.0f + ImGui::CalcTextSize(headline).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - total) * 0.5f));
    state_mark(ok, th);
    ImGui::SameLine(0.0f, 6.0f);
    text(ok ? th->ok : th->warn, headline);
}

void meta_table(LauncherModel* m, const LauncherTheme* th, bool region) {
    if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchSame)) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    if (region && !lm_empty(m->region)) kv_row("Region", m->region, th, false, false);
    // A file name may hold emoji: they are drawn as colour sprites, not as "?".
    char name[sizeof m->media_name * 2];
    emoji_display(launcher_shell(m), m->media_name, name, sizeof name);
    kv_row("File", name, th, false, false);
    ImGui::EndTable();
}

void draw_cartridge_top(LauncherModel* m, const LauncherTheme* th, float art_h, float width) {
    if (art_h >= 96.0f) {
        hero_boxart_centered(*th, launcher_shell(m).boxart, art_h, width);
        space(10.0f);
    }
    centred_headline(m, th, width);
    if (m->media_note[0]) {
        space(4.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, v4(th->text_muted));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextUnformatted(m->media_note);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        if (ImGui::SmallButton(tr("Copy details"))) {
            char report[2048];
            launcher_model_rom_report(m, report, sizeof report);
            ImGui::SetClipboardText(report);
        }
        imgui_compat::set_item_tooltip(tr("Copy this file's checksums and the required ROM"));
    }
    space(10.0f);
    meta_table(m, th, true);
}

void draw_browse_buttons(LauncherModel* m, const LauncherTheme* th, float width, bool builtin_needed) {
    const char* noun = noun_of(m);
    const int discs = launcher_model_disc_count(m);
    const int selected = launcher_model_disc_selected(m);
    const int number = discs >= 2 && selected >= 0 ? launcher_model_disc_number(m, selected) : 0;
    const char* sbi = m->sbi ? " / SBI" : "";
    char label[48], title[160];
    if (number > 0) {
        launcher_text::format(label, sizeof label, "%s %s %d%s", tr("Browse For"), tr(noun), number, sbi);
        launcher_text::format(title, sizeof title, "Select %s %d", noun, number);
    } else {
        launcher_text::format(label, sizeof label, "%s %s%s", tr("Browse For"), tr(noun), sbi);
        launcher_text::format(title, sizeof title, "Select %s%s", noun, sbi);
    }
    const Patterns p = media_patterns(m);
    if (ImGui::Button(label, ImVec2(width, 34.0f))) request_rom_picker(m, title, p.list, p.count, p.description, false);
    if (!builtin_needed) return;
    text(th->text_muted, launcher_shell(m).native_picker_failed ? "The desktop file picker could not run."
                                                : "No desktop file picker (zenity/kdialog) found.");
    char builtin[64];
    launcher_text::format(builtin, sizeof builtin, "%s %s %s", tr("Browse For"), tr(noun), tr("(built-in)"));
    if (ImGui::Button(builtin, ImVec2(width, 28.0f))) {
        char plain[160];
        launcher_text::format(plain, sizeof plain, "Select %s", noun);
        PickRequest r = rom_pick_request(m, plain, p.list, p.count, p.description, false);
        r.on_done = [m](const char* path) {
            if (path) launcher_model_set_rom(m, path);
        };
        open_builtin_picker(launcher_shell(m), m, std::move(r));
    }
}

void draw_msu1_block(LauncherModel* m, const LauncherTheme* th, float width) {
    space(10.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, v4(th->panel_raised));
    ImGui::PushStyleColor(ImGuiCol_Border, v4(th->warn));
    const bool open = imgui_compat::begin_child_fit("msu1_patch_block", width, true, ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleColor(2);
    if (open) {
        text(th->warn, "MSU-1 patch available");
        wrapped(th->text_muted, !lm_empty(m->msu1_prompt)
                                    ? m->msu1_prompt
                                    : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original "
                                      "is never modified)?");
        space(8.0f);
        const float w = ImGui::GetContentRegionAvail().x;
        if (ImGui::Button(tr("Patch ROM"), ImVec2(w, 32.0f))) launcher_model_apply_msu1_patch(m);
        space(th->space_xs);
        if (ImGui::Button(tr("Skip (Play Unpatched)"), ImVec2(w, 32.0f))) launcher_model_skip_msu1_patch(m);
    }
    ImGui::EndChild();
}

void draw_common_tail(LauncherModel* m, const LauncherTheme* th, float width, bool builtin_needed) {
    space(12.0f);
    if (m->media_lock) {
        ImGui::TextDisabled("%s", tr("This disc was chosen before the game started. To change it, quit and start again."));
    } else {
        draw_browse_buttons(m, th, width, builtin_needed);
    }
    if (!lm_empty(m->bios_text) && launcher_model_bios_missing(m)) {
        space(10.0f);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        char line[256];
        launcher_text::format(line, sizeof line, "%s %s", m->bios_text, tr("required"));
        text(th->warn, line);
        if (m->bios_message[0]) text(th->text_muted, m->bios_message);
        text(th->text_muted, tr("Select it in Settings > System."));
        ImGui::PopTextWrapPos();
    }
    if (m->job_message[0]) wrapped(th->warn, m->job_message);
    if (m->msu1_patch_offer) draw_msu1_block(m, th, width);
    if (m->has_save_path || password_set(m)) {
        space(8.0f);
        ImGui::PushStyleColor(ImGuiCol_Separator, v4(th->border));
        ImGui::Separator();
        ImGui::PopStyleColor();
        space(6.0f);
        draw_save_row(m, th);
    }
}

} // namespace

// ---- cover art discovery -----------------------------------------------------------------------

namespace launcher_artwork {

int rank(const fs::path& path) {
    const std::string name = lower_ascii(path.filename().string());
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
    return 3;
}

std::vector<fs::path> scan(const fs::path& root, const std::string& name) {
    std::vector<fs::path> out;
    if (!ascii_name_ok(name)) return out;
    try {
        std::error_code ec;
        fs::path folder = fs::absolute(root / name, ec);
        if (ec) return {};
        folder = folder.lexically_normal();
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (ec) return {};
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& e = *it;
            std::error_code fe;
            if (e.is_symlink(fe) || !e.is_regular_file(fe) || !image_extension(e.path())) continue;
            const auto size = e.file_size(fe);
            if (fe || size > kArtMaxFileBytes) continue;
            out.push_back(e.path());
        }
        std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
            const int ra = rank(a), rb = rank(b);
            if (ra != rb) return ra < rb;
            return a.string() < b.string();
        });
    } catch (const fs::filesystem_error&) {
        return {};
    }
    return out;
}

} // namespace launcher_artwork

void launcher_artwork_release(LauncherShell& sh) { free_gallery(sh); }

// ---- the panel's height budget -------------------------------------------------------------------

float game_panel_reserve(const GamePanelBudget& b) {
    float r = b.disc_media ? 372.0f : 198.0f;
    if (b.several_discs) r += 62.0f;
    if (b.battery_save) r += 96.0f;
    if (b.password) r += 96.0f;
    if (b.bios_block) r += 110.0f;
    if (b.msu1_block) r += 198.0f;
    if (b.builtin_picker) r += 84.0f;
    if (b.message) r += b.message_h + b.item_spacing_y;
    if (!b.disc_media && b.note) r += b.note_h + 40.0f;
    return r;
}

float game_panel_art_height(const GamePanelBudget& b, float visible_h, float window_padding_y) {
    return std::min(368.0f, visible_h - 2.0f * window_padding_y - game_panel_reserve(b));
}

// ---- pickers ---------------------------------------------------------------------------------------

PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* description, bool embedded) {
    PickRequest r;
    r.mode = 0;
    r.title = title && *title ? title : "Select game file";
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i]) r.patterns.emplace_back(patterns[i]);
    if (description) r.description = description;
    r.in_setup_wizard = embedded;
    const char* current = m ? launcher_model_rom_path(m) : nullptr;
    const char* hint = tolvane::launcher_settings().quarn_disc_hint.raw();
    if (regular_file(current)) r.start_path = current;
    else if (regular_file(hint)) r.start_path = hint;
    return r;
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool embedded) {
    PickRequest r = rom_pick_request(m, title, patterns, count, description, embedded);
    r.on_done = [m](const char* path) {
        if (path) launcher_model_set_rom(m, path);
    };
    ui_pick(m, std::move(r));
}

// ---- drawing ---------------------------------------------------------------------------------------

void hero_boxart_centered(const LauncherTheme& th, const LauncherTexture& t, float max_h, float width) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    if (has_texture(t)) {
        float w = max_h * float(t.width) / float(t.height), h = max_h;
        if (w > width) {
            w = width;
            h = width * float(t.height) / float(t.width);
        }
        const ImVec2 a(origin.x + (width - w) * 0.5f, origin.y), b(a.x + w, a.y + h);
        dl->AddImageRounded(tex(t), a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        dl->AddRect(a, b, u32(th.border), 4.0f, 0, 1.0f);
        ImGui::SetCursorScreenPos(ImVec2(a.x, origin.y));
        ImGui::Dummy(ImVec2(w, h));
        return;
    }
    const float cw = std::min(width, 0.72f * max_h), ch = max_h;
    const ImVec2 a(origin.x + (width - cw) * 0.5f, origin.y), b(a.x + cw, a.y + ch);
    dl->AddRectFilled(a, b, u32(th.panel_raised), 6.0f);
    dl->AddRect(a, b, u32(th.border), 6.0f, 0, 1.0f);
    const float k = 0.52f * cw, bw = k, bh = 1.04f * k;
    const ImVec2 body(a.x + (cw - bw) * 0.5f, a.y + (ch - bh) * 0.5f), body_end(body.x + bw, body.y + bh);
    dl->AddRectFilled(body, body_end, u32(th.accent_dim), 0.1f * k);
    for (int i = 0; i < 3; ++i) {
        const float x = body.x + (0.2f + 0.24f * float(i)) * k;
        dl->AddRectFilled(ImVec2(x, body.y - 0.05f * bh), ImVec2(x + 0.12f * bw, body.y + 0.1f * bh), u32(th.accent),
                          0.03f * k);
    }
    dl->AddRectFilled(ImVec2(body.x + 0.16f * bw, body.y + 0.3f * bh), ImVec2(body_end.x - 0.16f * bw, body_end.y - 0.16f * bh),
                      u32(th.panel_bg), 0.04f * k);
    ImGui::SetCursorScreenPos(ImVec2(a.x, origin.y));
    ImGui::Dummy(ImVec2(cw, ch));
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme* th, float width) {
    static const char* const kVerdicts[] = {"Disc not recognized", "Disc verified", "Disc verified (warnings)",
                                            "Disc verification failed"};
    const int verdict = m->disc_info.verdict;
    const bool media = m->media_selected != 0;
    const char* label = media ? kVerdicts[verdict >= 1 && verdict <= 3 ? verdict : 0] : "No disc selected";
    const LauncherTexture* icon = &launcher_shell(m).verdict_none;
    ImVec4 colour = v4(th->warn);
    if (!media) colour = v4(th->text_muted);
    else if (verdict == 1) icon = &launcher_shell(m).verdict_ok, colour = v4(th->ok);
    else if (verdict == 3) icon = &launcher_shell(m).verdict_bad, colour = ImVec4(0.945f, 0.322f, 0.322f, 1.0f);
    else if (verdict == 2) icon = &launcher_shell(m).verdict_warn;
    const float line = ImGui::GetTextLineHeight();
    const float icon_h = 1.35f * line;
    const float icon_w = has_texture(*icon) ? icon_h * float(icon->width) / float(icon->height) : line;
    const char* shown = tr(label);
    const float total = icon_w + 6.0f + ImGui::CalcTextSize(shown).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - total) * 0.5f));
    if (has_texture(*icon)) ImGui::Image(tex(*icon), ImVec2(icon_w, icon_h));
    else if (media) state_mark(verdict == 1, th);
    else ImGui::Dummy(ImVec2(line, line));
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::TextColored(colour, "%s", shown);
    space(8.0f);

    const int discs = launcher_model_disc_count(m);
    if (!m->media_lock && discs >= 2) {
        text(th->text_muted, tr("Disc Selection"));
        space(4.0f);
        const int selected = launcher_model_disc_selected(m);
        ImGui::SetNextItemWidth(width);
        if (ImGui::BeginCombo("##disc_selection", selected >= 0 ? launcher_model_disc_label(m, selected) : "")) {
            for (int i = 0; i < discs; ++i) {
                ImGui::PushID(i);
                if (ImGui::Selectable(launcher_model_disc_label(m, i), i == selected)) launcher_model_select_disc(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        space(10.0f);
    }

    const bool tracks = m->disc_identify != nullptr;
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchSame)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                                std::max(96.0f, ImGui::CalcTextSize(tr("ISO header")).x + 18.0f));
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
        const char* dash = "\xE2\x80\x94";
        const QuarnLauncherCDiscInfo& d = m->disc_info;
        if (!media) {
            for (const char* k : {"Serial", "Region", "ISO header", "SBI File"}) kv_row(k, dash, th, false, false);
        } else {
            kv_row("Serial", d.serial[0] ? d.serial : dash, th, true, d.serial[0] != 0);
            kv_row("Region", d.region[0] ? d.region : dash, th, true, d.region[0] != 0);
            kv_row("ISO header", d.iso_header_valid ? tr("OK") : tr("Mismatch"), th, true, d.iso_header_valid != 0);
            if (d.sbi_state == 2) kv_row("SBI File", tr("OK"), th, true, true);
            else if (d.sbi_state == 1) kv_row("SBI File", tr("Missing"), th, true, false);
            else kv_row("SBI File", tr("N/A"), th, false, false);
            if (tracks && (d.track_count > 0 || d.detail[0])) {
                char count[16];
                std::snprintf(count, sizeof count, "%d", d.track_count);
                kv_row("Tracks", d.track_count > 0 ? count : dash, th, true, d.known_title != 0);
            }
        }
        ImGui::EndTable();
    }
    if (tracks && media && m->disc_info.detail[0] && !m->disc_info.known_title) {
        space(4.0f);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        text(th->warn, m->disc_info.detail);
        ImGui::PopTextWrapPos();
    }
}

void draw_game_panel(LauncherModel* m, const LauncherTheme* th, bool fill) {
    if (begin_panel(th, "game", 0.0f, fill, false)) {
        const float width = ImGui::GetContentRegionAvail().x;
        const bool disc = disc_media(m);
        const bool builtin_needed = launcher_shell(m).native_picker_failed || !launcher_native_file_picker_available();
        GamePanelBudget b;
        b.disc_media = disc;
        b.several_discs = launcher_model_disc_count(m) > 1;
        b.battery_save = m->has_save_path != 0;
        b.password = password_set(m);
        b.bios_block = !lm_empty(m->bios_text) && launcher_model_bios_missing(m);
        b.msu1_block = m->msu1_patch_offer != 0;
        b.builtin_picker = builtin_needed;
        b.message = m->job_message[0] != 0;
        if (b.message) b.message_h = ImGui::CalcTextSize(m->job_message, nullptr, false, width).y;
        b.item_spacing_y = ImGui::GetStyle().ItemSpacing.y;
        b.note = m->media_note[0] != 0;
        if (b.note) b.note_h = ImGui::CalcTextSize(m->media_note, nullptr, false, width).y;
        const float art_h = game_panel_art_height(b, m->screens.game_visible_h, ImGui::GetStyle().WindowPadding.y);
        if (disc) {
            if (art_h >= 96.0f) {
                draw_cover_gallery(m, art_h, width);
                space(10.0f);
            }
            draw_verdict_block(m, th, width);
            space(10.0f);
            meta_table(m, th, false);
        } else {
            draw_cartridge_top(m, th, art_h, width);
        }
        draw_common_tail(m, th, width, builtin_needed);
    }
    ImGui::EndChild();
}

void panel_game_draw(LauncherModel* m, const LauncherTheme* th) { draw_game_panel(m, th, m->screens.game_fill_h); }

} // namespace tolvane::launcher

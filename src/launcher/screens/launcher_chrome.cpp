// The shell's chrome: backdrop, call to action, footer with its Play gating, dashboard layout,
// fonts and style, asset paths and the row widgets the screens share.
#include <SDL.h>
#include "platform/switches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "launcher/model/launcher_profiles.h"
#include "launcher/mods/launcher_mods.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/screen_netplay.h"
#include "launcher/shell/launcher_shell.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_fonts.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// The alpha argument multiplies the colour's own alpha instead of replacing it: 0.5 on a theme
// colour at 0.5 gives 0.25.
ImVec4 v4(const LauncherThemeColor& c, float alpha = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha); }
ImU32 u32(const LauncherThemeColor& c, float alpha = 1.0f) { return ImGui::ColorConvertFloat4ToU32(v4(c, alpha)); }
ImTextureID tex_id(const LauncherTexture& t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)); }

// The theme given; the default one for none (a screen drawn outside a run).
LauncherTheme theme(const LauncherTheme* given) {
    if (given) return *given;
    LauncherTheme t;
    launcher_theme_by_name(&t, nullptr);
    return t;
}

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Gamepad presses seen by the footer's focus jump (east face button and Start).
bool pad_pressed_once(LauncherShell& sh) {
    // Two bits are kept per pad, B in bit 2i and Start in bit 2i + 1, so Start on pad 3 is 2 << 6
    // = 128 and eight pads take 16 bits. A pad that cannot be looked up adds no bits and so counts
    // as released.
    uint32_t& held = sh.footer_pads_held;
    uint32_t now = 0;
    for (int i = 0; i < sh.pad_count && i < 8; ++i) {
        SDL_GameController* gc = SDL_GameControllerFromInstanceID(sh.pads[i].instance_id);
        if (!gc) continue;
        if (SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_B)) now |= 1u << (2 * i);
        if (SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_START)) now |= 2u << (2 * i);
    }
    // Only bits that were clear on the last call count. A button held down reports once, while a
    // second button pressed meanwhile still reports.
    const bool fresh = (now & ~held) != 0;
    held = now;
    return fresh;
}

} // namespace

// The first unmet condition in this order wins, so the player is told one thing at a time. The
// result is 1 for a short line and 2 for a headline with a note below it, which play_tooltip has
// to wrap. Call it when Play is refused: the last branch gives a reason even if none of the
// conditions above holds.
int play_unmet_reason(const LauncherModel* m, char* text, size_t size) {
    const char* noun = m->media_noun ? m->media_noun : "ROM";
    if (launcher_model_bios_missing(m)) {
        launcher_text::format(text, size, "Select the %s first", m->bios_text ? m->bios_text : "BIOS");
    } else if (m->bios_uses && m->settings.bios_path[0] && !m->bios_ok) {
        const bool disc = m->profile && m->profile->media_kind == 1;
        if (disc) launcher_text::copy(text, size, "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
        else if (m->bios_message[0]) launcher_text::format(text, size, "Select a valid BIOS first: %s", m->bios_message);
        else launcher_text::copy(text, size, "Select a valid BIOS first");
    } else if (!m->media_selected || std::strcmp(m->media_size, "--") == 0) {
        // Media marked as selected whose size still reads "--" is treated as not selected.
        launcher_text::format(text, size, "Select a valid %s first", noun);
    } else if (launcher_model_rom_has_fingerprint(m) && m->media_status != LAUNCHER_MEDIA_VERIFIED) {
        // Verification is demanded only where there is a fingerprint to verify against; other
        // media pass on to the next test.
        launcher_text::format(text, size, "Select a verified %s first", noun);
    } else if (m->job_running) {
        launcher_text::copy(text, size, "Wait for the current setup job to finish");
    } else if (m->media_note[0]) {
        char headline[128];
        launcher_model_rom_headline(m, headline, sizeof headline);
        launcher_text::format(text, size, "%s\n%s", headline, m->media_note);
        return 2;
    } else {
        launcher_text::format(text, size, "Select a valid %s first", noun);
    }
    return 1;
}

// A warning does not stop Play. The buffer is written in both cases, so it holds an empty string
// when the result is false.
bool play_warning(const LauncherModel* m, char* text, size_t size) {
    const bool warn = m->bios_uses && m->bios_ok && m->bios_notice && m->bios_message[0];
    launcher_text::copy(text, size, warn ? m->bios_message : "");
    return warn;
}

// Makes a relative path relative to the program's own folder instead of the working directory.
// With the base "/opt/app/", "fonts\a.ttf" becomes "/opt/app/fonts/a.ttf", while "/x" and "C:\x"
// keep their place and only get forward slashes. Null is taken as an empty path.
std::string asset(const char* path) {
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    // This test looks for '/' after the colon, so it relies on the backslashes having been
    // replaced first.
    const bool drive = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
                       p[2] == '/';
    if ((!p.empty() && p[0] == '/') || drive) return p;
    char* base = SDL_GetBasePath();
    // Without a base path from SDL the path goes back as it is and then depends on the working
    // directory.
    if (!base) return p;
    std::string b = base;
    // SDL hands over ownership of this string, so it is copied first and then released with
    // SDL_free.
    SDL_free(base);
    std::replace(b.begin(), b.end(), '\\', '/');
    if (b.empty() || b.back() != '/') b += '/';
    return b + p;
}

void ensure_skin(LauncherShell& sh) {
    if (sh.skin_loaded) return;
    // The flag is set before anything is tried. This is called while drawing, and a missing folder
    // or picture must not be looked for again each time.
    sh.skin_loaded = true;
    const char* dir = tolvane::platform::sw::quarn_ui_skin_dir.raw();
    if (!dir || !*dir) return;
    std::string d = dir;
    if (d.back() != '/' && d.back() != '\\') d += '/';
    launcher_texture_load_pixelart(&sh.skin_background, (d + "background.tga").c_str(), 1);
    launcher_texture_load_pixelart(&sh.skin_cta, (d + "cta.tga").c_str(), 0);
}

void draw_crt_background(LauncherShell& sh, ImVec2 pos, ImVec2 size) {
    ensure_skin(sh);
    const LauncherTheme th = theme(sh.th);
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    if (sh.skin_background.id) {
        // The picture is shown at three times its size and tiled: coordinates above 1 repeat it. A
        // 64 px wide picture across 1920 px gives 1920 / 192 = 10 repeats, so the texture has to
        // be one that wraps.
        const ImVec2 uv(size.x / (3.0f * float(sh.skin_background.width)), size.y / (3.0f * float(sh.skin_background.height)));
        dl->AddImage(tex_id(sh.skin_background), pos, end, ImVec2(0, 0), uv);
        return;
    }
    // Two gradients meet at 42% of the height, where both have the alternate colour, so no seam
    // shows. ImGui takes the corner colours clockwise from the top left: the first two are the top
    // edge, the last two the bottom.
    const float mid = pos.y + 0.42f * size.y;
    const ImU32 bg = u32(th.window_bg), alt = u32(th.window_bg_alt);
    dl->AddRectFilledMultiColor(pos, ImVec2(end.x, mid), bg, bg, alt, alt);
    dl->AddRectFilledMultiColor(ImVec2(pos.x, mid), end, alt, alt, bg, bg);
    const ImU32 glow = u32(th.accent, 0.10f), clear = u32(th.accent, 0.0f);
    dl->AddRectFilledMultiColor(pos, ImVec2(end.x, pos.y + 90.0f), glow, glow, clear, clear);
    if (th.scanlines) {
        // The foreground list is drawn over the windows, so the scanlines cover the whole
        // interface and not just the backdrop: one pixel in every three.
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImU32 line = u32(th.scanline);
        for (float y = pos.y; y < end.y; y += 3.0f) fg->AddRectFilled(ImVec2(pos.x, y), ImVec2(end.x, y + 1.0f), line);
    }
}

// An invisible button takes the input and the look is painted over it through the draw list.
// Painting submits no item, so on return the button is still ImGui's last item; draw_footer relies
// on that for focus and tooltips.
bool neon_cta(LauncherShell& sh, const char* id, const char* label, ImVec2 size, bool enabled, bool play_icon) {
    const LauncherTheme th = theme(sh.th);
    if (!enabled) ImGui::BeginDisabled();
    // The state queries that follow read the last item, so they have to stay directly behind the
    // button.
    const bool pressed = ImGui::InvisibleButton(id, size) && enabled;
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    const bool active = ImGui::IsItemActive();
    const bool focused = ImGui::IsItemFocused();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = th.radius_control;
    ensure_skin(sh);
    if (sh.skin_cta.id && sh.skin_cta.width > 1 && sh.skin_cta.height > 0) {
        const float tw = float(sh.skin_cta.width), th_px = float(sh.skin_cta.height);
        const float mid_col = float((sh.skin_cta.width - 1) / 2);
        // The skin is cut into a left cap, one centre column that is stretched, and a right cap.
        // For a 33 by 32 picture on a 46 px high button the centre column is 16 and a cap is 46 /
        // 32 * 16 = 23 px wide, which keeps its proportions. The limit of half the width stops the
        // caps from overlapping on a narrow button.
        const float cap = std::min(size.y / th_px * mid_col, size.x * 0.5f);
        const ImU32 tint = enabled ? (active ? 0xFFC8C8C8u : hovered ? 0xFFFFFFFFu : 0xFFE8E8E8u)
                                   : (active ? 0xFFC8C8C8u : 0xFFE8E8E8u);
        const float u_mid0 = mid_col / tw, u_mid1 = (mid_col + 1.0f) / tw;
        dl->AddImage(tex_id(sh.skin_cta), a, ImVec2(a.x + cap, b.y), ImVec2(0, 0), ImVec2(u_mid0, 1), tint);
        dl->AddImage(tex_id(sh.skin_cta), ImVec2(a.x + cap, a.y), ImVec2(b.x - cap, b.y), ImVec2(u_mid0, 0),
                     ImVec2(u_mid1, 1), tint);
        dl->AddImage(tex_id(sh.skin_cta), ImVec2(b.x - cap, a.y), b, ImVec2(u_mid1, 0), ImVec2(1, 1), tint);
    } else {
        // A disabled button looks it: the player must not take it for one that does nothing.
        const float fade = enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha;
        const float g = hovered && enabled ? 0.16f : 0.10f;
        // The glow is six rounded rectangles, largest first, from 12 px outside the button to 2
        // px. Their alpha rises inwards: with g = 0.16 the outermost has 0.16 / 6, about 0.027,
        // and the innermost 0.16. They overlap, so the light gathers at the edge.
        for (int n = 6; n >= 1; --n) {
            const float e = 2.0f * float(n);
            dl->AddRectFilled(ImVec2(a.x - e, a.y - e), ImVec2(b.x + e, b.y + e),
                              u32(th.accent, fade * float(7 - n) * g / 6.0f), r + e);
        }
        dl->AddRectFilled(a, b, u32(th.accent_dim, fade), r);
        dl->PushClipRect(a, b, true);
        dl->AddRectFilledMultiColor(a, b, u32(th.accent, fade), u32(th.accent, fade), u32(th.accent_dim, fade),
                                    u32(th.accent_dim, fade));
        dl->PopClipRect();
        dl->AddRect(a, b, u32(th.accent, fade * (hovered ? 0.9f : 0.5f)), r, 0, 1.0f);
    }
    if (focused)
        dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), u32(th.focus), r + 2.0f, 0, th.focus_width);
    const ImVec2 ts = ImGui::CalcTextSize(label);
    const float icon = play_icon ? 11.0f + 10.0f : 0.0f;
    // Icon and label are centred as one block; the icon counts as 11 px of triangle and a 10 px
    // gap. On a 210 px button a 60 px label puts the triangle at (210 - 60 - 21) / 2 = 64.5 and
    // the text at 85.5.
    const float x = a.x + (size.x - ts.x - icon) * 0.5f;
    const float cy = (a.y + b.y) * 0.5f;
    const float label_alpha = enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha;
    if (play_icon)
        dl->AddTriangleFilled(ImVec2(x + 11.0f, cy), ImVec2(x, cy + 6.05f), ImVec2(x, cy - 6.05f),
                              u32(th.on_accent, label_alpha));
    dl->AddText(ImVec2(x + icon, cy - ts.y * 0.5f), u32(th.on_accent, label_alpha), label);
    if (!enabled) ImGui::EndDisabled();
    return pressed;
}

namespace {

void play_tooltip(LauncherModel* m) {
    char text[1200];
    // A result of 2 can carry a long note, so that text gets a tooltip wrapped at 32 font heights
    // instead of one long line.
    if (play_unmet_reason(m, text, sizeof text) == 2) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
        return;
    }
    // The text goes through "%s" because it can hold file or BIOS messages, in which a percent
    // sign would be read as a format.
    ImGui::SetTooltip("%s", text);
}

// While the mods' commit job runs its progress stands in place of PLAY; a failed commit's
// message shows above PLAY until the next press. True when PLAY is not drawn.
bool draw_mod_commit_progress(LauncherModel* m, const LauncherTheme* th, float play_x, float row_y) {
    if (m->mod_prep && m->mod_prep->running && m->mod_prep->shown) {
        char text[1024];
        const float fraction = m->mod_prep->read_progress(text, sizeof text);
        // A negative fraction means the amount done is unknown. The bar then shows the fraction of
        // the current second, filling once per second (25% at 12.25 s), and the empty overlay
        // hides the percentage, which would mean nothing.
        const float spin = float(ImGui::GetTime() - std::floor(ImGui::GetTime()));
        ImGui::ProgressBar(fraction >= 0.0f ? fraction : spin, ImVec2(210, 20), fraction >= 0.0f ? nullptr : "");
        ImGui::SetCursorScreenPos(ImVec2(play_x, row_y + 24.0f));
        ImGui::PushTextWrapPos(play_x + 210.0f);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        return true;
    }
    if (m->mod_launch_message[0]) {
        ImGui::SetCursorScreenPos(ImVec2(play_x - 230.0f, row_y - 20.0f));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(th->warn.r, th->warn.g, th->warn.b, th->warn.a));
        ImGui::PushTextWrapPos(play_x + 210.0f);
        ImGui::TextUnformatted(m->mod_launch_message);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        // The message moved the cursor, and the caller draws PLAY right after a false result, so
        // the cursor must be back at PLAY's place.
        ImGui::SetCursorScreenPos(ImVec2(play_x, row_y));
    }
    return false;
}

// The steps run in order and each can stop the launch: a blocking BIOS opens its prompt, then the
// ROM patch is prepared, then the mods get their turn. The game is asked for only when none of
// them held it back.
void press_play(LauncherModel* m) {
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    if (launcher_model_prepare_rom_patch(m)) {
        // With mods the provider commits first; a queued commit job starts the game itself.
        if (m->mod_provider && mod_play_pressed(m) != 1) return;
        m->job_message[0] = '\0';
        // This records the wish and starts nothing here. The value 1 stands for play or resume;
        // the QUIT GAME button in draw_footer stores 2.
        m->pending_action = 1;
    } else if (m->rom_patch_offered && m->settings.rom_patch_enabled) {
        // The patch is switched on but could not be prepared, so view 4 is opened instead of
        // starting the game without it.
        launcher_model_set_view(m, 4);
    }
}

} // namespace

// Lays out the left control of the current view, then the buttons from the right edge: PLAY is 210
// wide, and the button beside it is 170 wide with a gap of 12. In a width of 1000 they start at
// 790 and 608. The early returns matter, since views 3, 7 and 8 and a running mod commit end
// without PLAY.
void draw_footer(LauncherModel* m, const LauncherTheme* th, float width) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    dl->AddRectFilledMultiColor(top, ImVec2(top.x + width, top.y + 1.5f), u32(th->border, 0.2f), u32(th->accent_text, 0.7f),
                                u32(th->accent_text, 0.7f), u32(th->border, 0.2f));
    const float row_y = top.y + 1.5f + 22.25f;
    ImGui::SetCursorScreenPos(ImVec2(top.x, row_y));

    if (m->view == 0) {
        // The checkbox works on a local copy and a click is passed on as a request, so the box
        // follows the stored setting again on the next frame.
        bool skip = m->settings.SkipLauncher != 0;
        ImGui::SetCursorScreenPos(ImVec2(top.x, row_y + (46.0f - ImGui::GetFrameHeight()) * 0.5f));
        if (ImGui::Checkbox(tr("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
    } else if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorScreenPos(ImVec2(top.x, row_y + 6.0f));
        if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
    }
    // The lobby browser and the room draw their own footer rows.
    if (m->view == 3 || m->view == 7) {
        draw_netplay_footer(m, th, ImVec2(top.x, row_y), width);
        return;
    }

    // Backspace also edits text, and a press may belong to an item in use or an open popup, so the
    // jump to PLAY is held back in those cases.
    const bool quiet = ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive() ||
                       ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // Both are asked every frame, so the pad's press is taken even when the key was pressed.
    const bool backspace = imgui_compat::key_pressed(ImGuiKey_Backspace, false);
    const bool pad = pad_pressed_once(launcher_shell(m));
    // The pads' state has been stored by now even when quiet is set, so a button held while a
    // popup closes does not cause a late jump.
    const bool jump = (backspace || pad) && !quiet;

    const float play_x = top.x + width - 210.0f;
    if (m->opened_from_game) {
        ImGui::SetCursorScreenPos(ImVec2(play_x - 12.0f - 170.0f, row_y));
        if (neon_cta(launcher_shell(m), "##quit_game", tr("QUIT GAME"), ImVec2(170, 46), true, false)) m->pending_action = 2;
    } else if (m->netplay_offered && m->view <= 2) {
        ImGui::SetCursorScreenPos(ImVec2(play_x - 12.0f - 170.0f, row_y));
        if (neon_cta(launcher_shell(m), "##netplay", tr("NETPLAY"), ImVec2(170, 46), true, false)) launcher_model_set_view(m, 8);
    }
    if (m->view == 8) return;

    ImGui::SetCursorScreenPos(ImVec2(play_x, row_y));
    if (draw_mod_commit_progress(m, th, play_x, row_y)) return;
    // PLAY stays usable when the BIOS is what blocks it, because press_play then opens the BIOS
    // prompt, which helps more than a dead button.
    const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
    if (neon_cta(launcher_shell(m), "##play", m->opened_from_game ? tr("RESUME") : tr("PLAY"), ImVec2(210, 46), enabled, true)) press_play(m);
    // The calls from here on refer to ImGui's last item, which is PLAY. A widget added between
    // neon_cta and them would take over the focus and the tooltips.
    if (jump) imgui_compat::focus_last_item();
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) play_tooltip(m);
    char warning[256];
    if (enabled && play_warning(m, warning, sizeof warning)) imgui_compat::set_item_tooltip(warning);
    ImGui::SetItemDefaultFocus();
}

// Panels the profile does not compose come back as null and are skipped. Below 820 px they form a
// single column. Otherwise the game panel has a 400 px column on the left and the rest stand on
// the right, arranged by whether there is a save panel and how many players are visible.
void draw_dashboard(LauncherModel* m, const LauncherTheme* th, float width) {
    m->screens.game_visible_h = ImGui::GetWindowHeight();
    const char* const* list = m->profile ? m->profile->dashboard_panels : nullptr;
    const LauncherPanel* game = find_composed(list, "game", m);
    const LauncherPanel* controller = find_composed(list, "controller", m);
    const LauncherPanel* save = find_composed(list, "save", m);
    const LauncherPanel* tpak = find_composed(list, "tpak", m);
    const LauncherPanel* identity = find_composed(list, "identity", m);
    auto draw = [&](const LauncherPanel* p) {
        if (p) p->draw(m, th);
    };
    // The gap belongs to the panel below it, so an absent panel leaves no double space behind.
    auto spaced = [&](const LauncherPanel* p) {
        if (!p) return;
        ImGui::Dummy(ImVec2(0, th->space_md));
        p->draw(m, th);
    };
    if (width < 820.0f) {
        m->screens.game_fill_h = false;
        for (const LauncherPanel* p : {game, controller, tpak, identity, save}) {
            if (!p) continue;
            p->draw(m, th);
            ImGui::Spacing();
        }
        return;
    }
    // The flag has to be set before the game panel is drawn, and it is cleared right after. Only
    // with no save panel is the game panel asked to fill the height.
    m->screens.game_fill_h = save == nullptr;
    begin_container("dash_l", ImVec2(400.0f, 0.0f), 0);
    draw(game);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    m->screens.game_fill_h = false;
    ImGui::SameLine(0.0f, th->space_md);
    if (!save) {
        begin_container("dash_r", ImVec2(0.0f, 0.0f), 0);
        draw(controller);
        spaced(tpak);
        spaced(identity);
    } else if (launcher_model_visible_player_count(m) < 3) {
        begin_container("dash_r", ImVec2(0.0f, 0.0f), 0);
        draw(controller);
        spaced(tpak);
        spaced(identity);
        spaced(save);
    } else {
        begin_container("dash_r", ImVec2(0.0f, std::max(80.0f, ImGui::GetContentRegionAvail().y)), 0);
        // With three or more players the controller panel gets its own box, so that it cannot push
        // the save panel out of sight. 300 px and a gap are kept for what follows: 700 px with a
        // gap of 16 leaves 384. The minimum of 100 holds in a low window.
        const float ctrl_h = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - th->space_md);
        begin_container("dash_ctrl", ImVec2(0.0f, ctrl_h), 0);
        draw(controller);
        ImGui::EndChild();
        ImGui::PopStyleColor();
        spaced(tpak);
        spaced(identity);
        m->screens.save_fill_h = true;
        spaced(save);
    }
    // Closes "dash_r", which each of the three branches above opened once and left open, along
    // with its pushed background colour.
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// Rebuilds the font atlas and the style from scratch. The order is fixed: fonts and sprite
// rectangles are added, the atlas is built, the sprites are painted into its pixels, and then the
// texture is uploaded. Run it between frames, since ImGui locks the atlas during one. Clearing the
// atlas also invalidates ImFont pointers taken earlier.
void apply_scale(LauncherShell& sh, const LauncherTheme* th, float ui_scale, const char* main_font, const char* jp_font,
                 const char* symbol_font, const char* emoji_font) {
    bool& reported = sh.fonts_reported;
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    const float scale = ui_scale > 0.0f ? ui_scale : 1.0f;
    const float size = th->font_size;
    // ImGui can assert on a font file it cannot open, so a path is tried first; a null, empty or
    // unreadable one is passed over.
    auto readable = [](const char* p) {
        if (!p || !*p) return false;
        std::FILE* f = std::fopen(p, "rb");
        if (f) std::fclose(f);
        return f != nullptr;
    };
    const ImWchar* kMain = kTextGlyphRanges;
    const ImWchar* kSymbols = kSymbolGlyphRanges;
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    imgui_compat::font_density(cfg, size, scale);
    ImFont* font = nullptr;
    if (readable(main_font)) font = io.Fonts->AddFontFromFileTTF(main_font, cfg.SizePixels, &cfg, kMain);
    // The main font has to exist before the merges, because MergeMode adds glyphs to the font that
    // came before it. The built-in font steps in when the file is absent or does not load.
    if (!font) {
        ImFontConfig def = cfg;
        font = io.Fonts->AddFontDefault(&def);
    }
    auto merge = [&](const char* path, const ImWchar* ranges, bool snap) {
        if (!readable(path)) return;
        ImFontConfig m = cfg;
        m.MergeMode = true;
        m.PixelSnapH = snap;
        io.Fonts->AddFontFromFileTTF(path, m.SizePixels, &m, ranges);
    };
    // Where two fonts cover the same character the one added first keeps it, so this order is also
    // the order of preference.
    merge(jp_font, io.Fonts->GetGlyphRangesJapanese(), false);
    merge(symbol_font, kSymbols, true);
    if (imgui_compat::kWideGlyphs) {
        // The array is static because the atlas keeps the pointer and reads the ranges later, in
        // Build. It holds pairs of first and last code points, ended by 0; they lie above 0xFFFF
        // and so need the wide ImWchar tested above.
        static const ImWchar kEmoji[] = {ImWchar(0x1F300), ImWchar(0x1F5FF), ImWchar(0x1F600), ImWchar(0x1F64F),
                                         ImWchar(0x1F680), ImWchar(0x1F6FF), ImWchar(0x1F900), ImWchar(0x1F9FF), 0};
        merge(emoji_font, kEmoji, true);
    }

    // Colour emoji sprites become custom glyphs of the main font.
    const int32_t px = int32_t(std::lround(size));
    // A changed pixel size makes the rendered sprites useless, so they are dropped and their byte
    // count starts again at zero. Otherwise they are reused on the next rebuild.
    if (px != sh.emoji_px) {
        sh.emoji_px = px;
        sh.emoji_sprite_bytes = 0;
        for (EmojiSprite& s : sh.emoji_sprites) {
            s.ready = false;
            s.rgba.clear();
        }
    }
    for (EmojiSprite& s : sh.emoji_sprites) {
        // The budget of 8388608 bytes is tested before rendering, so the last sprite may go a
        // little past it. A 32 by 32 sprite costs 32 * 32 * 4 = 4096 bytes. One that fails to
        // render stays unready and is tried again at the next rebuild.
        if (!s.ready && sh.emoji_sprite_bytes < 8388608u && !s.sequence.empty()) {
            QuarnEmojiImage img{};
            if (quarn_emoji_render(&sh.flags, s.sequence.data(), s.sequence.size(), int32_t(float(px) * scale), &img) && img.rgba) {
                s.width = img.width;
                s.height = img.height;
                // The pixels are copied into the sprite, which outlives img; img is freed below
                // whether or not rendering worked.
                s.rgba.assign(img.rgba, img.rgba + size_t(img.width) * size_t(img.height) * 4);
                s.ready = true;
                sh.emoji_sprite_bytes += s.rgba.size();
            }
            quarn_emoji_free(&img);
        }
        // This reserves room in the atlas and so has to come before Build. The glyph advances one
        // pixel more than its width and is centred in the line: size 20 at scale 2 with a sprite
        // 32 high is moved down (40 - 32) / 2 = 4.
        if (s.ready)
            s.atlas_rect = io.Fonts->AddCustomRectFontGlyph(font, ImWchar(s.code_point), s.width, s.height,
                                                            float(s.width + 1), ImVec2(0.0f, (size * scale - float(s.height)) / 2.0f));
    }
    io.Fonts->Build();
    // Sprites keep their own colours: ImGui tints glyphs with the text colour unless marked.
    for (const EmojiSprite& s : sh.emoji_sprites)
        if (s.ready && s.atlas_rect >= 0)
            if (const ImFontGlyph* g = font->FindGlyphNoFallback(ImWchar(s.code_point))) const_cast<ImFontGlyph*>(g)->Colored = 1;
    unsigned char* pixels = nullptr;
    int aw = 0, ah = 0;
    // The pointer leads to the atlas's own pixel buffer, so what is written below becomes part of
    // the texture uploaded later. The positions of the rectangles are known only since Build.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &aw, &ah);
    for (const EmojiSprite& s : sh.emoji_sprites) {
        if (!s.ready || s.atlas_rect < 0) continue;
        const ImFontAtlasCustomRect* r = io.Fonts->GetCustomRectByIndex(s.atlas_rect);
        // Copied row by row because an atlas row is aw pixels long, not the sprite's width. With
        // aw = 512 and a rectangle at X 10, Y 3, the first row starts at byte (3 * 512 + 10) * 4 =
        // 6184.
        for (int y = 0; y < s.height; ++y)
            std::memcpy(pixels + (size_t(r->Y + y) * size_t(aw) + r->X) * 4, s.rgba.data() + size_t(y) * size_t(s.width) * 4,
                        size_t(s.width) * 4);
    }
    sh.emoji_atlas_dirty = false;
    imgui_compat::apply_font_density(scale);
    if (!reported) {
        reported = true;
        std::fprintf(stderr, "[zui] color emoji backend: %s; flags: %s\n", quarn_emoji_backend_name(),
                     quarn_emoji_flags_available(&sh.flags) ? "bundled sheet" : "provider");
    }
    imgui_compat::gl_recreate_fonts_texture();

    // A fresh style is filled and then replaces the current one whole, so nothing from an earlier
    // theme or scale remains after a repeated call.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(th->space_lg, th->space_lg);
    style.WindowRounding = th->radius_window;
    style.ChildRounding = th->radius_window;
    style.FrameRounding = th->radius_control;
    style.GrabRounding = th->radius_control;
    style.FramePadding = ImVec2(th->space_md, th->space_sm);
    style.ItemSpacing = ImVec2(th->space_md, th->space_sm);
    style.ChildBorderSize = 1.0f;
    style.FrameBorderSize = 1.0f;
    ImVec4* c = style.Colors;
    c[ImGuiCol_WindowBg] = v4(th->window_bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = v4(th->panel_bg);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = v4(th->control_bg);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] =
        c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] = v4(th->control_hover);
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = v4(th->border);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = v4(th->accent);
    c[ImGuiCol_Text] = v4(th->text);
    c[ImGuiCol_TextDisabled] = v4(th->text_muted);
    c[ImGuiCol_PlotLines] = v4(th->accent_text); // links
    c[ImGuiCol_NavHighlight] = v4(th->focus);
    ImGui::GetStyle() = style;
}

// ---- widgets -----------------------------------------------------------------------------------

void row_label(const char* label, const LauncherTheme* th) {
    // Lowers the text to the baseline of framed controls. The SameLine at the end leaves the
    // cursor where the caller's control goes, so a control must follow.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(th->text_muted), "%s", tr(label));
    ImGui::SameLine(0.0f, th->space_md);
}

void row_label_right(const char* label, const LauncherTheme* th, float control_width) {
    static const char* const kTips[][2] = {
        {"Volume", "Adjust output volume without changing game speed."},
        {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
        {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
        {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
        {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
        {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
        {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
        {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
        {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
        {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
        {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
    };
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(th->text_muted), "%s", tr(label));
    // The hover test reads the last item, the label just drawn. Tips are found by the untranslated
    // label, so a label reworded at the caller loses its tip unless the table changes too.
    if (ImGui::IsItemHovered())
        for (const auto& t : kTips)
            if (label && std::strcmp(label, t[0]) == 0) ImGui::SetTooltip("%s", tr(t[1]));
    ImGui::SameLine();
    const float avail = ImGui::GetContentRegionAvail().x;
    // Pushes the control to the right edge: with 400 px left and a control 150 wide it moves 250.
    // If there is too little room, at least the normal gap remains and the control runs over the
    // edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th->space_md, avail - control_width));
}

void state_mark(bool ok, const LauncherTheme* th) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Points are given as fractions of the line height, so the mark grows with the font: at h =
    // 20, (0.4, 0.76) lies 8 px right and 15.2 px down.
    auto pt = [&](float x, float y) { return ImVec2(p.x + x * h, p.y + y * h); };
    if (ok) {
        const ImVec2 tick[] = {pt(0.16f, 0.5f), pt(0.4f, 0.76f), pt(0.84f, 0.24f)};
        dl->AddPolyline(tick, 3, u32(th->ok), 0, 2.0f);
    } else {
        dl->AddLine(pt(0.22f, 0.26f), pt(0.78f, 0.74f), u32(th->warn), 2.0f);
        dl->AddLine(pt(0.22f, 0.74f), pt(0.78f, 0.26f), u32(th->warn), 2.0f);
    }
    // Drawing on the list takes up no layout space, so this reserves the square the mark covers.
    ImGui::Dummy(ImVec2(h, h));
}

// Must be called inside an open table with at least two columns, or three when a mark is wanted.
void kv_row(const char* key, const char* value, const LauncherTheme* th, bool with_mark, bool ok) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextColored(v4(th->text_muted), "%s", tr(key));
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(value ? value : "");
    if (with_mark) {
        ImGui::TableNextColumn();
        state_mark(ok, th);
    }
}

void eyebrow_tracked(const LauncherTheme* given, const char* text) {
    const LauncherTheme th = theme(given);
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 c = u32(th.accent_text);
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.9f * h), c, 1.5f);
    float x = p.x + 10.0f;
    const char* s = text ? text : "";
    while (*s) {
        // One UTF-8 character at a time.
        const char* e = s + 1;
        while (*e && (static_cast<unsigned char>(*e) & 0xC0) == 0x80) ++e;
        // ImGui has no letter spacing, so the characters are drawn one by one with 2.2 px added
        // after each. Cutting inside a character would show broken glyphs, hence the search for
        // its last byte.
        dl->AddText(ImVec2(x, p.y), c, s, e);
        x += ImGui::CalcTextSize(s, e).x + 2.2f;
        s = e;
    }
    ImGui::Dummy(ImVec2(x - p.x, h));
    ImGui::Spacing();
}

// The caller must call EndChild whether or not this returns true; the result only says if the
// contents are worth drawing. A null theme gives the default one. The extra background and outline
// appear only when the theme switch holds a non-empty value.
bool begin_panel(const LauncherTheme* given, const char* name, float width, bool fill_height, bool no_scroll) {
    const LauncherTheme th = theme(given);
    const char* env = tolvane::platform::sw::quarn_ui_theme.raw();
    const bool themed = env && *env;
    const ImGuiWindowFlags flags =
        (no_scroll ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : 0) | imgui_compat::kNavFlattened;
    if (themed) ImGui::PushStyleColor(ImGuiCol_ChildBg, v4(th.panel_bg));
    const bool open = fill_height ? ImGui::BeginChild(name, ImVec2(width, 0.0f), true, flags)
                                  : imgui_compat::begin_child_fit(name, width, true, flags);
    if (themed) {
        // The colour is read when the child begins, so it can be popped at once and does not reach
        // the child's contents.
        ImGui::PopStyleColor();
        // The child is now the current window, so position, size and draw list are its own, and
        // the outline is set one pixel inside to escape its clipping.
        const ImVec2 a = ImGui::GetWindowPos();
        const ImVec2 s = ImGui::GetWindowSize();
        ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x + 1, a.y + 1), ImVec2(a.x + s.x - 1, a.y + s.y - 1), 0xFF000000u,
                                            ImGui::GetStyle().ChildRounding);
    }
    return open;
}

// Leaves its transparent background colour pushed. The caller has to close it with EndChild and
// then PopStyleColor, and a missing pop would upset ImGui's style stack.
void begin_container(const char* name, ImVec2 size, int child_flags) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild(name, size, false, child_flags | imgui_compat::kNavFlattened);
}

// Shortens from the left because the end of a path tells more than its start. In a font with equal
// widths and room for ten characters, "/games/red.gb" becomes an ellipsis and "es/red.gb".
int elide_left(const char* text, float width, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const char* t = text ? text : "";
    if (ImGui::CalcTextSize(t).x <= width) return int(launcher_text::copy(buffer, size, t));
    static const char kEllipsis[] = "\xE2\x80\xA6";
    const float ew = ImGui::CalcTextSize(kEllipsis).x;
    // Tails are tried from the longest down, so the first that fits keeps the most text. If not
    // even the last character fits beside it, the ellipsis stands alone.
    for (const char* tail = t + 1; *tail; ++tail) {
        if ((static_cast<unsigned char>(*tail) & 0xC0) == 0x80) continue; // whole characters only
        if (ew + ImGui::CalcTextSize(tail).x <= width) return int(launcher_text::format(buffer, size, "%s%s", kEllipsis, tail));
    }
    return int(launcher_text::copy(buffer, size, kEllipsis));
}

void image_fit(const LauncherTexture& texture, float box_w, float box_h) {
    // A picture that did not load still takes up its box, so the layout around it does not move.
    if (!texture.id || texture.width <= 0 || texture.height <= 0) {
        ImGui::Dummy(ImVec2(box_w, box_h));
        return;
    }
    // The smaller ratio keeps the proportions and fits both sides: 64 by 64 in a box of 88 by 112
    // gives 1.375 and an image of 88 by 88. The item then has the image's size, not the box's.
    const float s = std::min(box_w / float(texture.width), box_h / float(texture.height));
    ImGui::Image(tex_id(texture), ImVec2(float(texture.width) * s, float(texture.height) * s));
}

} // namespace tolvane::launcher

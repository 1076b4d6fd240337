// The footer below every page, with PLAY and what gates it, and the dashboard's layout of
// the panels this console's profile composes.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_profiles.h"
#include "launcher/mods/dormant/launcher_mods.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/dormant/screen_netplay.h"
#include "launcher/shell/launcher_shell.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {

// Gamepad presses seen by the footer's focus jump (east face button and Start).
bool pad_pressed_once(LauncherShell& sh) {
    uint32_t& held = sh.footer_pads_held;
    uint32_t now = 0;
    for (int i = 0; i < sh.pad_count && i < 8; ++i) {
        SDL_GameController* gc = SDL_GameControllerFromInstanceID(sh.pads[i].instance_id);
        if (!gc) continue;
        if (SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_B)) now |= 1u << (2 * i);
        if (SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_START)) now |= 2u << (2 * i);
    }
    const bool fresh = (now & ~held) != 0;
    held = now;
    return fresh;
}

} // namespace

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
        launcher_text::format(text, size, "Select a valid %s first", noun);
    } else if (launcher_model_rom_has_fingerprint(m) && m->media_status != LAUNCHER_MEDIA_VERIFIED) {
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

bool play_warning(const LauncherModel* m, char* text, size_t size) {
    const bool warn = m->bios_uses && m->bios_ok && m->bios_notice && m->bios_message[0];
    launcher_text::copy(text, size, warn ? m->bios_message : "");
    return warn;
}

namespace {

void play_tooltip(LauncherModel* m) {
    char text[1200];
    if (play_unmet_reason(m, text, sizeof text) == 2) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
        return;
    }
    ImGui::SetTooltip("%s", text);
}

// While the mods' commit job runs its progress stands in place of PLAY; a failed commit's
// message shows above PLAY until the next press. True when PLAY is not drawn.
bool draw_mod_commit_progress(LauncherModel* m, const LauncherTheme* th, float play_x, float row_y) {
    if (m->mod_prep && m->mod_prep->running && m->mod_prep->shown) {
        char text[1024];
        const float fraction = m->mod_prep->read_progress(text, sizeof text);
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
        ImGui::SetCursorScreenPos(ImVec2(play_x, row_y));
    }
    return false;
}

void press_play(LauncherModel* m) {
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    if (launcher_model_prepare_rom_patch(m)) {
        // With mods the provider commits first; a queued commit job starts the game itself.
        if (m->mod_provider && mod_play_pressed(m) != 1) return;
        m->job_message[0] = '\0';
        m->pending_action = 1;
    } else if (m->rom_patch_offered && m->settings.rom_patch_enabled) {
        launcher_model_set_view(m, 4);
    }
}

} // namespace

void draw_footer(LauncherModel* m, const LauncherTheme* th, float width) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    dl->AddRectFilledMultiColor(top, ImVec2(top.x + width, top.y + 1.5f), u32(th->border, 0.2f), u32(th->accent_text, 0.7f),
                                u32(th->accent_text, 0.7f), u32(th->border, 0.2f));
    const float row_y = top.y + 1.5f + 22.25f;
    ImGui::SetCursorScreenPos(ImVec2(top.x, row_y));

    if (m->view == 0) {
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

    const bool quiet = ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive() ||
                       ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // Both are asked every frame, so the pad's press is taken even when the key was pressed.
    const bool backspace = imgui_compat::key_pressed(ImGuiKey_Backspace, false);
    const bool pad = pad_pressed_once(launcher_shell(m));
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
    const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
    if (neon_cta(launcher_shell(m), "##play", m->opened_from_game ? tr("RESUME") : tr("PLAY"), ImVec2(210, 46), enabled, true)) press_play(m);
    if (jump) imgui_compat::focus_last_item();
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) play_tooltip(m);
    char warning[256];
    if (enabled && play_warning(m, warning, sizeof warning)) imgui_compat::set_item_tooltip(warning);
    ImGui::SetItemDefaultFocus();
}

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
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

} // namespace tolvane::launcher

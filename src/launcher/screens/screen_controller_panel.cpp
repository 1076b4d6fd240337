// The dashboard's controller panel (one card per player), the input-source menu both the
// dashboard and the configuration page open, the settings page's input panel and the texts
// of gamepad binding codes.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_profiles.h"
#include "launcher/netplay/dormant/launcher_netplay.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {


bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// One gamepad entry of the source menu.
struct PadEntry {
    std::string guid;
    std::string name;
    int32_t instance = -1;
    bool connected = false;
};

const LauncherGamepadInfo* connected_pad(const LauncherShell& sh, const char* guid) {
    for (int i = 0; i < sh.pad_count && i < 8; ++i)
        if (sh.pads[i].guid[0] && std::strcmp(sh.pads[i].guid, guid) == 0) return &sh.pads[i];
    return nullptr;
}

std::string shown_name(const char* name) {
    return !name || !*name || std::strcmp(name, "Gamepad") == 0 ? std::string("Controller") : std::string(name);
}

std::vector<PadEntry> pad_entries(const LauncherModel* m) {
    std::vector<PadEntry> list;
    auto listed = [&](const char* guid) {
        for (const PadEntry& e : list)
            if (e.guid == guid) return true;
        return false;
    };
    if (profile_is(m, "psx")) {
        const int known = launcher_binds_psx_known_count(m);
        for (int i = 0; i < known && list.size() < 32; ++i) {
            char guid[40] = {}, name[64] = {};
            if (!launcher_binds_psx_known_at(m, i, guid, sizeof guid, name, sizeof name) || !guid[0] || listed(guid))
                continue;
            PadEntry e;
            e.guid = guid;
            const LauncherGamepadInfo* pad = connected_pad(launcher_shell(m), guid);
            e.connected = pad != nullptr;
            if (pad) e.instance = pad->instance_id;
            e.name = shown_name(pad && !launcher_binds_psx_name_is_custom(m, guid) ? pad->name : name);
            list.push_back(e);
        }
    }
    for (int i = 0; i < launcher_shell(m).pad_count && i < 8 && list.size() < 32; ++i) {
        const LauncherGamepadInfo& pad = launcher_shell(m).pads[i];
        if (!pad.guid[0] || listed(pad.guid)) continue;
        list.push_back({pad.guid, shown_name(pad.name), pad.instance_id, true});
    }
    return list;
}

bool guid_taken_by_other(const LauncherModel* m, int player, const std::string& guid) {
    const int visible = std::clamp(launcher_model_visible_player_count(m), 1, 8);
    for (int p = 0; p < visible; ++p)
        if (p != player && m->settings.source[p] == 2 && guid == m->settings.pad_guid[p]) return true;
    return false;
}

void choose_pad(LauncherModel* m, int player, int32_t instance, const char* name, const char* guid) {
    launcher_model_set_source(m, player, 2, instance, name, guid);
    if (profile_is(m, "psx")) {
        launcher_binds_apply_psx_pad_profile(m, player);
        launcher_binds_refresh(m);
    } else if (profile_is(m, "snes")) {
        launcher_binds_apply_snes_pad_profile(m, player + 1);
        launcher_binds_refresh(m);
    } else if (profile_is(m, "n64")) {
        launcher_binds_refresh(m);
    }
}

// The controller picture a player's card shows.
const LauncherTexture& pad_picture(const LauncherModel* m, int player) {
    if (!m->profile || !m->profile->pad_analog_image) return launcher_shell(m).pad;
    if (m->settings.source[player] == 1 && !(m->profile->pad_modes && m->profile->pad_mode_count > 0)) return launcher_shell(m).pad_digital;
    return m->settings.pad_mode[player] == 2 ? launcher_shell(m).pad_digital : launcher_shell(m).pad_analog;
}

void pad_mode_buttons(LauncherModel* m, const LauncherTheme* th, int player) {
    struct Mode {
        int32_t id;
        const char* label;
    };
    Mode modes[8];
    int n = 0;
    const bool defaults = !(m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0);
    if (defaults) {
        modes[n++] = {1, "Analog"};
        modes[n++] = {2, "D-Pad"};
    } else {
        for (int i = 0; i < m->profile->pad_mode_count && n < 8; ++i)
            modes[n++] = {m->profile->pad_modes[i].id, m->profile->pad_modes[i].label};
    }
    const float w = (ImGui::GetContentRegionAvail().x - 4.0f * float(n - 1)) / float(n);
    for (int i = 0; i < n; ++i) {
        if (i > 0) ImGui::SameLine(0.0f, 4.0f);
        const bool current = m->settings.pad_mode[player] == modes[i].id;
        const bool disabled = defaults && modes[i].id == 1 && m->settings.source[player] == 1;
        if (current) begin_accent(th);
        ImGui::BeginDisabled(disabled);
        ImGui::PushID(i);
        if (ImGui::Button(tr(modes[i].label), ImVec2(w, 28.0f))) launcher_model_set_pad_mode(m, player, modes[i].id);
        ImGui::PopID();
        ImGui::EndDisabled();
        if (current) end_accent();
    }
    space(6.0f);
}

void status_mark(const LauncherModel* m, const LauncherTheme* th, int player, float width, float height) {
    const bool assigned = m->settings.source[player] != 0;
    const char* label = tr(assigned ? "connected" : "not assigned");
    const float tw = ImGui::CalcTextSize(label).x;
    const float total = 10.0f + 6.0f + tw;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float x = at.x + std::max(0.0f, (width - total) * 0.5f);
    const float cy = at.y + height * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (assigned) dl->AddCircleFilled(ImVec2(x + 5.0f, cy), 5.0f, u32(th->ok));
    else dl->AddCircle(ImVec2(x + 5.0f, cy), 5.0f, u32(th->text_muted), 0, 1.5f);
    dl->AddText(ImVec2(x + 16.0f, cy - ImGui::GetTextLineHeight() * 0.5f), u32(assigned ? th->ok : th->text_muted), label);
    ImGui::Dummy(ImVec2(width, height));
}

} // namespace

const char* settings_pad_button_label(int32_t button) {
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    if (!name || !*name) return "button";
    static const char* const kRenamed[][2] = {
        {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    for (const auto& r : kRenamed)
        if (std::strcmp(name, r[0]) == 0) return r[1];
    return name;
}

void settings_pad_label(int32_t code, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    if (code >= 1 && code <= 99) {
        launcher_text::copy(buffer, size, settings_pad_button_label(code - 1));
    } else if (code >= 100 && code <= 999) {
        const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code / 2 - 50));
        launcher_text::format(buffer, size, "%s%c", axis && *axis ? axis : "axis", code % 2 ? '+' : '-');
    } else if (code >= 1000) {
        const uint32_t bits = uint32_t(code - 1000);
        std::string chord;
        for (int b = 0; b < 32; ++b) {
            if (!(bits >> b & 1u)) continue;
            if (!chord.empty()) chord += " + ";
            chord += settings_pad_button_label(b);
        }
        if (chord.size() > 95) chord.resize(launcher_text::utf8_fit(chord.data(), chord.size(), 95));
        launcher_text::copy(buffer, size, chord.empty() ? "(unbound)" : chord.c_str());
    } else {
        launcher_text::copy(buffer, size, "(unbound)");
    }
}

void draw_source_selectables(LauncherModel* m, int player) {
    const int src = m->settings.source[player];
    const bool psx = profile_is(m, "psx");
    if (ImGui::Selectable(tr("None"), src == 0)) {
        launcher_model_set_source(m, player, 0, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }
    if (m->mouse_offered && player == 0) {
        if (ImGui::Selectable(tr("Keyboard + Mouse"), src == 1 && m->settings.mouse_enabled))
            launcher_model_set_mouse_source(m, 1);
        if (ImGui::Selectable(tr("Keyboard"), src == 1 && !m->settings.mouse_enabled)) launcher_model_set_mouse_source(m, 0);
    } else if (ImGui::Selectable(tr("Keyboard"), src == 1)) {
        launcher_model_set_source(m, player, 1, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }
    bool any = false;
    if (profile_is(m, "nes")) {
        for (int i = 0; i < launcher_shell(m).pad_count && i < 8; ++i) {
            const LauncherGamepadInfo& pad = launcher_shell(m).pads[i];
            const bool current = (pad.guid[0] && std::strcmp(pad.guid, m->settings.pad_guid[player]) == 0) ||
                                 (src == 2 && m->settings.pad_number[player] > 0 &&
                                  pad.instance_id + 1 == m->settings.pad_number[player]);
            ImGui::PushID(i);
            if (ImGui::Selectable(pad.name, current)) choose_pad(m, player, pad.instance_id, pad.name, pad.guid);
            ImGui::PopID();
            any = true;
        }
    } else {
        const std::vector<PadEntry> entries = pad_entries(m);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const PadEntry& e = entries[i];
            char label[160];
            if (e.connected) launcher_text::copy(label, sizeof label, e.name.c_str());
            else launcher_text::format(label, sizeof label, "%s %s", e.name.c_str(), tr("(disconnected)"));
            const bool current = src == 2 && e.guid == m->settings.pad_guid[player];
            ImGui::PushID(int(i));
            ImGui::BeginDisabled(guid_taken_by_other(m, player, e.guid));
            if (ImGui::Selectable(label, current)) choose_pad(m, player, e.instance, e.name.c_str(), e.guid.c_str());
            ImGui::EndDisabled();
            ImGui::PopID();
            any = true;
        }
    }
    if (!any) {
        ImGui::BeginDisabled();
        ImGui::Selectable(tr("(no gamepad connected)"), false);
        ImGui::EndDisabled();
    }
}

void draw_player_panel(LauncherModel* m, const LauncherTheme* th, int player, float width) {
    char id[16];
    std::snprintf(id, sizeof id, "player%d", player);
    if (begin_panel(th, id, width)) {
        char title[96];
        if (player == 0 && m->netplay_offered)
            launcher_text::format(title, sizeof title, "%s %d / %s", tr("PLAYER"), launcher_netplay_local_seat(m),
                                  tr("NETPLAY"));
        else launcher_text::format(title, sizeof title, "%s %d", tr("PLAYER"), player + 1);
        eyebrow_tracked(th, title);
        const LauncherTexture& pic = pad_picture(m, player);
        float pw = 120.0f, ph = 78.0f;
        if (has_texture(pic)) {
            const float s = std::min(120.0f / float(pic.width), 78.0f / float(pic.height));
            pw = float(pic.width) * s;
            ph = float(pic.height) * s;
        }
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - pw) * 0.5f));
        image_fit(pic, pw, ph);
        space(6.0f);
        if (m->pad_modes_offered && m->per_player_pad_modes) pad_mode_buttons(m, th, player);
        const float card = ImGui::GetContentRegionAvail().x;
        ImGui::SetNextItemWidth(card);
        if (ImGui::BeginCombo("##src", tr(launcher_model_player_src_label(m, player)))) {
            draw_source_selectables(m, player);
            ImGui::EndCombo();
        }
        space(4.0f);
        const float half = (card - th->space_sm) * 0.5f;
        if (ImGui::Button(tr("Configure"), ImVec2(half, 32.0f))) launcher_model_open_config(m, player);
        ImGui::SameLine(0.0f, th->space_sm);
        status_mark(m, th, player, half, 32.0f);
        if (player < launcher_model_pak_ports(m)) {
            space(6.0f);
            pak_kind_picker(m, player, card);
        }
    }
    ImGui::EndChild();
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* th) {
    if (m->tpak_offered) return;
    const int tabs = std::clamp(launcher_model_visible_player_count(m), 1, 8);
    if (m->screens.player_tab >= tabs) m->screens.player_tab = 0;
    if (tabs > 1) {
        const float w = std::min(120.0f, (ImGui::GetContentRegionAvail().x - 4.0f * float(tabs - 1)) / float(tabs));
        for (int i = 0; i < tabs; ++i) {
            if (i > 0) ImGui::SameLine(0.0f, 4.0f);
            char label[64];
            launcher_text::format(label, sizeof label, "%s %d###ptab%d", tr("PLAYER"), i + 1, i);
            const bool selected = i == m->screens.player_tab;
            if (selected) {
                begin_accent(th);
            } else {
                ImGui::PushStyleColor(ImGuiCol_Button, v4(th->control_bg));
                ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(th->control_hover));
                ImGui::PushStyleColor(ImGuiCol_ButtonActive, v4(th->accent));
                ImGui::PushStyleColor(ImGuiCol_Text, v4(m->settings.source[i] != 0 ? th->text : th->text_muted));
            }
            if (ImGui::Button(label, ImVec2(w, 30.0f))) m->screens.player_tab = i;
            ImGui::PopStyleColor(4);
        }
        space(th->space_sm);
    }
    const int p = m->screens.player_tab;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    imgui_compat::begin_child_fit("pc", 0.0f, false, 0);
    ImGui::PopStyleColor();
    const float avail = ImGui::GetContentRegionAvail().x;
    const float gap = th->space_md;
    if (p < launcher_model_pak_ports(m) && launcher_model_tpak_enabled(m, p)) {
        if (avail >= 600.0f + gap) {
            const float half = (avail - gap) * 0.5f;
            draw_player_panel(m, th, p, half);
            ImGui::SameLine(0.0f, gap);
            draw_pak_card(m, th, p, half);
        } else {
            draw_player_panel(m, th, p, avail);
            space(gap);
            draw_pak_card(m, th, p, avail);
        }
    } else {
        draw_player_panel(m, th, p, avail);
    }
    ImGui::EndChild();
}

bool avail_input(const LauncherModel* m) {
    return m && (launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
                 launcher_model_virtual_stylus_available(m));
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* th) {
    if (begin_panel(th, "input", 0.0f)) {
        eyebrow_tracked(th, tr("INPUT"));
        bool first = true;
        auto item = [&](bool available, const char* label, int (*enabled)(const LauncherModel*),
                        void (*toggle)(LauncherModel*), const char* tooltip) {
            if (!available) return;
            if (!first) space(th->space_sm);
            first = false;
            const bool on = enabled(m) != 0;
            bool v = on;
            if (ImGui::Checkbox(tr(label), &v) && v != on) toggle(m);
            if (tooltip) imgui_compat::set_item_tooltip_wrapped(tr(tooltip), 320.0f, true);
        };
        item(launcher_model_multitap_available(m), "Multitap", launcher_model_multitap_enabled,
             launcher_model_toggle_multitap,
             "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
             "Netplay lobbies with 3 or more players always use multitap.");
        item(launcher_model_multitap_analog_available(m), "Multitap analog (hack)", launcher_model_multitap_analog_enabled,
             launcher_model_toggle_multitap_analog,
             "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). "
             "Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
        item(launcher_model_virtual_stylus_available(m), "Virtual Stylus", launcher_model_virtual_stylus_enabled,
             launcher_model_toggle_virtual_stylus, nullptr);
    }
    ImGui::EndChild();
}

} // namespace tolvane::launcher

// The room's footer (Leave, Settings or Room Info, PLAY), its settings dialog, the seat-swap
// question and the "Game ROM needed" question.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/model/launcher_profiles.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/dormant/screen_netplay.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using launcher_ui::tr;
using launcher_ui::v4;


namespace {


const char* const kPortForwardHelp =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port shown "
    "above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with your "
    "Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter menus "
    "differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";

// The click result is ignored, because the button exists to carry the wrapped tooltip. In ImGui,
// text after "##" counts towards an item's ID but is not drawn, so "?##input_delay_help" and
// "?##input_prediction_help" both show a bare question mark without clashing.
void help_button(const char* id, const char* text) {
    ImGui::SameLine();
    ImGui::Button(id, ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    imgui_compat::set_item_tooltip_wrapped(text, 360.0f, false);
}

void lan_room_rows(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb) {
    char address[96], port[16];
    np_split_room_address(m->np.room_address, address, sizeof address, port, sizeof port);
    // The flag is set before the lookup, so the callback runs once and not on every frame the
    // dialog is drawn. A failed lookup is not repeated either: "Unavailable" stays until something
    // clears public_fetched.
    if (!m->np.public_fetched) {
        m->np.public_fetched = 1;
        char pub[64] = {};
        const bool ok = cb->public_address && cb->public_address(cb->user, pub, sizeof pub) != 0;
        // Ends the string even if the callback filled the whole buffer, since the cleaning step
        // and the test of pub[0] both read it as text. A name that is empty after cleaning counts
        // as a failure too.
        pub[sizeof pub - 1] = '\0';
        np_clean_peer_text(pub, sizeof pub);
        launcher_text::copy(m->np.public_address, sizeof m->np.public_address, ok && pub[0] ? pub : "Unavailable");
    }
    np_ui::line(th->text_muted, tr("LAN IP Address"));
    ImGui::SameLine(260.0f);
    np_ui::line(th->text_muted, tr("Port"));
    ImGui::SetNextItemWidth(240.0f);
    np_copyable_readonly_input("##lobby_ip", address, sizeof address, th);
    ImGui::SameLine(260.0f);
    ImGui::SetNextItemWidth(96.0f);
    np_copyable_readonly_input("##lobby_port", port, sizeof port, th);
    np_ui::line(th->text_muted, tr("Public IP Address"));
    ImGui::SetNextItemWidth(240.0f);
    np_copyable_readonly_input("##lobby_public_ip", m->np.public_address, sizeof m->np.public_address, th);
    help_button("?", kPortForwardHelp);
}

void online_room_rows(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb) {
    const char* url = cb->lobby_server_url ? cb->lobby_server_url(cb->user) : nullptr;
    // The callback's address wins, then the one stored in the model. The fixed words are the last
    // resort, so the row never shows an empty field.
    if (!url || !*url) url = m->np.server_url[0] ? m->np.server_url : "lobby server";
    np_ui::line(th->text_muted, tr("Lobby Server"));
    ImGui::SetNextItemWidth(-1.0f);
    np_copyable_readonly_input("##lobby_server", url, 256, th);
    char relay[200] = {};
    // The relay row is left out altogether when there is no callback, when it returns 0, or when
    // nothing remains of the text after cleaning.
    if (cb->relay_info && cb->relay_info(cb->user, relay, sizeof relay) != 0) {
        relay[sizeof relay - 1] = '\0';
        np_clean_peer_text(relay, sizeof relay);
        if (relay[0]) {
            np_ui::line(th->text_muted, tr("Match Relay"));
            np_ui::wrapped_at(th->text, relay, 0.0f);
        }
    }
}

// The host loads the service's values once per opening, a guest every frame.
void sync_from_service(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb, bool host) {
    // The host edits these values in the dialog, so loading them every frame could overwrite an
    // edit in progress. A guest's controls are disabled, so a constant refresh costs nothing and
    // follows the host. The Settings button and np_lobby_entered_check clear the flag to force a
    // new load.
    if (host && m->screens.lobby_settings_synced) return;
    m->screens.lobby_settings_synced = true;
    // A missing callback leaves the model's value as it was. A value from the service is clamped
    // to the same range that the input field enforces.
    if (cb->input_delay) m->np.input_delay = std::clamp(cb->input_delay(cb->user), int32_t(kNpDelayMin), int32_t(kNpDelayMax));
    if (cb->input_prediction)
        m->np.input_prediction =
            std::clamp(cb->input_prediction(cb->user), int32_t(kNpPredictionMin), int32_t(kNpPredictionMax));
    if (cb->rollback_enabled) m->np.rollback = cb->rollback_enabled(cb->user) != 0;
}

// The row needs the count, name and current-type callbacks, and disappears without them. The
// setter is optional: without it the list still opens, but a choice has no effect.
void connection_type_row(const QuarnLauncherCNetplayCallbacks* cb) {
    if (!cb->connection_type_count || !cb->connection_type_name || !cb->connection_type) return;
    // Limits both loops to 64 entries whatever count the service reports. Zero or a negative count
    // hides the row.
    const int count = std::min(cb->connection_type_count(cb->user), 64);
    if (count <= 0) return;
    const int32_t current = cb->connection_type(cb->user);
    // This text stays when no entry matches. If the entries have ids 0 and 1 and the current type
    // is 2, the closed combo shows it.
    const char* preview = "Unsupported connection type";
    for (int i = 0; i < count; ++i) {
        // Reset for each entry, so one whose id is not filled in cannot inherit the id of the
        // entry before it.
        int32_t id = -1;
        const char* name = cb->connection_type_name(cb->user, i, &id);
        if (name && id == current) preview = name;
    }
    if (!ImGui::BeginCombo(tr("Connection type"), tr(preview))) return;
    for (int i = 0; i < count; ++i) {
        int32_t id = -1;
        const char* name = cb->connection_type_name(cb->user, i, &id);
        if (!name) continue;
        // The index goes into the ImGui ID, so two entries with the same name remain separate
        // items.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, id == current) && cb->set_connection_type) cb->set_connection_type(cb->user, id);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// One "manual frames" row: the flag, the field clamped to its range, the help button.
void frames_row(const LauncherTheme* th, const char* label, const char* check_id, const char* check_tip,
                const char* field_id, int32_t* flag, int32_t* value, int32_t lo, int32_t hi,
                void (*send)(void*, int32_t), void* user, const char* help_id, const char* help) {
    np_ui::line(th->text_muted, tr(label));
    ImGui::SameLine();
    np_ui::line(th->text_muted, tr("(frames)"));
    // Works on a bool copy because ImGui's checkbox takes a bool pointer while the model stores an
    // int32_t. The checkbox changes the model's flag alone; send is called for the frame value,
    // not for the flag.
    bool manual = *flag != 0;
    if (ImGui::Checkbox(check_id, &manual)) *flag = manual ? 1 : 0;
    imgui_compat::set_item_tooltip(tr(check_tip));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140.0f);
    // The local copy is tested here and again after the field. Nothing changes it in between, so
    // BeginDisabled and EndDisabled stay paired even in the frame where the box is ticked.
    if (!manual) ImGui::BeginDisabled();
    // Editing happens on a copy, so the stored value stays within its range. With lo 0 and hi 10,
    // typing 25 stores and sends 10.
    int v = *value;
    const bool changed = ImGui::InputInt(field_id, &v, 1, 1);
    if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
        *value = std::clamp(int32_t(v), lo, hi);
        if (send) send(user, *value);
    }
    if (!manual) ImGui::EndDisabled();
    help_button(help_id, help);
}

// Values are synced before any widget is drawn, so the rows show current data. For a guest the
// whole block is wrapped in a disabled scope; the inner scopes nest within it and cannot enable
// anything again.
void match_settings(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb, bool host) {
    sync_from_service(m, cb, host);
    if (!host) ImGui::BeginDisabled();
    connection_type_row(cb);
    frames_row(th, "Manual Input Delay", "##manual_input_delay",
               "Off (default): at match start the host sets input delay from the highest peer latency in the "
               "lobby.\n\nOn: use the frame value to the right for every player.",
               "##lobby_input_delay", &m->np.manual_delay, &m->np.input_delay, kNpDelayMin, kNpDelayMax,
               cb->set_input_delay, cb->user, "?##input_delay_help", np_input_delay_help().c_str());
    // The prediction row is locked while rollback is off. The test after the row must give the
    // same answer as this one, because ImGui needs every BeginDisabled matched by an EndDisabled.
    if (!m->np.rollback) ImGui::BeginDisabled();
    frames_row(th, "Manual Input Prediction", "##manual_input_prediction",
               "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
               "value to the right.\n\nLocked when Disable Rollback is on (delay-sync).",
               "##lobby_input_prediction", &m->np.manual_prediction, &m->np.input_prediction, kNpPredictionMin,
               kNpPredictionMax, cb->set_input_prediction, cb->user, "?##input_prediction_help",
               np_input_prediction_help().c_str());
    if (!m->np.rollback) ImGui::EndDisabled();
    if (launcher_model_multitap_analog_available(m)) {
        // The service's value takes precedence over the saved setting, which is used only when
        // there is no getter. A change is written to the setting and, if there is a setter, to the
        // service as well.
        bool on = cb->multitap_analog ? cb->multitap_analog(cb->user) != 0 : m->settings.multitap_analog != 0;
        if (ImGui::Checkbox(tr("Multitap analog (hack)"), &on)) {
            m->settings.multitap_analog = on ? 1 : 0;
            if (cb->set_multitap_analog) cb->set_multitap_analog(cb->user, on ? 1 : 0);
        }
        imgui_compat::set_item_tooltip(tr("Host-enforced DualShock sticks on multitap tap seats for this match "
                                          "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the "
                                          "host setting at launch."));
    }
    if (!host) ImGui::EndDisabled();
}

// Clears the room's state in the model before telling the service. The view changes even when
// there is no leave_lobby callback. Resetting lobby_rom_dismissed lets the ROM question appear
// again in the next room.
void leave_room(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb) {
    m->screens.lobby_rom_dismissed = false;
    m->np.room_is_lan = 0;
    m->np.lobby_settings_open = 0;
    m->np.room_max_players = 0;
    if (cb->leave_lobby) cb->leave_lobby(cb->user, 0);
    launcher_model_set_view(m, 3);
    m->np.list_requested = 0;
}

// The number popped must equal the four colours pushed, or the red style would leak into later
// widgets.
bool leave_button() {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
    const bool pressed = ImGui::Button(tr("Leave Lobby"), ImVec2(150.0f, 46.0f));
    ImGui::PopStyleColor(4);
    return pressed;
}

// The host gets PLAY, a guest who cannot launch gets a button to select the game, and any other
// guest gets a waiting line.
void play_area(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb) {
    LobbySnapshot s;
    np_lobby_snapshot(m, cb, &s);
    if (s.is_host) {
        // Null means the match may start. Otherwise the text serves as the tooltip, and the press
        // is also tested against it so that a blocked button cannot start the match.
        const char* reason = np_play_block_reason(&s);
        if (neon_cta(launcher_shell(m), "##lobby_play", tr("PLAY"), ImVec2(210.0f, 46.0f), reason == nullptr, true) && !reason)
            np_lobby_play(m);
        // ImGui reports a disabled item as not hovered unless this flag is given, and the reason
        // matters precisely when the button is disabled.
        if (reason && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(reason));
    } else if (s.local_cannot_launch) {
        char label[64];
        launcher_text::format(label, sizeof label, "Select %s\xE2\x80\xA6##lobby_select_rom", np_ui::media_noun(m));
        if (ImGui::Button(label, ImVec2(210.0f, 46.0f))) lobby_pick_game_rom(m);
        imgui_compat::set_item_tooltip(tr("The match cannot start until you select your copy of the game."));
    } else {
        np_ui::line(th->text_muted, tr("Waiting for the host to start\xE2\x80\xA6"));
    }
}

} // namespace

// The time is on the np_now clock. Until then, draw_lobby_swap_question answers swap requests with
// a refusal.
double np_swap_decline_until(const LauncherModel* m) { return m->screens.swap_decline_until; }

// Splits at the last colon, working in the address buffer so that room itself is unchanged.
// "pc:9000" gives "pc" and "9000"; "pc" alone keeps its text and gets port "7777".
void np_split_room_address(const char* room, char* address, std::size_t address_size, char* port, std::size_t port_size) {
    launcher_text::copy(address, address_size, room);
    char* colon = std::strrchr(address, ':');
    launcher_text::copy(port, port_size, colon ? colon + 1 : "7777");
    if (colon) *colon = '\0';
}

// Detects entry by a gap in the frame count. If the last call was in frame 500, a call in frame
// 501 keeps the synced flag, while one in frame 560 clears it and makes the host load the values
// again. Call it once per frame: a second call in the same frame gives a difference of 0 and
// clears the flag too.
void np_lobby_entered_check(LauncherModel* m) {
    const int frame = ImGui::GetFrameCount();
    if (frame - m->screens.lobby_last_frame != 1) m->screens.lobby_settings_synced = false;
    m->screens.lobby_last_frame = frame;
}

void lobby_pick_game_rom(LauncherModel* m) {
    if (!m) return;
    char title[96];
    launcher_text::format(title, sizeof title, "Select %s", np_ui::media_noun(m));
    const char* const* list = nullptr;
    int count = 0;
    const char* description = nullptr;
    // The model's own patterns win over the profile's. If neither has any, the picker receives a
    // null list with count 0 and a null description.
    if (m->disc_patterns && m->disc_pattern_count > 0) {
        list = m->disc_patterns;
        count = m->disc_pattern_count;
        description = m->disc_pattern_desc;
    } else if (m->profile && m->profile->media_patterns && m->profile->media_pattern_count > 0) {
        list = m->profile->media_patterns;
        count = m->profile->media_pattern_count;
        description = m->profile->media_filter;
    }
    request_rom_picker(m, title, list, count, description, false);
}

void draw_lobby_footer(LauncherModel* m, const LauncherTheme* th, ImVec2 pos, float top, float width) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !th) return;
    ImGui::SetCursorScreenPos(ImVec2(pos.x, top));
    // Stops after leaving, so the remaining buttons are not drawn from a room state that has just
    // been reset.
    if (leave_button()) {
        leave_room(m, cb);
        return;
    }
    // Skips the 150 wide Leave button and a gap of 160. With pos.x at 100, Leave covers 100 to 250
    // and this button starts at 410.
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 150.0f + 160.0f, top));
    const bool host = cb->is_host && cb->is_host(cb->user) != 0;
    if (ImGui::Button(tr(host ? "Settings" : "Room Info"), ImVec2(130.0f, 46.0f))) {
        // Makes the host's values load afresh each time the dialog is opened from here.
        m->screens.lobby_settings_synced = false;
        m->np.lobby_settings_open = 1;
    }
    imgui_compat::set_item_tooltip(
        tr(host ? "Room address, match settings, and the mod plan" : "Room address and the settings the host chose"));
    // Aligns the 210 wide button with the right edge. With pos.x 100 and width 1000 it runs from
    // 890 to 1100.
    ImGui::SetCursorScreenPos(ImVec2(pos.x + width - 210.0f, top));
    play_area(m, th, cb);
}

void draw_lobby_settings_modal(LauncherModel* m, const LauncherTheme* th) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !th) return;
    // ImGui finds a popup by this string, so the open test, OpenPopup and BeginPopupModal must all
    // receive the same one.
    const char* name = "Lobby Settings";
    // The model's flag decides whether the dialog should be showing, and the popup follows it. Any
    // path that closes the popup must therefore clear the flag, or this line opens it again on the
    // next frame.
    if (m->np.lobby_settings_open && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f));
    bool open = m->np.lobby_settings_open != 0;
    if (!ImGui::BeginPopupModal(name, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The title bar's close box sets open to false and can end up here. EndPopup must not be
        // called when BeginPopupModal returned false.
        if (!open) m->np.lobby_settings_open = 0;
        return;
    }
    if (!open || !m->np.lobby_settings_open) {
        m->np.lobby_settings_open = 0;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const bool host = cb->is_host && cb->is_host(cb->user) != 0;
    np_ui::line(th->accent_text, "ROOM");
    if (m->np.room_is_lan) lan_room_rows(m, th, cb);
    else online_room_rows(m, th, cb);
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    np_ui::line(th->accent_text, "MATCH SETTINGS");
    if (!host) {
        ImGui::SameLine(0.0f, 0.0f);
        np_ui::line(th->text_muted, tr(" (set by the host)"));
    }
    match_settings(m, th, cb, host);
    if (ImGui::Button(tr("Close"), ImVec2(120.0f, 0.0f))) {
        m->np.lobby_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_lobby_swap_question(LauncherModel* m, const LauncherTheme* th) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !th || !cb->pending_swap) return;
    char name[64] = {};
    int32_t from = -1;
    const bool asked = cb->pending_swap(cb->user, name, sizeof name, &from) != 0;
    name[sizeof name - 1] = '\0';
    // For a while after a refusal, new requests are declined without showing the question.
    if (asked && np_now(m) < m->screens.swap_decline_until) {
        if (cb->answer_swap) cb->answer_swap(cb->user, 0);
    } else if (asked && !ImGui::IsPopupOpen("Swap seats?")) {
        ImGui::OpenPopup("Swap seats?");
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The request is polled every frame, so the dialog closes by itself once the service no longer
    // reports one.
    if (!asked) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    char shown[96];
    emoji_display(launcher_shell(m), name[0] ? name : "Another player", shown, sizeof shown);
    ImGui::Text("%s wants to swap seats with you.", shown);
    // A negative value means the asker's seat was not given, and the explanation is left out.
    if (from >= 0) {
        LobbySnapshot s;
        np_lobby_snapshot(m, cb, &s);
        // Slots count from 0 and labels from 1. Slot 2 is shown as P3; with spectator seats
        // starting at slot 8, slot 9 is shown as S2.
        if (s.spectator_capacity <= 0 || from < s.first_spectator_slot)
            np_ui::linef(th->text_muted, "They are in P%lld; you would move there.", (long long)from + 1);
        else
            np_ui::linef(th->text_muted, "They are watching from S%lld; you would move there and they would take your seat.",
                         (long long)from - s.first_spectator_slot + 1);
    }
    if (ImGui::Button(tr("Swap"), ImVec2(120.0f, 0.0f))) {
        if (cb->answer_swap) cb->answer_swap(cb->user, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Keep my seat"), ImVec2(140.0f, 0.0f))) {
        if (cb->answer_swap) cb->answer_swap(cb->user, 0);
        // Starts the refusal period tested at the top. If np_now gives 100 here, requests are
        // turned down until it reaches 130.
        m->screens.swap_decline_until = np_now(m) + 30.0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_lobby_rom_question(LauncherModel* m, const LauncherTheme* th) {
    if (!np_table(m) || !th) return;
    const char* name = "Game ROM needed";
    const bool can = launcher_model_can_launch(m) != 0;
    // Once the game can be launched, an earlier "Later" is forgotten, so the question returns if
    // that ability is lost again.
    if (can) m->screens.lobby_rom_dismissed = false;
    const bool want = !can && !m->screens.lobby_rom_dismissed;
    if (want && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // Closes the dialog when a usable game is selected while it is still showing.
    if (!want) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const char* title = m->title && *m->title ? m->title : "this game";
    char text[512];
    launcher_text::format(text, sizeof text,
                          "Every player runs the match from their own copy of %s. Select your %s so the match can start.",
                          title, np_ui::media_noun(m));
    np_ui::wrapped_at(th->text, text, 520.0f);
    // This point is reached only while the game cannot be launched, so a selected file here is one
    // that was not accepted. The buffer can be reused because the first message has already been
    // drawn.
    if (m->media_selected && m->media_name[0]) {
        launcher_text::format(text, sizeof text, "%s is not a recognized copy of %s.", m->media_name, title);
        np_ui::wrapped_at(th->warn, text, 520.0f);
    }
    char label[64];
    launcher_text::format(label, sizeof label, "Select %s\xE2\x80\xA6", np_ui::media_noun(m));
    if (ImGui::Button(label, ImVec2(180.0f, 0.0f))) lobby_pick_game_rom(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Later"), ImVec2(120.0f, 0.0f))) {
        // Without this the question would reopen on the next frame. It holds until the game can be
        // launched or the player leaves the room.
        m->screens.lobby_rom_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace tolvane::launcher

// The lobby browser (page 3): the lobby list, the players-online panel and the server chat,
// and joining the selected lobby.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/netplay/dormant/launcher_udp_port.h"
#include "launcher/netplay/dormant/quarn_moderation.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/dormant/screen_netplay.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using launcher_ui::tr;
using launcher_ui::v4;

namespace {


// The most rows a list fetches in a frame, whatever count the service reports.
const int kMaxRows = 256;

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void set_status(LauncherModel* m, const char* text) { launcher_text::copy(m->np.status, sizeof m->np.status, text); }

// Once per process: the saved network settings, then the service's first-visit calls.
void first_visit(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb) {
    // The flag is set before any of the calls, so this runs once even if one of them does nothing.
    // The settings are read ahead of the server URL's use below, and an empty URL is not passed
    // on.
    if (m->screens.network_settings_loaded) return;
    m->screens.network_settings_loaded = true;
    np_read_network_settings(m);
    if (cb->set_lobby_server_url && m->np.server_url[0]) cb->set_lobby_server_url(cb->user, m->np.server_url);
    if (cb->first_visit_b) cb->first_visit_b(cb->user, 1);
    if (cb->first_visit_a) cb->first_visit_a(cb->user, 1);
    np_refresh_host_ip(m);
}

// A table without the is_connected slot counts as not connected, which also keeps the server chat
// hidden.
bool connected(const QuarnLauncherCNetplayCallbacks* cb) { return cb->is_connected && cb->is_connected(cb->user) != 0; }

void connection_news(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb) {
    // The status line doubles as state here: a text beginning with "Connecting" marks an attempt
    // under way. Rewording that message where it is set would stop both changes below.
    const bool connecting_text = starts_with(m->np.status, "Connecting");
    if (connected(cb)) {
        if (connecting_text) m->np.status[0] = '\0';
        return;
    }
    const bool attempt = cb->is_connecting && cb->is_connecting(cb->user) != 0;
    // Needs a list request, no attempt in progress and the connecting text still in place, so
    // another message such as "Could not join lobby." is not overwritten. The new text lacks the
    // prefix, so the next frame leaves it alone.
    if (!attempt && m->np.list_requested && connecting_text) set_status(m, "Could not reach lobby server.");
}

// A text centred in a row of the given height.
void centre_in_row(float row_h) {
    // A text line of 18 in a row of 32 moves down by 7. A font taller than the row gives a
    // negative offset, which is ignored so that the text doesn't climb into the row above.
    const float off = (row_h - ImGui::GetTextLineHeight()) * 0.5f;
    if (off > 0.0f) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + off);
}

// The index is stored first because np_join_selected takes its lobby from the model. The old
// status is cleared so that whatever appears next belongs to this attempt.
void join_clicked(LauncherModel* m, int index) {
    m->np.selected_lobby = index;
    m->np.status[0] = '\0';
    if (!launcher_model_netplay_disc_ok(m)) {
        set_status(m, np_ui::disc_detail(m, "Mount the supported .cue dump before joining."));
        return;
    }
    np_join_selected(m);
}

// Draws a selectable across the whole row first and then lays the cells over it. index must be the
// service's own lobby index, because it becomes selected_lobby.
void lobby_row(LauncherModel* m, const LauncherTheme* th, const LobbyInfo& l, int index) {
    const float row_h = 32.0f;
    ImGui::PushID(index);
    ImGui::TableNextRow(0, row_h);
    ImGui::TableSetColumnIndex(0);
    // The selectable moves the cursor below the row, so the starting height is kept to bring the
    // cursor back for the flag and the name.
    const float y0 = ImGui::GetCursorPosY();
    // The selectable spans every column, so it also lies under the Join button; the overlap flag
    // lets that button receive its own clicks.
    if (ImGui::Selectable("##lobby_row", m->np.selected_lobby == index,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                              ImGuiSelectableFlags_AllowDoubleClick,
                          ImVec2(0.0f, row_h))) {
        m->np.selected_lobby = index;
        m->np.status[0] = '\0';
        if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
    }
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosY(y0);
    centre_in_row(row_h);
    np_draw_country_flag(launcher_shell(m), th, l.country);
    char name[200];
    emoji_display(launcher_shell(m), l.name[0] ? l.name : "Unnamed lobby", name, sizeof name);
    ImGui::Text("%s%s", name, np_lobby_suffix(l));
    ImGui::TableSetColumnIndex(1);
    centre_in_row(row_h);
    ImGui::Text("%d/%d", int(l.players), int(l.max_players));
    ImGui::TableSetColumnIndex(2);
    centre_in_row(row_h);
    if (l.spectators_allowed && l.spectator_places > 0) ImGui::Text("%d/%d", int(l.spectators_present), int(l.spectator_places));
    else np_ui::line(th->text_muted, tr("No"));
    ImGui::TableSetColumnIndex(3);
    centre_in_row(row_h);
    // A negative latency means no figure and shows a dash. An estimate is muted and marked with a
    // tilde: 45 reads "~45 ms" when estimated and "45 ms" when not.
    if (l.latency_ms < 0) np_ui::line(th->text_muted, "\xE2\x80\x94");
    else if (l.latency_estimated) np_ui::linef(th->text_muted, "~%d ms", int(l.latency_ms));
    else ImGui::Text("%d ms", int(l.latency_ms));
    ImGui::TableSetColumnIndex(4);
    // Centres the 64 by 24 button: 4 down in a row of 32, and 8 to the right when 80 is available.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (row_h - 24.0f) * 0.5f);
    const float pad = (ImGui::GetContentRegionAvail().x - 64.0f) * 0.5f;
    if (pad > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + pad);
    if (np_ui::button(tr("Join"), ImVec2(64.0f, 24.0f), launcher_model_netplay_disc_ok(m) != 0)) join_clicked(m, index);
    ImGui::PopID();
}

void lobby_table(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14.0f, 3.0f));
    if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableSetupColumn(tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82.0f);
        ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80.0f);
        ImGui::TableHeadersRow();
        const int count = cb->lobby_count ? cb->lobby_count(cb->user) : 0;
        // The header row pushes column numbers as IDs; the rows' own scope keeps row 4's Join
        // button from being the Join column's header.
        ImGui::PushID("rows");
        for (int i = 0; i < count && i < kMaxRows && cb->get_lobby; ++i) {
            LobbyInfo l;
            // A record that can't be fetched is skipped without renumbering the others, so a row's
            // index still names the same lobby when np_join_selected fetches it.
            if (!quarn_netplay_get(cb, cb->get_lobby, i, &l)) continue;
            lobby_row(m, th, l, i);
        }
        ImGui::PopID();
        // Goes by the reported count, so the placeholder appears for an empty list or a missing
        // count slot, not when records merely fail to load.
        if (count <= 0) {
            ImGui::TableNextRow(0, 32.0f);
            ImGui::TableSetColumnIndex(0);
            ImGui::TextUnformatted(tr("No lobbies yet - host one."));
            for (int c = 1; c < 5; ++c) ImGui::TableSetColumnIndex(c);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// The user's own row is tinted and tagged "(you)", and has no player menu. An ignored player stays
// listed with a tag, whereas online_panel leaves out a blocked one before it gets here.
void online_player_row(LauncherModel* m, const LauncherTheme* th, const OnlinePlayer& p, int index) {
    ImGui::PushID(index);
    ImGui::TableNextRow(0, 26.0f);
    ImGui::TableSetColumnIndex(0);
    np_draw_country_flag(launcher_shell(m), th, p.country);
    char name[96];
    emoji_display(launcher_shell(m), p.name[0] ? p.name : "Player", name, sizeof name);
    if (p.is_self) {
        np_ui::line(th->accent_text, name);
        ImGui::SameLine();
        np_ui::line(th->text_muted, tr("(you)"));
    } else {
        ImGui::TextUnformatted(name);
        np_player_menu(m, p.account_id, p.name, nullptr);
        if (p.account_id[0] && quarn_moderation_is_ignored(&m->np.moderation, p.account_id)) {
            ImGui::SameLine();
            np_ui::line(th->text_muted, tr("(ignored)"));
        }
    }
    ImGui::TableSetColumnIndex(1);
    if (p.in_lobby) {
        if (p.hosting) np_ui::line(th->ok, tr("Hosting"));
        else np_ui::line(th->text, tr("In lobby"));
        // Tests the "Hosting" or "In lobby" text just drawn, so no other item may come between
        // them.
        if (p.lobby_name[0] && ImGui::IsItemHovered()) {
            char lobby[96];
            emoji_display(launcher_shell(m), p.lobby_name, lobby, sizeof lobby);
            ImGui::SetTooltip("%s", lobby);
        }
    } else {
        np_ui::line(th->text_muted, tr("Browsing"));
    }
    ImGui::PopID();
}

// Calls online_count and get_online_player without testing them; draw_netplay opens the panel only
// when both slots are present.
void online_panel(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb, float height) {
    ImGui::BeginChild("netplay_online", ImVec2(300.0f, height), false);
    np_ui::line(th->accent_text, "PLAYERS ONLINE");
    const int count = cb->online_count(cb->user);
    ImGui::SameLine();
    // This is the service's own count, taken before blocked players are left out. With 5 reported
    // and 1 of them blocked, the heading says 5 above 4 rows.
    np_ui::linef(th->text_muted, "%d", count);
    imgui_compat::set_item_tooltip(tr("Players on the lobby server for this game."));
    if (count < 1) {
        np_ui::line(th->text_muted, tr("Nobody else is online for this game."));
    } else {
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 3.0f));
        if (ImGui::BeginTable("netplay_online_table", 2)) {
            ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72.0f);
            ImGui::TableHeadersRow();
            for (int i = 0; i < count && i < kMaxRows; ++i) {
                OnlinePlayer p;
                if (!quarn_netplay_get(cb, cb->get_online_player, i, &p)) continue;
                // The user's own row is never hidden, and a player without an account ID can't be
                // matched against the block list, so that row stays.
                if (!p.is_self && p.account_id[0] && quarn_moderation_is_blocked(&m->np.moderation, p.account_id))
                    continue;
                online_player_row(m, th, p, i);
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
}

} // namespace

void np_request_lobby_list(LauncherModel* m) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb) return;
    // Any browse mode other than 2 is treated as LAN.
    if (m->np.browse_mode == 2) {
        np_connect_and_list(m);
    } else {
        if (cb->set_browse_mode) cb->set_browse_mode(cb->user, 1);
        if (cb->refresh_lobbies) cb->refresh_lobbies(cb->user);
        // draw_netplay asks for a list whenever this is 0, so without it the LAN scan would start
        // again every frame.
        m->np.list_requested = 1;
        m->np.status[0] = '\0';
    }
    // The selection is an index into the list, and a fresh list may put another lobby there.
    m->np.selected_lobby = -1;
}

// Returns string constants, so nothing needs freeing. The leading spaces matter because lobby_row
// prints the suffix directly behind the name. Only kind 1 counts as a link room.
const char* np_lobby_suffix(const LobbyInfo& lobby) {
    const bool link = lobby.kind == 1, locked = lobby.password_required != 0;
    return link && locked ? "  [Kerrow-Link] [locked]" : link ? "  [Kerrow-Link]" : locked ? "  [locked]" : "";
}

// Each frame first brings the state up to date (first-visit setup, list request, poll, errors,
// launch, connection text) and then draws from it. Drawing before the poll would show the previous
// frame's lobbies and status.
void draw_netplay(LauncherModel* m, const LauncherTheme* th) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !th) return;
    np_display_choice(m);
    first_visit(m, cb);
    // name_prompted makes the question appear by itself only once, so a user who closes it without
    // giving a name isn't asked again on the next frame.
    if (!np_effective_name(m)[0] && !m->np.name_prompt_open && !m->np.name_prompted) {
        m->np.name_prompted = 1;
        launcher_text::copy(m->np.name_edit, sizeof m->np.name_edit, np_effective_name(m));
        m->np.name_error[0] = '\0';
        m->np.name_prompt_open = 1;
    }
    if (!m->np.list_requested) np_request_lobby_list(m);
    if (cb->poll) cb->poll(cb->user);
    np_ingest_last_error(m, cb);
    if (cb->launch_ready && cb->launch_ready(cb->user)) np_try_launch(m);
    connection_news(m, cb);

    const bool online = m->np.browse_mode == 2;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // At the minimum width of 880 the lobby list still gets 880 - 300 - 20 = 560 beside the panel.
    const bool players = online && cb->online_count && cb->get_online_player && avail.x >= 880.0f;
    const bool chat = online && cb->server_chat_send && cb->server_chat_count && cb->server_chat_get && connected(cb);
    float list_h = 0.0f;
    // Reserves 230 for the chat plus a gap of at least 10: a height of 600 with an item spacing of
    // 8 leaves 360 for the list. At 430 or less list_h stays 0, which ImGui reads as all the
    // remaining height, and the chat follows below.
    if (chat && avail.y > 430.0f) list_h = avail.y - 230.0f - std::max(10.0f, ImGui::GetStyle().ItemSpacing.y);
    const float list_w = players ? avail.x - 300.0f - 20.0f : 0.0f;

    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h), false);
    np_ui::line(th->accent_text, "LOBBIES");
    if (m->np.status[0]) np_ui::wrapped_at(th->warn, m->np.status, 0.0f);
    np_push_blocks(m);
    // Sent before lobby_table asks for the count and the records, so the service knows which mode
    // the rows are for.
    if (cb->set_browse_mode) cb->set_browse_mode(cb->user, online ? 2 : 1);
    lobby_table(m, th, cb);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // Kept before SameLine puts the players panel beside the list, so the chat can start under the
    // list wherever the panel leaves the cursor.
    const float list_bottom = ImGui::GetCursorPosY();
    if (players) {
        ImGui::SameLine(0.0f, 20.0f);
        online_panel(m, th, cb, list_h > 0.0f ? list_h : avail.y);
    }
    if (chat) {
        ImGui::SetCursorPosY(list_bottom);
        ImGui::BeginChild("netplay_server_chat", ImVec2(0.0f, 230.0f), false);
        draw_chat_panel(m, th, np_server_chat_io(cb), "server_chat", "SERVER CHAT",
                        "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you "
                        "are here.",
                        "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                        m->np.server_chat, &m->np.server_chat_stamp, &m->np.server_chat_refocus);
        ImGui::EndChild();
    }
}

void np_joined(LauncherModel* m, const LobbyInfo& lobby) {
    // The prefix marks a LAN room and its 4 characters are cut off: "lan:host:7777" is stored as
    // "host:7777". For other rooms the address is emptied so that one from an earlier LAN room
    // doesn't remain.
    if (starts_with(lobby.address, "lan:")) {
        m->np.room_is_lan = 1;
        launcher_text::copy(m->np.room_address, sizeof m->np.room_address, lobby.address + 4);
    } else {
        m->np.room_is_lan = 0;
        m->np.room_address[0] = '\0';
    }
    // A record that gives 0 or 1 as its maximum is not used; the model's limit applies instead.
    // That limit depends on room_is_lan, so the flag has to be set above first.
    m->np.room_max_players =
        lobby.max_players > 1 ? lobby.max_players : launcher_model_netplay_room_max_players(m, m->np.room_is_lan);
}

// Each check that fails leaves without joining, in most cases with a status text. The room fields
// are filled by np_joined only after the service reports success.
void np_join_selected(LauncherModel* m) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb) return;
    if (m->np.selected_lobby < 0) {
        set_status(m, "Select a lobby from the server list.");
        return;
    }
    LobbyInfo l;
    // The record is fetched anew, because the list may have changed since the row was drawn and
    // the index may no longer lead to a lobby.
    if (!cb->get_lobby || !quarn_netplay_get(cb, cb->get_lobby, m->np.selected_lobby, &l)) {
        set_status(m, "Selected lobby is no longer available.");
        return;
    }
    // A locked lobby is not joined here. The dialog is opened with an empty field, so a password
    // typed for another lobby isn't carried over.
    if (l.password_required) {
        m->np.join_password[0] = '\0';
        m->np.join_password_open = 1;
        return;
    }
    if (!cb->join_lobby) return;
    char bind[64] = {};
    // The guest's local UDP address is prepared before the join because it is passed along with
    // it. A nonzero result means none was found, and the service isn't called.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        set_status(m, "No free UDP port near 7778. Try again.");
        return;
    }
    // The password can be empty because locked lobbies have already left through the dialog. Of
    // the results, 0 is success, -3 has its own message and any other value gets the general one.
    const int r = cb->join_lobby(cb->user, &l, "", bind);
    if (r == -3) set_status(m, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    else if (r != 0) set_status(m, "Could not join lobby.");
    else np_joined(m, l);
}

} // namespace tolvane::launcher

// The "Host Lobby" dialog: lobby name, type, size, spectators, the advertised address and
// port, a password, and creating the room through the service.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/netplay/dormant/launcher_udp_port.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/dormant/screen_netplay.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using launcher_ui::tr;
using launcher_ui::v4;

namespace {

const char* const kLobbyNameRejected = "That lobby name can't be used. Please rename the lobby.";

// buttons_row draws this text under the dialog's buttons; it stays until the dialog is closed, a
// room is created or another message replaces it.
void set_host_status(LauncherModel* m, const char* text) {
    launcher_text::copy(m->screens.host_create_status, sizeof m->screens.host_create_status, text);
}

// The players the room may hold in the hosting mode, and the stored choice kept inside it.
int room_size(const LauncherModel* m) { return std::min(launcher_model_netplay_room_max_players(m, m->np.lan_only), 8); }

// The first line brings a stored value into 2..8, the second lowers it to what the hosting mode
// allows. A stored 6 with a room size of 4 stays 6, then becomes 4; a stored 0 becomes 2. The
// outer max is applied last, so the result is at least 2 even if the room size comes back smaller.
void clamp_max_players(LauncherModel* m) {
    m->np.max_players = std::max(2, std::min(m->np.max_players, 8));
    m->np.max_players = std::max(2, std::min(m->np.max_players, room_size(m)));
}

// The error comes from np_host_create when the service refuses the name. The first edit clears it,
// so the warning is gone as soon as the player starts to change the name.
void name_row(LauncherModel* m, const LauncherTheme* th) {
    np_ui::line(th->text_muted, tr("Lobby name"));
    ImGui::SetNextItemWidth(430.0f);
    ImGui::InputText("##host_lobby_name", m->np.lobby_name, sizeof m->np.lobby_name);
    if (ImGui::IsItemEdited()) m->np.lobby_name_error[0] = '\0';
    else if (m->np.lobby_name_error[0]) np_ui::wrapped_at(th->warn, m->np.lobby_name_error, 430.0f);
}

// The lobby-type row; the room kind after it, -1 when the row is not shown.
int kind_row(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb) {
    // The -1 tells players_row that no lobby type fixes the size, so the player may choose it
    // there.
    if (!cb->link_kind_available || cb->link_kind_available(cb->user) == 0) return -1;
    static const char* const kKinds[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                          "Kerrow-Link \xE2\x80\x94 2 consoles, 4 players"};
    // Whatever the service answers other than 1 counts as 0, which keeps the index into kKinds
    // within its two entries.
    auto kind_now = [&] { return cb->lobby_kind && cb->lobby_kind(cb->user) == 1 ? 1 : 0; };
    np_ui::line(th->text_muted, tr("Lobby Type"));
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::BeginCombo("##host_lobby_kind", tr(kKinds[kind_now()]))) {
        for (int k = 0; k < 2; ++k)
            if (ImGui::Selectable(tr(kKinds[k]), kind_now() == k) && cb->set_lobby_kind) cb->set_lobby_kind(cb->user, k);
        ImGui::EndCombo();
    }
    // Asked again after the combo, so that a type picked in this frame already decides the size
    // below.
    const int kind = kind_now();
    if (kind == 1) {
        ImGui::SameLine();
        np_ui::line(th->text_muted, tr("P1/P2 on console A, P3/P4 on console B"));
    }
    // While the row is shown, the type overwrites the stored size on each frame: 4 for the linked
    // type, 2 for the standard one. players_row then clamps it to the room, so 4 becomes 2 if the
    // hosting mode holds just two.
    m->np.max_players = kind == 1 ? 4 : 2;
    return kind;
}

// Runs after kind_row, whose result says why the choice may be locked. The clamp comes before the
// preview is formatted, so the combo shows the value that would be sent.
void players_row(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb, int kind) {
    const int size = room_size(m);
    clamp_max_players(m);
    // With a lobby type shown the size is already decided, and a room size below 3 leaves 2 as the
    // one choice.
    const bool disabled = kind >= 0 || size < 3;
    np_ui::line(th->text_muted, tr("Max Players"));
    char preview[16];
    launcher_text::format(preview, sizeof preview, "%d", int(m->np.max_players));
    ImGui::SetNextItemWidth(140.0f);
    if (disabled) ImGui::BeginDisabled();
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int n = 2; n <= size; ++n) {
            char item[16];
            launcher_text::format(item, sizeof item, "%d", n);
            if (!ImGui::Selectable(item, n == m->np.max_players)) continue;
            m->np.max_players = n;
            // The answer can change the rollback setting along with the size: 0 turns it off, a
            // positive value turns it on, and a negative one, also used when the callback is
            // absent, leaves it as it was.
            const int rollback = cb->set_max_players ? cb->set_max_players(cb->user, n) : -1;
            if (rollback >= 0) m->np.rollback = rollback != 0;
        }
        ImGui::EndCombo();
    }
    if (disabled) ImGui::EndDisabled();
    // The size an online room could have, for the hint below. With 2 players on LAN and 4 online,
    // the LAN hint appears; it is tested before the general "disabled" texts because a LAN size of
    // 2 also disables the combo and would otherwise get the wrong reason.
    const int online = std::min(launcher_model_netplay_room_max_players(m, 0), 8);
    if (m->np.lan_only && kind < 0 && size < online) {
        ImGui::SameLine();
        np_ui::linef(th->text_muted, "(LAN / Direct IP rooms are %d-player)", size);
        np_ui::linef(th->text_muted, "Host online for up to %d players.", online);
    } else if (disabled) {
        ImGui::SameLine();
        np_ui::line(th->text_muted, tr(kind == 1   ? "(set by lobby type)"
                                       : kind == 0 ? "(one console seats 2)"
                                                   : "(this game is 2-player)"));
    }
}

void spectators_row(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb) {
    // The row needs both the reader and the writer of the setting, and LAN rooms do not show it.
    if (!cb->spectators_allowed || !cb->set_spectators_allowed || m->np.lan_only) return;
    // The service holds the setting; this local copy exists for the checkbox and is read anew on
    // each frame.
    bool on = cb->spectators_allowed(cb->user) != 0;
    if (ImGui::Checkbox(tr("Allow Spectators"), &on)) cb->set_spectators_allowed(cb->user, on ? 1 : 0);
    ImGui::SameLine();
    np_ui::linef(th->text_muted, "up to %d, on top of the players", 4);
}

// Fewer than two known addresses leave nothing to choose, so the address is shown in a read-only
// field; from two on it becomes a combo. The count is held to 0..8 before it is used to index the
// address list.
void address_cell(LauncherModel* m) {
    const int count = std::max(0, std::min(int(m->np.local_address_count), 8));
    ImGui::SetNextItemWidth(-1.0f);
    if (count < 2) {
        ImGui::InputText("##host_ip", m->np.host_address, sizeof m->np.host_address, ImGuiInputTextFlags_ReadOnly);
        return;
    }
    auto label = [&](int i, char* out, size_t size) {
        const LocalAddress& a = m->np.local_addresses[i];
        if (a.label[0]) launcher_text::format(out, size, "%s (%s)", a.label, a.address);
        else launcher_text::copy(out, size, a.address);
    };
    int current = 0;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(m->np.local_addresses[i].address, m->np.host_address) == 0) current = i;
    char preview[160];
    label(current, preview, sizeof preview);
    if (ImGui::BeginCombo("##host_ip", preview)) {
        for (int i = 0; i < count; ++i) {
            char item[160];
            label(i, item, sizeof item);
            // Two entries can have the same text, so the index keeps their widget IDs apart.
            ImGui::PushID(i);
            if (ImGui::Selectable(item, i == current)) {
                // A pick sets the address to advertise now and the one to prefer later, then saves
                // both at once.
                launcher_text::copy(m->np.host_address, sizeof m->np.host_address, m->np.local_addresses[i].address);
                launcher_text::copy(m->np.preferred_address, sizeof m->np.preferred_address,
                                    m->np.local_addresses[i].address);
                np_save_network_settings(m);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void connection_rows(LauncherModel* m, const LauncherTheme* th) {
    // EndTable may be called just when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) return;
    ImGui::TableSetupColumn("address", ImGuiTableColumnFlags_WidthFixed, 300.0f);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    np_ui::line(th->text_muted, tr("Advertised IP Address"));
    ImGui::TableSetColumnIndex(1);
    np_ui::line(th->text_muted, tr("Port"));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    address_cell(m);
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-1.0f);
    // The decimal filter still lets through signs, points and operators, so the text is checked
    // again by np_port_text_valid before a room can be created.
    ImGui::InputText("##host_port", m->np.host_port, sizeof m->np.host_port, ImGuiInputTextFlags_CharsDecimal);
    // Saves once the edit is finished rather than on each keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
    ImGui::EndTable();
}

// Lowering the flag is enough: begin_modal sees it on the next frame and closes the popup itself.
void close_host(LauncherModel* m) {
    m->np.host_open = 0;
    m->screens.host_create_status[0] = '\0';
}

void buttons_row(LauncherModel* m, const LauncherTheme* th) {
    if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) close_host(m);
    ImGui::SameLine();
    const char* blocker = np_host_create_blocker(m);
    // np_host_create runs only on a press, and the popup closes only when the room was created.
    // After a failure the dialog stays open with the reason shown.
    if (np_ui::button(tr("Create Lobby"), ImVec2(150.0f, 0.0f), blocker == nullptr) && np_host_create(m))
        ImGui::CloseCurrentPopup();
    // The hover test refers to the Create button, so no other widget may come between them; the
    // flag is needed because a disabled item otherwise reports no hover. The disc is asked about
    // separately since the blocker names just the first obstacle: with a bad port and a bad disc
    // it says "port", yet the disc tooltip still appears.
    if (blocker && !launcher_model_netplay_disc_ok(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", np_ui::disc_detail(m, "Mount the supported .cue dump for netplay."));
    if (m->screens.host_create_status[0]) np_ui::wrapped_at(th->warn, m->screens.host_create_status, 0.0f);
}

// The port field's text, "7777" when empty, for the messages that name it.
const char* port_text(const LauncherModel* m) { return m->np.host_port[0] ? m->np.host_port : "7777"; }

// The endpoint to advertise, with a free port in place of a busy one when hosting online.
bool host_endpoint(LauncherModel* m, char* endpoint, size_t size) {
    launcher_text::format(endpoint, size, "%s:%s", m->np.host_address[0] ? m->np.host_address : "127.0.0.1",
                          port_text(m));
    const int port = launcher_endpoint_port(endpoint);
    char why[160];
    // A LAN host must get exactly the port in the field, since the other players type it in; a
    // busy one is refused instead of replaced.
    if (m->np.lan_only) {
        if (launcher_udp_port_available(unsigned(port))) return true;
        launcher_text::format(why, sizeof why, "Port %s is already in use. Choose a different port for this LAN lobby.",
                              port_text(m));
        set_host_status(m, why);
        return false;
    }
    const int free = launcher_udp_find_free_port(unsigned(port), 32);
    // If the wanted port is free the endpoint stays as written. Otherwise the free one is put into
    // it: with 7777 busy and 7779 free, the endpoint ends in ":7779". A failure to rewrite it
    // counts as finding no port.
    if (free > 0 && (free == port || launcher_endpoint_set_port(endpoint, size, free) == 0)) return true;
    launcher_text::format(why, sizeof why, "No free UDP port near %s. Try again.", port_text(m));
    set_host_status(m, why);
    return false;
}

// Runs after the service accepted the room. The port is taken back from the endpoint because
// host_endpoint may have replaced it, and this must happen before the save so that the settings
// hold the port in use.
void created(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb, const char* endpoint) {
    const char* colon = std::strrchr(endpoint, ':');
    if (colon) launcher_text::copy(m->np.host_port, sizeof m->np.host_port, colon + 1);
    launcher_text::copy(m->np.room_address, sizeof m->np.room_address, endpoint);
    launcher_text::copy(m->np.preferred_address, sizeof m->np.preferred_address, m->np.host_address);
    np_save_network_settings(m);
    m->np.room_max_players = m->np.max_players;
    m->screens.host_create_status[0] = '\0';
    // A room hosted in online mode still counts as a LAN room when the service is not connected or
    // cannot tell.
    m->np.room_is_lan = m->np.lan_only ? 1 : !(cb->is_connected && cb->is_connected(cb->user) != 0);
    m->np.host_open = 0;
}

} // namespace

bool np_port_text_valid(const char* text) {
    if (!text || !*text) return false;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Checked after each digit, so a long text is refused before the value can overflow:
        // "65536" reaches 6553 and then 65536, which fails.
        if (value > 65535) return false;
    }
    // Refuses "0" and "000", while leading zeros before a number pass: "0080" is 80.
    return value >= 1;
}

// Returns a short code for the first obstacle, or null when a room can be created. The two
// compared texts are what the address field may hold in place of an address.
const char* np_host_create_blocker(const LauncherModel* m) {
    if (!np_port_text_valid(m->np.host_port)) return "port";
    const char* a = m->np.host_address;
    if (!a[0] || std::strcmp(a, "Unavailable") == 0 || std::strcmp(a, "Detecting...") == 0) return "address";
    if (!launcher_model_netplay_disc_ok(m)) return "disc";
    return nullptr;
}

// Checks that need no network come first, then the connection, the endpoint, the options and the
// creation itself. Returns true only after create_lobby answered 0; a refused name, a bad disc, a
// port problem or a failed creation leaves a message for the dialog.
bool np_host_create(LauncherModel* m) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb) return false;
    // An empty name is not put to the service because a default replaces it below. The refusal
    // goes to the name field's own error, not to the status under the buttons.
    if (cb->name_rejected && m->np.lobby_name[0] && cb->name_rejected(cb->user, m->np.lobby_name) != 0) {
        launcher_text::copy(m->np.lobby_name_error, sizeof m->np.lobby_name_error, kLobbyNameRejected);
        return false;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        set_host_status(m, np_ui::disc_detail(m, "Disc TOC not valid for netplay."));
        return false;
    }
    if (!cb->create_lobby) return false;
    if (!m->np.lan_only) np_connect_and_list(m);
    char endpoint[96];
    if (!host_endpoint(m, endpoint, sizeof endpoint)) return false;
    const char* name = m->np.lobby_name[0] ? m->np.lobby_name : "Netplay Lobby";
    // Repeated here so that the count sent fits the hosting mode even if the dialog's row was not
    // drawn since the mode changed.
    clamp_max_players(m);
    // The match options are handed over before create_lobby; each is skipped if the service has no
    // callback for it.
    if (cb->set_rollback_enabled) cb->set_rollback_enabled(cb->user, m->np.rollback ? 1 : 0);
    if (cb->set_input_prediction) cb->set_input_prediction(cb->user, m->np.input_prediction);
    if (cb->set_input_delay) cb->set_input_delay(cb->user, m->np.input_delay);
    QuarnLauncherCSettings block;
    np_settings_for_service(&m->settings, &block);
    const int r = cb->create_lobby(cb->user, name, endpoint, m->np.host_password, &block, m->np.lan_only ? 1 : 0,
                                   m->np.max_players);
    if (r == 0) {
        created(m, cb, endpoint);
        return true;
    }
    char why[160];
    // A port that passed the check in host_endpoint can be taken before the service opens it, so
    // -4 gives the same two messages as there.
    if (r == -4 && m->np.lan_only)
        launcher_text::format(why, sizeof why, "Port %s is already in use. Choose a different port for this LAN lobby.",
                              port_text(m));
    else if (r == -4)
        launcher_text::format(why, sizeof why, "No free UDP port near %s. Try again.", port_text(m));
    else
        launcher_text::copy(why, sizeof why, "Could not create lobby.");
    set_host_status(m, why);
    return false;
}

void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme* th) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !th) return;
    // Clears a message left from an earlier opening before the dialog appears again.
    if (!ImGui::IsPopupOpen("Host Lobby")) m->screens.host_create_status[0] = '\0';
    if (!np_ui::begin_modal("Host Lobby", &m->np.host_open, 520.0f)) return;
    name_row(m, th);
    // Must come before players_row, which clamps and shows the size this row sets.
    const int kind = kind_row(m, th, cb);
    players_row(m, th, cb, kind);
    spectators_row(m, th, cb);
    connection_rows(m, th);
    np_ui::line(th->text_muted, tr("Password (optional)"));
    ImGui::SetNextItemWidth(430.0f);
    ImGui::InputText("##host_password", m->np.host_password, sizeof m->np.host_password, ImGuiInputTextFlags_Password);
    buttons_row(m, th);
    ImGui::EndPopup();
}

} // namespace tolvane::launcher

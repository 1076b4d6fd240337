// The lobby browser's footer (host, network settings, refresh, join by address, automatch) and
// the dialogs it opens: network settings, join with a password, join by address, and the list
// of ignored and blocked players.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <imgui.h>

#include <cstring>

#include "launcher/netplay/dormant/launcher_udp_port.h"
#include "launcher/netplay/dormant/quarn_moderation.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/dormant/screen_netplay.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using launcher_ui::tr;

namespace {

// The status text is shared: the footer's actions write it, and status_in_dialog repeats it inside
// the two join dialogs.
void set_status(LauncherModel* m, const char* text) { launcher_text::copy(m->np.status, sizeof m->np.status, text); }

// Goes through the disc, then the player name, and only then fills in and opens the host dialog. A
// failed check leaves the host fields as they were.
void host_clicked(LauncherModel* m) {
    if (!launcher_model_netplay_disc_ok(m)) {
        set_status(m, np_ui::disc_detail(m, "Mount the supported .cue dump before hosting."));
        return;
    }
    // Opens the name dialog in place of the host dialog. Saving a name there does not resume
    // hosting, so the player clicks Host Lobby again.
    if (!np_effective_name(m)[0]) {
        launcher_text::copy(m->np.name_edit, sizeof m->np.name_edit, "");
        m->np.name_error[0] = '\0';
        m->np.name_prompt_open = 1;
        m->np.name_prompted = 1;
        return;
    }
    // browse_mode 1 is the LAN list. lan_only is set first because the next line decides by it
    // whether to connect to the lobby server.
    m->np.lan_only = m->np.browse_mode == 1 ? 1 : 0;
    if (!m->np.lan_only) np_connect_and_list(m);
    np_refresh_host_ip(m);
    // Fills only an empty name, so one the player chose is kept. The wording must match the one in
    // np_player_name_save, which compares against it to tell a default name from a chosen one.
    if (!m->np.lobby_name[0])
        launcher_text::format(m->np.lobby_name, sizeof m->np.lobby_name, "%s's Lobby", np_effective_name(m));
    // Each opening starts without a password, so that of an earlier lobby is not carried over
    // unnoticed.
    m->np.host_password[0] = '\0';
    m->np.host_open = 1;
}

// Draws nothing, not even the spacing, unless the service both offers automatch and has
// join_queue. The SameLine call comes after that test for this reason.
void automatch_button(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb) {
    if (!cb->automatch_offered || cb->automatch_offered(cb->user) == 0 || !cb->join_queue) return;
    const bool queued = cb->automatch_state && cb->automatch_state(cb->user) == 1;
    char label[64];
    // The waiting time appears only if the service reports it, as in "Leave Queue (12s)" for 12
    // seconds. ImGui does not display what follows the ##.
    if (queued && cb->queue_seconds)
        launcher_text::format(label, sizeof label, "%s (%ds)##automatch", tr("Leave Queue"), int(cb->queue_seconds(cb->user)));
    else
        launcher_text::format(label, sizeof label, "%s##automatch", tr(queued ? "Leave Queue" : "Automatch"));
    ImGui::SameLine();
    if (!ImGui::Button(label, ImVec2(150.0f, 46.0f))) return;
    if (queued) {
        if (cb->leave_queue) cb->leave_queue(cb->user);
    } else if (cb->queue_count && cb->queue_count(cb->user) > 1) {
        m->np.automatch_open = 1;
    } else {
        np_automatch_queue(m, "");
    }
}

// The texts join_lobby's refusals become.
const char* join_error(int r) {
    // Called with nonzero results only. Codes other than -2 and -3 share the general text, so a
    // new refusal code still gives a message.
    return r == -2 ? "Incorrect password." : r == -3 ? "No LAN/Direct IP lobby at that address." : "Could not join lobby.";
}

// On success bind holds the local address to pass to join_lobby. On failure the status is already
// set, and the caller only has to stop.
bool prepare_bind(LauncherModel* m, char* bind, size_t size) {
    if (launcher_udp_prepare_guest_bind(bind, size) == 0) return true;
    set_status(m, "No free UDP port near 7778. Try again.");
    return false;
}

// Returns true once joined, which closes the dialog. Each refusal sets the status and returns
// false, so the dialog stays open with the reason in it.
bool join_with_password(LauncherModel* m) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    LobbyInfo l;
    // The lobby is read again by its index at the moment of joining, because the list may have
    // changed while the password was being typed.
    if (!cb || !cb->join_lobby || !quarn_netplay_get(cb, cb->get_lobby, m->np.selected_lobby, &l)) {
        set_status(m, "Selected lobby is no longer available.");
        return false;
    }
    char bind[64] = {};
    if (!prepare_bind(m, bind, sizeof bind)) return false;
    const int r = cb->join_lobby(cb->user, &l, m->np.join_password, bind);
    if (r != 0) {
        set_status(m, join_error(r));
        return false;
    }
    // Clears the message of an earlier failed try before the room is set up from the record.
    m->np.status[0] = '\0';
    np_joined(m, l);
    return true;
}

bool join_direct(LauncherModel* m) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !cb->join_lobby) return false;
    char bind[64] = {};
    if (!prepare_bind(m, bind, sizeof bind)) return false;
    // The service takes a lobby record or a text that begins with the lobby address; the text
    // can be longer than the record's address field, so it runs on into the bytes after it.
    LobbyInfo target{};
    // As large as the record, which is the most the copy below may write. Host "hostbox" and port
    // 7778 give "lan:hostbox:7778", 16 characters, so 17 bytes are copied with the terminator.
    char text[sizeof target];
    launcher_text::format(text, sizeof text, "lan:%s:%s", m->np.join_address, m->np.join_port);
    std::memcpy(&target, text, std::strlen(text) + 1);
    const int r = cb->join_lobby(cb->user, &target, m->np.join_password, bind);
    if (r != 0) {
        set_status(m, join_error(r));
        return false;
    }
    m->np.status[0] = '\0';
    // There is no lobby record from the list to pass to np_joined here, so the room fields are set
    // directly. The address is kept as typed, without the "lan:" prefix that only the service
    // needs.
    m->np.room_is_lan = 1;
    launcher_text::format(m->np.room_address, sizeof m->np.room_address, "%s:%s", m->np.join_address, m->np.join_port);
    m->np.room_max_players = launcher_model_netplay_room_max_players(m, 1);
    return true;
}

// The dialogs are modal and cover the page, so the reason for a refused join is repeated inside
// them.
void status_in_dialog(const LauncherModel* m, const LauncherTheme* th) {
    if (m->np.status[0]) np_ui::wrapped_at(th->warn, m->np.status, 360.0f);
}

} // namespace

void draw_netplay_footer(LauncherModel* m, const LauncherTheme* th, ImVec2 pos, float width) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !th) return;
    // View 7 is the lobby room, which has a footer of its own, and view 3 is the browser. Other
    // views get no footer.
    if (m->view == 7) {
        draw_lobby_footer(m, th, pos, pos.y, width);
        return;
    }
    if (m->view != 3) return;
    ImGui::SetCursorScreenPos(pos);
    if (ImGui::Button(tr("Host Lobby"), ImVec2(150.0f, 46.0f))) host_clicked(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Network Settings"), ImVec2(170.0f, 46.0f))) {
        // Reads the URL in use each time the dialog opens, so the field does not show an edit left
        // over from before. Without a URL from the service the field keeps its text.
        const char* url = cb->lobby_server_url ? cb->lobby_server_url(cb->user) : nullptr;
        if (url) launcher_text::copy(m->np.server_url, sizeof m->np.server_url, url);
        m->np.network_settings_open = 1;
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Refresh"), ImVec2(120.0f, 46.0f))) np_request_lobby_list(m);
    // The last button depends on the list: joining by address belongs to the LAN list, automatch
    // to the others.
    if (m->np.browse_mode == 1) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Join Direct"), ImVec2(140.0f, 46.0f))) {
            // The dialog shows the status text, so an old message would look like the result of a
            // join not yet tried.
            m->np.status[0] = '\0';
            m->np.join_direct_open = 1;
        }
    } else {
        automatch_button(m, cb);
    }
}

void draw_netplay_network_settings_modal(LauncherModel* m, const LauncherTheme* th) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !th || !np_ui::begin_modal("Network Settings", &m->np.network_settings_open, 0.0f)) return;
    np_ui::line(th->text_muted, tr("Lobby server URL"));
    ImGui::SetNextItemWidth(420.0f);
    const bool enter = ImGui::InputText("##lobby_server_url", m->np.server_url, sizeof m->np.server_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        // The field edits the model directly, so Cancel has to put the service's URL back.
        const char* url = cb->lobby_server_url ? cb->lobby_server_url(cb->user) : nullptr;
        launcher_text::copy(m->np.server_url, sizeof m->np.server_url, url);
        m->np.network_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Enter saves only a field with text in it, while the button hands over whatever the field
    // holds.
    if (ImGui::Button(tr("Save"), ImVec2(120.0f, 0.0f)) || (enter && m->np.server_url[0])) {
        // The service gets the new URL before the settings are saved and the connection is made,
        // so that both work with the new server.
        if (cb->set_lobby_server_url) cb->set_lobby_server_url(cb->user, m->np.server_url);
        np_save_network_settings(m);
        np_connect_and_list(m);
        m->np.network_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_netplay_join_password_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!np_table(m) || !th || !np_ui::begin_modal("Join Lobby", &m->np.join_password_open, 0.0f)) return;
    np_ui::line(th->text_muted, tr("Password"));
    ImGui::SetNextItemWidth(320.0f);
    const bool enter = ImGui::InputText("##join_password", m->np.join_password, sizeof m->np.join_password,
                                        ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    status_in_dialog(m, th);
    if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        m->np.join_password_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // The join is tried only on a click or Enter. If it fails the dialog stays open with the
    // password still in it, and the reason appears from the next frame.
    if ((ImGui::Button(tr("Join"), ImVec2(120.0f, 0.0f)) || enter) && join_with_password(m)) {
        m->np.join_password_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_netplay_join_direct_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!np_table(m) || !th || !np_ui::begin_modal("Join Direct", &m->np.join_direct_open, 0.0f)) return;
    np_ui::line(th->text_muted, tr("Host address"));
    ImGui::SetNextItemWidth(260.0f);
    ImGui::InputText("##join_address", m->np.join_address, sizeof m->np.join_address);
    np_ui::line(th->text_muted, tr("Port"));
    ImGui::SetNextItemWidth(120.0f);
    // This filter also lets signs and a decimal point through, so np_port_text_valid is still
    // needed before joining.
    ImGui::InputText("##join_port", m->np.join_port, sizeof m->np.join_port, ImGuiInputTextFlags_CharsDecimal);
    np_ui::line(th->text_muted, tr("Password (optional)"));
    ImGui::SetNextItemWidth(260.0f);
    ImGui::InputText("##join_direct_password", m->np.join_password, sizeof m->np.join_password,
                     ImGuiInputTextFlags_Password);
    status_in_dialog(m, th);
    if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        m->np.join_direct_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Both texts go into the join address as typed, so they are checked here and Join stays
    // disabled until they hold something usable. The password may be empty.
    const bool ready = m->np.join_address[0] && np_port_text_valid(m->np.join_port);
    if (np_ui::button(tr("Join"), ImVec2(120.0f, 0.0f), ready) && join_direct(m)) {
        m->np.join_direct_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_netplay_moderation_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!m || !th || !m->netplay_offered || !np_ui::begin_modal("Ignored & Blocked", &m->np.moderation_open, 520.0f))
        return;
    const int count = quarn_moderation_count(&m->np.moderation);
    if (count <= 0) np_ui::line(th->text_muted, tr("Nobody is ignored or blocked."));
    for (int i = 0; i < count; ++i) {
        char id[64] = {}, label[128] = {};
        int level = 0;
        // An entry that cannot be read is passed over; its index is not reused for another row.
        if (!quarn_moderation_get(&m->np.moderation, i, id, sizeof id, label, sizeof label, &level)) continue;
        ImGui::PushID(i);
        char shown[128];
        // Entries saved without a name show the account id, so each row can still be told apart
        // and removed.
        emoji_display(launcher_shell(m), label[0] ? label : id, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        ImGui::SameLine(300.0f);
        np_ui::line(level == 2 ? th->warn : th->text_muted, tr(level == 2 ? "Blocked" : "Ignored"));
        ImGui::SameLine(400.0f);
        // Removing shifts the list, so the rest is drawn next frame.
        if (ImGui::Button(tr("Remove"), ImVec2(90.0f, 0.0f))) {
            // Level 0 takes the entry off the list. The id is popped before leaving the loop,
            // since the break skips the PopID below and the id stack would be left unbalanced.
            quarn_moderation_set(&m->np.moderation, id, label, 0);
            ImGui::PopID();
            break;
        }
        ImGui::PopID();
    }
    if (ImGui::Button(tr("Close"), ImVec2(120.0f, 0.0f))) {
        m->np.moderation_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Called every frame. Buttons and menu items only set flags in m->np, and the matching call here
// opens and draws the dialog, so they need not be in the same ImGui window as the popup. The match
// offer is the exception and follows the service's state.
void draw_netplay_modals(LauncherModel* m, const LauncherTheme* th) {
    if (!np_table(m) || !th) return;
    draw_netplay_player_modal(m, th);
    draw_netplay_host_modal(m, th);
    draw_netplay_automatch_modal(m, th);
    draw_netplay_report_modal(m, th);
    draw_netplay_network_settings_modal(m, th);
    draw_netplay_join_password_modal(m, th);
    draw_netplay_join_direct_modal(m, th);
    draw_netplay_moderation_modal(m, th);
}

} // namespace tolvane::launcher

// Netplay session helpers: effective name, local addresses, connecting, error codes, launching
// a negotiated match, the block list, the start-up answers of the service and the room switch.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include "launcher/netplay/dormant/launcher_netplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_profiles.h"
#include "launcher/netplay/dormant/quarn_moderation.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

bool service_text_empty(const char* text) { return !text || !text[0]; }

// A slot the service left out answers 0, which callers read as "no".
int32_t ask(const QuarnLauncherCNetplayCallbacks* cb, int32_t (*slot)(void*)) { return slot ? slot(cb->user) : 0; }

struct ErrorText {
    const char* code;
    const char* text;
};

// Looked up after the name codes, the relay codes and before "cooldown".
const ErrorText kErrorsBeforeRelay[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
};

// Searched only after the relay texts, so a code known to both shows the relay's wording.
const ErrorText kErrorsAfterRelay[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy quarn-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Null means the code is not in this table, which lets np_error_message() go on to its next
// source.
const char* find_error(const ErrorText* table, std::size_t count, const char* code) {
    for (std::size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].code, code) == 0) return table[i].text;
    return nullptr;
}

} // namespace

const QuarnLauncherCNetplayCallbacks* np_table(const LauncherModel* m) {
    return m && m->netplay_offered && m->netplay ? m->netplay : nullptr;
}

// The account name wins only when the sign-in state is 2 and the copied name is not empty;
// otherwise the typed name is used. The result points into the model, so a later call can rewrite
// the text behind it.
const char* np_effective_name(const LauncherModel* m) {
    if (!m) return "";
    if (const QuarnLauncherCNetplayCallbacks* cb = np_table(m); cb && cb->sign_in_state && cb->account_name) {
        if (cb->sign_in_state(cb->user) == 2) {
            char* account = m->labels.account;
            lm_copy_service_text(account, sizeof m->labels.account, cb->account_name(cb->user));
            if (account[0]) return account;
        }
    }
    return m->settings.netplay_name;
}

// Gathers the distinct local addresses, falls back to a single one from the service, then picks
// the address to show. The earlier choice is kept as long as it is still in the list.
void np_refresh_host_ip(LauncherModel* m) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb) return;
    m->np.local_address_count = 0;
    // At most eight indexes are asked, so the list cannot grow past eight entries. The first index
    // the service refuses ends the list, while an empty address is only skipped.
    for (int32_t i = 0; cb->get_local_address && i < 8; ++i) {
        LocalAddress a;
        if (!quarn_netplay_get(cb, cb->get_local_address, i, &a)) break;
        if (!a.address[0]) continue;
        bool known = false;
        for (int32_t k = 0; k < m->np.local_address_count; ++k)
            known = known || std::strcmp(m->np.local_addresses[k].address, a.address) == 0;
        if (!known) m->np.local_addresses[m->np.local_address_count++] = a;
    }
    // Used only when the list came out empty, also when the service has no get_local_address slot.
    if (m->np.local_address_count == 0 && cb->local_address_fallback) {
        char fallback[64] = {};
        const int32_t ok = cb->local_address_fallback(cb->user, fallback, int32_t(sizeof fallback));
        fallback[sizeof fallback - 1] = '\0'; // the service may fill it to the brim
        if (ok && fallback[0]) {
            LocalAddress& a = m->np.local_addresses[0];
            a = LocalAddress{};
            safe_copy(a.address, sizeof a.address, fallback);
            safe_copy(a.label, sizeof a.label, "Local network");
            m->np.local_address_count = 1;
        }
    }
    // preferred_address is left as it was, so a refresh after the network returns can find the
    // user's choice again.
    if (m->np.local_address_count == 0) {
        safe_copy(m->np.host_address, sizeof m->np.host_address, "Unavailable");
        return;
    }
    // With addresses A and B listed and B preferred, B is chosen. If B has gone, the first entry,
    // A, is chosen and becomes the preferred one below.
    const char* want = m->np.preferred_address[0] ? m->np.preferred_address : m->np.host_address;
    const LocalAddress* chosen = &m->np.local_addresses[0];
    for (int32_t k = 0; k < m->np.local_address_count; ++k)
        if (std::strcmp(m->np.local_addresses[k].address, want) == 0) chosen = &m->np.local_addresses[k];
    char address[64];
    safe_copy(address, sizeof address, chosen->address);
    safe_copy(m->np.host_address, sizeof m->np.host_address, address);
    safe_copy(m->np.preferred_address, sizeof m->np.preferred_address, address);
}

void np_connect_and_list(LauncherModel* m) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb) return;
    // The name is handed over before connect() is called, so the service has it when the
    // connection is made. An empty name is not sent.
    if (cb->set_player_name && m->settings.netplay_name[0]) cb->set_player_name(cb->user, m->settings.netplay_name);
    // Sampled before connect(), so the "Connecting" status appears whenever this call found no
    // connection. A connection already under way is not started twice.
    const bool connected = ask(cb, cb->is_connected) != 0;
    if (!connected && !ask(cb, cb->is_connecting) && cb->connect) cb->connect(cb->user);
    // The list is asked for even while the connection is still being made.
    if (cb->refresh_lobbies) cb->refresh_lobbies(cb->user);
    m->np.list_requested = 1;
    if (!connected) safe_copy(m->np.status, sizeof m->np.status, "Connecting to lobby server\xE2\x80\xA6");
}

void np_automatch_queue(LauncherModel* m, const char* queue_id) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !cb->join_queue) return;
    // Here 0 means the queue was joined; other values are failures, explained by the service's
    // note when it has one.
    if (cb->join_queue(cb->user, queue_id ? queue_id : "") == 0) {
        m->np.status[0] = '\0';
        return;
    }
    char note[160] = {};
    if (cb->matchmaking_note) lm_copy_service_text(note, sizeof note, cb->matchmaking_note(cb->user));
    safe_copy(m->np.status, sizeof m->np.status, note[0] ? note : "Could not join the automatch queue.");
}

// The sources are tried in a fixed order: the first table, the relay texts, the second table, then
// "cooldown". A code found nowhere is shown raw after "Lobby error: ", so a new service code still
// reaches the user. A null or empty code gives an empty string.
std::string np_error_message(const LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb, const char* code) {
    (void)m;
    if (service_text_empty(code)) return "";
    if (const char* t = find_error(kErrorsBeforeRelay, std::size(kErrorsBeforeRelay), code)) return t;
    // The relay texts depend on whether the relay is forced, so the service is asked first;
    // without the slot it counts as not forced.
    const int forced = cb && cb->relay_forced ? cb->relay_forced(cb->user, 0) : 0;
    if (const char* t = launcher_model_relay_error_text(code, forced)) return t;
    if (const char* t = find_error(kErrorsAfterRelay, std::size(kErrorsAfterRelay), code)) return t;
    if (std::strcmp(code, "cooldown") == 0) {
        char note[128] = {};
        if (cb && cb->matchmaking_note) lm_copy_service_text(note, sizeof note, cb->matchmaking_note(cb->user));
        return std::string("Matchmaking: ") + (note[0] ? note : "Cooldown For Declining");
    }
    return std::string("Lobby error: ") + code;
}

// Takes one error from the service and turns it into a dialog or a status line. With no error
// waiting, the current status stays.
void np_ingest_last_error(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb) {
    if (!m || !cb || !cb->last_error) return;
    char code[96];
    // The code is copied out before clear_error(), because the service's own string need not
    // outlive the clearing.
    lm_copy_service_text(code, sizeof code, cb->last_error(cb->user));
    if (!code[0]) return;
    if (cb->clear_error) cb->clear_error(cb->user);
    if (std::strcmp(code, "name_rejected") == 0) {
        safe_copy(m->np.name_error, sizeof m->np.name_error, "That name can't be used. Please pick another one.");
        // The rejected name is erased, so np_connect_and_list() does not send it again; the prompt
        // then asks for another.
        m->settings.netplay_name[0] = '\0';
        m->np.name_prompt_open = 1;
        m->np.name_prompted = 1;
        return;
    }
    // The hosting dialog opens with the error in it, and the status line is left alone.
    if (std::strcmp(code, "lobby_name_rejected") == 0) {
        safe_copy(m->np.lobby_name_error, sizeof m->np.lobby_name_error,
                  "That lobby name can't be used. Please rename the lobby.");
        m->np.host_open = 1;
        return;
    }
    safe_copy(m->np.status, sizeof m->np.status, np_error_message(m, cb, code).c_str());
}

// The index is zero-based, so 0 to 7 are seats. A zeroed record fails on its active flag, although
// its index of 0 would pass.
int np_launch_record_valid(const NetplayLaunchRecord* record) {
    return record && record->active != 0 && record->player_index >= 0 && record->player_index < 8;
}

// Turns a match record from the service into a pending launch. The checks run from the game file
// to the seat to the mods, and the settings receive the record only after all have passed.
void np_try_launch(LauncherModel* m) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !cb->get_launch) return;
    NetplayLaunchRecord record{};
    // No record, or one not marked active, is the ordinary case and leaves the status untouched.
    if (!cb->get_launch(cb->user, &record) || record.active == 0) return;
    const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
    if (!launcher_model_can_launch(m)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        launcher_text::format(m->np.status, sizeof m->np.status, "Cannot start: select your %s first.", noun);
        // The record is acknowledged on this refusal as well as on success, so the service is told
        // that it was dealt with.
        if (cb->launch_taken) cb->launch_taken(cb->user);
        return;
    }
    // The seat decides which pad drives the game: a record naming no seat is refused whole.
    if (!np_launch_record_valid(&record)) {
        std::fprintf(stderr, "netplay: launch refused: the launch record names no seat (%d)\n",
                     int(record.player_index));
        safe_copy(m->np.status, sizeof m->np.status, "Cannot start: the match record from the lobby is not usable.");
        if (cb->launch_taken) cb->launch_taken(cb->user);
        return;
    }
    const QuarnLauncherCModProvider* p = m->mod_provider;
    // The mods are applied only once the record is known to be usable, and before it reaches the
    // settings, so a failed commit leaves no new match stored there.
    if (p && p->commit_netplay) {
        const char* rom = launcher_model_rom_path(m);
        if (!p->commit_netplay(p->user, rom ? rom : "")) {
            char why[256] = {};
            if (p->last_error) lm_copy_service_text(why, sizeof why, p->last_error(p->user));
            launcher_text::format(m->np.status, sizeof m->np.status, "Cannot start: %s",
                                  why[0] ? why : "this lobby's mods could not be applied on this machine.");
            return;
        }
    }
    // Stored as raw bytes; launcher_netplay_local_seat() copies them back the same way. The
    // settings field must therefore hold at least a whole NetplayLaunchRecord.
    std::memcpy(m->settings.netplay_launch, &record, sizeof record);
    if (cb->launch_taken) cb->launch_taken(cb->user);
    m->pending_action = 1;
}

// The whole list goes out or none: a list cut to a fixed buffer would end inside an id and
// unblock everyone after the cut, so the text is sized from the list itself.
void np_push_blocks(LauncherModel* m) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb || !cb->set_blocked_accounts) return;
    // Losing the connection forgets that the list was sent, so the next connection gets it again
    // even if it has not changed.
    if (!ask(cb, cb->is_connected)) {
        m->np.blocks_sent = 0;
        return;
    }
    // The first call only measures, and one byte is added for the terminator. A list of 20
    // characters gets a buffer of 21, and the resize after the second call brings the string back
    // to 20.
    std::string list(quarn_moderation_blocked_list(&m->np.moderation, nullptr, 0) + 1, '\0');
    list.resize(quarn_moderation_blocked_list(&m->np.moderation, list.data(), list.size()));
    // An unchanged list is not repeated on the same connection. An empty one still goes out once,
    // because blocks_sent is 0 at first.
    if (m->np.blocks_sent && list == m->np.last_blocks) return;
    cb->set_blocked_accounts(cb->user, list.c_str());
    safe_copy(m->np.last_blocks, sizeof m->np.last_blocks, list.c_str());
    m->np.blocks_sent = 1;
}

// -1 means the question does not apply, 0 that there is no usable card, 1 that there is one.
int np_local_memcard_has_card(const LauncherModel* m) {
    if (!m || !m->profile || !m->profile->id || std::strcmp(m->profile->id, "psx") != 0) return -1;
    if (!launcher_model_memcard_enabled(m, 0)) return 0;
    // An enabled slot without a path of its own counts as having a card.
    if (!m->settings.memcard_path[0][0]) return 1;
    // Only a card that was inspected and found unformatted is ruled out; one not inspected yet
    // counts as present.
    return m->memcard_inspected[0] && !m->memcard_formatted[0] ? 0 : 1;
}

int32_t launcher_netplay_local_seat(const LauncherModel* m) {
    if (!m) return 1;
    // Copied out of the settings instead of cast in place, which avoids alignment and aliasing
    // trouble with the raw bytes.
    NetplayLaunchRecord record;
    std::memcpy(&record, m->settings.netplay_launch, sizeof record);
    // A player index of 2 gives seat 3. Without a usable record the player is in seat 1.
    return np_launch_record_valid(&record) ? record.player_index + 1 : 1;
}

// The output starts zeroed and receives only the fields named here. A setting added later stays
// zero for the service until it is copied here too, so paths and names cannot slip through by
// default.
void np_settings_for_service(const QuarnLauncherCSettings* settings, QuarnLauncherCSettings* out) {
    *out = QuarnLauncherCSettings{};
    if (!settings) return;
    const QuarnLauncherCSettings& s = *settings;
    std::memcpy(out->pad_mode, s.pad_mode, sizeof s.pad_mode);
    std::memcpy(out->memcard_enabled, s.memcard_enabled, sizeof s.memcard_enabled);
    std::memcpy(out->tpak_state, s.tpak_state, sizeof s.tpak_state);
    out->language = s.language;
    out->skip_fmv = s.skip_fmv;
    out->turbo_loads = s.turbo_loads;
    out->spu_hq = s.spu_hq;
    out->multitap = s.multitap;
    out->multitap_analog = s.multitap_analog;
    out->disc_number = s.disc_number;
    out->widescreen = s.widescreen;
    out->ws_cells = s.ws_cells;
}

void np_follow_room(LauncherModel* m) {
    const QuarnLauncherCNetplayCallbacks* cb = np_table(m);
    if (!cb) return;
    // A service without the in_lobby slot leaves the LAN flag as the only sign of a room.
    const bool in_room = cb->in_lobby ? cb->in_lobby(cb->user) != 0 : m->np.room_is_lan != 0;
    // Rooms are joined from the netplay pages; the other pages are left alone.
    const bool netplay_page = m->view == 3 || m->view == 8 || m->view == 9;
    if (in_room && netplay_page) {
        launcher_model_set_view(m, 7);
    } else if (!in_room && m->view == 7) {
        // These describe the room that has just ended. np_lobby_snapshot() falls back on
        // room_max_players when the service gives no size, so an old value would size the next
        // room.
        m->np.room_is_lan = 0;
        m->np.lobby_settings_open = 0;
        m->np.room_max_players = 0;
        launcher_model_set_view(m, 3);
        // np_connect_and_list() raises this mark; lowering it makes the lobby list count as not
        // yet requested.
        m->np.list_requested = 0;
    }
}

} // namespace tolvane::launcher

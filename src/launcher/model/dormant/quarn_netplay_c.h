#pragma once
// The netplay service's call table and the fixed-size records that cross it. The launcher never
// talks to a network itself: lobbies, peers, sign-in, chat, matchmaking and the match transport
// live behind this table, which a game descriptor may supply. The table is owned by its supplier
// and never copied or freed by the launcher. Every call takes the user data first; any slot may
// be null (the feature is then absent). Records are zeroed by the launcher before each call.
// Everything a record carries comes from peers: quarn_netplay_seal() is applied after each call.
// Like the descriptor it hangs from, it stays outside the launcher's namespace: a game fills it.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <cstddef>
#include <cstdint>

#include "launcher/model/quarn_launcher_c.h"

extern "C" {

// ---- records ----------------------------------------------------------------------------------

// One room of the browser list (and the join target).
struct LobbyInfo {
    char address[40]; // "lan:" + address:port for a LAN or direct room
    char name[160];
    int32_t players;
    int32_t max_players; // 1 or less: unknown
    int32_t password_required;
    int32_t latency_ms; // negative: unknown
    int32_t kind;       // 1 Kerrow-Link
    char country[4];    // two letters
    int32_t spectators_allowed;
    int32_t spectator_places;
    int32_t spectators_present;
    int32_t latency_estimated;
};

// One seat or spectator place of the room.
struct LobbyMember {
    int32_t slot; // seats from 0; spectator places from spectator_first_slot
    char name[64]; // empty: the place is open
    char account_id[40];
    int32_t ready; // has selected their copy of the game
    int32_t is_host;
    int32_t latency_ms; // negative: unknown
    int32_t is_self;
    int32_t bios_info;       // BIOS fields below are meaningful
    int32_t has_retail_bios;
    int32_t has_open_bios;
    int32_t is_spectator;
    int32_t can_bring_card;
    int32_t has_card;
    int32_t card_offered;
    char country[4];
    int32_t uses_mod_plan;
    int32_t mods_missing;
    int32_t files_missing;
    char missing_files[256]; // ';'-separated "package/feature" entries
};

// One mod the current room uses.
struct LobbyMod {
    char package_id[128];
    char name[64];
    int32_t needs_files;
    uint8_t reserved[296];
    char feature_ids[192]; // comma-separated
};

struct OnlinePlayer {
    char name[64];
    char account_id[40];
    char country[4];
    char lobby_name[64];
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_self;
};

// One line of the lobby or server chat.
struct ChatMessage {
    char sender[64];
    char message_id[40];
    char sender_account[40];
    char text[256];
    int32_t own;
    int32_t system;   // a notice, not a player's line
    int32_t sequence; // changes when a new line arrives
};

struct AutomatchQueue {
    char id[48];    // handed to join_queue
    char label[64]; // empty: the id is the label
    char description[128];
    char release[52];
};

struct MatchOffer {
    char opponent[64];
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms;      // negative: unknown
    int32_t expires_seconds; // until the offer lapses
};

struct LocalAddress {
    char address[64];
    char label[64];
};

// The match the service negotiated, copied whole into the settings block's netplay_launch.
// The rest of it is shared only between the service and the launcher's entry point.
struct NetplayLaunchRecord {
    int32_t active;       // 0: no launch waiting
    int32_t player_index; // this player, from 0
    uint8_t data[240];
};

enum { QUARN_NETPLAY_SLOT_COUNT = 124 };

// ---- the table, slots 1..124 in order -----------------------------------------------------------

typedef void (*QuarnNetplayUnusedFn)(void* user);

struct QuarnLauncherCNetplayCallbacks {
    void* user;
    const char* (*lobby_server_url)(void* user);                                         // 1
    void (*set_lobby_server_url)(void* user, const char* url);                            // 2
    void (*connect)(void* user);                                                          // 3
    int32_t (*is_connected)(void* user);                                                  // 4
    void (*poll)(void* user);                                                             // 5
    void (*set_player_name)(void* user, const char* name);                                // 6
    const char* (*saved_player_name)(void* user);                                         // 7
    void (*refresh_lobbies)(void* user);                                                  // 8
    int32_t (*lobby_count)(void* user);                                                   // 9
    int32_t (*get_lobby)(void* user, int32_t index, LobbyInfo* out);                      // 10
    int32_t (*local_address_fallback)(void* user, char* out, int32_t size);               // 11
    int32_t (*public_address)(void* user, char* out, int32_t size);                       // 12
    // 0 created, -4 the port cannot be used, else failure.
    int32_t (*create_lobby)(void* user, const char* name, const char* endpoint, const char* password,
                            const QuarnLauncherCSettings* settings, int32_t lan_only,
                            int32_t max_players);                                         // 13
    // 0 joined, -2 wrong password, -3 no LAN or direct room there, else failure.
    int32_t (*join_lobby)(void* user, const LobbyInfo* lobby, const char* password,
                          const char* local_bind);                                        // 14
    void (*leave_lobby)(void* user, int32_t reserved);                                    // 15
    int32_t (*in_lobby)(void* user);                                                      // 16
    int32_t (*is_host)(void* user);                                                       // 17
    int32_t (*member_count)(void* user);                                                  // 18
    int32_t (*get_member)(void* user, int32_t index, LobbyMember* out);                   // 19
    int32_t (*move_member)(void* user, int32_t from_slot, int32_t to_slot);               // 20 non-zero: refused
    QuarnNetplayUnusedFn unused_21;                                                       // 21
    QuarnNetplayUnusedFn unused_22;                                                       // 22
    void (*set_start_flag)(void* user, int32_t flag);                                     // 23
    int32_t (*start_match)(void* user, const QuarnLauncherCSettings* settings);           // 24 0: accepted
    int32_t (*launch_ready)(void* user);                                                  // 25
    void (*launch_taken)(void* user);                                                     // 26
    int32_t (*get_launch)(void* user, NetplayLaunchRecord* out);                          // 27
    int32_t (*get_local_address)(void* user, int32_t index, LocalAddress* out);           // 28
    void (*kick_member)(void* user, int32_t slot);                                        // 29
    const char* (*last_error)(void* user);                                                // 30
    void (*clear_error)(void* user);                                                      // 31
    int32_t (*input_delay)(void* user);                                                   // 32
    void (*set_input_delay)(void* user, int32_t frames);                                  // 33
    int32_t (*manual_delay)(void* user);                                                  // 34
    QuarnNetplayUnusedFn unused_35;                                                       // 35
    int32_t (*room_max_players)(void* user);                                              // 36
    int32_t (*manual_prediction)(void* user);                                             // 37
    QuarnNetplayUnusedFn unused_38;                                                       // 38
    int32_t (*rollback_enabled)(void* user);                                              // 39
    void (*set_rollback_enabled)(void* user, int32_t flag);                               // 40
    int32_t (*input_prediction)(void* user);                                              // 41
    void (*set_input_prediction)(void* user, int32_t frames);                             // 42
    int32_t (*multitap_analog)(void* user);                                               // 43
    void (*set_multitap_analog)(void* user, int32_t flag);                                // 44
    int32_t (*is_connecting)(void* user);                                                 // 45
    QuarnNetplayUnusedFn unused_46;                                                       // 46
    QuarnNetplayUnusedFn unused_47;                                                       // 47
    QuarnNetplayUnusedFn unused_48;                                                       // 48
    QuarnNetplayUnusedFn unused_49;                                                       // 49
    QuarnNetplayUnusedFn unused_50;                                                       // 50
    QuarnNetplayUnusedFn unused_51;                                                       // 51
    QuarnNetplayUnusedFn unused_52;                                                       // 52
    int32_t (*link_kind_available)(void* user);                                           // 53
    int32_t (*lobby_kind)(void* user);                                                    // 54 0 standard, 1 Kerrow-Link
    void (*set_lobby_kind)(void* user, int32_t kind);                                     // 55
    QuarnNetplayUnusedFn unused_56;                                                       // 56
    int32_t (*lobby_mod_count)(void* user);                                               // 57
    int32_t (*get_lobby_mod)(void* user, int32_t index, LobbyMod* out);                   // 58
    int32_t (*start_query)(void* user, int32_t one);                                      // 59
    QuarnNetplayUnusedFn unused_60;                                                       // 60
    QuarnNetplayUnusedFn unused_61;                                                       // 61
    QuarnNetplayUnusedFn unused_62;                                                       // 62
    QuarnNetplayUnusedFn unused_63;                                                       // 63
    int32_t (*request_seat)(void* user, int32_t slot);                                    // 64 0: granted
    int32_t (*request_swap)(void* user, int32_t slot);                                    // 65 non-zero: not sent
    int32_t (*pending_swap)(void* user, char* name, int32_t size, int32_t* from_slot);    // 66
    void (*answer_swap)(void* user, int32_t accept);                                      // 67
    int32_t (*swap_state)(void* user);                                                    // 68 1: waiting for an answer
    void (*swap_tick)(void* user);                                                        // 69
    int32_t (*spectators_allowed)(void* user);                                            // 70
    void (*set_spectators_allowed)(void* user, int32_t flag);                             // 71
    int32_t (*spectators_enabled)(void* user);                                            // 72
    int32_t (*spectator_capacity)(void* user);                                            // 73
    QuarnNetplayUnusedFn unused_74;                                                       // 74
    QuarnNetplayUnusedFn unused_75;                                                       // 75
    int32_t (*spectator_first_slot)(void* user, int32_t reserved);                        // 76
    void (*offer_memory_card)(void* user, int32_t card_state, int32_t offer);             // 77
    int32_t (*guest_cards_allowed)(void* user);                                           // 78
    void (*set_guest_cards_allowed)(void* user, int32_t flag);                            // 79
    int32_t (*lobby_chat_send)(void* user, const char* text);                             // 80 non-zero: not sent
    int32_t (*lobby_chat_count)(void* user);                                              // 81
    int32_t (*lobby_chat_get)(void* user, int32_t index, ChatMessage* out);               // 82
    int32_t (*host_can_spectate)(void* user);                                             // 83
    int32_t (*online_count)(void* user);                                                  // 84
    int32_t (*get_online_player)(void* user, int32_t index, OnlinePlayer* out);           // 85
    int32_t (*server_chat_send)(void* user, const char* text);                            // 86 non-zero: not sent
    int32_t (*server_chat_count)(void* user);                                             // 87
    int32_t (*server_chat_get)(void* user, int32_t index, ChatMessage* out);              // 88
    int32_t (*name_rejected)(void* user, const char* name);                               // 89
    int32_t (*sign_in_offered)(void* user);                                               // 90
    int32_t (*start_sign_in)(void* user);                                                 // 91 non-zero: could not start
    int32_t (*sign_in_state)(void* user);                                                 // 92 1 waiting, 2 in, 3 out
    const char* (*account_name)(void* user);                                              // 93
    const char* (*account_handle)(void* user);                                            // 94
    const char* (*sign_in_error)(void* user);                                             // 95
    void (*sign_out)(void* user);                                                         // 96
    int32_t (*display_name_rejected)(void* user, const char* name);                       // 97
    int32_t (*report_message)(void* user, const char* const* message_ids, int32_t count, int32_t reason,
                              const char* note);                                          // 98 0: sent
    void (*set_blocked_accounts)(void* user, const char* ids);                            // 99 ';'-joined
    void (*set_browse_mode)(void* user, int32_t mode);                                    // 100 1 LAN, 2 online
    int32_t (*automatch_offered)(void* user);                                             // 101
    int32_t (*queue_count)(void* user);                                                   // 102
    int32_t (*get_queue)(void* user, int32_t index, AutomatchQueue* out);                 // 103
    int32_t (*join_queue)(void* user, const char* queue_id);                              // 104 non-zero: failed
    void (*leave_queue)(void* user);                                                      // 105
    int32_t (*automatch_state)(void* user);                                               // 106 1 queued, 2 found, 3 accepted
    int32_t (*queue_seconds)(void* user);                                                 // 107
    int32_t (*queue_waiting)(void* user);                                                 // 108
    int32_t (*get_match_offer)(void* user, MatchOffer* out);                              // 109
    void (*answer_match_offer)(void* user, int32_t accept);                               // 110
    const char* (*matchmaking_note)(void* user);                                          // 111
    int32_t (*connection_type_count)(void* user);                                         // 112
    const char* (*connection_type_name)(void* user, int32_t index, int32_t* type_id);     // 113
    int32_t (*connection_type)(void* user);                                               // 114
    void (*set_connection_type)(void* user, int32_t type_id);                             // 115
    int32_t (*max_players_for)(void* user, int32_t lan);                                  // 116
    int32_t (*set_max_players)(void* user, int32_t players);                              // 117 <0 unknown, else rollback default
    int32_t (*accept_launch_file)(void* user, const char* text, char* error, int32_t error_size); // 118 0: accepted
    QuarnNetplayUnusedFn unused_119;                                                      // 119
    void (*first_visit_a)(void* user, int32_t one);                                       // 120
    int32_t (*relay_info)(void* user, char* out, int32_t size);                           // 121
    void (*set_local_ready)(void* user, int32_t ready);                                   // 122
    int32_t (*relay_forced)(void* user, int32_t reserved);                                // 123
    void (*first_visit_b)(void* user, int32_t one);                                       // 124
};

} // extern "C"

static_assert(sizeof(LobbyInfo) == 240, "record size");
static_assert(sizeof(LobbyMember) == 424, "record size");
static_assert(offsetof(LobbyMember, missing_files) == 168, "record layout");
static_assert(sizeof(LobbyMod) == 684, "record size");
static_assert(offsetof(LobbyMod, needs_files) == 192 && offsetof(LobbyMod, feature_ids) == 492, "record layout");
static_assert(sizeof(OnlinePlayer) == 184, "record size");
static_assert(sizeof(ChatMessage) == 412, "record size");
static_assert(sizeof(AutomatchQueue) == 292, "record size");
static_assert(sizeof(MatchOffer) == 204, "record size");
static_assert(sizeof(LocalAddress) == 128, "record size");
static_assert(sizeof(NetplayLaunchRecord) == 248, "record size");
static_assert(sizeof(NetplayLaunchRecord) == sizeof(QuarnLauncherCSettings::netplay_launch), "launch record size");
static_assert(sizeof(QuarnLauncherCNetplayCallbacks) == (1 + QUARN_NETPLAY_SLOT_COUNT) * sizeof(void*),
              "one user pointer and the slots");
static_assert(offsetof(QuarnLauncherCNetplayCallbacks, first_visit_b) == QUARN_NETPLAY_SLOT_COUNT * sizeof(void*),
              "slot 124 is last");
static_assert(offsetof(QuarnLauncherCNetplayCallbacks, set_local_ready) == 122 * sizeof(void*), "slot order");
static_assert(offsetof(QuarnLauncherCNetplayCallbacks, report_message) == 98 * sizeof(void*), "slot order");
static_assert(offsetof(QuarnLauncherCNetplayCallbacks, request_seat) == 64 * sizeof(void*), "slot order");
static_assert(offsetof(QuarnLauncherCNetplayCallbacks, set_start_flag) == 23 * sizeof(void*), "slot order");

// ---- sealing peer text ------------------------------------------------------------------------
// A peer can send any bytes: after every call that fills a record, each text field's last byte
// is forced to NUL so no reader runs off its end.

template <std::size_t N> inline void quarn_netplay_seal_text(char (&field)[N]) { field[N - 1] = '\0'; }

inline void quarn_netplay_seal(LobbyInfo* r) {
    quarn_netplay_seal_text(r->address);
    quarn_netplay_seal_text(r->name);
    quarn_netplay_seal_text(r->country);
}
inline void quarn_netplay_seal(LobbyMember* r) {
    quarn_netplay_seal_text(r->name);
    quarn_netplay_seal_text(r->account_id);
    quarn_netplay_seal_text(r->country);
    quarn_netplay_seal_text(r->missing_files);
}
inline void quarn_netplay_seal(LobbyMod* r) {
    quarn_netplay_seal_text(r->package_id);
    quarn_netplay_seal_text(r->name);
    quarn_netplay_seal_text(r->feature_ids);
}
inline void quarn_netplay_seal(OnlinePlayer* r) {
    quarn_netplay_seal_text(r->name);
    quarn_netplay_seal_text(r->account_id);
    quarn_netplay_seal_text(r->country);
    quarn_netplay_seal_text(r->lobby_name);
}
inline void quarn_netplay_seal(ChatMessage* r) {
    quarn_netplay_seal_text(r->sender);
    quarn_netplay_seal_text(r->message_id);
    quarn_netplay_seal_text(r->sender_account);
    quarn_netplay_seal_text(r->text);
}
inline void quarn_netplay_seal(AutomatchQueue* r) {
    quarn_netplay_seal_text(r->id);
    quarn_netplay_seal_text(r->label);
    quarn_netplay_seal_text(r->description);
    quarn_netplay_seal_text(r->release);
}
inline void quarn_netplay_seal(MatchOffer* r) {
    quarn_netplay_seal_text(r->opponent);
    quarn_netplay_seal_text(r->handle);
    quarn_netplay_seal_text(r->country);
    quarn_netplay_seal_text(r->queue);
}
inline void quarn_netplay_seal(LocalAddress* r) {
    quarn_netplay_seal_text(r->address);
    quarn_netplay_seal_text(r->label);
}

// Zeroes the record, makes the call when the slot is set, seals what came back. 1 when the
// service said ok. The getters of slots 10, 19, 28, 58, 82, 85, 88 and 103 all fit:
//   LobbyInfo l; quarn_netplay_get(cb, cb ? cb->get_lobby : nullptr, i, &l);
template <typename Record>
inline int quarn_netplay_get(const QuarnLauncherCNetplayCallbacks* cb,
                             int32_t (*slot)(void*, int32_t, Record*), int32_t index, Record* out) {
    *out = Record{};
    if (!cb || !slot) return 0;
    const int ok = slot(cb->user, index, out) != 0;
    quarn_netplay_seal(out);
    return ok;
}

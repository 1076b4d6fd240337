#pragma once
// The netplay session helpers the netplay pages share: the service's errors as messages, the
// local addresses, connecting and listing, launching a negotiated match, the block list, the
// network-settings file, the room snapshot with its PLAY gate and automatic delay, and the chat
// and emoji text. Every helper does nothing without a model that offers netplay and a table,
// and tests each slot before calling it. Launcher main thread only.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/dormant/quarn_mod_provider.h"
#include "launcher/model/dormant/quarn_netplay_c.h"
#include "launcher/shell/launcher_emoji_text.h"

struct LauncherTheme;
struct ImGuiInputTextCallbackData;

namespace tolvane::launcher {

struct LauncherShell;

// The table when the model offers netplay, else null.
const QuarnLauncherCNetplayCallbacks* np_table(const LauncherModel* m);

// ---- session ---------------------------------------------------------------------------------
// The signed-in account's name, else the typed player name.
const char* np_effective_name(const LauncherModel* m);
void np_refresh_host_ip(LauncherModel* m);
void np_connect_and_list(LauncherModel* m);
void np_automatch_queue(LauncherModel* m, const char* queue_id);
void np_ingest_last_error(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb);
// The status text for one error code, as np_ingest_last_error shows it (null: the code opens a
// dialog instead: a rejected player or lobby name).
std::string np_error_message(const LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb, const char* code);
void np_try_launch(LauncherModel* m);
void np_push_blocks(LauncherModel* m);
// -1 outside PlayStation rooms, else whether this player can bring a slot-1 memory card.
int np_local_memcard_has_card(const LauncherModel* m);
// Which seat (1-based) this machine's player takes in a negotiated match.
int32_t launcher_netplay_local_seat(const LauncherModel* m);

// The settings block a service sees: the match fields only, no local paths and no name.
void np_settings_for_service(const QuarnLauncherCSettings* settings, QuarnLauncherCSettings* out);
// A launch record is usable when its flag is set and its player index is a seat (0..7).
int np_launch_record_valid(const NetplayLaunchRecord* record);

// The shell, each frame: from a netplay page into page 7 while the service reports a room,
// back to page 3 when the room ends.
void np_follow_room(LauncherModel* m);

// ---- "saves/netplay/network settings" ----
extern const char* const kNetworkSettingsPath;
// Creates the folders and writes the file ("wb"); silent when it cannot be written.
void np_save_network_settings(LauncherModel* m);
// Reads the file into the URL, address and port fields; silent when it is missing.
void np_read_network_settings(LauncherModel* m);
void np_save_network_settings_to(LauncherModel* m, const char* path);
void np_read_network_settings_from(LauncherModel* m, const char* path);

// ---- the room ----------------------------------------------------------------------------------
struct LobbySnapshot {
    LobbyMember seats[8];
    uint8_t seat_occupied[8];
    LobbyMember places[4]; // spectator places
    uint8_t place_occupied[4];
    int32_t seat_count;           // 2..8
    int32_t spectator_capacity;   // 0..4
    int32_t first_spectator_slot; // below 1: no spectator table
    int32_t seated;
    int32_t not_ready;
    int32_t need_files;
    int32_t local_missing_files;
    uint8_t local_cannot_launch;
    uint8_t is_host;
    uint8_t linked_consoles;
};

struct LobbyMissingFile {
    std::string package_id;
    std::string feature_id;
    std::string mod_name;
    QuarnLauncherCModResource resource;
};

void np_lobby_snapshot(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb, LobbySnapshot* out);
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb);
std::string lobby_files_labels(const LauncherModel* m, const char* list);
// Why the host's PLAY is disabled, the first reason that holds; null when it may start.
const char* np_play_block_reason(const LobbySnapshot* s);
// The host's PLAY: match settings to the service, then the start request.
void np_lobby_play(LauncherModel* m);

// Automatic input delay and prediction at match start. The help texts are built from the
// same bounds, so what the user reads is what PLAY does.
enum {
    kNpDelayMin = 2, kNpDelayMax = kLauncherNetplayDelayMax, // the manual field's range
    kNpAutoDelaySyncMin = 4,                 // delay-sync's automatic floor
    kNpPredictionMin = 2, kNpPredictionMax = 16,
    kNpAutoPredictionMin = 6, kNpPredictionLead = 4,
};
int32_t np_auto_input_delay(int32_t max_latency_ms, bool rollback);
int32_t np_auto_input_prediction(int32_t delay);
std::string np_input_delay_help();
std::string np_input_prediction_help();

// ---- chat ------------------------------------------------------------------------------------
void np_draw_country_flag(LauncherShell& sh, const LauncherTheme* th, const char* code);

struct ChatPanelIo {
    void* user;
    int32_t (*send)(void* user, const char* text);
    int32_t (*count)(void* user);
    int32_t (*get)(void* user, int32_t index, ChatMessage* out);
};
ChatPanelIo np_server_chat_io(const QuarnLauncherCNetplayCallbacks* cb);
ChatPanelIo np_lobby_chat_io(const QuarnLauncherCNetplayCallbacks* cb);
// Trims the edit buffer, restores its emoji and sends it; 1 sent (the buffer is cleared).
int np_chat_send(LauncherModel* m, const ChatPanelIo& io, char* edit, const char* failure_text);
void draw_chat_panel(LauncherModel* m, const LauncherTheme* th, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* failure_text,
                     char* edit /* 256 */, int32_t* scroll_stamp, uint8_t* refocus);
// The player menu the chat log opens on another sender's name; the netplay pages define it.
void np_player_menu(LauncherModel* m, const char* account_id, const char* name, const char* message_id);

} // namespace tolvane::launcher

#pragma once
// The netplay records of one launcher model: what the netplay pages keep between frames and
// the player's ignore and block lists of lobby accounts. Plain data, zero-filled with the
// model (empty, no file loaded; launcher_model_init fills the start values); the operations
// on them are in launcher/netplay and the netplay screens.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <cstdint>

#include "launcher/model/dormant/quarn_netplay_c.h"

namespace tolvane::launcher {

extern "C" {

enum { QUARN_MODERATION_MAX = 512 };

struct QuarnModerationEntry {
    char id[40];
    char label[64];
    int level;
};

// One owner's lists and the file they belong to. All zero: empty, no file loaded.
struct QuarnModeration {
    QuarnModerationEntry entries[QUARN_MODERATION_MAX];
    int count;
    uint8_t loaded;
    char path[1024];
};

// The model's netplay group: names, dialogs and their texts, the room being hosted or joined,
// delay and prediction, the chat inputs, and the block list last sent to the service.
struct LauncherNetplayState {
    char player_name[64];
    char player_name2[256];
    uint8_t name_prompt_open;
    uint8_t name_prompted;
    char name_error[128];
    char lobby_name_error[128];
    uint8_t host_open;
    uint8_t network_settings_open;
    uint8_t join_password_open;
    uint8_t moderation_open;
    uint8_t report_open;
    char report_id[40];
    char report_sender[64];
    int32_t report_reason;
    char report_note[512];
    char report_error[160];
    uint8_t room_is_lan;
    int32_t browse_mode; // 1 LAN and direct, 2 online
    int32_t selected_lobby;
    char name_edit[64];
    char server_url[256];
    char lobby_name[96];
    char host_password[64];
    char host_port[16];
    char host_address[64];
    char preferred_address[64];
    int32_t local_address_count;
    LocalAddress local_addresses[8];
    char public_address[64]; // the room settings' public address, fetched once per run
    uint8_t public_fetched;
    char room_address[96];
    uint8_t lan_only;
    uint8_t list_requested;
    uint8_t join_direct_open;
    uint8_t automatch_open;
    uint8_t match_found_shown;
    char join_address[64];
    char join_port[16];
    char join_password[64];
    char status[160];
    uint8_t lobby_settings_open;
    int32_t input_delay;
    int32_t manual_delay;
    int32_t input_prediction;
    int32_t manual_prediction;
    char relay_note[200];
    char server_chat[256];
    int32_t server_chat_stamp;
    uint8_t server_chat_refocus;
    char lobby_chat[256];
    int32_t lobby_chat_stamp;
    uint8_t lobby_chat_refocus;
    uint8_t rollback;
    int32_t max_players;
    int32_t room_max_players;
    uint8_t opened_on_netplay;
    uint8_t start_has_text;
    char start_text[96];
    // The player's ignore and block lists (loaded by the application loop) and the block list
    // last sent to the netplay service since its connection began.
    QuarnModeration moderation;
    uint8_t blocks_sent;
    char last_blocks[QUARN_MODERATION_MAX * 40]; // ids of at most 39 characters and ';'
};

} // extern "C"

} // namespace tolvane::launcher

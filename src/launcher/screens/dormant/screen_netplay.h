#pragma once
// The netplay pages: the mode page (LAN or online), the lobby browser with its players-online
// list and server chat, the room with its seats, spectators, settings and PLAY, and the dialogs
// opened from them and from the footer. Everything shown comes from the netplay service's table
// and every change goes back through it; each slot is tested before it is called. Every page
// and dialog returns at once without a model that offers netplay. Launcher main thread only.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <cstddef>
#include <cstdint>

#include "launcher/netplay/dormant/launcher_netplay.h"
#include "launcher/shell/launcher_shell.h"

namespace tolvane::launcher {

// ---- pages ---------------------------------------------------------------------------------------
void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* th); // page 8
void draw_netplay(LauncherModel* m, const LauncherTheme* th);           // page 3, the lobby browser
void draw_lobby(LauncherModel* m, const LauncherTheme* th);             // page 7, the room
void draw_netplay_sign_in_page(LauncherModel* m, const LauncherTheme* th); // page 9
// The footer rows of pages 3 and 7, drawn by the shell's footer at its cursor.
void draw_netplay_footer(LauncherModel* m, const LauncherTheme* th, ImVec2 pos, float width);
void draw_lobby_footer(LauncherModel* m, const LauncherTheme* th, ImVec2 pos, float top, float width);
// Every netplay dialog; each opens its popup while its byte in the model is set.
void draw_netplay_modals(LauncherModel* m, const LauncherTheme* th);
// The header of the mode page and the lobby browser while netplay is offered (false: none of
// its own), and the room's.
bool netplay_page_header(LauncherModel* m, const LauncherTheme* th, float right, float y);
bool lobby_page_header(LauncherModel* m, const LauncherTheme* th, float right, float y);
// Page 9: the sign-in page, or a way back when netplay is not offered.
void draw_sign_in_view(LauncherModel* m, const LauncherTheme* th);

// ---- dialogs ---------------------------------------------------------------------------------------
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme* th);
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme* th);
void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme* th);
void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme* th);
void draw_netplay_network_settings_modal(LauncherModel* m, const LauncherTheme* th);
void draw_netplay_join_password_modal(LauncherModel* m, const LauncherTheme* th);
void draw_netplay_join_direct_modal(LauncherModel* m, const LauncherTheme* th);
void draw_netplay_moderation_modal(LauncherModel* m, const LauncherTheme* th);
void draw_lobby_settings_modal(LauncherModel* m, const LauncherTheme* th);

// ---- actions and pieces ---------------------------------------------------------------------------
void np_join_selected(LauncherModel* m);
// Asks for a fresh lobby list: a LAN rescan in browse mode 1, connect and list online.
void np_request_lobby_list(LauncherModel* m);
// The room fields after a successful join of this lobby record.
void np_joined(LauncherModel* m, const LobbyInfo& lobby);
// The host dialog's Create Lobby; true when the room was created and the dialog closes.
bool np_host_create(LauncherModel* m);
// Why Create Lobby is disabled (null when it may be pressed).
const char* np_host_create_blocker(const LauncherModel* m);
// A port text of decimal digits only, 1..65535.
bool np_port_text_valid(const char* text);
// The lobby list's name suffix for a Kerrow-Link room and a password.
const char* np_lobby_suffix(const LobbyInfo& lobby);
// The player-name dialog's Save: true when the dialog closes.
bool np_player_name_save(LauncherModel* m);
void np_player_name_cancel(LauncherModel* m);
// The report dialog's Send Report: true when the report was sent.
bool np_report_send(LauncherModel* m);
// The report reasons: the code sent and the label shown, 7 rows.
struct NpReportReason {
    const char* code;
    const char* label;
};
extern const NpReportReason kReasons[7];

bool np_mode_card(const LauncherTheme* th, const char* id, const char* title, const char* text, float width,
                  bool accent);
void np_copyable_readonly_input(const char* id, const char* text, std::size_t size, const LauncherTheme* th);
// The "Your display" combo of every netplay page when the descriptor offers several.
void np_display_choice(LauncherModel* m);
// The room: the drop of the dragged slot c onto slot e of a seat view.
struct LobbySeatView {
    const LobbyMember* records;
    const uint8_t* occupied;
    int32_t rows;
    int32_t first_slot;
    bool spectators;
    const char* prefix; // "P" seats, "S" spectator places
};
void np_lobby_drop(LauncherModel* m, const QuarnLauncherCNetplayCallbacks* cb, const LobbySeatView* views, int view_count,
                   int32_t dragged, const LobbySeatView& target, int32_t row, bool is_host);
void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCNetplayCallbacks* cb,
                         const LobbySeatView& view, int32_t row, const LobbySeatView* views, int view_count, bool is_host,
                         float line_height);
void lobby_pick_game_rom(LauncherModel* m);
// A LAN or direct room's address split at its last ':' ("7777" without a port).
void np_split_room_address(const char* room, char* address, std::size_t address_size, char* port, std::size_t port_size);

// The clock the dialogs read (seconds): the model's screens.clock, else ImGui's.
double np_now(const LauncherModel* m);

// ---- shorthands the netplay units share ---------------------------------------------------------
namespace np_ui {
// One line in a theme colour; the text as it stands.
void line(const LauncherThemeColor& c, const char* text);
// A text wrapped at a width from the cursor (0: the window's edge, or less when narrower).
void wrapped_at(const LauncherThemeColor& c, const char* text, float width);
// A button that is disabled while the condition is false; true when pressed.
bool button(const char* label, ImVec2 size, bool enabled = true);
// Starts a centred modal popup that is open while the flag is set; false when it is not drawn.
// The caller ends it with ImGui::EndPopup only when it returned true.
bool begin_modal(const char* name, uint8_t* open, float width);
// Texts with a printf format into a buffer, then the line.
void linef(const LauncherThemeColor& c, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The disc identity's detail message, or the fallback when it is empty.
const char* disc_detail(const LauncherModel* m, const char* fallback);
// "ROM" unless the descriptor names its medium.
const char* media_noun(const LauncherModel* m);
} // namespace np_ui

// ---- room state (kept in the model's page state) ----------------------------------------------------
// Swap requests before this time (np_now) are declined without asking.
double np_swap_decline_until(const LauncherModel* m);
// Called by the room each frame: entering the page starts a new settings sync.
void np_lobby_entered_check(LauncherModel* m);
void draw_lobby_swap_question(LauncherModel* m, const LauncherTheme* th);
void draw_lobby_rom_question(LauncherModel* m, const LauncherTheme* th);

} // namespace tolvane::launcher

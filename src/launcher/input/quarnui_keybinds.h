#pragma once
// The keyboard map file keybinds.ini: two players' keys for the consoles without a bind store
// of their own. The game's runtime reads the same file at start-up (section player1), so its
// layout is a contract with the game. The state is a record of its owner (the launcher model).
#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_bind_records.h"

namespace tolvane::launcher {

extern "C" {

// Chooses the file (the folder of path plus "keybinds.ini", else the bare name) and reads it,
// or creates it from the record when it does not exist.
void quarnui_keybinds_init(QuarnKeybindsStore* k, const char* path);
const QuarnKeybinds* quarnui_keybinds_get(QuarnKeybindsStore* k);
int quarnui_keybinds_button_count(void);
const char* quarnui_keybinds_button_name(int index);
// Player 2 selects the second player, any other value the first.
int32_t quarnui_keybinds_get_button(QuarnKeybindsStore* k, int player, int index);
void quarnui_keybinds_set_button(QuarnKeybindsStore* k, int player, int index, int32_t code);
void quarnui_keybinds_reset_player(QuarnKeybindsStore* k, int player);
void quarnui_keybinds_save(QuarnKeybindsStore* k);
// Super Nintendo joypad word shifted right by four, from a keyboard state array.
uint32_t quarnui_keybinds_read_player(QuarnKeybindsStore* k, const uint8_t* keys, int player);

// The file in use ("" before the first init or save).
const char* quarnui_keybinds_path(QuarnKeybindsStore* k);
}

} // namespace tolvane::launcher

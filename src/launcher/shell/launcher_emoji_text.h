#pragma once
// Emoji text: emoji sequences become private-use sprite characters of the shell's sprites for
// display and turn back into their sequences before anything leaves the launcher; text from
// elsewhere cannot bring the sprite characters in itself. The game panel shows the medium's
// name with it, the netplay pages their chat and names.
#include <imgui.h>

#include <cstddef>
#include <cstdint>

namespace tolvane::launcher {

struct LauncherShell;
struct QuarnEmojiImage;

enum { kEmojiRestoreSize = 1024, kEmojiMaxSprites = 1024 };
constexpr std::size_t kEmojiMaxSpriteBytes = 8388607;
// Emoji sequences become private-use sprite characters of the shell's sprites; returns the
// output's length.
std::size_t emoji_display(LauncherShell& sh, const char* text, char* out, std::size_t size);
// Sprite characters back to their sequences, into kEmojiRestoreSize bytes.
std::size_t emoji_restore(const LauncherShell& sh, const char* text, char* out);
// An input text's edit callback; its user data is the shell.
int emoji_input_callback(ImGuiInputTextCallbackData* data);
// Private-use characters from a peer become U+FFFD in place (never longer), so no peer text
// can show one of the launcher's sprites.
void np_clean_peer_text(char* text, std::size_t size);
// The renderer emoji_display uses (tests install a fake); null restores the real one.
typedef int (*EmojiRenderFn)(const char* text, std::size_t length, int32_t pixel_height, struct QuarnEmojiImage* out);
void emoji_set_renderer(LauncherShell& sh, EmojiRenderFn render);
// Drops every sprite (tests only: code points are otherwise stable for the run).
void emoji_reset_cache_for_tests(LauncherShell& sh);

} // namespace tolvane::launcher

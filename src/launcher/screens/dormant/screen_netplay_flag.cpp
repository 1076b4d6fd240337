// The country flag beside a lobby player's name: the flag's emoji, or its two letters when
// neither the system nor the bundled sheet draws it.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <cstring>

#include <imgui.h>

#include "launcher/netplay/dormant/launcher_netplay.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/shell/quarn_emoji.h"

namespace tolvane::launcher {

using namespace launcher_ui;

void np_draw_country_flag(LauncherShell& sh, const LauncherTheme* th, const char* code) {
    if (!th || !code) return;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(code[0]) || !letter(code[1])) return;
    const char a = char(code[0] & ~0x20), b = char(code[1] & ~0x20);
    const bool system = quarn_emoji_backend_available() && std::strcmp(quarn_emoji_backend_name(), "directwrite") != 0;
    if (system || quarn_emoji_flags_has(&sh.flags, a, b)) {
        // The two regional indicators U+1F1E6 + letter, four bytes each.
        const char pair[9] = {'\xF0', '\x9F', '\x87', char(0xA6 + (a - 'A')),
                              '\xF0', '\x9F', '\x87', char(0xA6 + (b - 'A')), '\0'};
        char shown[32];
        emoji_display(sh, pair, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
    } else {
        ImGui::TextColored(v4(th->text_muted), "[%c%c]", a, b);
    }
    ImGui::SameLine(0.0f, 6.0f);
}

} // namespace tolvane::launcher

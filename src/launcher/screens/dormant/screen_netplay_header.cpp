// What the netplay pages put in the shell's header: the player-name button and "< Back" of
// the mode page and the lobby browser, and the room's "LOBBY" mark; and the sign-in page of a
// launcher without netplay.
// Dormant: this program's descriptor supplies no netplay table, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <imgui.h>

#include <string>

#include "launcher/netplay/dormant/launcher_netplay.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/dormant/screen_netplay.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using launcher_ui::tr;
using launcher_ui::v4;

// The player-name button (the name, or "Set player name") opens the name prompt, and
// "< Back" leads out (the lobby browser to the mode page, that to the dashboard).
bool netplay_page_header(LauncherModel* m, const LauncherTheme*, float right, float y) {
    if (!m->netplay_offered) return false;
    const char* name = np_effective_name(m);
    char label[96];
    emoji_display(launcher_shell(m), name && *name ? name : tr("Set player name"), label, sizeof label);
    ImGui::SetCursorScreenPos(ImVec2(right - 110.0f - 6.0f - 170.0f, y));
    if (ImGui::Button((std::string(label) + "##player_name_button").c_str(), ImVec2(170, 34))) {
        launcher_text::copy(m->np.name_edit, sizeof m->np.name_edit, name ? name : "");
        m->np.name_error[0] = '\0';
        m->np.name_prompt_open = 1;
        m->np.name_prompted = 1;
    }
    ImGui::SetCursorScreenPos(ImVec2(right - 110.0f, y));
    if (header_button("< Back")) launcher_model_set_view(m, m->view == 3 ? 8u : 0u);
    return true;
}

bool lobby_page_header(LauncherModel*, const LauncherTheme* th, float right, float y) {
    ImGui::SetCursorScreenPos(ImVec2(right - ImGui::CalcTextSize("LOBBY").x, y));
    ImGui::TextColored(v4(th->accent_text), "LOBBY");
    return true;
}

void draw_sign_in_view(LauncherModel* m, const LauncherTheme* th) {
    if (m->netplay_offered) {
        draw_netplay_sign_in_page(m, th);
        return;
    }
    eyebrow_tracked(th, "SIGN IN");
    if (ImGui::Button(tr("Back"))) launcher_model_set_view(m, 8);
}

} // namespace tolvane::launcher

// The credits page: the descriptor's text, or a line saying there is none.
#include <imgui.h>

#include "launcher/screens/launcher_screens.h"

namespace tolvane::launcher {

using launcher_ui::tr;

void draw_credits_page(LauncherModel* m, const LauncherTheme* th) {
    if (begin_panel(th, "credits", 0.0f)) {
        eyebrow_tracked(th, "CREDITS");
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(m->credits && *m->credits ? m->credits : tr("Credits have not been supplied for this title."));
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
}

} // namespace tolvane::launcher

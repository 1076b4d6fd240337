#pragma once
// The screens the shell routes to, as one table the screens define beside themselves: the
// shell draws the row whose view the model is on, the header buttons the rows offer, and
// calls each row's hooks around the frames of a run. It knows no screen by name, so a new
// screen is its own files and one row of that table. Launcher main thread only.
#include <cstdint>

#include "launcher/model/launcher_model.h"
#include "ui/launcher_theme.h"

namespace tolvane::launcher {

struct LauncherScreen {
    const char* name;
    // The page this row draws while the model's view is this number; -1: no page of its own.
    // A view no row claims shows the page of the row of view 0, under a "< Back" to it.
    int32_t view;
    void (*draw)(LauncherModel* m, const LauncherTheme* th, float width);
    // The header button of the pages that list buttons (see buttons below), which opens this
    // row's page: its label, whether it is shown and whether it can be pressed (null: always),
    // and the tooltip over it while it cannot.
    const char* button;
    bool (*button_shown)(const LauncherModel* m);
    bool (*button_enabled)(const LauncherModel* m);
    const char* button_disabled_tip;
    // The page's header at its right: true lists every row's button, false shows "< Back" to
    // back_view. A header hook that returns true has drawn the header itself instead; it is
    // given the header's right edge and the buttons' top.
    bool buttons;
    uint32_t back_view;
    bool (*header)(LauncherModel* m, const LauncherTheme* th, float right, float top);
    // What this row draws below every page (the footer), given the width there.
    void (*below_page)(LauncherModel* m, const LauncherTheme* th, float width);
    // Dialogs this row raises over every page, drawn each frame in table order.
    void (*modals)(LauncherModel* m, const LauncherTheme* th);
    // Before the page is chosen, each frame (a row may move the model to another view).
    void (*before_page)(LauncherModel* m);
    // Once when the run's loop starts and once when it ends.
    void (*run_begin)(LauncherModel* m);
    void (*run_end)(LauncherModel* m);
    // Each frame: true while work of this row keeps the loop going; closing says the window
    // is to close, so the work is to wind down.
    bool (*busy)(LauncherModel* m, bool closing);
    // When a launcher opened from the game is closed without a choice, before it plays on.
    void (*on_play)(LauncherModel* m);
};

// The table, defined with the screens; its last row has a null name.
const LauncherScreen* launcher_screens();
// The row that draws this view: the one that claims it, else the one of view 0, else null.
const LauncherScreen* launcher_screen_for_view(int32_t view);

} // namespace tolvane::launcher

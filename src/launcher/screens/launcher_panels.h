#pragma once
// The panels a console's profile composes into the dashboard, the settings page and the
// controller page, by name. The table is in launcher_screen_table.cpp.
#include <cstdint>

#include "launcher/model/launcher_model.h"
#include "ui/launcher_theme.h"

namespace tolvane::launcher {

struct LauncherPanel {
    const char* name;
    uint32_t page;   // 0 dashboard, 1 settings page, 2 controller configuration page
    uint32_t column; // 0 left, 1 right, 2 full width below
    bool (*available)(const LauncherModel* m); // null: always available
    void (*draw)(LauncherModel* m, const LauncherTheme* th);
};
// Every panel; the last row has a null name.
const LauncherPanel* launcher_panels_all();
const LauncherPanel* launcher_panel_find(const char* name);
int launcher_panel_available(const LauncherPanel* row, const LauncherModel* m);
// The registry row when the name is in the null-terminated list and its test passes.
const LauncherPanel* find_composed(const char* const* list, const char* name, const LauncherModel* m);

} // namespace tolvane::launcher

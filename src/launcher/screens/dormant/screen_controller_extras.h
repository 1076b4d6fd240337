#pragma once
// The controller configuration page's rows and panels that only other consoles' descriptors
// offer; the page (screen_controller_config.cpp) calls each where the descriptor asks for it.
// Dormant: the Game Boy Advance descriptor of this program offers none of them. Kept with the
// shared launcher, which serves the other consoles' descriptors; the tests draw them.
#include "launcher/model/launcher_model.h"

struct LauncherTheme;

namespace tolvane::launcher {

// The pad-profile buttons under the source row (SNES, Nintendo 64, PlayStation; nothing else).
void pad_profile_buttons(LauncherModel* m, const LauncherTheme* th, int p);
void panel_pak(LauncherModel* m, const LauncherTheme* th, int p);
void panel_mouse(LauncherModel* m, const LauncherTheme* th);
void panel_motion(LauncherModel* m, const LauncherTheme* th);
// Whether the mod provider has a 3D camera feature enabled (no provider: false).
bool camera_feature_in_use(const LauncherModel* m);
void panel_camera(LauncherModel* m, const LauncherTheme* th);
void panel_zapper(LauncherModel* m, const LauncherTheme* th);

} // namespace tolvane::launcher

#pragma once
// How large the emulated picture is and where the native 240 x 160 area sits inside it. Every
// change of the view goes through apply_view_geometry, so the picture unit, the window, the
// touch hub, the game layer and the session's frame buffer always agree.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace gba {
class GbaBus;
class GbaPpu;
} // namespace gba

namespace tolvane {

struct Args;
struct RunOptions;
class HostWindow;
class TouchHub;

struct ViewGeometry {
    uint32_t width = 240, left = 0, right = 0;
    uint32_t height = 160, top = 0, bottom = 0;
};

// Everything the view routines read and write; owned by the session.
struct ViewContext {
    Args* args = nullptr;
    const RunOptions* options = nullptr;
    gba::GbaPpu* ppu = nullptr;
    gba::GbaBus* bus = nullptr;           // I/O registers for the game's per-frame record
    HostWindow* window = nullptr;         // null or closed in headless runs
    TouchHub* touch = nullptr;            // the run's touch hub; null: no headless geometry published
    std::vector<uint8_t>* frame = nullptr; // RGB888 frame buffer of the current view
    platform::SessionSettings env;         // the session's switches (zoom, view width, widescreen)
    bool resize_active = false;
    bool density_active = false;
    bool extended_view_installed = false;
    // The in-game menu's view choice: 0 native, 1 wide, 2 follows the window.
    bool view_mode_pending = false;
    int view_mode = 0;
    uint32_t wide_width = 0; // the width of mode 1; 0: the game's fixed wide view
};

// Start-up choice of the view (configuration read, window not open yet): fills resize_active,
// density_active and the menu's view mode, sets the picture unit's margins and returns the
// geometry in force.
ViewGeometry choose_startup_view(ViewContext& ctx);

// The widest and tallest view a session of this game can show: its validated maximum (every
// width with TOLVANE_WS_WIP) and, when it offers one, its resize-driven view's bounds. Outside
// input that names a view (a replay's input records) is held to it.
void largest_view(const RunOptions& options, const platform::SessionSettings& env, uint32_t* width, uint32_t* height);

// Fixed geometry of a menu view mode (0 native, 1 wide) for a game maximum.
ViewGeometry fixed_view_geometry(int mode, uint32_t max_view_width);

// Geometry of the resize-driven view for a drawable; pure.
struct ResizeViewInputs {
    int drawable_w = 0, drawable_h = 0;
    uint32_t max_resize_width = 0, max_resize_height = 0;
    bool density = false;
    double density_mm = 0, px_per_mm = 0, zoom = 1;
};
ViewGeometry resize_view_geometry(const ResizeViewInputs& in);

// True when it changed the view (the frame buffer is then resized and zeroed).
bool apply_view_geometry(ViewContext& ctx, ViewGeometry g);

// Once per host frame: applies a pending menu view mode and keeps the resize-driven view in step
// with the window. True exactly when it applied a changed geometry.
bool view_frame_step(ViewContext& ctx);

} // namespace tolvane

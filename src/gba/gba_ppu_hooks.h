#pragma once
// Process-wide hooks of the extended-view renderer. The game layer and the widescreen sidecar
// install providers here; the renderers read them on every row. Plain variables, no locking:
// everything runs on the emulation thread.
#include <cstdint>

// One pre-rendered object pixel handed in for the margins by g_ws_obj_margin_provider.
struct WsObjMarginPixel {
    int16_t colour;       // BGR555; negative: no pixel
    uint8_t priority;     // 0..3; anything larger: no pixel
    uint8_t order;        // bits 0-6: the low part of the priority key
    uint8_t semi;         // nonzero: may be the first target of an effect
};

using WsTilemapProvider = int (*)(int bg, int x, int y, uint16_t* entry);
using WsBgXProvider = int (*)(int bg, int column, int line, int* x);
using WsBgXyProvider = int (*)(int bg, int x, int line, int* x_out, int* y_out);
using WsUiPixelProvider = int (*)(int x, int line, uint16_t* colour);
using WsAffineFilterProvider = int (*)(int bg, int line);
using WsObjAttrProvider = int (*)(int obj, uint16_t attr0, uint16_t attr1, uint16_t attr2, int* value);
using WsObjXProvider = int (*)(int raw_x, int* x);
using WsObjMarginProvider = const WsObjMarginPixel* (*)(int line, int* first_x, int* count);

extern WsTilemapProvider g_ws_tilemap_provider;
extern WsBgXProvider g_ws_bg_x_provider;
extern uint32_t g_ws_bg_x_provider_layers;
extern WsBgXyProvider g_ws_bg_xy_provider;
extern uint32_t g_ws_bg_xy_provider_layers;
extern int32_t g_ws_authored_margin_layers;
extern int32_t g_ws_window_clamp_margins;
extern int32_t g_ws_pillarbox;
extern int32_t g_ws_pillarbox_left;
extern int32_t g_ws_pillarbox_right;
extern int32_t g_ws_pillarbox_edge_fill;
extern int32_t g_ws_native_view_left;
extern WsUiPixelProvider g_ws_ui_pixel_provider;
extern int32_t g_ws_affine_filter_enabled;
extern WsAffineFilterProvider g_ws_affine_filter_provider;
extern WsObjAttrProvider g_ws_obj_attr_y_provider;
extern WsObjAttrProvider g_ws_obj_attr_x_provider;
extern WsObjXProvider g_ws_obj_x_provider;
extern int32_t g_ws_obj_native_clip;
extern WsObjMarginProvider g_ws_obj_margin_provider;

namespace gba {

// Puts every hook back to the value a fresh run starts from (the run loop calls this when it
// builds the machine). g_ws_native_view_left, the UI pixel and object-Y providers are left alone.
void ws_hooks_reset_for_run();

// Borrowed records of the foreign presentation hooks. Nothing in the program sets them.
struct GbaForeignScreenOverlay {
    uint32_t kind;          // must be 1
    const uint16_t* colours;
    const uint8_t* alpha;   // 1..16 mixes the pixel in
    int16_t x;
    int16_t y;
    uint16_t width;         // 1..64
    uint16_t height;        // 1..64
    uint16_t stride;        // width..64
    uint16_t reserved16;    // must be 0
    uint32_t reserved32;    // must be 0
};

struct GbaForeignObjFocusTransform {
    uint32_t version;       // must be 9
    int16_t focus_x, focus_y;
    int16_t target_x, target_y;
    uint16_t half_width, half_height;
    uint32_t flags;
    uint16_t tile_start, tile_count;
    uint16_t second_tile_start, second_tile_count;
    uint16_t scale;
    uint16_t reserved0;
    uint64_t keep_mask_low, keep_mask_high;
    uint8_t background_mask;
    uint8_t source_present;
    uint16_t reserved1;
    uint16_t source_x, source_y, source_width, source_height;
    uint16_t dest_x, dest_y, dest_width, dest_height;
};

struct ForeignObjFocusResult {
    int32_t status;  // 0 keep, 1 moved, 2 hide
    int32_t scale;   // 1/256 units
};

bool valid_foreign_obj_focus(const GbaForeignObjFocusTransform* t);
bool valid_foreign_screen_overlay(const GbaForeignScreenOverlay* o);
ForeignObjFocusResult apply_foreign_obj_focus(int32_t* x, int32_t* y, int32_t w, int32_t h, uint32_t tile,
                                              bool regular, uint32_t obj);

namespace foreign_presentation_internal {
void set_background(const uint16_t* picture);  // 240 x 160 BGR555, row-major
const uint16_t* background();
void set_obj_focus(const GbaForeignObjFocusTransform* t);
const GbaForeignObjFocusTransform* obj_focus();
void set_screen_overlay(const GbaForeignScreenOverlay* o);
const GbaForeignScreenOverlay* screen_overlay();
void clear();
} // namespace foreign_presentation_internal

} // namespace gba

#pragma once
// Hooks of the extended-view renderer, one record per picture unit. The game layer and the
// widescreen sidecar install providers in the record of the console they run; the renderers
// read it on every row. Plain fields, no locking: everything runs on the emulation thread.
#include <cstddef>
#include <cstdint>

// One pre-rendered object pixel handed in for the margins by PpuHooks::obj_margin_provider.
struct WsObjMarginPixel {
    int16_t colour;       // BGR555; negative: no pixel
    uint8_t priority;     // 0..3; anything larger: no pixel
    uint8_t order;        // bits 0-6: the low part of the priority key
    uint8_t semi;         // nonzero: may be the first target of an effect
};

// A provider the game installs, with the context it is called with: the game's state belongs to
// its run, not to the process. The renderers call it, and test it, like a plain function pointer.
template <typename Signature>
struct WsContextProvider;
template <typename R, typename... Args>
struct WsContextProvider<R(Args...)> {
    using Fn = R (*)(void* ctx, Args...);
    Fn fn = nullptr;
    void* ctx = nullptr;

    constexpr WsContextProvider() = default;
    constexpr WsContextProvider(std::nullptr_t) {}
    constexpr WsContextProvider(Fn f, void* c) : fn(f), ctx(c) {}
    constexpr explicit operator bool() const { return fn != nullptr; }
    R operator()(Args... args) const { return fn(ctx, args...); }
};

using WsTilemapProvider = WsContextProvider<int(int bg, int x, int y, uint16_t* entry)>;
using WsBgXProvider = WsContextProvider<int(int bg, int column, int line, int* x)>;
using WsBgXyProvider = int (*)(int bg, int x, int line, int* x_out, int* y_out);
using WsUiPixelProvider = int (*)(int x, int line, uint16_t* colour);
using WsAffineFilterProvider = int (*)(int bg, int line);
using WsObjAttrProvider = WsContextProvider<int(int obj, uint16_t attr0, uint16_t attr1, uint16_t attr2, int* value)>;
using WsObjXProvider = int (*)(int raw_x, int* x);
using WsObjMarginProvider = const WsObjMarginPixel* (*)(int line, int* first_x, int* count);

namespace gba {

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

// What the picture unit's renderers consult besides the console's memory. A fresh record
// has every hook off.
struct PpuHooks {
    WsTilemapProvider tilemap_provider = nullptr;
    WsBgXProvider bg_x_provider = nullptr;
    uint32_t bg_x_provider_layers = 15;
    WsBgXyProvider bg_xy_provider = nullptr;
    uint32_t bg_xy_provider_layers = 15;
    int32_t authored_margin_layers = 0;
    int32_t window_clamp_margins = 0;
    int32_t pillarbox = 0;
    int32_t pillarbox_left = 0;
    int32_t pillarbox_right = 0;
    int32_t pillarbox_edge_fill = 0;
    int32_t native_view_left = -1;
    WsUiPixelProvider ui_pixel_provider = nullptr;
    int32_t affine_filter_enabled = 0;
    WsAffineFilterProvider affine_filter_provider = nullptr;
    WsObjAttrProvider obj_attr_y_provider = nullptr;
    WsObjAttrProvider obj_attr_x_provider = nullptr;
    WsObjXProvider obj_x_provider = nullptr;
    int32_t obj_native_clip = 0;
    WsObjMarginProvider obj_margin_provider = nullptr;

    // Foreign presentation, borrowed; nothing in the program sets them.
    const uint16_t* foreign_background = nullptr;  // 240 x 160 BGR555, row-major
    const GbaForeignObjFocusTransform* foreign_obj_focus = nullptr;
    const GbaForeignScreenOverlay* foreign_screen_overlay = nullptr;

    void clear_foreign() {
        foreign_background = nullptr;
        foreign_obj_focus = nullptr;
        foreign_screen_overlay = nullptr;
    }
    bool any_foreign() const { return foreign_background || foreign_screen_overlay || foreign_obj_focus; }
};

// Every hook off: what a renderer called without a unit's record uses.
inline constexpr PpuHooks kNoPpuHooks{};

struct ForeignObjFocusResult {
    int32_t status;  // 0 keep, 1 moved, 2 hide
    int32_t scale;   // 1/256 units
};

bool valid_foreign_obj_focus(const GbaForeignObjFocusTransform* t);
bool valid_foreign_screen_overlay(const GbaForeignScreenOverlay* o);
// Applies the focus transform `t` (ignored unless valid) to an object at (*x, *y).
ForeignObjFocusResult apply_foreign_obj_focus(const GbaForeignObjFocusTransform* t, int32_t* x, int32_t* y, int32_t w,
                                              int32_t h, uint32_t tile, bool regular, uint32_t obj);

} // namespace gba

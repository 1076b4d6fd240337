#pragma once
// The launcher window's platform record and the texture record of its images.
#include <cstdint>

struct SDL_Window;

extern "C" {

// One per open launcher window, owned by the caller; all fields zero while closed.
struct LauncherPlatform {
    SDL_Window* window; // null when there is no window
    void* gl_context;   // the OpenGL context current on window
    int32_t logical_width;
    int32_t logical_height;
    int32_t drawable_width; // OpenGL drawable, physical pixels
    int32_t drawable_height;
    float ui_scale;          // 1.0 = 96 DPI
    float framebuffer_scale; // window units per logical unit
    bool quit_requested;
};

// A loaded image as an OpenGL texture; id 0 means no texture (width and height then 0).
struct LauncherTexture {
    uint32_t id;
    int32_t width;
    int32_t height;
};

} // extern "C"

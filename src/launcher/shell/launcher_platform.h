#pragma once
// The launcher window's platform record and the texture record of its images.
#include <cstdint>

struct SDL_Window;

namespace tolvane::launcher {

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

// ---- window, images and boot timing (added with the launcher shell) ------------------------
extern "C" {

// Whether closing the window (or a failed open after SDL started) also shuts SDL down.
void launcher_platform_set_quit_sdl(int quit);
// An SDL window with a current OpenGL 3.3 core context, fitted to the display; width and
// height are logical units (0 or less: SDL picks). 1 when up, 0 on failure (logged).
int launcher_platform_open(LauncherPlatform* platform, const char* title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform* platform);
void launcher_platform_present(LauncherPlatform* platform);
void launcher_platform_close(LauncherPlatform* platform);
void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);

// RGBA pixels (4 bytes a pixel, rows top to bottom) or null; free with launcher_image_free.
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(unsigned char* pixels);
// Textures need the launcher's OpenGL context; on failure the record is all zero.
LauncherTexture* launcher_texture_load(LauncherTexture* out, const char* path);
LauncherTexture* launcher_texture_load_pixelart(LauncherTexture* out, const char* path, int repeat);
LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* out, const char* path, int tolerance);
void launcher_texture_free(LauncherTexture* texture);

// Prints one "[boot-timing]" line when PSX_LAUNCHER_BOOT_TIMING or LNG_BOOT_TIMING asks for it.
void launcher_boot_timing_mark(const char* label);

} // extern "C"

} // namespace tolvane::launcher

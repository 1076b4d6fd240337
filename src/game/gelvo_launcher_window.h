#pragma once
// The window and texture calls the game's launcher screen draws through. They have the shape of
// the shared launcher's platform layer (same records, same meaning) so the screen can move onto
// that layer by changing only this seam; until it exists they are implemented here over SDL2,
// OpenGL and stb_image.
#include "launcher/shell/launcher_platform.h"

namespace gelvo::launcher::window {

using tolvane::launcher::LauncherPlatform;
using tolvane::launcher::LauncherTexture;

// An OpenGL 3.3 core window of that size, fitted to the usable display area, with a current
// context; false (and a "[launcher]" line on stderr) when it cannot be opened.
bool open(LauncherPlatform* platform, const char* title, int width, int height);
// Re-reads the window and drawable sizes; once a frame before the ImGui new frame.
void refresh_metrics(LauncherPlatform* platform);
void present(LauncherPlatform* platform);
// Deletes the context, destroys the window and shuts SDL's video down.
void close(LauncherPlatform* platform);

// A PNG, JPEG or TGA file as a nearest-neighbour texture (repeating when repeat is non-zero);
// id 0 on any failure.
void texture_load_pixelart(LauncherTexture* out, const char* path, int repeat);
void texture_free(LauncherTexture* texture);

} // namespace gelvo::launcher::window

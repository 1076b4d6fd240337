/*
 * Opens an SDL2 window with an OpenGL context and turns image files into textures to draw in it.
 * The platform record carries the window, the context and the sizes between calls: open fills it,
 * refresh_metrics updates the sizes, present shows the finished frame and close resets it. Texture
 * calls work on the current context, so they belong after a successful open and before close.
 */
#include "game/gelvo_launcher_window.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdio>

namespace gelvo::launcher::window {

bool open(LauncherPlatform* p, const char* title, int width, int height) {
    *p = LauncherPlatform{};
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        // The error text is printed before any clean-up, as later SDL calls may replace it.
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_Rect usable{};
    // Each side is limited on its own, so the shape may change: 1280 x 960 on a usable area of
    // 1280 x 720 opens as 1280 x 720. If the query fails, the requested size stands.
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        width = std::min(width, usable.w);
        height = std::min(height, usable.h);
    }
    // SDL applies these attributes when the window and context are created, so they must be set
    // first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* w = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN);
    if (!w) {
        std::fprintf(stderr, "[launcher] cannot open the window: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
        return false;
    }
    SDL_GLContext gl = SDL_GL_CreateContext(w);
    if (!gl) {
        std::fprintf(stderr, "[launcher] cannot create an OpenGL 3.3 context: %s\n", SDL_GetError());
        SDL_DestroyWindow(w);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
        return false;
    }
    SDL_GL_MakeCurrent(w, gl);
    SDL_GL_SetSwapInterval(1);
    p->window = w;
    p->gl_context = gl;
    refresh_metrics(p);
    return true;
}

void refresh_metrics(LauncherPlatform* p) {
    if (!p->window) return;
    SDL_GetWindowSize(p->window, &p->logical_width, &p->logical_height);
    SDL_GL_GetDrawableSize(p->window, &p->drawable_width, &p->drawable_height);
    // On a high-density display a window 800 units wide may have 1600 pixels, giving 2.0. A width
    // of 0 gives 1.0 instead of a division by zero.
    p->framebuffer_scale = p->logical_width > 0 ? float(p->drawable_width) / float(p->logical_width) : 1.0f;
    p->ui_scale = 1.0f;
}

void present(LauncherPlatform* p) {
    if (p->window) SDL_GL_SwapWindow(p->window);
}

void close(LauncherPlatform* p) {
    // The context goes before the window it was made for, and the video subsystem after both.
    if (p->gl_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(p->gl_context));
    if (p->window) SDL_DestroyWindow(p->window);
    if (p->window || p->gl_context) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
    *p = LauncherPlatform{};
}

void texture_load_pixelart(LauncherTexture* out, const char* path, int repeat) {
    *out = LauncherTexture{};
    int w = 0, h = 0, n = 0;
    // Asking for 4 channels makes the pixels RGBA whatever the file holds, which the upload below
    // relies on.
    unsigned char* pixels = path ? stbi_load(path, &w, &h, &n, 4) : nullptr;
    if (!pixels) return;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id != 0) {
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        // Leaves no texture bound, rather than the one bound before the call.
        glBindTexture(GL_TEXTURE_2D, 0);
        *out = {id, w, h};
    }
    stbi_image_free(pixels);
}

void texture_free(LauncherTexture* t) {
    if (t->id != 0) {
        const GLuint id = t->id;
        glDeleteTextures(1, &id);
    }
    *t = LauncherTexture{};
}

} // namespace gelvo::launcher::window

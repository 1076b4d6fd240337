// Launcher images: PNG, JPEG and TGA files decoded to RGBA and uploaded as OpenGL textures,
// plain, pixel-art or with the top-left colour keyed out.
#include <GL/gl.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "launcher/shell/launcher_platform.h"
#include "launcher/shell/launcher_platform_internal.h"

namespace tolvane::launcher {

namespace {

// The limit is on the product of the sides, so 8192 x 2048 passes too, and an image of exactly
// this many pixels is still accepted.
constexpr long long kMaxPixels = 16777216; // 4096 x 4096

// Decodes the file when its header gives a size the launcher and the GPU accept.
unsigned char* decode(const char* path, int* w, int* h, bool check_gl) {
    if (!path || !*path) return nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    int iw = 0, ih = 0, n = 0;
    const bool known = stbi_info_from_file(f, &iw, &ih, &n) != 0;
    std::fclose(f);
    // The cast widens before the multiplication; 65536 x 65536 would overflow a 32-bit int and
    // could slip under the limit.
    if (!known || iw < 1 || ih < 1 || (long long)iw * ih > kMaxPixels) return nullptr;
    // The size query needs a current OpenGL context, so only upload asks for it;
    // launcher_image_load_rgba passes false and works without one.
    if (check_gl) {
        GLint max_size = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
        if (iw > max_size || ih > max_size) return nullptr;
    }
    f = std::fopen(path, "rb");
    if (!f) return nullptr;
    // The 4 forces four bytes per pixel whatever the file stores, which the colour key's stride
    // and the GL_RGBA upload both rely on.
    unsigned char* px = stbi_load_from_file(f, &iw, &ih, &n, 4);
    std::fclose(f);
    if (!px) return nullptr;
    *w = iw;
    *h = ih;
    return px;
}

// A negative tolerance means no colour key. The result is cleared first without deleting a texture
// it held, so a caller reusing a slot frees it beforehand; on failure the id stays 0.
LauncherTexture* upload(LauncherTexture* out, const char* path, int tolerance) {
    *out = LauncherTexture{};
    int w = 0, h = 0;
    unsigned char* px = decode(path, &w, &h, true);
    if (!px) return out;
    if (tolerance >= 0) launcher_platform::apply_colour_key(px, w, h, tolerance);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
    // texture incomplete, so a filter without them has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindTexture(GL_TEXTURE_2D, 0);
    stbi_image_free(px);
    if (id == 0) return out;
    out->id = id;
    out->width = w;
    out->height = h;
    return out;
}

} // namespace

namespace launcher_platform {

// A pixel turns transparent when its largest channel difference from the top-left pixel is within
// the tolerance. With key (255, 0, 255) and tolerance 24, (240, 10, 250) differs by 15 and goes;
// (230, 0, 255) differs by 25 and stays.
void apply_colour_key(unsigned char* px, int w, int h, int tolerance) {
    if (!px || w < 1 || h < 1) return;
    const unsigned char kr = px[0], kg = px[1], kb = px[2];
    auto diff = [](int a, int b) { return a > b ? a - b : b - a; };
    for (long long i = 0; i < (long long)w * h; ++i) {
        unsigned char* p = px + i * 4;
        const int d = std::max(diff(p[0], kr), std::max(diff(p[1], kg), diff(p[2], kb)));
        if (d <= tolerance) p[3] = 0;
    }
    px[3] = 0; // the key pixel itself, whatever the tolerance
}

} // namespace launcher_platform

extern "C" {

unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height) {
    int w = 0, h = 0;
    unsigned char* px = decode(path, &w, &h, false);
    if (width) *width = px ? w : 0;
    if (height) *height = px ? h : 0;
    return px;
}

void launcher_image_free(unsigned char* pixels) {
    if (pixels) stbi_image_free(pixels);
}

LauncherTexture* launcher_texture_load(LauncherTexture* out, const char* path) {
    return out ? upload(out, path, -1) : out;
}

LauncherTexture* launcher_texture_load_pixelart(LauncherTexture* out, const char* path, int repeat) {
    if (!out) return out;
    upload(out, path, -1);
    // With id 0 the calls below would change the default texture instead.
    if (!out->id) return out;
    glBindTexture(GL_TEXTURE_2D, out->id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (repeat) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// A negative tolerance is raised to 0, an exact match, because upload would read it as no key at
// all.
LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* out, const char* path, int tolerance) {
    return out ? upload(out, path, tolerance < 0 ? 0 : tolerance) : out;
}

void launcher_texture_free(LauncherTexture* texture) {
    if (!texture || !texture->id) return;
    const GLuint id = texture->id;
    glDeleteTextures(1, &id);
    // Clearing the id makes a second free do nothing; width and height keep their values.
    texture->id = 0;
}

} // extern "C"

} // namespace tolvane::launcher

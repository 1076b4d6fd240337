#include "runtime/host/host_overlay.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvane {

namespace {

constexpr float kTwoPi = 6.283185307179586f;
constexpr float kHalfPi = 1.5707963267948966f;

SDL_Color sdl_color(OverlayColor c) {
    return SDL_Color{Uint8(c & 0xFF), Uint8((c >> 8) & 0xFF), Uint8((c >> 16) & 0xFF), Uint8(c >> 24)};
}

// Truncation of a float to int that cannot overflow (NaN counts as 0).
int trunc_clamped(float v, int lo, int hi) {
    if (!(v == v)) return lo;
    if (v <= float(lo)) return lo;
    if (v >= float(hi)) return hi;
    return std::clamp(int(v), lo, hi);
}

} // namespace

OverlayInsets OverlayBase::safe_insets() const {
    OverlayInsets i = frame_.insets;
    i.left = std::max(0, i.left);
    i.top = std::max(0, i.top);
    i.right = std::max(0, i.right);
    i.bottom = std::max(0, i.bottom);
    return i;
}

float OverlayBase::length_scale(OverlaySpace space) const {
    if (space == kOverlayDrawableSpace) return 1.0f;
    if (frame_.game.w <= 0 || frame_.game.h <= 0 || frame_.view_w <= 0 || frame_.view_h <= 0) return 0.0f;
    return float(frame_.game.w) / float(frame_.view_w);
}

OverlayPoint OverlayBase::map(float x, float y, OverlaySpace space) const {
    if (space == kOverlayDrawableSpace) return {x, y};
    const OverlayRect& g = frame_.game;
    if (g.w <= 0 || g.h <= 0 || frame_.view_w <= 0 || frame_.view_h <= 0) return {0, 0};
    return {float(g.x) + x * float(g.w) / float(frame_.view_w), float(g.y) + y * float(g.h) / float(frame_.view_h)};
}

void OverlayBase::to_drawable(float x, float y, OverlaySpace space, float* out_x, float* out_y) const {
    OverlayPoint p = map(x, y, space);
    if (out_x) *out_x = p.x;
    if (out_y) *out_y = p.y;
}

int SdlOverlay::fill_circle_segments(float radius) { return trunc_clamped(0.8f * radius, 12, 64); }
int SdlOverlay::stroke_circle_segments(float radius) { return trunc_clamped(radius, 8, 96); }
int SdlOverlay::arc_segments(float radius, float start, float end) {
    return trunc_clamped(radius * (end - start), 8, 96);
}

void SdlOverlay::segment(OverlayPoint p1, OverlayPoint p2, float t, OverlayColor color) {
    float dx = p2.x - p1.x, dy = p2.y - p1.y;
    float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0.0f)) return;
    float nx = -dy / len * t * 0.5f, ny = dx / len * t * 0.5f;
    SDL_Color c = sdl_color(color);
    SDL_Vertex v[4] = {
        {{p1.x + nx, p1.y + ny}, c, {0, 0}},
        {{p2.x + nx, p2.y + ny}, c, {0, 0}},
        {{p2.x - nx, p2.y - ny}, c, {0, 0}},
        {{p1.x - nx, p1.y - ny}, c, {0, 0}},
    };
    static const int indices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, nullptr, v, 4, indices, 6);
}

void SdlOverlay::disc(OverlayPoint c, float r, OverlayColor color) {
    int n = fill_circle_segments(r);
    SDL_Color col = sdl_color(color);
    std::vector<SDL_Vertex> v(std::size_t(n) * 3);
    for (int i = 0; i < n; ++i) {
        float a0 = kTwoPi * float(i) / float(n), a1 = kTwoPi * float(i + 1) / float(n);
        v[std::size_t(i) * 3 + 0] = {{c.x, c.y}, col, {0, 0}};
        v[std::size_t(i) * 3 + 1] = {{c.x + r * std::cos(a0), c.y + r * std::sin(a0)}, col, {0, 0}};
        v[std::size_t(i) * 3 + 2] = {{c.x + r * std::cos(a1), c.y + r * std::sin(a1)}, col, {0, 0}};
    }
    SDL_RenderGeometry(renderer_, nullptr, v.data(), int(v.size()), nullptr, 0);
}

void SdlOverlay::line(float x1, float y1, float x2, float y2, float thickness, OverlayColor color,
                      OverlaySpace space) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    if (space != kOverlayDrawableSpace && frame_.game.w <= 0) return;
    float t = std::max(1.0f, map_length(thickness, space));
    segment(map(x1, y1, space), map(x2, y2, space), t, color);
}

void SdlOverlay::polyline(const OverlayPoint* points, uint64_t count, float thickness, OverlayColor color,
                          OverlaySpace space) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    if (!points || count < 2) return;
    float t = std::max(1.0f, map_length(thickness, space));
    for (uint64_t i = 0; i + 1 < count; ++i)
        segment(map(points[i].x, points[i].y, space), map(points[i + 1].x, points[i + 1].y, space), t, color);
    if (count >= 3) {
        // Discs at the interior points round the joints.
        for (uint64_t i = 1; i + 1 < count; ++i)
            fill_circle(points[i].x, points[i].y, thickness * 0.5f, color, space);
    }
}

void SdlOverlay::fill_rect(float x, float y, float w, float h, float, OverlayColor color, OverlaySpace space) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    OverlayPoint p = map(x, y, space);
    float s = length_scale(space);
    SDL_FRect r{p.x, p.y, w * s, h * s};
    SDL_Color c = sdl_color(color);
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    SDL_RenderFillRectF(renderer_, &r);
}

void SdlOverlay::stroke_rect(float x, float y, float w, float h, float, float thickness, OverlayColor color,
                             OverlaySpace space) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    float t = std::max(1.0f, map_length(thickness, space));
    OverlayPoint a = map(x, y, space), b = map(x + w, y, space), c = map(x + w, y + h, space),
                 d = map(x, y + h, space);
    segment(a, b, t, color);
    segment(b, c, t, color);
    segment(c, d, t, color);
    segment(d, a, t, color);
}

void SdlOverlay::fill_circle(float cx, float cy, float radius, OverlayColor color, OverlaySpace space) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    disc(map(cx, cy, space), map_length(radius, space), color);
}

void SdlOverlay::stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor color,
                               OverlaySpace space) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    OverlayPoint c = map(cx, cy, space);
    float r = map_length(radius, space);
    float t = std::max(1.0f, map_length(thickness, space));
    int n = stroke_circle_segments(r);
    auto at = [&](int i) {
        float a = kTwoPi * float(i) / float(n) - kHalfPi;
        return OverlayPoint{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    };
    for (int i = 0; i < n; ++i) segment(at(i), at(i + 1), t, color);
}

void SdlOverlay::arc(float cx, float cy, float radius, float thickness, float start, float end, OverlayColor color,
                     OverlaySpace space) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    OverlayPoint c = map(cx, cy, space);
    float r = map_length(radius, space);
    float t = std::max(1.0f, map_length(thickness, space));
    int n = arc_segments(r, start, end);
    auto at = [&](int i) {
        float a = ((float(i) * (end - start)) / float(n) + start) * kTwoPi - kHalfPi;
        return OverlayPoint{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    };
    for (int i = 0; i < n; ++i) segment(at(i), at(i + 1), t, color);
}

} // namespace tolvane

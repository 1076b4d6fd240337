#include "runtime/host/host_overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tolvane {

namespace {

constexpr float kTwoPi = 6.283185307179586f;
constexpr float kHalfPi = 1.5707963267948966f;

ImVec2 v2(OverlayPoint p) { return ImVec2(p.x, p.y); }

} // namespace

void ImGuiOverlay::line(float x1, float y1, float x2, float y2, float thickness, OverlayColor color,
                        OverlaySpace space) {
    float t = std::max(1.0f, map_length(thickness, space));
    list_->AddLine(v2(map(x1, y1, space)), v2(map(x2, y2, space)), color, t);
}

void ImGuiOverlay::polyline(const OverlayPoint* points, uint64_t count, float thickness, OverlayColor color,
                            OverlaySpace space) {
    if (!points || count < 2) return;
    // ImGui counts points in an int.
    uint64_t n = std::min<uint64_t>(count, uint64_t(INT32_MAX));
    std::vector<ImVec2> mapped(n);
    for (uint64_t i = 0; i < n; ++i) mapped[i] = v2(map(points[i].x, points[i].y, space));
    list_->AddPolyline(mapped.data(), int(n), color, 0, std::max(1.0f, map_length(thickness, space)));
}

void ImGuiOverlay::fill_rect(float x, float y, float w, float h, float rounding, OverlayColor color,
                             OverlaySpace space) {
    OverlayPoint a = map(x, y, space);
    float s = length_scale(space);
    list_->AddRectFilled(v2(a), ImVec2(a.x + w * s, a.y + h * s), color, rounding * s, 0);
}

void ImGuiOverlay::stroke_rect(float x, float y, float w, float h, float rounding, float thickness,
                               OverlayColor color, OverlaySpace space) {
    OverlayPoint a = map(x, y, space);
    float s = length_scale(space);
    list_->AddRect(v2(a), ImVec2(a.x + w * s, a.y + h * s), color, rounding * s, 0,
                   std::max(1.0f, map_length(thickness, space)));
}

void ImGuiOverlay::fill_circle(float cx, float cy, float radius, OverlayColor color, OverlaySpace space) {
    list_->AddCircleFilled(v2(map(cx, cy, space)), map_length(radius, space), color, 0);
}

void ImGuiOverlay::stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor color,
                                 OverlaySpace space) {
    list_->AddCircle(v2(map(cx, cy, space)), map_length(radius, space), color, 0,
                     std::max(1.0f, map_length(thickness, space)));
}

void ImGuiOverlay::arc(float cx, float cy, float radius, float thickness, float start, float end,
                       OverlayColor color, OverlaySpace space) {
    list_->PathClear();
    list_->PathArcTo(v2(map(cx, cy, space)), map_length(radius, space), start * kTwoPi - kHalfPi,
                     end * kTwoPi - kHalfPi, 0);
    list_->AddPolyline(list_->_Path.Data, list_->_Path.Size, color, 0, std::max(1.0f, map_length(thickness, space)));
    list_->PathClear();
}

void ImGuiOverlay::text(float x, float y, float size, OverlayColor color, const char* text, OverlayAlign align,
                        OverlaySpace space) {
    if (!text || !*text) return;
    ImFont* font = ImGui::GetFont();
    if (!font) return;
    OverlayPoint p = map(x, y, space);
    float px = map_length(size, space);
    float w = font->CalcTextSizeA(px, FLT_MAX, 0.0f, text).x;
    if (align == kOverlayAlignCenter) p.x -= w * 0.5f;
    else if (align == kOverlayAlignRight) p.x -= w;
    list_->AddText(font, px, v2(p), color, text);
}

float ImGuiOverlay::text_width(const char* text, float size, OverlaySpace space) const {
    if (!text || !*text) return 0.0f;
    ImFont* font = ImGui::GetFont();
    if (!font) return 0.0f;
    if (space == kOverlayDrawableSpace) return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x;
    float factor = frame_.view_w > 0 ? float(frame_.game.w) / float(frame_.view_w) : 1.0f;
    factor = std::max(factor, 0.0001f);
    return font->CalcTextSizeA(size * factor, FLT_MAX, 0.0f, text).x / factor;
}

} // namespace tolvane

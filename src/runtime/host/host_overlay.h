#pragma once
// Drawing on top of the presented game picture without knowing how the window renders.
// Coordinates are in the emulated view's pixels or in the window's drawable pixels; one
// overlay object lives for one presented frame.
#include <cstdint>

struct SDL_Renderer;
struct ImDrawList;

namespace tolvane {

using OverlayColor = uint32_t; // red in bits 0-7, green 8-15, blue 16-23, alpha 24-31

enum OverlayAlign : int32_t { kOverlayAlignLeft = 0, kOverlayAlignCenter = 1, kOverlayAlignRight = 2 };
// Anything other than drawable space counts as view space.
enum OverlaySpace : int32_t { kOverlayViewSpace = 0, kOverlayDrawableSpace = 1 };

struct OverlayPoint {
    float x = 0, y = 0;
};

struct OverlayRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t scale = 0; // integer scale of the picture, 0 when not whole
};

struct OverlayInsets {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What the window knows about the frame being presented; it fills one per frame.
struct OverlayFrame {
    int32_t drawable_w = 0, drawable_h = 0;
    OverlayRect game;
    int32_t view_w = 240, view_h = 160;
    float px_per_mm = 1.0f;
    OverlayInsets insets;
};

class HostOverlay {
public:
    virtual ~HostOverlay() = default;

    virtual int32_t drawable_width() const = 0;
    virtual int32_t drawable_height() const = 0;
    virtual OverlayRect game_rect() const = 0;
    virtual int32_t view_width() const = 0;
    virtual int32_t view_height() const = 0;
    virtual float drawable_px_per_mm() const = 0;
    virtual OverlayInsets safe_insets() const = 0;
    virtual uint32_t host_ms() const = 0;
    virtual void to_drawable(float x, float y, OverlaySpace space, float* out_x, float* out_y) const = 0;

    virtual void line(float x1, float y1, float x2, float y2, float thickness, OverlayColor color,
                      OverlaySpace space) = 0;
    virtual void polyline(const OverlayPoint* points, uint64_t count, float thickness, OverlayColor color,
                          OverlaySpace space) = 0;
    virtual void fill_rect(float x, float y, float w, float h, float rounding, OverlayColor color,
                           OverlaySpace space) = 0;
    virtual void stroke_rect(float x, float y, float w, float h, float rounding, float thickness,
                             OverlayColor color, OverlaySpace space) = 0;
    virtual void fill_circle(float cx, float cy, float radius, OverlayColor color, OverlaySpace space) = 0;
    virtual void stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor color,
                               OverlaySpace space) = 0;
    // start and end are fractions of a turn, 0 at the top, clockwise on screen.
    virtual void arc(float cx, float cy, float radius, float thickness, float start, float end, OverlayColor color,
                     OverlaySpace space) = 0;
    virtual bool text_supported() const = 0;
    virtual void text(float x, float y, float size, OverlayColor color, const char* text, OverlayAlign align,
                      OverlaySpace space) = 0;
    virtual float text_width(const char* text, float size, OverlaySpace space) const = 0;
};

// The geometry half shared by every backend.
class OverlayBase : public HostOverlay {
public:
    OverlayBase(const OverlayFrame& frame, uint32_t host_ms) : frame_(frame), host_ms_(host_ms) {}

    int32_t drawable_width() const override { return frame_.drawable_w; }
    int32_t drawable_height() const override { return frame_.drawable_h; }
    OverlayRect game_rect() const override { return frame_.game; }
    int32_t view_width() const override { return frame_.view_w; }
    int32_t view_height() const override { return frame_.view_h; }
    float drawable_px_per_mm() const override { return frame_.px_per_mm; }
    OverlayInsets safe_insets() const override;
    uint32_t host_ms() const override { return host_ms_; }
    void to_drawable(float x, float y, OverlaySpace space, float* out_x, float* out_y) const override;

protected:
    // Drawable pixels per unit of `space` (the horizontal factor for view space).
    float length_scale(OverlaySpace space) const;
    float map_length(float len, OverlaySpace space) const { return len * length_scale(space); }
    OverlayPoint map(float x, float y, OverlaySpace space) const;

    OverlayFrame frame_;
    uint32_t host_ms_;
};

// Draws with SDL2's renderer; it has no text.
class SdlOverlay : public OverlayBase {
public:
    SdlOverlay(const OverlayFrame& frame, uint32_t host_ms, SDL_Renderer* renderer)
        : OverlayBase(frame, host_ms), renderer_(renderer) {}

    void line(float x1, float y1, float x2, float y2, float thickness, OverlayColor color,
              OverlaySpace space) override;
    void polyline(const OverlayPoint* points, uint64_t count, float thickness, OverlayColor color,
                  OverlaySpace space) override;
    void fill_rect(float x, float y, float w, float h, float rounding, OverlayColor color,
                   OverlaySpace space) override;
    void stroke_rect(float x, float y, float w, float h, float rounding, float thickness, OverlayColor color,
                     OverlaySpace space) override;
    void fill_circle(float cx, float cy, float radius, OverlayColor color, OverlaySpace space) override;
    void stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor color,
                       OverlaySpace space) override;
    void arc(float cx, float cy, float radius, float thickness, float start, float end, OverlayColor color,
             OverlaySpace space) override;
    bool text_supported() const override { return false; }
    void text(float, float, float, OverlayColor, const char*, OverlayAlign, OverlaySpace) override {}
    float text_width(const char*, float, OverlaySpace) const override { return 0.0f; }

    // Segment counts of the round primitives, by radius in drawable pixels.
    static int fill_circle_segments(float radius);
    static int stroke_circle_segments(float radius);
    static int arc_segments(float radius, float start, float end);

private:
    // A quad of width t centred on p1-p2, in drawable pixels; nothing for zero length.
    void segment(OverlayPoint p1, OverlayPoint p2, float t, OverlayColor color);
    void disc(OverlayPoint c, float r, OverlayColor color);

    SDL_Renderer* renderer_;
};

// Draws into a Dear ImGui draw list (the frame's background list); it has text, in ImGui's
// current font. Colours pass through unchanged: ImGui packs red in the low byte too.
class ImGuiOverlay : public OverlayBase {
public:
    ImGuiOverlay(const OverlayFrame& frame, uint32_t host_ms, ImDrawList* list)
        : OverlayBase(frame, host_ms), list_(list) {}

    void line(float x1, float y1, float x2, float y2, float thickness, OverlayColor color,
              OverlaySpace space) override;
    void polyline(const OverlayPoint* points, uint64_t count, float thickness, OverlayColor color,
                  OverlaySpace space) override;
    void fill_rect(float x, float y, float w, float h, float rounding, OverlayColor color,
                   OverlaySpace space) override;
    void stroke_rect(float x, float y, float w, float h, float rounding, float thickness, OverlayColor color,
                     OverlaySpace space) override;
    void fill_circle(float cx, float cy, float radius, OverlayColor color, OverlaySpace space) override;
    void stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor color,
                       OverlaySpace space) override;
    void arc(float cx, float cy, float radius, float thickness, float start, float end, OverlayColor color,
             OverlaySpace space) override;
    bool text_supported() const override { return true; }
    void text(float x, float y, float size, OverlayColor color, const char* text, OverlayAlign align,
              OverlaySpace space) override;
    float text_width(const char* text, float size, OverlaySpace space) const override;

private:
    ImDrawList* list_;
};

} // namespace tolvane

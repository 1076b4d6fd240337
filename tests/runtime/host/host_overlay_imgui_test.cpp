#include "runtime/host/host_overlay.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>

using namespace tolvane;

namespace {

// A Dear ImGui context with its default font, inside one frame, drawing on the background list.
struct ImGuiFrame : ::testing::Test {
    ImGuiContext* ctx = nullptr;
    ImDrawList* list = nullptr;
    void SetUp() override {
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // No settings file: parallel tests would read one while another writes it.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(400, 300);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
        list = ImGui::GetBackgroundDrawList();
    }
    void TearDown() override {
        ImGui::EndFrame();
        ImGui::DestroyContext(ctx);
    }
    struct Box {
        float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
        int with_color = 0;
    };
    // Bounds of the vertices added since `from`, and how many carry exactly `color`.
    Box added(int from, ImU32 color) const {
        Box b;
        for (int i = from; i < list->VtxBuffer.Size; ++i) {
            const ImDrawVert& v = list->VtxBuffer[i];
            if (v.col == color) ++b.with_color;
            if ((v.col >> 24) == 0) continue; // anti-aliasing fringe
            b.x0 = std::min(b.x0, v.pos.x);
            b.y0 = std::min(b.y0, v.pos.y);
            b.x1 = std::max(b.x1, v.pos.x);
            b.y1 = std::max(b.y1, v.pos.y);
        }
        return b;
    }
};

OverlayFrame frame(int gx, int gy, int gw, int gh, int vw, int vh) {
    OverlayFrame f;
    f.drawable_w = 400;
    f.drawable_h = 300;
    f.game = {gx, gy, gw, gh, 0};
    f.view_w = vw;
    f.view_h = vh;
    return f;
}

constexpr OverlayColor kColor = 0xFF2040C0;

TEST_F(ImGuiFrame, RectanglesMapFromViewSpaceAndKeepTheirColour) {
    ImGuiOverlay o(frame(10, 20, 120, 80, 40, 40), 0, list); // 3 across, 2 down
    int from = list->VtxBuffer.Size;
    o.fill_rect(0, 0, 10, 10, 0, kColor, kOverlayViewSpace);
    Box b = added(from, kColor);
    EXPECT_GT(b.with_color, 0);
    EXPECT_NEAR(b.x0, 10, 0.6f);
    EXPECT_NEAR(b.y0, 20, 0.6f);
    EXPECT_NEAR(b.x1, 40, 0.6f);
    EXPECT_NEAR(b.y1, 50, 0.6f); // lengths use the horizontal factor on both axes
}

TEST_F(ImGuiFrame, NothingForDegenerateInput) {
    ImGuiOverlay o(frame(0, 0, 400, 300, 400, 300), 0, list);
    int from = list->VtxBuffer.Size;
    const OverlayPoint one[1] = {{5, 5}};
    o.polyline(one, 1, 2, kColor, kOverlayDrawableSpace);
    o.polyline(nullptr, 3, 2, kColor, kOverlayDrawableSpace);
    o.text(10, 10, 13, kColor, "", kOverlayAlignLeft, kOverlayDrawableSpace);
    o.text(10, 10, 13, kColor, nullptr, kOverlayAlignLeft, kOverlayDrawableSpace);
    EXPECT_EQ(list->VtxBuffer.Size, from);
    EXPECT_EQ(o.text_width(nullptr, 13, kOverlayDrawableSpace), 0.0f);
    EXPECT_EQ(o.text_width("", 13, kOverlayDrawableSpace), 0.0f);
    EXPECT_TRUE(o.text_supported());
}

TEST_F(ImGuiFrame, TextAlignmentMovesByTheMeasuredWidth) {
    ImGuiOverlay o(frame(0, 0, 400, 300, 400, 300), 0, list);
    const char* label = "SELECT";
    float w = o.text_width(label, 20, kOverlayDrawableSpace);
    ASSERT_GT(w, 10.0f);
    struct Case {
        OverlayAlign align;
        float left_edge;
    };
    const Case cases[] = {{kOverlayAlignLeft, 100}, {kOverlayAlignCenter, 100 - w / 2}, {kOverlayAlignRight, 100 - w}};
    for (const Case& c : cases) {
        int from = list->VtxBuffer.Size;
        o.text(100, 50, 20, kColor, label, c.align, kOverlayDrawableSpace);
        Box b = added(from, kColor);
        ASSERT_GT(b.with_color, 0);
        // Glyph quads start at the pen position plus a small bearing and end within the width.
        EXPECT_GE(b.x0, c.left_edge - 0.01f) << int(c.align);
        EXPECT_LE(b.x0, c.left_edge + 3.0f) << int(c.align);
        EXPECT_LE(b.x1, c.left_edge + w + 0.01f) << int(c.align);
        EXPECT_GE(b.y0, 50.0f);
    }
}

TEST_F(ImGuiFrame, TextWidthInViewSpace) {
    struct Case {
        OverlayFrame f;
        float factor; // the size is mapped by it and the width divided by it
    };
    const Case cases[] = {
        {frame(0, 0, 720, 480, 240, 160), 3.0f},
        {frame(0, 0, 0, 480, 240, 160), 0.0001f},
        {frame(0, 0, 720, 480, 0, 160), 1.0f},
    };
    for (const Case& c : cases) {
        ImGuiOverlay o(c.f, 0, list);
        float drawable = o.text_width("START", 13 * c.factor, kOverlayDrawableSpace);
        EXPECT_NEAR(o.text_width("START", 13, kOverlayViewSpace), drawable / c.factor, 1e-3f * drawable / c.factor + 1e-4f)
            << c.factor;
    }
}

TEST_F(ImGuiFrame, StrokesAndArcsDraw) {
    ImGuiOverlay o(frame(0, 0, 400, 300, 400, 300), 0, list);
    int from = list->VtxBuffer.Size;
    o.arc(200, 150, 50, 3, 0.0f, 0.25f, kColor, kOverlayDrawableSpace);
    Box b = added(from, kColor);
    ASSERT_GT(b.with_color, 0);
    // A quarter turn from the top to the right-hand side stays in the upper-right quadrant.
    EXPECT_GE(b.x0, 198.0f);
    EXPECT_LE(b.y1, 152.0f);
    EXPECT_NEAR(b.y0, 100, 3.0f); // half the thickness plus the fringe
    EXPECT_NEAR(b.x1, 250, 3.0f);
    EXPECT_EQ(list->_Path.Size, 0); // the path is left empty

    from = list->VtxBuffer.Size;
    const OverlayPoint pts[3] = {{10, 10}, {60, 10}, {60, 60}};
    o.polyline(pts, 3, 4, kColor, kOverlayDrawableSpace);
    o.line(100, 200, 150, 200, 0.2f, kColor, kOverlayDrawableSpace);
    o.stroke_rect(300, 200, 50, 50, 5, 2, kColor, kOverlayDrawableSpace);
    o.fill_circle(50, 250, 20, kColor, kOverlayDrawableSpace);
    o.stroke_circle(120, 250, 20, 2, kColor, kOverlayDrawableSpace);
    b = added(from, kColor);
    EXPECT_GT(b.with_color, 0);
    EXPECT_NEAR(b.x0, 8, 2.5f);
    EXPECT_NEAR(b.x1, 350, 2.5f);
}

} // namespace

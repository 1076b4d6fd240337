// The in-game menu's ImGui renderer in a headless ImGui context: layout sizes for the desktop
// and touch layouts, the status countdown, and mouse interaction with rows and range buttons.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <memory>

#include "ui/launcher_theme.h"
#include "ui/quarn_runtime_ui_internal.h"
#include "menu_fixture.h"

using namespace menu_test;

namespace {

struct MenuDeleter {
    void operator()(QuarnRuntimeUi* ui) const { quarn_runtime_ui_destroy(ui); }
};
using Menu = std::unique_ptr<QuarnRuntimeUi, MenuDeleter>;

constexpr int kEnter = 13, kEscape = 27;

// A headless ImGui context with its built-in font; each frame() draws the menu once.
struct Gui {
    ImGuiContext* ctx;
    explicit Gui(float w, float h) {
        unsetenv("QUARN_UI_THEME");
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60.0f;
        io.KeyMap[ImGuiKey_Enter] = kEnter;
        io.KeyMap[ImGuiKey_Escape] = kEscape;
        unsigned char* pixels = nullptr;
        int tw = 0, th = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    }
    ~Gui() { ImGui::DestroyContext(ctx); }
    void frame(QuarnRuntimeUi* ui) {
        ImGui::NewFrame();
        quarn_runtime_ui_render_imgui(ui);
        ImGui::Render();
    }
    void mouse(QuarnRuntimeUi* ui, float x, float y, bool down) {
        ImGui::GetIO().MousePos = ImVec2(x, y);
        ImGui::GetIO().MouseDown[0] = down;
        frame(ui);
    }
    // A press and release at (x, y), after moving there.
    void click(QuarnRuntimeUi* ui, float x, float y) {
        mouse(ui, x - 1, y, false);
        mouse(ui, x, y, false);
        mouse(ui, x, y, true);
        mouse(ui, x, y, false);
    }
    // The window drawn this frame whose name is `name` or, for a child, ends in "/name_...".
    ImGuiWindow* window(const char* name) const {
        const std::string child = std::string("/") + name + "_";
        for (ImGuiWindow* w : ctx->Windows)
            if (w->Active && (std::strcmp(w->Name, name) == 0 || std::strstr(w->Name, child.c_str()))) return w;
        return nullptr;
    }
};

Menu make(Host& host, std::vector<QuarnRuntimeUiItem>& items, uint32_t layout = 0) {
    QuarnRuntimeUiConfig c = host.config(items);
    c.layout_flags = layout;
    c.theme_id = "gba";
    c.title = "Runtime";
    return Menu(quarn_runtime_ui_create(&c));
}

LauncherTheme gba_theme() {
    LauncherTheme t;
    launcher_theme_by_name(&t, "gba");
    return t;
}

// The vertical span in which hovering the items column selects row r, found by moving the
// pointer down the column at x.
bool row_span(Gui& g, QuarnRuntimeUi* ui, uint64_t r, float x, float* top, float* bottom) {
    ImGuiWindow* items = g.window("##items");
    if (!items) items = g.window("##content");
    if (!items) return false;
    *top = -1;
    for (float y = items->InnerRect.Min.y; y < items->InnerRect.Max.y; y += 1.0f) {
        ui->row = 999;
        g.mouse(ui, x, y - 1, false);
        g.mouse(ui, x, y, false);
        const bool on = ui->row == r;
        if (on && *top < 0) *top = y;
        if (!on && *top >= 0) {
            *bottom = y;
            return true;
        }
    }
    return false;
}

} // namespace

TEST(MenuImGui, LayoutSizesOfBothLayouts) {
    struct Case {
        float w, h;
        bool touch;
        float window_w, window_h;
        bool two_columns;
        float sections, row;
    };
    const Case cases[] = {
        {1280, 720, false, 780, 672, true, 190, 44},
        {600, 400, false, 578, 378, false, 190, 41.25f}, // below 640 wide the menu shrinks
        {700, 500, false, 652, 452, true, 190, 44},
        {1920, 1080, true, 1866, 1026, true, 373.2f, 92},
        {3840, 2160, true, 3732, 2052, true, 520, 124},
        {900, 700, true, 860, 660, false, 280, 92},
    };
    for (const Case& c : cases) {
        const quarn_ui::MenuLayout m = quarn_ui::menu_layout(gba_theme(), c.w, c.h, c.touch);
        EXPECT_FLOAT_EQ(m.window_w, c.window_w) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(m.window_h, c.window_h) << c.w << "x" << c.h;
        EXPECT_EQ(m.two_columns, c.two_columns) << c.w << "x" << c.h;
        EXPECT_NEAR(m.sections_width, c.sections, 0.01f) << c.w << "x" << c.h;
        EXPECT_NEAR(m.row, c.row, 0.01f) << c.w << "x" << c.h;

        // The same sizes in a live ImGui frame.
        Gui g(c.w, c.h);
        Host host;
        std::vector<QuarnRuntimeUiItem> items{item("a", "Audio"), item("b", "Display")};
        Menu ui = make(host, items, c.touch ? QUARN_UI_LAYOUT_TOUCH : 0);
        quarn_runtime_ui_open(ui.get());
        g.frame(ui.get());
        ImGuiWindow* w = g.window("##quarn-runtime-ui");
        ASSERT_NE(w, nullptr);
        EXPECT_FLOAT_EQ(w->Size.x, c.window_w);
        EXPECT_FLOAT_EQ(w->Size.y, c.window_h);
        EXPECT_FLOAT_EQ(w->Pos.x, (c.w - c.window_w) / 2);
        ImGuiWindow* sections = g.window("##sections");
        if (c.two_columns) {
            ASSERT_NE(sections, nullptr) << c.w;
            EXPECT_NEAR(sections->Size.x, c.sections, 1.0f); // ImGui floors child sizes
            EXPECT_NE(g.window("##items"), nullptr);
        } else {
            EXPECT_EQ(sections, nullptr) << c.w;
            EXPECT_NE(g.window("##content"), nullptr);
        }
        if (c.touch) {
            EXPECT_GE(ImGui::GetIO().Fonts->Fonts[0]->FontSize * w->FontWindowScale, 34.0f);
        }
    }
}

TEST(MenuImGui, DrawsNothingWithoutAContextOrDisplayAndOnlyTheToastWhenClosed) {
    Host host;
    std::vector<QuarnRuntimeUiItem> items{item("a", "Audio")};
    Menu ui = make(host, items);
    quarn_runtime_ui_open(ui.get());
    quarn_runtime_ui_render_imgui(ui.get()); // no context: must not crash
    {
        Gui g(0, 0);
        g.frame(ui.get());
        EXPECT_EQ(g.window("##quarn-runtime-ui"), nullptr);
    }
    Gui g(800, 600);
    quarn_runtime_ui_close(ui.get());
    g.frame(ui.get());
    EXPECT_EQ(g.window("##quarn-runtime-ui"), nullptr);
    EXPECT_EQ(g.window("##quarn-runtime-ui-toast"), nullptr);
    quarn_runtime_ui_set_toast(ui.get(), "Saved", "Slot 1");
    for (int i = 0; i < 3; ++i) g.frame(ui.get()); // auto-sized windows settle after a frame
    EXPECT_EQ(g.window("##quarn-runtime-ui"), nullptr);
    ImGuiWindow* toast = g.window("##quarn-runtime-ui-toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_NEAR(toast->Pos.x + toast->Size.x / 2, 400.0f, 1.0f);
    EXPECT_FLOAT_EQ(toast->Pos.y, 24.0f);
}

TEST(MenuImGui, StatusCountsDownOnlyWhileTheMenuIsDrawn) {
    struct Case {
        float fps;
        int frames_to_clear;
    };
    const Case cases[] = {{30, 45}, {60, 90}, {144, 216}};
    for (const Case& c : cases) {
        Gui g(800, 600);
        ImGui::GetIO().DeltaTime = 1.0f / c.fps;
        Host host;
        std::vector<QuarnRuntimeUiItem> items{item("a", "Audio")};
        Menu ui = make(host, items);
        quarn_ui::set_status_for(ui.get(), "Saved", 90);
        for (int i = 0; i < 10; ++i) g.frame(ui.get());
        EXPECT_EQ(ui->status_frames, 90u) << "closed: no countdown";
        quarn_runtime_ui_open(ui.get());
        int frames = 0;
        while (ui->status_frames && frames < 1000) {
            g.frame(ui.get());
            ++frames;
        }
        EXPECT_NEAR(frames, c.frames_to_clear, 1) << c.fps;
        EXPECT_STREQ(ui->status_text, "");
    }
}

TEST(MenuImGui, ClickingARangeRowChangesNothingButItsButtonsStep) {
    Gui g(1280, 720);
    Host host;
    host.values = {{"vol", 50}, {"mute", 0}};
    std::vector<QuarnRuntimeUiItem> items{item("vol", "Audio", QUARN_UI_KIND_RANGE, 0, 100, 5), item("mute", "Audio")};
    Menu ui = make(host, items);
    quarn_runtime_ui_open(ui.get());
    quarn_runtime_ui_enter_section(ui.get(), 0);
    g.frame(ui.get());
    ImGuiWindow* col = g.window("##items");
    ASSERT_NE(col, nullptr);
    const float right = col->WorkRect.Max.x;
    const float left = col->WorkRect.Min.x;
    float top = 0, bottom = 0;
    ASSERT_TRUE(row_span(g, ui.get(), 0, left + 20, &top, &bottom));
    EXPECT_NEAR(bottom - top, 44.0f, 8.0f);
    const float mid = (top + bottom) / 2;

    g.click(ui.get(), left + 20, mid);
    EXPECT_EQ(host.values["vol"], 50) << "the row itself does not step a range";
    EXPECT_EQ(ui->row, 0u);
    g.click(ui.get(), right - 8 - 19, mid); // "+": 38 wide, 8 from the row's right edge
    EXPECT_EQ(host.values["vol"], 55);
    g.click(ui.get(), right - 8 - 38 - 6 - 19, mid); // "-", 6 further left
    EXPECT_EQ(host.values["vol"], 50);

    ASSERT_TRUE(row_span(g, ui.get(), 1, left + 20, &top, &bottom));
    g.click(ui.get(), left + 20, (top + bottom) / 2);
    EXPECT_EQ(host.values["mute"], 1) << "clicking a toggle row flips it";
    EXPECT_EQ(ui->row, 1u);
}

TEST(MenuImGui, SectionsColumnSelectsAndResumeCloses) {
    Gui g(1280, 720);
    Host host;
    std::vector<QuarnRuntimeUiItem> items{item("a", "Audio"), item("b", "Display"), item("c", "Display")};
    Menu ui = make(host, items);
    quarn_runtime_ui_open(ui.get());
    g.frame(ui.get());
    ImGuiWindow* sections = g.window("##sections");
    ASSERT_NE(sections, nullptr);
    // The second section's row lies one row (44) plus item spacing below the first.
    const float x = sections->WorkRect.Min.x + 20;
    const float y = sections->WorkRect.Min.y + 44 + 8 + 22;
    g.click(ui.get(), x, y);
    EXPECT_EQ(ui->section, 1u);
    EXPECT_EQ(ui->in_section, 0u) << "the sections column keeps the focus where it was";
    EXPECT_EQ(quarn_runtime_ui_page_entry_count(ui.get()), 2u);

    // "Resume" follows the footer on its line.
    ImGuiWindow* footer = g.window("##footer");
    ASSERT_NE(footer, nullptr);
    g.click(ui.get(), footer->Pos.x + footer->Size.x + 8 + 20, footer->Pos.y + 8);
    EXPECT_EQ(quarn_runtime_ui_is_open(ui.get()), 0);
}

TEST(MenuImGui, TextFieldCommitsOnEnterAndEscapeDropsTheEdit) {
    struct Case {
        const char* what;
        int key;
        const char* stored;
    };
    const Case cases[] = {{"Enter stores the typed text", kEnter, "X"}, {"Escape keeps the old text", kEscape, "Old"}};
    for (const Case& c : cases) {
        Gui g(1280, 720);
        Host host;
        host.texts["name"] = "Old";
        std::vector<QuarnRuntimeUiItem> items{item("name", "Profile", QUARN_UI_KIND_TEXT)};
        Menu ui = make(host, items);
        quarn_runtime_ui_open(ui.get());
        quarn_runtime_ui_enter_section(ui.get(), 0);
        quarn_runtime_ui_adjust_current(ui.get(), 1, 1, 0);
        ASSERT_EQ(quarn_runtime_ui_wants_text_input(ui.get()), 1);
        g.frame(ui.get()); // the field asks for focus
        g.frame(ui.get()); // and is active
        ImGui::GetIO().AddInputCharacter('X');
        g.frame(ui.get());
        ImGui::GetIO().KeysDown[c.key] = true;
        g.frame(ui.get());
        ImGui::GetIO().KeysDown[c.key] = false;
        g.frame(ui.get());
        EXPECT_EQ(quarn_runtime_ui_wants_text_input(ui.get()), 0) << c.what;
        EXPECT_EQ(host.texts["name"], c.stored) << c.what;
    }
}

// Stepping down a page taller than the window scrolls the list so the selected row shows in
// full; stepping back up to the first row scrolls back to the top.
TEST(MenuImGui, TheSelectedRowIsScrolledIntoView) {
    Gui g(1280, 400);
    Host host;
    std::vector<QuarnRuntimeUiItem> items;
    const char* keys[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"};
    for (const char* k : keys) items.push_back(item(k, "Display"));
    Menu ui = make(host, items);
    quarn_runtime_ui_open(ui.get());
    quarn_runtime_ui_enter_section(ui.get(), 0);
    g.frame(ui.get());
    g.frame(ui.get()); // the content size is known from the second frame on
    ImGuiWindow* list = g.window("##items");
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->ContentSize.y, list->InnerRect.GetHeight()) << "the page has to be taller than the list";

    // Toggle rows without a description are 44 high, one item spacing apart, under the title.
    const float sp = g.ctx->Style.ItemSpacing.y, pitch = 44.0f + sp;
    const float header = list->ContentSize.y - float(items.size()) * pitch + sp;
    auto row_shows_in_full = [&](uint64_t r) {
        ImGuiWindow* w = g.window("##items");
        const float top = w->DC.CursorStartPos.y + header + float(r) * pitch;
        return top >= w->ClipRect.Min.y - 1.0f && top + 44.0f <= w->ClipRect.Max.y + 1.0f;
    };
    EXPECT_TRUE(row_shows_in_full(0));
    EXPECT_FALSE(row_shows_in_full(items.size() - 1)) << "the last row starts out of view";
    for (uint64_t r = 1; r < items.size(); ++r) {
        quarn_runtime_ui_handle_input(ui.get(), QUARN_UI_DOWN, 1, 0);
        ASSERT_EQ(ui->row, r);
        g.frame(ui.get());
        g.frame(ui.get()); // the scroll set in one frame applies in the next
        EXPECT_TRUE(row_shows_in_full(r)) << "row " << r << " scroll " << list->Scroll.y;
    }
    EXPECT_GT(list->Scroll.y, 0.0f);
    quarn_runtime_ui_handle_input(ui.get(), QUARN_UI_DOWN, 1, 0); // wraps to the first row
    ASSERT_EQ(ui->row, 0u);
    g.frame(ui.get());
    g.frame(ui.get());
    EXPECT_TRUE(row_shows_in_full(0)) << "scroll " << list->Scroll.y;
}

// A small window (a game window at scale 2 or 1) gets the whole menu smaller, text included, so
// a page shows several rows; the title's subtitle goes on a line of its own when the two do not
// fit side by side, and no text runs past the window.
TEST(MenuImGui, SmallWindowsShrinkTheMenuAndKeepEveryTextInside) {
    struct Case {
        float w, h;
        float scale;
        bool subtitle_below;
    };
    const Case cases[] = {{1280, 720, 1.0f, false}, {640, 400, 1.0f, false}, {480, 320, 0.75f, false}, {240, 160, 0.5f, true}};
    for (const Case& c : cases) {
        const quarn_ui::MenuLayout m = quarn_ui::menu_layout(gba_theme(), c.w, c.h, false);
        EXPECT_FLOAT_EQ(m.font_scale, c.scale) << c.w;
        EXPECT_FLOAT_EQ(m.row, 44.0f * c.scale) << c.w;
        EXPECT_LE(m.window_w, c.w) << c.w;
        EXPECT_LE(m.window_h, c.h) << c.w;

        Gui g(c.w, c.h);
        Host host;
        std::vector<QuarnRuntimeUiItem> items{item("a", "Display"), item("b", "Display"), item("c", "Display")};
        QuarnRuntimeUiConfig cfg = host.config(items);
        cfg.theme_id = "gba";
        cfg.title = "Gelvo BimBam Harrowmark: Vostrelle (Japan)";
        cfg.subtitle = "Game Boy Advance runtime settings";
        Menu ui(quarn_runtime_ui_create(&cfg));
        quarn_runtime_ui_open(ui.get());
        g.frame(ui.get());
        g.frame(ui.get());
        ImGuiWindow* w = g.window("##quarn-runtime-ui");
        ASSERT_NE(w, nullptr);
        EXPECT_FLOAT_EQ(w->FontWindowScale, c.scale) << c.w;
        // Every glyph drawn in the menu's window (a vertex that samples the font, not the white
        // pixel of the shapes) lies within it; the border's anti-aliased edge reaches a pixel out.
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        for (int i = 0; i < w->DrawList->VtxBuffer.Size; ++i) {
            const ImDrawVert& v = w->DrawList->VtxBuffer[i];
            if (v.uv.x != white.x || v.uv.y != white.y) {
                EXPECT_LE(v.pos.x, w->Pos.x + w->Size.x + 1.5f) << c.w;
            }
        }
        // The subtitle's first line: beside the title, or one line below it.
        const LauncherTheme th = gba_theme();
        const ImU32 muted = ImGui::ColorConvertFloat4ToU32(ImVec4(th.text_muted.r, th.text_muted.g, th.text_muted.b, th.text_muted.a));
        const float title_y = w->DC.CursorStartPos.y;
        bool below = false, found = false;
        for (int i = 0; i < w->DrawList->VtxBuffer.Size; ++i) {
            const ImDrawVert& v = w->DrawList->VtxBuffer[i];
            if (v.col != muted) continue;
            found = true;
            below = below || v.pos.y > title_y + ImGui::GetFontSize() * c.scale;
            break;
        }
        EXPECT_TRUE(found) << c.w;
        EXPECT_EQ(below, c.subtitle_below) << c.w;
    }
}

// A toast longer than the window is wide wraps inside it.
TEST(MenuImGui, ALongToastWrapsInsideASmallWindow) {
    const float widths[] = {480, 240};
    for (const float w : widths) {
        Gui g(w, w * 2 / 3);
        Host host;
        std::vector<QuarnRuntimeUiItem> items{item("a", "Audio")};
        Menu ui = make(host, items);
        quarn_runtime_ui_set_toast(ui.get(), "Load failed",
                                   "snapshot: checksum mismatch in /home/player/.local/state/GelvoBimBamQuarn/state4; "
                                   "the state file is damaged");
        for (int i = 0; i < 3; ++i) g.frame(ui.get()); // auto-sized windows settle after a frame
        ImGuiWindow* toast = g.window("##quarn-runtime-ui-toast");
        ASSERT_NE(toast, nullptr);
        EXPECT_GE(toast->Pos.x, 0.0f) << w;
        EXPECT_LE(toast->Pos.x + toast->Size.x, w) << w;
        EXPECT_GT(toast->Size.y, 3 * ImGui::GetFontSize()) << "title and more than one line of text";
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        for (int i = 0; i < toast->DrawList->VtxBuffer.Size; ++i) {
            const ImDrawVert& v = toast->DrawList->VtxBuffer[i];
            if (v.uv.x != white.x || v.uv.y != white.y) {
                EXPECT_LE(v.pos.x, toast->Pos.x + toast->Size.x + 1.5f) << w;
            }
        }
    }
}

// Keys lead until the pointer moves: a pointer resting on a row neither selects it nor takes the
// key's selection back; moving it a pixel hands the lead back to the pointer.
TEST(MenuImGui, AKeyMovesTheSelectionAwayFromARestingPointer) {
    Gui g(1280, 720);
    Host host;
    host.values = {{"a", 0}, {"b", 0}, {"c", 0}};
    std::vector<QuarnRuntimeUiItem> items{item("a", "Display"), item("b", "Display"), item("c", "Display")};
    Menu ui = make(host, items);
    quarn_runtime_ui_open(ui.get());
    quarn_runtime_ui_enter_section(ui.get(), 0);
    g.frame(ui.get());
    ImGuiWindow* col = g.window("##items");
    ASSERT_NE(col, nullptr);
    const float x = col->WorkRect.Min.x + 20;
    float top = 0, bottom = 0;
    ASSERT_TRUE(row_span(g, ui.get(), 0, x, &top, &bottom));
    const float y0 = (top + bottom) / 2;
    g.mouse(ui.get(), x, y0 - 1, false);
    g.mouse(ui.get(), x, y0, false);
    ASSERT_EQ(ui->row, 0u) << "the moving pointer selected the row under it";
    EXPECT_EQ(ui->keys_lead, 0u);

    quarn_runtime_ui_handle_input(ui.get(), QUARN_UI_DOWN, 1, 0);
    EXPECT_EQ(ui->keys_lead, 1u);
    for (int i = 0; i < 5; ++i) g.mouse(ui.get(), x, y0, false);
    EXPECT_EQ(ui->row, 1u) << "the resting pointer leaves the key's selection alone";
    EXPECT_EQ(ui->keys_lead, 1u);
    quarn_runtime_ui_handle_input(ui.get(), QUARN_UI_ACCEPT, 1, 0);
    EXPECT_EQ(host.values["b"], 1) << "the key acts on the row it selected";
    EXPECT_EQ(host.values["a"], 0);

    g.mouse(ui.get(), x, y0 + 1, false);
    EXPECT_EQ(ui->row, 0u) << "a moving pointer selects again";
    EXPECT_EQ(ui->keys_lead, 0u);
}

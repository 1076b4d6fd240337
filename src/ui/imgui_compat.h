#pragma once
// The one place that knows which Dear ImGui release is installed. The code is written for the
// 1.86 API; names that later releases changed are mapped here.
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_impl_opengl3.h>

namespace imgui_compat {

inline bool platform_init_for_renderer(SDL_Window* window, SDL_Renderer* renderer) {
#if IMGUI_VERSION_NUM >= 18700
    return ImGui_ImplSDL2_InitForSDLRenderer(window, renderer);
#else
    (void)renderer;
    return ImGui_ImplSDL2_InitForSDLRenderer(window);
#endif
}
inline bool renderer_init(SDL_Renderer* renderer) { return ImGui_ImplSDLRenderer_Init(renderer); }
inline void renderer_shutdown() { ImGui_ImplSDLRenderer_Shutdown(); }
inline void renderer_new_frame() { ImGui_ImplSDLRenderer_NewFrame(); }
inline void renderer_draw(ImDrawData* data) { ImGui_ImplSDLRenderer_RenderDrawData(data); }
inline void platform_shutdown() { ImGui_ImplSDL2_Shutdown(); }
inline void platform_new_frame() { ImGui_ImplSDL2_NewFrame(); }
inline bool platform_process_event(const SDL_Event* e) { return ImGui_ImplSDL2_ProcessEvent(e); }

// Forget held mouse buttons and position, so a touch that opened a menu does not click in it.
inline void clear_mouse_input() {
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.MouseDown) down = false;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

// The OpenGL 3 renderer of the launcher window.
inline bool platform_init_for_opengl(SDL_Window* window, void* gl_context) {
    return ImGui_ImplSDL2_InitForOpenGL(window, gl_context);
}
inline bool gl_renderer_init(const char* glsl_version) { return ImGui_ImplOpenGL3_Init(glsl_version); }
inline void gl_renderer_shutdown() { ImGui_ImplOpenGL3_Shutdown(); }
inline void gl_renderer_new_frame() { ImGui_ImplOpenGL3_NewFrame(); }
inline void gl_renderer_draw(ImDrawData* data) { ImGui_ImplOpenGL3_RenderDrawData(data); }
inline bool gl_recreate_fonts_texture() {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    return ImGui_ImplOpenGL3_CreateFontsTexture();
}

// A selectable that lets later widgets on its row take the mouse.
// Keyboard and pad navigation crosses into the launcher's layout children as if they were one
// window; without it each child must be entered on its own. (Later releases take it as a child
// flag and navigate into children by themselves.)
#if IMGUI_VERSION_NUM < 19100
constexpr ImGuiWindowFlags kNavFlattened = ImGuiWindowFlags_NavFlattened;
#else
constexpr ImGuiWindowFlags kNavFlattened = 0;
#endif

#if IMGUI_VERSION_NUM >= 18970
constexpr ImGuiSelectableFlags kSelectableAllowOverlap = ImGuiSelectableFlags_AllowOverlap;
#else
constexpr ImGuiSelectableFlags kSelectableAllowOverlap = ImGuiSelectableFlags_AllowItemOverlap;
#endif

// Keys by their ImGui name: 1.86 indexes the host's key map, later releases take the name.
inline bool key_pressed(ImGuiKey key, bool repeat = true) {
#if IMGUI_VERSION_NUM >= 18700
    return ImGui::IsKeyPressed(key, repeat);
#else
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), repeat);
#endif
}

// Gives the last submitted item the keyboard and pad navigation focus. Before 1.87 keyboard
// focus reaches text fields only, so the navigation target is set directly.
inline void focus_last_item() {
#if IMGUI_VERSION_NUM >= 18700
    ImGui::SetKeyboardFocusHere(-1);
#else
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
#endif
}

// Keeps the navigation cursor drawn even after mouse input; called once a frame.
inline void keep_nav_cursor_visible() {
#if IMGUI_VERSION_NUM >= 19100
    ImGui::GetIO().ConfigNavCursorVisibleAlways = true;
#else
    ImGui::GetCurrentContext()->NavDisableHighlight = false;
#endif
}

// The launcher's keyboard navigation, taken before ImGui sees the keys: Return and keypad Enter
// activate the focused control, Tab and Shift+Tab move the focus down and up (they never
// enter a text field), and while a text field is edited, Escape, Tab, Up and Down leave it
// with what was typed (Return commits it as always). Any of these keys, or a pad button,
// shows the navigation cursor at once, so the first press already acts. Called between the
// platform backend's new frame and ImGui::NewFrame with what was pressed since the last frame.
struct NavKeys {
    bool enter = false, tab = false, shift_tab = false, up = false, down = false, escape = false, pad = false;
    bool any() const { return enter || tab || shift_tab || up || down || escape || pad; }
};
inline void launcher_nav_keys(const NavKeys& k) {
    if (!k.any()) return;
    ImGuiIO& io = ImGui::GetIO();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    keep_nav_cursor_visible();
    const bool editing = g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
    if (editing && (k.escape || k.tab || k.shift_tab || k.up || k.down)) ImGui::ClearActiveID();
#if IMGUI_VERSION_NUM < 18700
    // Before 1.87 Enter only starts text input and Tab only jumps between text fields.
    const int tab_key = io.KeyMap[ImGuiKey_Tab];
    if (tab_key >= 0 && tab_key < int(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[tab_key] = false;
    if (!editing && k.enter) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    if (k.tab) io.NavInputs[ImGuiNavInput_KeyDown_] = 1.0f;
    if (k.shift_tab) io.NavInputs[ImGuiNavInput_KeyUp_] = 1.0f;
#else
    (void)io;
#endif
}

// Fonts are rasterised at size x density and laid out at size, since the display size is in
// logical units. Releases before 1.90 have no rasterizer density: the font is built larger
// and drawn with a global scale instead.
inline void font_density(ImFontConfig& cfg, float size, float density) {
#if IMGUI_VERSION_NUM >= 19000
    cfg.SizePixels = size;
    cfg.RasterizerDensity = density;
#else
    cfg.SizePixels = size * density;
#endif
}
inline void apply_font_density(float density) {
#if IMGUI_VERSION_NUM >= 19000
    (void)density;
    ImGui::GetIO().FontGlobalScale = 1.0f;
#else
    ImGui::GetIO().FontGlobalScale = density > 0.0f ? 1.0f / density : 1.0f;
#endif
}
// Glyphs above U+FFFF need the wide character type.
constexpr bool kWideGlyphs = sizeof(ImWchar) > 2;

// A child window as tall as its contents. Before 1.90 children cannot size themselves to their
// contents, so the height its contents took in the previous frame is used (read from the
// window's cursor extent, which Begin has not yet folded into ContentSize; at least 1 pixel,
// since a height of 0 would fill the parent).
inline bool begin_child_fit(const char* id, float width, bool border, ImGuiWindowFlags flags) {
#if IMGUI_VERSION_NUM >= 19000
    return ImGui::BeginChild(id, ImVec2(width, 0.0f),
                             (border ? ImGuiChildFlags_Border : 0) | ImGuiChildFlags_AutoResizeY, flags);
#else
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    const ImGuiID child_id = parent->GetID(id);
    char name[512];
    ImFormatString(name, sizeof name, "%s/%s_%08X", parent->Name, id, child_id);
    float h = ImGui::GetFrameHeightWithSpacing() * 2.0f;
    if (ImGuiWindow* w = ImGui::FindWindowByName(name))
        h = ImMax(1.0f, w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y + 2.0f * w->WindowPadding.y);
    return ImGui::BeginChild(id, ImVec2(width, h), border, flags | ImGuiWindowFlags_NoScrollbar | kNavFlattened);
#endif
}

// ---- calls the launcher's screens use that 1.86 does not have ----------------------------------

// Whether the last item has been hovered for ImGui's normal tooltip delay (0.4 s). 1.86 has no
// hover delays: the time is kept here, per item, and restarts when another item is hovered or
// the item was not hovered in the previous frame.
inline bool item_hovered_for_tooltip(bool even_disabled = false) {
    const ImGuiHoveredFlags flags = even_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0;
#if IMGUI_VERSION_NUM >= 18900
    return ImGui::IsItemHovered(flags | ImGuiHoveredFlags_DelayNormal);
#else
    if (!ImGui::IsItemHovered(flags)) return false;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The hovered item and since when live in the window's ImGui storage, so the delay needs
    // no state of ours.
    ImGuiStorage* storage = &g.CurrentWindow->StateStorage;
    const ImGuiID item_key = ImHashStr("##tooltip_item"), frame_key = ImHashStr("##tooltip_frame"),
                  since_key = ImHashStr("##tooltip_since");
    const ImRect r = g.LastItemData.Rect;
    const ImGuiID item = g.LastItemData.ID ? g.LastItemData.ID : ImHashData(&r, sizeof r, g.CurrentWindow->ID);
    if (ImGuiID(storage->GetInt(item_key, 0)) != item || storage->GetInt(frame_key, -10) < g.FrameCount - 1) {
        storage->SetInt(item_key, int(item));
        storage->SetFloat(since_key, float(g.Time));
    }
    storage->SetInt(frame_key, g.FrameCount);
    return g.Time - double(storage->GetFloat(since_key, float(g.Time))) >= 0.40;
#endif
}

// A tooltip over the last item after the normal delay (1.90's SetItemTooltip).
inline void set_item_tooltip(const char* text, bool even_disabled = false) {
    if (text && *text && item_hovered_for_tooltip(even_disabled)) ImGui::SetTooltip("%s", text);
}
// A tooltip over the last item at once.
inline void set_item_tooltip_now(const char* text, bool even_disabled = false) {
    if (text && *text && ImGui::IsItemHovered(even_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0))
        ImGui::SetTooltip("%s", text);
}
// A tooltip wrapped at a width, at once or after the normal delay.
inline void set_item_tooltip_wrapped(const char* text, float wrap_width, bool delayed) {
    if (!text || !*text) return;
    if (delayed ? !item_hovered_for_tooltip() : !ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(wrap_width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// A clickable text drawn in the link colour, underlined while hovered (1.91's TextLink). The
// launcher's style keeps its link colour in the PlotLines slot, which 1.86 has no other use
// for here.
inline bool text_link(const char* label) {
#if IMGUI_VERSION_NUM >= 19100
    return ImGui::TextLink(label);
#else
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(label);
    const char* end = ImGui::FindRenderedTextEnd(label);
    const ImVec2 size = ImGui::CalcTextSize(label, end, false);
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, 0.0f);
    if (!ImGui::ItemAdd(bb, id)) return false;
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    ImGui::RenderNavHighlight(bb, id, ImGuiNavHighlightFlags_TypeThin);
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_PlotLines);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        window->DrawList->AddLine(ImVec2(bb.Min.x, bb.Max.y), bb.Max, col);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, col);
    ImGui::RenderText(bb.Min, label, end);
    ImGui::PopStyleColor();
    return pressed;
#endif
}

// Asks the system to open a file, folder or address: 1.91 goes through the platform layer's
// open-in-shell hook; before it the SDL call that hook wraps is used directly.
inline bool open_in_shell(const char* path) {
    if (!path || !*path) return false;
#if IMGUI_VERSION_NUM >= 19100
    ImGuiPlatformIO& io = ImGui::GetPlatformIO();
    return io.Platform_OpenInShellFn && io.Platform_OpenInShellFn(ImGui::GetCurrentContext(), path);
#else
    return SDL_OpenURL(path) == 0;
#endif
}

// A text link that opens its address when clicked (1.91's TextLinkOpenURL).
inline bool text_link_open_url(const char* label, const char* url) {
    const bool clicked = text_link(label);
    if (clicked) open_in_shell(url && *url ? url : label);
    return clicked;
}

// A horizontal separator with a caption at its left (1.89.7's SeparatorText).
inline void separator_text(const char* label) {
#if IMGUI_VERSION_NUM >= 18970
    ImGui::SeparatorText(label);
#else
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const float y = p.y + ImGui::GetFrameHeight() * 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, y), ImVec2(p.x + w, y), ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::NewLine();
#endif
}

} // namespace imgui_compat

#pragma once
// The one place that knows which Dear ImGui release is installed. The code is written for the
// 1.86 API; names that later releases changed are mapped here.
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
// contents, so the height measured on the previous frame is used.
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
    if (ImGuiWindow* w = ImGui::FindWindowByName(name)) h = w->ContentSize.y + 2.0f * w->WindowPadding.y;
    return ImGui::BeginChild(id, ImVec2(width, h), border, flags | ImGuiWindowFlags_NoScrollbar);
#endif
}

} // namespace imgui_compat

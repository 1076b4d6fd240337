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

// Keeps the navigation cursor drawn even after mouse input; called once a frame.
inline void keep_nav_cursor_visible() {
#if IMGUI_VERSION_NUM >= 19100
    ImGui::GetIO().ConfigNavCursorVisibleAlways = true;
#else
    ImGui::GetCurrentContext()->NavDisableHighlight = false;
#endif
}

} // namespace imgui_compat

#pragma once
// The one place that knows which Dear ImGui release is installed. The code is written for the
// 1.86 API; names that later releases changed are mapped here.
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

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

} // namespace imgui_compat

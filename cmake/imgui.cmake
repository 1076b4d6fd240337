# Dear ImGui from the Debian package: the library carries the core, the SDL2 platform and the
# OpenGL3 backends; the SDL_Renderer backend ships only as source in the package's examples.
find_package(PkgConfig REQUIRED)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)
set(TOLVANE_IMGUI_SDLRENDERER_SRC
    "/usr/share/doc/libimgui-dev/examples/backends/imgui_impl_sdlrenderer.cpp"
    CACHE FILEPATH "SDL_Renderer backend source of the installed Dear ImGui")
add_library(tolvane_imgui STATIC ${TOLVANE_IMGUI_SDLRENDERER_SRC})
target_include_directories(tolvane_imgui SYSTEM PUBLIC /usr/include/imgui /usr/include/imgui/backends)
target_link_libraries(tolvane_imgui PUBLIC PkgConfig::IMGUI SDL2::SDL2 OpenGL::GL ${CMAKE_DL_LIBS})
target_compile_options(tolvane_imgui PRIVATE -w)

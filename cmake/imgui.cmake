# Dear ImGui from the Debian package: the library carries the core, the SDL2 platform and the
# OpenGL3 backends; the SDL_Renderer backend ships only as source in the package's examples,
# so it is looked up below the package's prefix (or set TOLVANE_IMGUI_SDLRENDERER_SRC).
find_package(PkgConfig REQUIRED)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)
pkg_get_variable(IMGUI_PREFIX imgui prefix)
find_path(TOLVANE_IMGUI_BACKEND_INCLUDE imgui_impl_sdlrenderer.h
  HINTS ${IMGUI_INCLUDE_DIRS} PATH_SUFFIXES backends imgui/backends)
find_file(TOLVANE_IMGUI_SDLRENDERER_SRC imgui_impl_sdlrenderer.cpp
  HINTS "${IMGUI_PREFIX}/share/doc/libimgui-dev/examples/backends"
  DOC "SDL_Renderer backend source of the installed Dear ImGui")
if(NOT TOLVANE_IMGUI_SDLRENDERER_SRC OR NOT TOLVANE_IMGUI_BACKEND_INCLUDE)
  message(FATAL_ERROR "Dear ImGui's SDL_Renderer backend (imgui_impl_sdlrenderer.cpp/.h) was not found "
                      "below ${IMGUI_PREFIX}; install libimgui-dev or set TOLVANE_IMGUI_SDLRENDERER_SRC")
endif()
add_library(tolvane_imgui STATIC ${TOLVANE_IMGUI_SDLRENDERER_SRC})
target_include_directories(tolvane_imgui SYSTEM PUBLIC ${IMGUI_INCLUDE_DIRS} ${TOLVANE_IMGUI_BACKEND_INCLUDE})
target_link_libraries(tolvane_imgui PUBLIC PkgConfig::IMGUI SDL2::SDL2 OpenGL::GL ${CMAKE_DL_LIBS})
target_compile_options(tolvane_imgui PRIVATE -w)

/*
 * Opens, reshapes and closes the SDL window of a session, together with its renderer, frame
 * texture, ImGui context, input devices and sound. open() builds a HostWindowState in a local
 * pointer and moves it into st_ only after the required steps have succeeded, so open_ implies
 * that window, renderer, texture and ImGui exist. The methods that use the state test open_ first
 * and otherwise do nothing or return a fixed value. Creation runs window, renderer, texture,
 * ImGui, and close() takes them down in the opposite order. The host_ functions share the same
 * state by reference.
 */
#include "runtime/host/host_window.h"

#include "platform/platform.h"
#include "platform/settings.h"
#include "runtime/host/host_window_state.h"
#include "runtime/host/touch_hub.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_fonts.h"
#include "ui/quarn_runtime_ui.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvane {
namespace {

void print_display_mode(SDL_Window* w, const char* what) {
    int display = SDL_GetWindowDisplayIndex(w);
    SDL_DisplayMode mode;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) {
        std::fprintf(stderr, "host_window: %s display=%d mode=%dx%d@%dHz\n", what, display, mode.w, mode.h, mode.refresh_rate);
        std::fflush(stderr);
    }
}

// A logical size of 0,0 turns off SDL's own scaling and letterboxing, so drawing works in real
// output pixels. The other branch can use the constants 240 and 160 because custom_size is false
// only for a surface of exactly that size.
void apply_logical_size(HostWindowState& st, bool resizable_arg) {
    if (st.custom_size || st.resize_driven) {
        SDL_RenderSetLogicalSize(st.renderer, 0, 0);
        SDL_RenderSetViewport(st.renderer, nullptr);
        SDL_SetWindowResizable(st.window, SDL_TRUE);
    } else {
        SDL_RenderSetLogicalSize(st.renderer, 240, 160);
        SDL_SetWindowResizable(st.window, resizable_arg ? SDL_TRUE : SDL_FALSE);
    }
}

} // namespace

// Returns true only when a box was shown, so on false the caller still has to report the error
// another way.
bool show_error_box(const std::string& title, const std::string& text, const platform::PlatformSettings& settings) {
    if (settings.no_dialog.is_set() || !platform::display_available()) return false;
    // A helper that is present but fails falls through to SDL's box, which works even before SDL
    // is initialised.
    if (platform::dialog_helper_available(settings) && platform::message_box(settings, title, text, false)) return true;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) == 0;
}

HostWindow::HostWindow(TouchHub& touch) : touch_(touch) {}

HostWindow::~HostWindow() { close(); }

namespace {

// Only video is required. A failure of audio, controllers or sensors is logged and the session
// goes on without them.
bool init_sdl() {
    if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "host_window: SDL_InitSubSystem(VIDEO) failed: %s\n", SDL_GetError());
        return false;
    }
    if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        std::fprintf(stderr, "host_window: SDL_InitSubSystem(AUDIO) failed: %s\n", SDL_GetError());
    // Both bits are compared, since a plain non-zero test would pass with just one of the two
    // subsystems running.
    if ((SDL_WasInit(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) & (SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR)) !=
        (SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR)) {
        // These hints have to be set before the controller subsystem starts. Default priority lets
        // an environment variable or a hint set with higher priority win.
        SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
        SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0)
            std::fprintf(stderr, "host_window: SDL controller/sensor init failed: %s\n", SDL_GetError());
    }
    return true;
}

// The touch switches and the screen's safe insets from the environment.
void read_touch_switches(HostWindowState& st) {
    st.touch_controls = st.settings.touch_controls.on();
    // A starting value: configure_touch replaces it with the game's default, and
    // set_touch_config_dir with a saved choice.
    st.pad_visible = st.touch_controls;
    if (const auto& insets = st.settings.safe_insets.text()) {
        int l, t, r, b;
        // All four numbers must parse or none is used. "0,24,0,-5" gives 0, 24, 0, 0, while "0,24"
        // changes nothing.
        if (std::sscanf(insets->c_str(), "%d,%d,%d,%d", &l, &t, &r, &b) == 4) {
            st.inset_l = std::max(0, l);
            st.inset_t = std::max(0, t);
            st.inset_r = std::max(0, r);
            st.inset_b = std::max(0, b);
            st.insets_given = true;
        }
    }
}

// The window and the display density the touch controls are sized by.
bool create_window(HostWindowState& st, int width, int height, bool linear) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, linear ? "linear" : "nearest");
    Uint32 flags = st.settings.window_hidden.on() ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (st.custom_size || st.resize_driven || st.resizable) flags |= SDL_WINDOW_RESIZABLE;
    // The surface size times the scale: 240x160 at scale 3 asks for a 720x480 window.
    st.window = SDL_CreateWindow(st.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * st.scale,
                                 height * st.scale, flags);
    if (!st.window) {
        std::fprintf(stderr, "host_window: SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    float ddpi = 0;
    int display = SDL_GetWindowDisplayIndex(st.window);
    float display_dpi = 96.0f;
    // A failed query or a density below 40 dpi leaves 96 dpi in place, which is about 3.78 pixels
    // per millimetre.
    if (display >= 0 && SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) == 0 && ddpi >= 40.0f) display_dpi = ddpi;
    st.display_px_per_mm = display_dpi / 25.4f;
    st.touch_px_per_mm = display_dpi / 25.4f;
    // The override changes only the touch measure; display_px_per_mm keeps the display's own
    // value. A setting of 160 gives about 6.3 pixels per millimetre, and one below 40 or without a
    // number is ignored.
    if (const auto& dpi = st.settings.touch_dpi.text()) {
        char* end = nullptr;
        double v = std::strtod(dpi->c_str(), &end);
        if (end != dpi->c_str() && v >= 40.0) {
            st.touch_dpi_overridden = true;
            st.touch_px_per_mm = float(v / 25.4);
        }
    }
    return true;
}

// On X11 a window destroyed from outside (a crashed window manager, another client) turns
// into a quit of the session instead of Xlib's exit from inside a frame.
void watch_display(HostWindowState& st) {
    SDL_SysWMinfo wm;
    // SDL compares this version with its own and fails the query if the field is not filled in
    // first.
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(st.window, &wm) != SDL_TRUE || wm.subsystem != SDL_SYSWM_X11) return;
    platform::watch_x11_window(wm.info.x11.display, static_cast<unsigned long>(wm.info.x11.window));
}

// The renderer: synchronised when asked for, else accelerated, else software.
bool create_renderer(HostWindowState& st, SDL_RendererInfo& info, bool& have_info) {
    // OpenGL is the accelerated renderer here; SDL falls back on its own order when absent.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "opengl", SDL_HINT_DEFAULT);
    // no_vsync wins when both settings are on.
    bool want_vsync = st.settings.vsync.on() && !st.settings.no_vsync.on();
    if (want_vsync) {
        st.renderer = SDL_CreateRenderer(st.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!st.renderer)
            std::fprintf(stderr, "host_window: synchronized renderer unavailable; falling back to unsynchronized presentation: %s\n",
                         SDL_GetError());
    }
    // Reached with no renderer either because vsync was not wanted or because the synchronised
    // attempt failed, so both cases share the remaining fallbacks.
    if (!st.renderer) {
        st.renderer = SDL_CreateRenderer(st.window, -1, SDL_RENDERER_ACCELERATED);
        if (!st.renderer) {
            std::fprintf(stderr, "host_window: accelerated renderer failed: %s\n", SDL_GetError());
            st.renderer = SDL_CreateRenderer(st.window, -1, SDL_RENDERER_SOFTWARE);
        }
        if (!st.renderer) {
            std::fprintf(stderr, "host_window: SDL_CreateRenderer failed: %s\n", SDL_GetError());
            // Each step that fails destroys what the earlier steps made, newest first, because
            // open() itself only returns false.
            SDL_DestroyWindow(st.window);
            return false;
        }
    }
    info = SDL_RendererInfo{};
    // A failed query does not fail the open. create_texture then skips its search and uses
    // upload_format as it stands.
    have_info = SDL_GetRendererInfo(st.renderer, &info) == 0;
    if (have_info) {
        std::fprintf(stderr, "host_window: renderer=%s flags=0x%08x vsync=%s%s scaler=%s\n", info.name ? info.name : "unknown",
                     info.flags, (info.flags & SDL_RENDERER_PRESENTVSYNC) ? "yes" : "no", st.resize_driven ? " (adaptive)" : "",
                     st.sharp ? "sharp" : (st.linear ? "linear" : "nearest"));
        std::fflush(stderr);
    }
    print_display_mode(st.window, "open");
    return true;
}

// The streaming frame texture in the renderer's packed format when it has one.
bool create_texture(HostWindowState& st, const SDL_RendererInfo& info, bool have_info, int width, int height) {
    if (have_info) {
        // Two passes make ARGB8888 win over ABGR8888 whatever order the renderer lists them in:
        // for the list ABGR8888, ARGB8888 the result is ARGB8888. Each loop stops once
        // upload_format is no longer RGB24, so the second does nothing after a hit in the first.
        for (Uint32 i = 0; i < info.num_texture_formats && st.upload_format == SDL_PIXELFORMAT_RGB24; ++i)
            if (info.texture_formats[i] == SDL_PIXELFORMAT_ARGB8888) st.upload_format = SDL_PIXELFORMAT_ARGB8888;
        for (Uint32 i = 0; i < info.num_texture_formats && st.upload_format == SDL_PIXELFORMAT_RGB24; ++i)
            if (info.texture_formats[i] == SDL_PIXELFORMAT_ABGR8888) st.upload_format = SDL_PIXELFORMAT_ABGR8888;
    }
    st.texture = SDL_CreateTexture(st.renderer, st.upload_format, SDL_TEXTUREACCESS_STREAMING, width, height);
    // A renderer may list a format and still refuse the texture, so RGB24 gets a last try.
    // upload_format is final only after this point, and set_up_colours depends on it.
    if (!st.texture && st.upload_format != SDL_PIXELFORMAT_RGB24) {
        st.upload_format = SDL_PIXELFORMAT_RGB24;
        st.texture = SDL_CreateTexture(st.renderer, st.upload_format, SDL_TEXTUREACCESS_STREAMING, width, height);
    }
    if (!st.texture) {
        std::fprintf(stderr, "host_window: SDL_CreateTexture failed: %s\n", SDL_GetError());
        SDL_DestroyRenderer(st.renderer);
        SDL_DestroyWindow(st.window);
        return false;
    }
    // Frames replace what lies beneath them, so an alpha byte in a packed format has no effect.
    SDL_SetTextureBlendMode(st.texture, SDL_BLENDMODE_NONE);
    Uint32 wflags = SDL_GetWindowFlags(st.window);
    std::fprintf(stderr, "host_window: upload_format=%s packing=%u hidden=%u focused=%u\n",
                 SDL_GetPixelFormatName(st.upload_format), st.upload_format != SDL_PIXELFORMAT_RGB24 ? 1u : 0u,
                 (wflags & SDL_WINDOW_HIDDEN) ? 1u : 0u, (wflags & SDL_WINDOW_INPUT_FOCUS) ? 1u : 0u);
    SDL_SetTextureScaleMode(st.texture, st.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    st.upload_w = width;
    st.upload_h = height;
    return true;
}

// Dear ImGui on the window's renderer, for the menu and the overlays.
bool init_imgui(HostWindowState& st) {
    IMGUI_CHECKVERSION();
    st.imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(st.imgui);
    // Null names stop ImGui from writing its settings and log files into the working directory.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    ImGui::StyleColorsDark();
    // The menu and the overlays draw with the launcher's fonts at the theme's base size, so
    // dashes, ellipses and the cross have glyphs.
    launcher_add_ui_font(18.0f);
    if (!imgui_compat::platform_init_for_renderer(st.window, st.renderer)) {
        std::fprintf(stderr, "host_window: ImGui SDL2 platform initialization failed\n");
        ImGui::DestroyContext(st.imgui);
        SDL_DestroyTexture(st.texture);
        SDL_DestroyRenderer(st.renderer);
        SDL_DestroyWindow(st.window);
        return false;
    }
    if (!imgui_compat::renderer_init(st.renderer)) {
        std::fprintf(stderr, "host_window: ImGui SDL_Renderer2 initialization failed\n");
        // Only this failure path shuts the platform backend down, because here it had already
        // started.
        imgui_compat::platform_shutdown();
        ImGui::DestroyContext(st.imgui);
        SDL_DestroyTexture(st.texture);
        SDL_DestroyRenderer(st.renderer);
        SDL_DestroyWindow(st.window);
        return false;
    }
    // Tells close() that both backends and the context are there to be shut down.
    st.imgui_ready = true;
    return true;
}

// The first game controller and the first gyro sensor found.
void open_input_devices(HostWindowState& st) {
    // A controller that fails to open does not end the search; the loop goes on to the next
    // device.
    if (!st.controller) {
        int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i)
            if (SDL_IsGameController(i) && host_open_game_controller(st, i)) break;
    }
    if (st.device_gyro) return;
    int n = SDL_NumSensors();
    for (int i = 0; i < n; ++i) {
        if (SDL_SensorGetDeviceType(i) != SDL_SENSOR_GYRO) continue;
        st.device_gyro = SDL_SensorOpen(i);
        // A gyro that cannot be opened is passed over and the next one is tried.
        if (st.device_gyro) {
            const char* name = SDL_SensorGetName(st.device_gyro);
            std::fprintf(stderr, "host_window: device gyro=%s\n", name && *name ? name : "available");
            break;
        }
    }
}

// The colour table of the chosen screen kind for the texture's pixel order.
void set_up_colours(HostWindowState& st, const char* screen_kind, int width, int height) {
    // The choice is made in rising order of weight: the built-in default, then the caller's
    // screen_kind, then the screen setting from the host.
    runtime::ColorSettings cs;
    runtime::ScreenKind kind = cs.kind;
    if (screen_kind) runtime::screen_kind_from_name(screen_kind, kind);
    if (const auto& env = st.settings.screen.text()) runtime::screen_kind_from_name(*env, kind);
    cs.kind = kind;
    // The table is built for one pixel order, so it has to match the texture's final
    // upload_format, including a fallback to RGB24.
    runtime::UploadPixelOrder order = st.upload_format == SDL_PIXELFORMAT_ARGB8888   ? runtime::UploadPixelOrder::argb8888
                                      : st.upload_format == SDL_PIXELFORMAT_ABGR8888 ? runtime::UploadPixelOrder::abgr8888
                                                                                     : runtime::UploadPixelOrder::rgb24;
    st.lut = std::make_unique<runtime::ColorLut>(cs, order);
    // Three elements per pixel, so 240x160 needs 115200. An identity table changes no colour and
    // gets no buffer; set_surface_size repeats this rule for a new size.
    if (!st.lut->identity()) st.mapped.resize(size_t(width) * size_t(height) * 3);
}

} // namespace

// Calling it while already open returns true and ignores the new arguments. Sizes of zero or less
// become 240x160 and a scale below 1 becomes 1, so the products used for the window size start
// from positive values.
bool HostWindow::open(int scale, int width, int height, const char* title, const char* screen_kind, bool linear,
                      bool sharp, bool resize_driven, bool resizable, const platform::HostSettings& settings) {
    if (open_) return open_;
    if (width <= 0) width = 240;
    if (height <= 0) height = 160;
    if (scale < 1) scale = 1;
    // Before SDL installs its own handler, which would turn SIGTERM into a plain quit.
    platform::watch_termination_request(true);
    if (!init_sdl()) return false;

    auto st = std::make_unique<HostWindowState>();
    st->settings = settings;
    st->touch = &touch_;
    st->logical_w = width;
    st->logical_h = height;
    st->custom_size = width != 240 || height != 160;
    // Sharp and linear exclude each other and sharp wins. set_linear_filter keeps the same rule
    // later.
    st->linear = linear && !sharp;
    st->sharp = sharp;
    st->resize_driven = resize_driven;
    st->resizable = resizable;
    st->scale = scale;
    st->title = title ? title : "tolvane";
    read_touch_switches(*st);
    host_default_hotkeys(*st);

    SDL_RendererInfo info{};
    bool have_info = false;
    // The order matters: the renderer needs the window, and the short circuit skips it when the
    // window failed.
    if (!create_window(*st, width, height, linear) || !create_renderer(*st, info, have_info)) return false;
    // After the renderer: an OpenGL renderer makes SDL create the window's X11 window anew.
    watch_display(*st);
    if (st->settings.present_cadence.on()) {
        st->cadence_on = true;
        st->cadence.assign(16384, CadenceRecord{});
        const auto& p = st->settings.present_cadence_dump.text();
        // An empty path in the settings counts as none, so the default file name is used.
        st->cadence_path = (p && !p->empty()) ? *p : "_present_cadence.csv";
    }
    st->counter_freq = SDL_GetPerformanceFrequency();
    if (const auto& f = st->settings.force_drawable.text()) {
        int a = 0, b = 0;
        // "1280x720" makes drawable_size report that size instead of the window's. Both numbers
        // have to be positive, so "1280x0" is ignored.
        if (std::sscanf(f->c_str(), "%dx%d", &a, &b) == 2 && a > 0 && b > 0) {
            st->forced_w = a;
            st->forced_h = b;
        }
    }
    // In the second branch width and height can only be 240 and 160, the one size for which
    // custom_size is false.
    if (st->custom_size || resize_driven) SDL_SetRenderDrawColor(st->renderer, 0, 0, 0, 255);
    else SDL_RenderSetLogicalSize(st->renderer, width, height);
    if (!create_texture(*st, info, have_info, width, height) || !init_imgui(*st)) return false;

    // Nothing from here on makes open() fail. The colours come after create_texture because they
    // need its final pixel format.
    open_input_devices(*st);
    host_audio_open(*st);
    set_up_colours(*st, screen_kind, width, height);

    st_ = std::move(st);
    open_ = true;
    return true;
}

// May be called repeatedly, and the destructor calls it too. The termination watch is dropped
// before the open_ test because open() starts it before its first step that can fail.
void HostWindow::close() {
    platform::watch_termination_request(false);
    if (!open_ || !st_) {
        open_ = false;
        return;
    }
    HostWindowState& st = *st_;
    if (st.cadence_on && st.cadence_count > 0) host_write_cadence_csv(st);
    // The device goes first: SDL_CloseAudioDevice waits for a running callback, so none can reach
    // the state while the rest is taken down. The id is zeroed so that it is not closed twice.
    if (st.audio_device) {
        SDL_CloseAudioDevice(st.audio_device);
        st.audio_device = 0;
    }
    // Logged before host_audio_close and the reset, while the state still holds the counters.
    host_log_session_health(st, "exit");
    host_audio_close(st);
    if (st.controller) {
        if (st.controller_gyro) SDL_GameControllerSetSensorEnabled(st.controller, SDL_SENSOR_GYRO, SDL_FALSE);
        SDL_GameControllerClose(st.controller);
        st.controller = nullptr;
        st.controller_id = -1;
    }
    if (st.device_gyro) SDL_SensorClose(st.device_gyro);
    if (st.haptic) SDL_HapticClose(st.haptic);
    // With the display server gone, destroying the window waits for an unmap event that never
    // comes (a busy loop inside Xlib): the window and its renderer are left to the process's end.
    const bool display_gone = platform::x11_connection_lost();
    if (st.imgui_ready) {
        // The backends find their data through the current context, which other code may have
        // switched since init_imgui.
        ImGui::SetCurrentContext(st.imgui);
        if (!display_gone) imgui_compat::renderer_shutdown();
        imgui_compat::platform_shutdown();
        ImGui::DestroyContext(st.imgui);
    }
    // Textures belong to the renderer and the renderer to the window, so they are destroyed in
    // that order. Destroying the renderer first would already free its textures.
    if (!display_gone) {
        if (st.sharp_target) SDL_DestroyTexture(st.sharp_target);
        if (st.texture) SDL_DestroyTexture(st.texture);
        if (st.renderer) SDL_DestroyRenderer(st.renderer);
        if (st.window) SDL_DestroyWindow(st.window);
    }
    st_.reset();
    open_ = false;
}

// Goes through set_notice with the notice already stored, so a new title keeps its suffix.
void HostWindow::set_title(const char* title) {
    if (!open_ || !title) return;
    st_->title = title;
    set_notice(st_->notice);
}

// With the title "Game", the notice "Paused" gives "Game - Paused"; an empty notice brings back
// the bare title. The notice is kept apart from the title so either can change alone.
void HostWindow::set_notice(const std::string& text) {
    if (!open_) return;
    st_->notice = text;
    const std::string title = text.empty() ? st_->title : st_->title + " - " + text;
    SDL_SetWindowTitle(st_->window, title.c_str());
}

std::string HostWindow::notice() const { return open_ ? st_->notice : std::string(); }

// Changes the frame size of an open window. The new texture is created before the old one is
// destroyed, so on failure the old texture and sizes stay in use.
bool HostWindow::set_surface_size(int w, int h) {
    if (!open_ || w <= 0 || h <= 0) return false;
    HostWindowState& st = *st_;
    if (w == st.logical_w && h == st.logical_h) return true;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, st.linear ? "linear" : "nearest");
    SDL_Texture* t = SDL_CreateTexture(st.renderer, st.upload_format, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!t) {
        std::fprintf(stderr, "host_window: dynamic SDL_CreateTexture failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(t, st.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_DestroyTexture(st.texture);
    if (st.sharp_target) SDL_DestroyTexture(st.sharp_target);
    // The sharp target was made for the old size, so it is dropped and its recorded size cleared
    // along with it.
    st.sharp_target = nullptr;
    st.texture = t;
    st.internal_w = st.internal_h = 0;
    st.upload_w = w;
    st.upload_h = h;
    st.logical_w = w;
    st.logical_h = h;
    // Has to be updated before apply_logical_size, which reads it. Going back to 240x160 thereby
    // restores SDL's logical scaling.
    st.custom_size = w != 240 || h != 160;
    apply_logical_size(st, st.resizable);
    if (st.lut && !st.lut->identity()) st.mapped.resize(size_t(w) * size_t(h) * 3);
    return true;
}

// Tries the forced size, then the window size, then the renderer's output size. Either pointer may
// be null, and on false neither target is written.
bool HostWindow::drawable_size(int* w, int* h) {
    if (!open_) return false;
    if (st_->forced_w > 0) {
        if (w) *w = st_->forced_w;
        if (h) *h = st_->forced_h;
        return true;
    }
    int ww = 0, wh = 0;
    SDL_GetWindowSize(st_->window, &ww, &wh);
    if (ww <= 0 || wh <= 0) {
        if (SDL_GetRendererOutputSize(st_->renderer, &ww, &wh) != 0 || ww <= 0 || wh <= 0) return false;
    }
    if (w) *w = ww;
    if (h) *h = wh;
    return true;
}

bool HostWindow::assist_tools_enabled() const { return open_ ? st_->assist_tools : true; }
int HostWindow::fast_forward_multiplier() const { return open_ ? st_->fast_forward : 4; }

// Mode 0 is a window, 1 covers the desktop and 2 takes the display exclusively; other values are
// clamped, so 5 acts as 2.
void HostWindow::set_fullscreen(int mode) {
    if (!open_) return;
    mode = std::clamp(mode, 0, 2);
    if (mode == st_->fullscreen_mode) return;
    Uint32 f = mode == 0 ? 0 : mode == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN;
    // The mode is recorded only after SDL accepts the switch, so fullscreen() keeps reporting the
    // real state after a failure.
    if (SDL_SetWindowFullscreen(st_->window, f) != 0) return;
    st_->fullscreen_mode = mode;
    // Back in a window at the size the scale asks for: without a window manager to restore it
    // the window kept the screen's size.
    if (mode == 0 && !st_->resize_driven) {
        SDL_SetWindowSize(st_->window, st_->logical_w * st_->scale, st_->logical_h * st_->scale);
        SDL_SetWindowPosition(st_->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    print_display_mode(st_->window, mode == 0 ? "windowed" : mode == 1 ? "fullscreen-borderless" : "fullscreen-exclusive");
}

int HostWindow::fullscreen() const { return open_ ? st_->fullscreen_mode : 0; }

// The scale stays within 1 to 8, and a step past either end returns without touching the window.
// From 3 to 4 a 240x160 surface goes from 720x480 to 960x640. In fullscreen the call is ignored,
// so the scale to return to is kept.
void HostWindow::adjust_scale(int delta) {
    if (!open_ || st_->fullscreen_mode != 0) return;
    int s = std::clamp(st_->scale + delta, 1, 8);
    if (s == st_->scale) return;
    st_->scale = s;
    SDL_SetWindowSize(st_->window, st_->logical_w * s, st_->logical_h * s);
    SDL_SetWindowPosition(st_->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

int HostWindow::window_scale() const { return open_ ? st_->scale : 1; }

void HostWindow::set_volume(int percent) {
    if (!open_) return;
    st_->volume = std::clamp(percent, 0, 100);
}

int HostWindow::volume() const { return open_ ? st_->volume : 100; }

void HostWindow::set_linear_filter(bool on) {
    if (!open_) return;
    // Turning linear on ends sharp mode and frees its target. Turning linear off leaves sharp mode
    // as it is.
    if (on && st_->sharp) {
        st_->sharp = false;
        if (st_->sharp_target) SDL_DestroyTexture(st_->sharp_target);
        st_->sharp_target = nullptr;
    }
    st_->linear = on;
    SDL_SetTextureScaleMode(st_->texture, on ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

bool HostWindow::linear_filter() const { return open_ ? st_->linear : false; }

void HostWindow::set_integer_scale(bool on) {
    if (open_) st_->integer_scale = on;
}

bool HostWindow::integer_scale() const { return open_ && st_->integer_scale; }

// Muting pauses the device, and in queue mode also throws away the waiting sound so that old audio
// is not heard on return. Without a queue, switching on resumes the device at once.
void HostWindow::set_audio_enabled(bool on) {
    if (!open_ || !st_->audio_device) return;
    HostWindowState& st = *st_;
    st.audio_muted = !on;
    if (!on) {
        SDL_PauseAudioDevice(st.audio_device, 1);
        if (st.queue_mode) SDL_ClearQueuedAudio(st.audio_device);
        st.queue_playing = false;
    } else if (!st.queue_mode) {
        SDL_PauseAudioDevice(st.audio_device, 0);
    }
    // The queue starts playing again once it holds enough sound, as at the start.
}

// The switch, not the device's state: a queue waiting to fill up again is paused but on.
bool HostWindow::audio_enabled() const { return open_ && st_->audio_device && !st_->audio_muted; }

bool HostWindow::has_audio_device() const { return open_ && st_->audio_device != 0; }

// Applies the same rules as apply_logical_size. A surface of custom size keeps the unscaled,
// resizable view even when this is switched off.
void HostWindow::set_resize_driven_view(bool on) {
    if (!open_) return;
    HostWindowState& st = *st_;
    st.resize_driven = on;
    if (st.custom_size || on) {
        SDL_RenderSetLogicalSize(st.renderer, 0, 0);
        SDL_RenderSetViewport(st.renderer, nullptr);
        SDL_SetWindowResizable(st.window, SDL_TRUE);
    } else {
        SDL_RenderSetLogicalSize(st.renderer, 240, 160);
        SDL_SetWindowResizable(st.window, st.resizable ? SDL_TRUE : SDL_FALSE);
    }
}

void HostWindow::set_runtime_ui(QuarnRuntimeUi* ui) {
    if (open_) st_->menu = ui;
}

void HostWindow::set_view_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
    if (!open_) return;
    st_->margin_l = left;
    st_->margin_r = right;
    st_->margin_t = top;
    st_->margin_b = bottom;
}

void HostWindow::set_host_overlay(void (*fn)(HostOverlay*)) {
    if (open_) st_->host_overlay = fn;
}

// While closed it returns about 3.78, the same 96 dpi that create_window starts from.
float HostWindow::px_per_mm() const { return open_ ? st_->touch_px_per_mm : 96.0f / 25.4f; }

void HostWindow::set_presentation_anchor_top(bool on) {
    if (open_) st_->anchor_top = on;
}

void HostWindow::set_fps_readout(bool on) {
    // A repeated call with the same value returns here, so it does not restart a count in
    // progress.
    if (!open_ || st_->fps_readout == on) return;
    st_->fps_readout = on;
    // Start time and frame count are cleared together, so a readout switched on again does not
    // include frames from its last use.
    st_->fps_start_ms = 0;
    st_->fps_frames = 0;
    if (!on) SDL_SetWindowTitle(st_->window, st_->title.c_str());
}

bool HostWindow::fps_readout() const { return open_ ? st_->fps_readout : false; }

// Blocks the caller until the app returns to the foreground, giving true, or until the session has
// to end, giving false. The sound is paused for the whole wait.
bool HostWindow::wait_for_foreground() {
    if (!open_) return false;
    HostWindowState& st = *st_;
    std::fprintf(stderr, "host_window: background \xE2\x80\x94 emulation suspended\n");
    host_log_session_health(st, "background");
    if (st.audio_device) SDL_PauseAudioDevice(st.audio_device, 1);
    // The loop below discards finger events, so a finger lifted during the wait would otherwise
    // stay down. Both the hub and the pad's own touches have to be cleared.
    touch_.cancel_all(touch_.clock_ms());
    for (auto& p : st.pad_touches) p = PadTouch{};
    for (;;) {
        // Zeroed on each turn, so after a timeout the type matches none of the events tested
        // below.
        SDL_Event e{};
        // Woken now and then to see a termination request, which comes as a signal.
        const bool got = SDL_WaitEventTimeout(&e, 100) != 0;
        if (platform::termination_requested() || platform::x11_window_lost() ||
            (got && (e.type == SDL_QUIT || e.type == SDL_APP_TERMINATING))) {
            st.background_reported = false;
            // Cleared on both ways out, so that no frame gap is measured across the suspension.
            st.last_present_counter = 0;
            std::fprintf(stderr, "host_window: %s\n", "terminated while suspended");
            return false;
        }
        if (e.type == SDL_APP_DIDENTERFOREGROUND) {
            st.background_reported = false;
            st.last_present_counter = 0;
            if (st.audio_device) {
                // In queue mode the stale sound is dropped and the device stays paused until the
                // queue has filled again. Otherwise it resumes here, unless the user had muted it.
                if (st.queue_mode) {
                    SDL_ClearQueuedAudio(st.audio_device);
                    st.queue_playing = false;
                } else if (!st.audio_muted) {
                    SDL_PauseAudioDevice(st.audio_device, 0);
                }
            }
            std::fprintf(stderr, "host_window: %s\n", "foreground \xE2\x80\x94 emulation resumed");
            return true;
        }
    }
}

// The haptic device is looked for on the first valid pulse, not in open(), and only once. If none
// is usable, later calls do nothing.
void HostWindow::haptic_pulse(int duration_ms, float strength) {
    if (!open_ || duration_ms <= 0) return;
    HostWindowState& st = *st_;
    if (!st.haptics_probed) {
        st.haptics_probed = true;
        if (!(SDL_WasInit(SDL_INIT_HAPTIC) & SDL_INIT_HAPTIC)) SDL_InitSubSystem(SDL_INIT_HAPTIC);
        if (SDL_NumHaptics() > 0) {
            st.haptic = SDL_HapticOpen(0);
            // A device that opens but cannot rumble is closed again, and the null pointer then
            // stands for unavailable.
            if (st.haptic && SDL_HapticRumbleInit(st.haptic) != 0) {
                SDL_HapticClose(st.haptic);
                st.haptic = nullptr;
            }
        }
        std::fprintf(stderr, "host_window: haptics %s\n", st.haptic ? "available" : "unavailable");
    }
    if (st.haptic) SDL_HapticRumblePlay(st.haptic, std::clamp(strength, 0.0f, 1.0f), Uint32(duration_ms));
}

// Only gathers events into SDL's queue; they stay there for whoever polls next.
void HostWindow::service_events() {
    if (open_) SDL_PumpEvents();
}

// Prints the session's totals without resetting them, so a line for "background" and a later one
// for "exit" both count from the start. A pending gap is different: it is mentioned if longer than
// 100 ms and then cleared.
void host_log_session_health(HostWindowState& st, const char* reason) {
    if (st.gap_pending && st.pending_gap_us > 100000)
        std::fprintf(stderr, "host_window: %.1f ms before the last frame (%s), not counted\n", st.pending_gap_us / 1000.0, reason);
    st.gap_pending = false;
    double dry = 0, dropped = 0;
    if (st.bridge_ready) {
        // Samples become milliseconds at the rate of the side they were counted on, output for
        // underruns and input for drops. For example, 4800 missing samples at 48000 Hz are 100 ms.
        dry = double(st.acc_underrun) * 1000.0 / st.bridge.cfg.out_rate_hz;
        dropped = double(st.acc_dropped) * 1000.0 / st.bridge.cfg.in_rate_hz;
    }
    // Sound queued straight to the device is dropped by whole blocks when the queue is full.
    if (st.queue_mode && st.device_rate > 0) dropped += double(st.queue_dropped_samples) * 1000.0 / st.device_rate;
    std::fprintf(stderr,
                 "host_window: session_health (%s) frames=%llu late_frames=%llu hitches=%llu max_gap_ms=%.1f audio_dry_ms=%.1f "
                 "audio_dropped_ms=%.1f\n",
                 reason, (unsigned long long)st.frames, (unsigned long long)st.late_frames, (unsigned long long)st.hitches,
                 st.max_gap_us / 1000.0, dry, dropped);
}

// Overwrites the controller fields of the state without closing a previous one, so call it only
// while st.controller is null, as open_input_devices does.
bool host_open_game_controller(HostWindowState& st, int device_index) {
    SDL_GameController* gc = SDL_GameControllerOpen(device_index);
    if (!gc) return false;
    st.controller = gc;
    SDL_Joystick* js = SDL_GameControllerGetJoystick(gc);
    // The instance id stays with the device while it is connected, unlike device_index, which can
    // shift as others come and go. Without a joystick it is -1.
    st.controller_id = js ? SDL_JoystickInstanceID(js) : -1;
    // True only when the sensor exists and could be switched on; close() uses this flag to decide
    // whether to switch it off.
    st.controller_gyro = SDL_GameControllerHasSensor(gc, SDL_SENSOR_GYRO) &&
                         SDL_GameControllerSetSensorEnabled(gc, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
    const char* name = SDL_GameControllerName(gc);
    std::fprintf(stderr, "host_window: controller=%s id=%d gyro=%s\n", name ? name : "unknown", st.controller_id,
                 st.controller_gyro ? "enabled" : "unavailable");
    std::fflush(stderr);
    return true;
}

} // namespace tolvane

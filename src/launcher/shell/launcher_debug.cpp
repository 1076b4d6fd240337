/*
 * Drives the launcher from a script held in a setting, for unattended runs and screenshots.
 * launcher_debug_init splits the text into commands; after that each step call runs at most one,
 * by pushing SDL events, calling the model or saving the framebuffer. launcher_debug_step serves
 * frames with a model and launcher_debug_step_pending those without one; they share the command
 * index and the wait count, so a script carries over from one to the other. Running out of
 * commands ends the launcher just as quit does.
 */
#include "launcher/shell/launcher_debug.h"
#include "launcher/model/launcher_settings.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/input/launcher_input_sources.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_platform.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

extern "C" void launcher_platform_refresh_metrics(LauncherPlatform* platform);

namespace {

bool starts(const char* cmd, const char* prefix) { return std::strncmp(cmd, prefix, std::strlen(prefix)) == 0; }

// A virtual game controller the script presses buttons on: SDL sees a real device, so the
// launcher's pad polling and ImGui's pad navigation take it like any other.
void vpad_attach(LauncherScript* s) {
    // Attaches once; later calls keep the open device, and after a failure the next call tries
    // again.
    if (s->vpad) return;
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "Script Pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index >= 0) s->vpad = SDL_JoystickOpen(index);
    if (!s->vpad) std::fprintf(stderr, "[dbg] virtual pad: %s\n", SDL_GetError());
}

void vpad_press(LauncherScript* s, const char* name) {
    vpad_attach(s);
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    if (!s->vpad || b == SDL_CONTROLLER_BUTTON_INVALID) {
        std::fprintf(stderr, "[dbg] unknown pad button: %s\n", name);
        return;
    }
    SDL_JoystickSetVirtualButton(s->vpad, b, SDL_PRESSED);
    s->vpad_held = b;
    // Counted down by vpad_frame at the start of later steps: 3 becomes 2, then 1, and the third
    // step releases the button.
    s->vpad_release_in = 3;
}

// Lets a pressed button go after a few frames, as a hand would.
void vpad_frame(LauncherScript* s) {
    if (s->vpad_held < 0 || --s->vpad_release_in > 0) return;
    SDL_JoystickSetVirtualButton(s->vpad, s->vpad_held, SDL_RELEASED);
    s->vpad_held = -1;
}

// Lists the commands that may run with a null model. A command that uses m in run_one must stay
// out of this list, or it would dereference null during start-up.
bool model_free(const char* cmd) {
    return starts(cmd, "size:") || starts(cmd, "click:") || starts(cmd, "key:") || starts(cmd, "text:") ||
           starts(cmd, "wait:") || starts(cmd, "shot:") || std::strcmp(cmd, "quit") == 0;
}

uint32_t window_id(const LauncherPlatform* p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

void push(SDL_Event& e) { SDL_PushEvent(&e); }

void push_key(const LauncherPlatform* p, const char* name) {
    // Names other than "escape" are looked up by SDL's key names.
    const SDL_Keycode k = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (k == SDLK_UNKNOWN) {
        std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    // Both events go into the queue in the same step, press first, so the key is never left held.
    for (int down = 1; down >= 0; --down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window_id(p);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = k;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
        push(e);
    }
}

void click(const LauncherPlatform* p, const char* args) {
    float fx = 0, fy = 0;
    if (std::sscanf(args, "%f,%f", &fx, &fy) != 2) return;
    // Fractions are cut off: "12.7,40" clicks at 12,40. Input without two numbers is ignored.
    const int x = int(fx), y = int(fy);
    if (p && p->window) SDL_WarpMouseInWindow(p->window, x, y);
    // The motion event goes ahead of the button events so that the pointer is already over the
    // target when the press is handled.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id(p);
    e.motion.x = x;
    e.motion.y = y;
    push(e);
    for (int down = 1; down >= 0; --down) {
        SDL_Event b{};
        b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        b.button.windowID = window_id(p);
        b.button.button = SDL_BUTTON_LEFT;
        b.button.clicks = 1;
        b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        b.button.x = x;
        b.button.y = y;
        push(b);
    }
}

// Unknown names leave the view as it is.
void set_view(LauncherModel* m, const char* name) {
    static const struct {
        const char* name;
        uint32_t page;
    } kViews[] = {{"dashboard", 0}, {"settings", 1},     {"controller", 2}, {"assist_tools", 5},
                  {"credits", 6},   {"netplay_mode", 8}, {"netplay", 3},    {"lobby", 7}};
    for (const auto& v : kViews)
        if (std::strcmp(name, v.name) == 0) {
            // The lobby browser asks for its list again.
            if (v.page == 3) m->np.list_requested = 0;
            launcher_model_set_view(m, v.page);
            return;
        }
}

// Runs the next command; true ends the launcher.
bool run_one(LauncherScript* s, LauncherPlatform* p, LauncherModel* m) {
    if (s->cmd_index >= s->cmd_count) return true;
    const char* cmd = s->cmds[s->cmd_index];
    if (!m && !model_free(cmd)) return false; // waits for a frame with a model
    // Advanced before the command runs, so one with bad arguments is skipped rather than repeated
    // each frame; only a command waiting for a model returns earlier and stays next.
    ++s->cmd_index;

    if (starts(cmd, "view:")) {
        set_view(m, cmd + 5);
    } else if (starts(cmd, "player:")) {
        int n = std::atoi(cmd + 7);
        // Clamped to 0 to 7, so "player:9" selects 7.
        m->config_player = n < 0 ? 0 : n > 7 ? 7 : n;
    } else if (starts(cmd, "capbtn:")) {
        launcher_model_begin_capture(m, std::atoi(cmd + 7));
    } else if (starts(cmd, "cappad:")) {
        launcher_model_begin_pad_capture(m, std::atoi(cmd + 7));
    } else if (starts(cmd, "padbutton:")) {
        const int b = std::atoi(cmd + 10);
        // The range is checked before the value is narrowed to a byte for the event.
        if (b < 0 || b > 31) return false;
        for (int down = 1; down >= 0; --down) {
            SDL_Event e{};
            e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
            e.cbutton.which = 42;
            e.cbutton.button = uint8_t(b);
            push(e);
        }
    } else if (starts(cmd, "padaxis:")) {
        int a = 0, v = 0;
        if (std::sscanf(cmd + 8, "%d,%d", &a, &v) != 2 || a < 0 || a > 5 || v < -32768 || v > 32767) return false;
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = 42;
        e.caxis.axis = uint8_t(a);
        e.caxis.value = int16_t(v);
        push(e);
    } else if (std::strcmp(cmd, "vpad") == 0) {
        vpad_attach(s);
    } else if (starts(cmd, "vpad:")) {
        vpad_press(s, cmd + 5);
    } else if (starts(cmd, "caphk:")) {
        launcher_model_begin_hk_capture(m, std::atoi(cmd + 6));
    } else if (starts(cmd, "size:")) {
        int w = 0, h = 0;
        if (std::sscanf(cmd + 5, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p && p->window) {
            SDL_SetWindowSize(p->window, w, h);
            launcher_platform_refresh_metrics(p);
        }
    } else if (starts(cmd, "click:")) {
        click(p, cmd + 6);
    } else if (starts(cmd, "key:")) {
        push_key(p, cmd + 4);
    } else if (starts(cmd, "text:")) {
        // The event's text array is a small fixed buffer, 32 bytes in SDL 2, so the copy is
        // bounded by its size.
        safe_copy(s->typed, sizeof s->typed, cmd + 5);
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_id(p);
        safe_copy(e.text.text, sizeof e.text.text, s->typed);
        push(e);
    } else if (starts(cmd, "wait:")) {
        const int n = std::atoi(cmd + 5);
        // "wait:3" uses up the next three step calls, and the following command runs on the
        // fourth. Negative or non-numeric counts wait for none.
        s->wait_frames = n > 0 ? n : 0;
    } else if (starts(cmd, "shot:")) {
        if (p && p->drawable_width > 0 && p->drawable_height > 0)
            launcher_capture_png(cmd + 5, p->drawable_width, p->drawable_height);
    } else if (std::strcmp(cmd, "quit") == 0) {
        return true;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
    return false;
}

} // namespace

extern "C" {

// Splits the setting at semicolons, dropping leading spaces and empty pieces: "view:credits;
// ;quit" gives two commands. A typed text therefore cannot contain a semicolon.
void launcher_debug_init(LauncherScript* s) {
    s->active = 0;
    s->cmd_count = s->cmd_index = s->wait_frames = 0;
    const char* v = tolvane::launcher_settings().lng_script.raw();
    if (!v || !*v) return;
    // The commands point into this copy, which is cut up in place, so the struct must not be
    // copied or moved while the script runs.
    safe_copy(s->text, sizeof s->text, v);
    char* p = s->text;
    while (*p) {
        char* end = std::strchr(p, ';');
        if (end) *end = 0;
        while (*p == ' ') ++p;
        if (*p) {
            // The command table holds 64 entries; the rest of a longer script is dropped.
            if (s->cmd_count == 64) break;
            s->cmds[s->cmd_count++] = p;
        }
        if (!end) break;
        p = end + 1;
    }
    if (s->cmd_count == 0) return;
    s->active = 1;
    std::fprintf(stderr, "[dbg] script: %d commands\n", s->cmd_count);
}

uint8_t launcher_debug_active(const LauncherScript* s) { return s->active; }

void launcher_debug_step(LauncherScript* s, LauncherPlatform* platform, LauncherModel* m) {
    if (!s->active || !m || m->pending_action != 0) return;
    // Runs before the wait check, so a held pad button is released even while the script waits.
    vpad_frame(s);
    if (s->wait_frames > 0) {
        --s->wait_frames;
        return;
    }
    // An action already pending makes the step return early, so this does not overwrite one.
    if (run_one(s, platform, m)) m->pending_action = 2;
}

// Returns true when the launcher should end, since there is no model here to carry the action.
bool launcher_debug_step_pending(LauncherScript* s, LauncherPlatform* platform) {
    if (!s->active) return false;
    if (s->wait_frames > 0) {
        --s->wait_frames;
        return false;
    }
    return run_one(s, platform, nullptr);
}

// Reads the current framebuffer, so the frame must already be drawn and the GL context current.
// Returns 1 when the file was written and 0 otherwise.
int launcher_capture_png(const char* path, int width, int height) {
    if (width <= 0 || height <= 0 || !path) return 0;
    const std::size_t row4 = std::size_t(width) * 4, row3 = std::size_t(width) * 3;
    unsigned char* px = static_cast<unsigned char*>(std::malloc(row4 * std::size_t(height)));
    if (!px) return 0;
    // Matches the tightly packed rows that the buffer size and the loops below assume.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // Drops alpha within the same buffer. Going upwards is what makes this work: pixel i is
    // written from byte 3i and read from byte 4i, so writes never reach unread pixels.
    for (std::size_t i = 0, n = std::size_t(width) * std::size_t(height); i < n; ++i) {
        px[i * 3 + 0] = px[i * 4 + 0];
        px[i * 3 + 1] = px[i * 4 + 1];
        px[i * 3 + 2] = px[i * 4 + 2];
    }
    // OpenGL's first row is the bottom one.
    if (unsigned char* swap = static_cast<unsigned char*>(std::malloc(row3))) {
        // Swaps rows from both ends towards the middle; with an odd height the middle row stays in
        // place.
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            std::memcpy(swap, px + std::size_t(top) * row3, row3);
            std::memcpy(px + std::size_t(top) * row3, px + std::size_t(bottom) * row3, row3);
            std::memcpy(px + std::size_t(bottom) * row3, swap, row3);
        }
        std::free(swap);
    }
    const int ok = stbi_write_png(path, width, height, 3, px, int(row3));
    std::free(px);
    if (!ok) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}

} // extern "C"

} // namespace tolvane::launcher

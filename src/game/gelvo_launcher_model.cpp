/*
 * Holds the launcher's state changes as plain functions that open no window and draw nothing.
 * Choices come from the launcher's own ini text and are then overridden by the shared config text;
 * input becomes an Action that changes the Model's row, choices or result. A frame starts with
 * begin_frame, applies input and ends with end_frame_input, which may take a Play back. The pacing
 * functions decide from event and picture ticks when to draw, and layout with row_rect gives the
 * geometry for drawing and mouse tests.
 */
#include "game/gelvo_launcher_model.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>

#include "launcher/boot/game_launcher_boot.h"
#include "platform/platform.h"
#include "ui/launcher_ini.h"

namespace gelvo::launcher {

// The index is what gets saved as screen and aspect_index, so reordering entries would change the
// meaning of existing settings files.
const ChoiceLabel kScreens[4] = {
    {"Native  240", "240"}, {"16:10  256", "256"}, {"16:9  284", "284"}, {"Ultrawide  384", "384"}};
const ChoiceLabel kColors[3] = {{"Vivid (raw)", "raw"}, {"GBA SP", "backlit"}, {"Original GBA", "frontlit"}};
const char* const kWindowLabels[2] = {"Windowed", "Fullscreen"};
const uint16_t kScreenWidths[4] = {240, 256, 284, 384};
const char* const kRowLabels[kRowCount] = {"Play", "Screen", "Colors", "Window", "Quit"};

Choices parse_ini(const std::string& text) {
    Choices c;
    std::istringstream in(text);
    std::string key;
    int value = 0;
    while (in >> key >> value) {
        if (key == "screen") c.screen = std::clamp(value, 0, 3);
        else if (key == "colors") c.colors = std::clamp(value, 0, 2);
        else if (key == "window" && value > 0) c.window = 1;
        else if (key == "window" && value < 0) c.window = 0;
    }
    return c;
}

Choices read_ini(const std::filesystem::path& path) {
    // An ordinary file of settings size only: a pipe under the name blocks nothing.
    std::string text;
    if (tolvane::platform::read_settings_file(path, &text, 1u << 16) != tolvane::platform::FileReadResult::ok)
        return Choices{};
    return parse_ini(text);
}

std::string ini_text(const Choices& c) {
    // The file has no word for a colour mode the row does not list; config.ini keeps it.
    return "screen " + std::to_string(c.screen) + "\ncolors " + std::to_string(std::max(c.colors, 0)) + "\nwindow " +
           std::to_string(c.window) + "\n";
}

void write_ini(const std::filesystem::path& path, const Choices& c) {
    const std::string text = ini_text(c);
    tolvane::platform::durable_replace(path, text.data(), text.size());
}

namespace {

// The word for --screen and for config.ini: the row's own value, or the session list's when colors
// is -1, with kind clamped to that list.
const char* screen_token(const Choices& c) {
    return c.colors >= 0 ? kColors[c.colors].value : tolvane::launcher::seam::kScreenTokens[std::clamp(c.kind, 0, 4)];
}

// A colour mode by its place in the session's list: the row's choice when the row lists it.
void set_kind(Choices& c, int kind) {
    // Starts as unlisted and becomes listed only on a matching token. kind indexes the token list
    // unchecked, so callers pass 0 to 4.
    c.colors = -1;
    c.kind = kind;
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(kColors[i].value, tolvane::launcher::seam::kScreenTokens[kind]) == 0) c.colors = i;
}

// Leading decimal digits with an optional sign; `fallback` without any.
int leading_int(const std::string& s, int fallback) {
    char* end = nullptr;
    // "12px" gives 12 and "px" the fallback; the clamp keeps a huge long from changing value in
    // the cast to int.
    const long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str()) return fallback;
    return int(std::clamp<long>(v, -1000000, 1000000));
}

} // namespace

// Indexes kScreens directly, so screen must be 0 to 3; the parsers and the row steps keep it
// there. The defaults append --view-width 284 --screen raw, and windowed mode adds nothing.
void append_arguments(std::vector<std::string>& args, const Choices& c) {
    args.emplace_back("--view-width");
    args.emplace_back(kScreens[c.screen].value);
    args.emplace_back("--screen");
    args.emplace_back(screen_token(c));
    if (c.window == 1) args.emplace_back(c.fullscreen == 2 ? "--fullscreen=2" : "--fullscreen");
}

void apply_shared_settings(const std::string& text, Choices& c) {
    bool inside = false;
    for (const std::string& raw : lini::split_lines(text)) {
        const std::string line = lini::trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            inside = line.rfind("[Launcher]", 0) == 0;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inside || eq == std::string::npos) continue;
        const std::string key = lini::trim(line.substr(0, eq)), value = lini::trim(line.substr(eq + 1));
        // Values out of range read as the shared launcher reads them: the first choice.
        if (key == "aspect_index") {
            const int v = leading_int(value, 0);
            c.screen = v >= 0 && v < 4 ? v : 0;
        } else if (key == "screen") {
            int kind = 0;
            for (int i = 1; i < 5; ++i)
                if (value == tolvane::launcher::seam::kScreenTokens[i]) kind = i;
            set_kind(c, kind);
        } else if (key == "fullscreen") {
            const int v = leading_int(value, 0);
            c.window = v == 1 || v == 2 ? 1 : 0;
            // A stored 0 leaves the fullscreen mode alone, so switching the window row on later
            // uses the mode already held.
            if (c.window) c.fullscreen = v;
        }
    }
}

bool store_shared_settings(const std::string& config_ini, const Choices& c) {
    const std::string aspect = std::to_string(c.screen);
    const std::string fullscreen = std::to_string(c.window == 1 ? std::clamp(c.fullscreen, 1, 2) : 0);
    // The writes run in order and stop at the first failure, so false can also follow keys that
    // were already stored.
    return lini::kv_write(config_ini.c_str(), "Launcher", "aspect_index", aspect.c_str()) &&
           lini::kv_write(config_ini.c_str(), "Launcher", "screen", screen_token(c)) &&
           lini::kv_write(config_ini.c_str(), "Launcher", "fullscreen", fullscreen.c_str());
}

Action action_for_key(int scancode) {
    switch (scancode) {
    case SDL_SCANCODE_UP: return Action::up;
    case SDL_SCANCODE_DOWN: return Action::down;
    case SDL_SCANCODE_LEFT: return Action::left;
    case SDL_SCANCODE_RIGHT: return Action::right;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_SPACE:
    case SDL_SCANCODE_X: return Action::accept;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_Z: return Action::quit;
    default: return Action::none;
    }
}

Action action_for_button(int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
    case SDL_CONTROLLER_BUTTON_START: return Action::accept;
    case SDL_CONTROLLER_BUTTON_B: return Action::quit;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return Action::up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return Action::down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return Action::left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return Action::right;
    default: return Action::none;
    }
}

void begin_frame(Model& m, bool autoplay) {
    m.result = -1;
    if (autoplay && ++m.frames > 60) m.result = 0;
}

void next_choice(Model& m, int row) {
    Choices& c = m.choices;
    if (row == kRowScreen) c.screen = (c.screen + 1) % 4;
    else if (row == kRowColors) c.colors = (c.colors + 1) % 3; // from an unlisted mode: the first
    else if (row == kRowWindow) c.window = c.window ? 0 : 1;
}

void previous_choice(Model& m, int row) {
    Choices& c = m.choices;
    // Adding 3 modulo 4 steps back without a negative remainder: 0 becomes 3.
    if (row == kRowScreen) c.screen = (c.screen + 3) % 4;
    else if (row == kRowColors) c.colors = c.colors < 0 ? 2 : (c.colors + 2) % 3;
    else if (row == kRowWindow) c.window = c.window ? 0 : 1;
}

void accept_row(Model& m, int row) {
    // Only a request: end_frame_input sets it back to -1 when there is a problem.
    if (row == kRowPlay) m.result = 0;
    else if (row == kRowQuit) m.result = 1;
    else next_choice(m, row);
}

void apply(Model& m, Action a) {
    switch (a) {
    case Action::up: m.row = (m.row + kRowCount - 1) % kRowCount; break;
    case Action::down: m.row = (m.row + 1) % kRowCount; break;
    case Action::left: previous_choice(m, m.row); break;
    case Action::right: next_choice(m, m.row); break;
    case Action::accept: accept_row(m, m.row); break;
    case Action::quit: m.result = 1; break;
    case Action::none: break;
    }
}

void animate(Model& m, float delta_seconds) {
    // The share of the remaining distance to cover grows with the frame time: 0.016 s gives 0.224.
    // The cap at 1 stops a slow frame from overshooting the target.
    const float step = std::min(14.0f * delta_seconds, 1.0f);
    for (int i = 0; i < kRowCount; ++i) m.anim[i] += ((i == m.row ? 1.0f : 0.0f) - m.anim[i]) * step;
}

bool highlight_settled(const Model& m) {
    // The slide closes a fraction of the gap at each step and may never land exactly; the
    // tolerance is what lets moving() end.
    for (int i = 0; i < kRowCount; ++i)
        if (std::fabs((i == m.row ? 1.0f : 0.0f) - m.anim[i]) > 0.002f) return false;
    return true;
}

// Whole milliseconds, rounded down: 144 Hz gives 6, an unknown rate counts as 60 and gives 16, and
// 20 Hz is raised to 30 and gives 33.
uint32_t frame_ms_for_rate(int hz) { return uint32_t(1000 / std::clamp(hz > 0 ? hz : 60, 30, 240)); }

void note_event(Pacing& p, uint64_t now) {
    p.asked = true;
    p.last_event = now;
}

bool moving(const Pacing& p, const Model& m, uint64_t now, bool autoplay) {
    // The subtraction is unsigned, so now must not be earlier than last_event; the difference
    // would wrap and end the lively period.
    return autoplay || now - p.last_event < Pacing::kLivelyMs || !highlight_settled(m);
}

bool picture_due(const Pacing& p, const Model& m, uint64_t now, bool autoplay) {
    return (p.asked || moving(p, m, now, autoplay)) && now >= p.next_due;
}

int wait_ms(const Pacing& p, const Model& m, uint64_t now, bool autoplay) {
    if (!p.asked && !moving(p, m, now, autoplay)) return -1;
    // Due at 1016 and asked at 1010 gives 6; the cap of 1000 also keeps the cast to int in range.
    return now >= p.next_due ? 0 : int(std::min<uint64_t>(p.next_due - now, 1000));
}

// While the motion plays, a 40 ms gap is added in full and a 5000 ms one as 100. A last_picture of
// 0 means no picture yet and adds nothing.
void picture_drawn(Pacing& p, const Model& m, uint64_t now, bool autoplay) {
    // A long gap (the screen rested, or the machine stalled) does not make the motion jump.
    if (p.last_picture != 0 && moving(p, m, now, autoplay))
        p.motion_ms += std::min<uint64_t>(now - p.last_picture, 100);
    p.last_picture = now;
    p.next_due = now + p.frame_ms;
    p.asked = false;
}

std::string value_text(const Choices& c, int row) {
    // Play and Quit leave the label empty. An unlisted colour mode shows its token with a capital;
    // the unsigned char cast is there because toupper is undefined for negative char values.
    std::string label;
    if (row == kRowScreen) label = kScreens[c.screen].label;
    else if (row == kRowColors && c.colors >= 0) label = kColors[c.colors].label;
    else if (row == kRowColors) label = screen_token(c), label[0] = char(std::toupper((unsigned char)label[0]));
    else if (row == kRowWindow) label = kWindowLabels[c.window];
    if (label.empty()) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "<  %s  >", label.c_str());
    return buf;
}

void end_frame_input(Model& m) {
    // Quit (1) passes even with a problem. The refusal is not cleared here, so it stays up after
    // the first held-back Play.
    if (m.result != 0 || m.problem.empty()) return;
    m.result = -1;
    m.refusal = m.problem;
}

MediaState media_state(const std::string& path, const std::string& problem, const std::string& warning) {
    std::error_code ec;
    // An error while checking also counts as missing, since this exists overload then returns
    // false and does not throw. The test comes first, so a problem text cannot turn an absent file
    // into a refused one.
    if (path.empty() || !std::filesystem::exists(path, ec)) return MediaState::missing;
    if (!problem.empty()) return MediaState::refused;
    return warning.empty() ? MediaState::ok : MediaState::warned;
}

std::string status_text(MediaState rom, MediaState bios) {
    auto word = [](MediaState s) {
        switch (s) {
        case MediaState::ok: return "OK";
        case MediaState::missing: return "missing";
        case MediaState::refused: return "refused";
        case MediaState::warned: return "warning";
        }
        return "";
    };
    char buf[64];
    std::snprintf(buf, sizeof buf, "ROM %s    BIOS %s", word(rom), word(bios));
    return buf;
}

// At 1280x720, s is 1, ground 664 and zoom 2 (from 2.56). The rows start at 130: five of 68 plus
// four gaps of 16 make 404, centred in 664.
Layout layout(float W, float H, float t) {
    Layout l{};
    l.W = W;
    l.H = H;
    l.s = std::min(W / 1280.0f, H / 720.0f);
    l.ground = H - 56.0f * l.s;
    l.zoom = std::max(std::floor(std::min(0.48f * W / 240.0f, 0.62f * H / 160.0f)), 1.0f);
    l.border = std::max(std::floor(3.0f * l.s), 2.0f);
    const float x0 = 0.06f * W;
    const float y0 = 0.42f * (l.ground - 160.0f * l.zoom) + 6.0f * l.s * std::sin(1.6f * t);
    l.picture = {x0, y0, x0 + 240.0f * l.zoom, y0 + 160.0f * l.zoom};
    l.menu_left = x0 + (x0 + 240.0f * l.zoom + 3.0f * l.border);
    l.menu_width = std::min(560.0f * l.s, W - l.menu_left - 0.05f * W);
    l.row_height = 68.0f * l.s;
    l.first_row_top = (l.ground - (5.0f * l.row_height + 64.0f * l.s)) / 2.0f;
    return l;
}

Rect row_rect(const Layout& l, int row, float anim) {
    // A full highlight shifts the row by 22 * s. Drawing and the mouse test both come through
    // here, so the hit area slides with the row.
    const float x = l.menu_left + 22.0f * l.s * anim;
    const float y = l.first_row_top + float(row) * (l.row_height + 16.0f * l.s);
    return {x, y, x + l.menu_width, y + l.row_height};
}

} // namespace gelvo::launcher

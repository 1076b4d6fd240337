// The game's own start screen: one custom-painted Dear ImGui background list over the launcher
// skin, with the view width, colour mode and window choice, then Play or Quit. Everything it
// decides lives in the launcher model; this file feeds it input and draws it.
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "game/gelvo_launcher_model.h"
#include "game/gelvo_launcher_window.h"
#include "game/gelvo_layer.h"
#include "platform/platform.h"
#include "ui/launcher_ini.h"

namespace fs = std::filesystem;
using namespace gelvo::launcher;
using tolvane::launcher::LauncherPlatform;
using tolvane::launcher::LauncherTexture;

namespace {

// The launcher font is not shipped with the program: Lato Bold from Debian's fonts-lato, then
// DejaVu Sans Bold from fonts-dejavu-core; ImGui's own font is the last resort.
constexpr const char* kSystemFonts[] = {"/usr/share/fonts/truetype/lato/Lato-Bold.ttf",
                                        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }
constexpr ImU32 kPlainBackground = rgb(120, 208, 232);
constexpr ImU32 kGroundEdge = rgb(24, 96, 24);
constexpr ImU32 kGroundStrip = rgb(56, 152, 40);
constexpr ImU32 kFrameOuter = rgb(128, 80, 32), kFrameMiddle = rgb(0, 0, 0), kFrameInner = rgb(248, 232, 168);
constexpr ImU32 kDarkText = rgb(40, 32, 24);
constexpr ImU32 kValueText = rgb(96, 72, 40);
constexpr ImU32 kTintSelected = rgb(255, 255, 255), kTintOther = rgb(215, 215, 215);
constexpr ImU32 kRowOutline = rgb(0, 0, 0), kRowFill = rgb(224, 184, 112);
constexpr ImU32 kArrow = rgb(48, 128, 232), kArrowOutline = rgb(0, 0, 0);
constexpr ImU32 kFooterOutline = rgb(24, 96, 24);
constexpr ImU32 kWhite = rgb(255, 255, 255);
constexpr ImU32 kAmber = rgb(255, 200, 80);

constexpr const char* kFooter = "Up/Down  Select     Left/Right  Change     Enter / A  Start     Esc / B  Quit";

// Draws eight shifted copies in the outline colour, then the text last so that it covers them. The
// shift is size / 18 but at least 1: size 24 gives 1.33.
void outlined_text(ImDrawList* list, ImFont* font, float size, ImVec2 pos, ImU32 fill, ImU32 outline, const char* text) {
    const float d = std::max(1.0f, size / 18.0f);
    const ImVec2 offsets[8] = {{-d, -d}, {0, -d}, {d, -d}, {-d, 0}, {d, 0}, {-d, d}, {0, d}, {d, d}};
    for (const ImVec2& o : offsets) list->AddText(font, size, ImVec2(pos.x + o.x, pos.y + o.y), outline, text);
    list->AddText(font, size, pos, fill, text);
}

float text_width(ImFont* font, float size, const char* text) { return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x; }

bool file_present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !ec;
}

ImTextureID tex_id(const LauncherTexture& t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)); }

// What a picture needs beyond the model. A texture whose id is 0 makes its drawing helper use
// plain shapes or text, but font has no such fallback and must be set before the first picture.
struct Screen {
    LauncherTexture background{}, cta{}, title{};
    ImFont* font = nullptr;
    MediaState rom = MediaState::missing, bios = MediaState::missing;
    std::string notice;  // shown where a refusal goes until there is one (a BIOS warning)
};

void draw_background(ImDrawList* dl, const Screen& sc, const Layout& l, float t) {
    if (sc.background.id && sc.background.width > 0) {
        const float p = std::max(std::floor(4.0f * l.s), 2.0f);
        // One texel covers p screen pixels, and the width sets the tile size on both axes: at s =
        // 1 a 64-texel texture gives 256. The UVs run past 1, so the texture has to repeat.
        const float tile = p * float(sc.background.width);
        // Drifts 12 pixels a second. Wrapping at a whole tile does not show in a repeating texture
        // and keeps the offset below 1.
        const float o = std::fmod(12.0f * t, tile) / tile;
        dl->AddImage(tex_id(sc.background), ImVec2(0, 0), ImVec2(l.W, l.H), ImVec2(o, o),
                     ImVec2(l.W / tile + o, l.H / tile + o));
    } else {
        dl->AddRectFilled(ImVec2(0, 0), ImVec2(l.W, l.H), kPlainBackground);
    }
    dl->AddRectFilled(ImVec2(0, l.ground - 4.0f * l.s), ImVec2(l.W, l.ground), kGroundEdge);
    dl->AddRectFilled(ImVec2(0, l.ground), ImVec2(l.W, l.H), kGroundStrip);
}

void draw_title(ImDrawList* dl, const Screen& sc, const Layout& l) {
    const Rect& r = l.picture;
    const float b = l.border;
    const ImU32 frame[3] = {kFrameOuter, kFrameMiddle, kFrameInner};
    // Largest first, each smaller rectangle covering the middle of the last, which leaves three
    // rings of width b around the picture.
    for (int i = 0; i < 3; ++i) {
        const float e = b * float(3 - i);
        dl->AddRectFilled(ImVec2(r.x0 - e, r.y0 - e), ImVec2(r.x1 + e, r.y1 + e), frame[i]);
    }
    if (sc.title.id) {
        dl->AddImage(tex_id(sc.title), ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), ImVec2(0, 0), ImVec2(1, 1), kWhite);
    } else {
        const char* text = "Title art appears after the game runs once";
        const float size = 22.0f * l.s;
        const ImVec2 ts = sc.font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
        dl->AddText(sc.font, size, ImVec2((r.x0 + r.x1 - ts.x) / 2, (r.y0 + r.y1 - ts.y) / 2), kDarkText, text);
    }
    const char* subtitle = "Vostrelle  -  Japan";
    const float size = 24.0f * l.s;
    const float x = r.x0 + (240.0f * l.zoom - text_width(sc.font, size, subtitle)) / 2;
    outlined_text(dl, sc.font, size, ImVec2(x, r.y1 + 3.0f * b + 14.0f * l.s), kWhite, kDarkText, subtitle);
}

void draw_row(ImDrawList* dl, const Screen& sc, const Layout& l, const Model& m, int i) {
    const Rect r = row_rect(l, i, m.anim[i]);
    const bool selected = i == m.row;
    const float R = l.row_height;
    if (sc.cta.id && sc.cta.width > 0 && sc.cta.height > 0) {
        const float w = float(sc.cta.width);
        // Three slices: the end caps keep their proportions and the single texel column c is
        // stretched between them. A 33x32 texture at R = 68 gives c = 16 and caps e = 34 wide.
        const int c = (sc.cta.width - 1) / 2;
        const float e = R / float(sc.cta.height) * float(c);
        const float u0 = float(c) / w, u1 = float(c + 1) / w;
        const ImU32 tint = selected ? kTintSelected : kTintOther;
        const ImTextureID id = tex_id(sc.cta);
        dl->AddImage(id, ImVec2(r.x0, r.y0), ImVec2(r.x0 + e, r.y1), ImVec2(0, 0), ImVec2(u0, 1), tint);
        dl->AddImage(id, ImVec2(r.x0 + e, r.y0), ImVec2(r.x1 - e, r.y1), ImVec2(u0, 0), ImVec2(u1, 1), tint);
        dl->AddImage(id, ImVec2(r.x1 - e, r.y0), ImVec2(r.x1, r.y1), ImVec2(u1, 0), ImVec2(1, 1), tint);
    } else {
        dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), kRowOutline, 0.3f * R);
        dl->AddRectFilled(ImVec2(r.x0 + 2, r.y0 + 2), ImVec2(r.x1 - 2, r.y1 - 2), kRowFill, 0.3f * R);
    }
    const float label_size = (i == kRowPlay ? 34.0f : 28.0f) * l.s;
    dl->AddText(sc.font, label_size, ImVec2(r.x0 + 34.0f * l.s, r.y0 + (R - label_size) / 2 - 2.0f * l.s), kDarkText,
                kRowLabels[i]);
    const std::string value = value_text(m.choices, i);
    if (!value.empty()) {
        const float size = 24.0f * l.s;
        // Measured first so that the value ends 34 * s before the right edge whatever its length.
        const float x = r.x1 - 34.0f * l.s - text_width(sc.font, size, value.c_str());
        dl->AddText(sc.font, size, ImVec2(x, r.y0 + (R - size) / 2 - 2.0f * l.s), selected ? kDarkText : kValueText,
                    value.c_str());
    }
}

void draw_arrow(ImDrawList* dl, const Layout& l, const Model& m, float t) {
    const Rect r = row_rect(l, m.row, m.anim[m.row]);
    const float s = l.s;
    // The absolute sine moves the arrow 0 to 8 * s to the left only, so the bounce goes away from
    // the row and never into it.
    const float d = 8.0f * s * std::fabs(std::sin(5.0f * t));
    const float cy = (r.y0 + r.y1) / 2;
    const float base = r.x0 - 26.0f * s - d, tip = r.x0 - 13.0f * s - d;
    dl->AddTriangleFilled(ImVec2(base - 3 * s, cy - 13 * s - 3 * s), ImVec2(tip + 6 * s, cy),
                          ImVec2(base - 3 * s, cy + 13 * s + 3 * s), kArrowOutline);
    dl->AddTriangleFilled(ImVec2(base, cy - 13 * s), ImVec2(tip, cy), ImVec2(base, cy + 13 * s), kArrow);
}

void draw_footer(ImDrawList* dl, const Screen& sc, const Layout& l) {
    const float size = 22.0f * l.s;
    const float y = l.ground + (56.0f * l.s - size) / 2;
    outlined_text(dl, sc.font, size, ImVec2(24.0f * l.s, y), kWhite, kFooterOutline, kFooter);
    const std::string status = status_text(sc.rom, sc.bios);
    const float x = l.W - 24.0f * l.s - text_width(sc.font, size, status.c_str());
    // A BIOS used with a warning turns the whole line amber too, not only a missing or refused
    // file.
    const bool ok = sc.rom == MediaState::ok && sc.bios == MediaState::ok;
    outlined_text(dl, sc.font, size, ImVec2(x, y), ok ? kWhite : kAmber, kFooterOutline, status.c_str());
}

// Why Play did not start the game, wrapped across the window above the ground.
void draw_refusal(ImDrawList* dl, const Screen& sc, const Layout& l, const std::string& text) {
    if (text.empty()) return;
    const float size = 22.0f * l.s, wrap = l.W - 48.0f * l.s;
    // The wrapped height is needed before placing: the bottom stays 12 * s above the ground and
    // longer text grows upwards.
    const ImVec2 ts = sc.font->CalcTextSizeA(size, FLT_MAX, wrap, text.c_str());
    const ImVec2 pos(24.0f * l.s, l.ground - 12.0f * l.s - ts.y);
    // Same outline as outlined_text, repeated here because that helper passes no wrap width.
    const float d = std::max(1.0f, size / 18.0f);
    const ImVec2 offsets[8] = {{-d, -d}, {0, -d}, {d, -d}, {-d, 0}, {d, 0}, {-d, d}, {0, d}, {d, d}};
    for (const ImVec2& o : offsets)
        dl->AddText(sc.font, size, ImVec2(pos.x + o.x, pos.y + o.y), kDarkText, text.c_str(), nullptr, wrap);
    dl->AddText(sc.font, size, pos, kAmber, text.c_str(), nullptr, wrap);
}

// Hover selects a row when the mouse moved; clicks accept or step back a choice.
void mouse_input(const Layout& l, Model& m) {
    const ImGuiIO& io = ImGui::GetIO();
    // Without this a pointer resting on a row would take the selection back after a key press.
    const bool moved = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f;
    for (int i = 0; i < kRowCount; ++i) {
        if (!row_rect(l, i, m.anim[i]).contains(io.MousePos.x, io.MousePos.y)) continue;
        if (moved) m.row = i;
        // Acts on the row under the pointer, not on m.row, so a click counts even when the mouse
        // did not move.
        if (ImGui::IsMouseClicked(0)) accept_row(m, i);
        else if (ImGui::IsMouseClicked(1) && i >= kRowScreen && i <= kRowWindow) previous_choice(m, i);
    }
}

void handle_event(const SDL_Event& e, Model& m, SDL_GameController** pad) {
    switch (e.type) {
    case SDL_QUIT: m.result = 1; break;
    case SDL_CONTROLLERDEVICEADDED:
        // The first controller is kept and later ones are left unopened. For this event SDL's
        // which is a device index, the form the open call takes.
        if (!*pad) *pad = SDL_GameControllerOpen(e.cdevice.which);
        break;
    case SDL_KEYDOWN: apply(m, action_for_key(e.key.keysym.scancode)); break;
    case SDL_CONTROLLERBUTTONDOWN: apply(m, action_for_button(e.cbutton.button)); break;
    default: break;
    }
}

// A Play the session would refuse stays on the screen; the reason is said once.
void hold_back_refused_play(Model& m) {
    // m.refusal stays set once filled, so comparing before and after prints the message at the
    // first refusal only.
    const bool refused_before = !m.refusal.empty();
    end_frame_input(m);
    if (!refused_before && !m.refusal.empty()) std::fprintf(stderr, "[tolvane:runtime] %s\n", m.refusal.c_str());
}

// One picture, t seconds into the ambient motion; the mouse acts on what it shows.
void draw_frame(const Screen& sc, LauncherPlatform& platform, Model& m, float t) {
    window::refresh_metrics(&platform);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const ImGuiIO& io = ImGui::GetIO();
    const Layout l = layout(io.DisplaySize.x, io.DisplaySize.y, t);
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    draw_background(dl, sc, l, t);
    draw_title(dl, sc, l);
    // Before mouse_input and draw_row, so that both see the same row positions.
    animate(m, io.DeltaTime);
    mouse_input(l, m);
    for (int i = 0; i < kRowCount; ++i) draw_row(dl, sc, l, m, i);
    draw_arrow(dl, l, m, t);
    // After the mouse, since a click may have chosen Play, and before draw_refusal, so the reason
    // appears in this same picture.
    hold_back_refused_play(m);
    draw_footer(dl, sc, l);
    draw_refusal(dl, sc, l, m.refusal.empty() ? sc.notice : m.refusal);
    ImGui::Render();
    // Drawable pixels, which on a high-density display can differ from the DisplaySize units the
    // layout uses.
    glViewport(0, 0, platform.drawable_width, platform.drawable_height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    window::present(&platform);
}

} // namespace

// Returns 0 to play and 1 to quit. args grows only on a Play made in the window, while the choices
// are saved on either way out of the loop.
int gelvo_launcher_run(std::vector<std::string>& args, const GelvoLauncherInfo& info) {
    const fs::path exe_dir = info.exe_dir;
    const fs::path settings = info.settings_dir.empty() ? exe_dir : fs::path(info.settings_dir);
    const fs::path ini_path = settings / "gelvo_launcher.ini";
    const std::string config_ini = (settings / "config.ini").string();
    Model m;
    // The order matters: config.ini overrides this mirror, and a key it lacks keeps the value read
    // here.
    m.choices = read_ini(ini_path);
    std::string config_text;
    if (lini::read(config_ini.c_str(), &config_text) == lini::Read::ok) apply_shared_settings(config_text, m.choices);
    // A ROM problem that stops the session hides a BIOS one. A problem without its stop flag does
    // not hold Play back, though it still counts in the status line.
    m.problem = info.rom_stops ? info.rom_problem : info.bios_stops ? info.bios_problem : std::string();

    LauncherPlatform platform{};
    // No window means Play: the session goes on with args as they came, and nothing is saved.
    if (!window::open(&platform, info.short_title.c_str(), 1280, 720)) return 0;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from writing its own imgui.ini.
    io.IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(platform.window, platform.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");

    Screen sc;
    const fs::path asset_font = exe_dir / "assets" / "fonts" / "LatoLatin-Bold.ttf";
    // Loaded at 64 pixels, above the sizes drawn in the opening 1280x720 window (34 at most), so
    // glyphs there are scaled down, not up.
    if (file_present(asset_font)) sc.font = io.Fonts->AddFontFromFileTTF(asset_font.string().c_str(), 64.0f);
    for (const char* font : kSystemFonts)
        if (!sc.font && file_present(font)) sc.font = io.Fonts->AddFontFromFileTTF(font, 64.0f);
    if (!sc.font) sc.font = io.Fonts->AddFontDefault();

    // Without a capture directory all three textures stay at id 0 and the plain drawing is used.
    if (!info.capture_dir.empty()) {
        const fs::path capture = info.capture_dir;
        window::texture_load_pixelart(&sc.background, (capture / "skin" / "background.tga").string().c_str(), 1);
        window::texture_load_pixelart(&sc.cta, (capture / "skin" / "cta.tga").string().c_str(), 0);
        window::texture_load_pixelart(&sc.title, (capture / "title.tga").string().c_str(), 0);
    }
    sc.rom = media_state(info.rom_path, info.rom_problem);
    sc.bios = media_state(info.bios_path, info.bios_problem, info.bios_warning);
    sc.notice = info.bios_warning;
    const bool autoplay = info.settings.gelvo_launcher_autoplay.is_set();
    SDL_GameController* pad = nullptr;
    Pacing pacing;
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(platform.window);
    // If either query fails the rate is 0, which frame_ms_for_rate treats as 60 Hz.
    pacing.frame_ms = frame_ms_for_rate(display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0);

    while (m.result < 0) {
        // The swap interval alone does not pace a driver that ignores it: wait here instead.
        const int wait = wait_ms(pacing, m, SDL_GetTicks64(), autoplay);
        // The null event leaves what arrives in the queue for the poll loop below. A wait of -1
        // becomes one second, so an idle loop still turns over about once a second.
        SDL_WaitEventTimeout(nullptr, wait < 0 ? 1000 : wait);
        // Has to precede the events, or it would erase the result they set.
        begin_frame(m, autoplay);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            handle_event(e, m, &pad);
            // Every event, mouse movement included, asks for a picture and restarts the lively
            // period.
            note_event(pacing, SDL_GetTicks64());
        }
        // Taken after the events, because moving() subtracts last_event from it unsigned and an
        // earlier tick would wrap.
        const uint64_t now = SDL_GetTicks64();
        if (!picture_due(pacing, m, now, autoplay)) {
            // Keys are already applied although nothing is drawn. Without this a refused Play
            // would leave the loop through its m.result test.
            hold_back_refused_play(m);
            continue;
        }
        // The ambient clock stands still while the screen rests, so the motion resumes where it
        // stopped.
        draw_frame(sc, platform, m, float(pacing.motion_ms) / 1000.0f);
        picture_drawn(pacing, m, now, autoplay);
    }

    // Textures and the renderer's objects are released while the GL context still exists; the
    // window closes last.
    window::texture_free(&sc.background);
    window::texture_free(&sc.cta);
    window::texture_free(&sc.title);
    if (pad) SDL_GameControllerClose(pad);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    window::close(&platform);

    write_ini(ini_path, m.choices);
    // A failure here is only reported; the launcher still returns its result.
    if (!store_shared_settings(config_ini, m.choices))
        std::fprintf(stderr, "[launcher] could not keep the choices in %s\n", config_ini.c_str());
    if (m.result == 0) append_arguments(args, m.choices);
    return m.result;
}

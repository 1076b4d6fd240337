// The launcher shell: Dear ImGui on the launcher window's OpenGL context, one frame after
// another until the model asks for an action, with binding captures fed to the model and the
// pages routed by the model's current view.
#include <GL/gl.h>
#include "launcher/model/launcher_settings.h"
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_profiles.h"
#include "launcher/shell/launcher_screen_registry.h"
#include "launcher/shell/launcher_shell.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_fonts.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

const char* launcher_backend_name() { return "Dear ImGui"; }

namespace {

// The alpha argument scales the theme colour's own alpha; it does not replace it.
ImVec4 v4(const LauncherThemeColor& c, float alpha = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha); }
const char* tr(const char* text) { return launcher_i18n_text(text); }

// Present and not empty counts as set, so a value of "0" is set as well.
bool env_set(const tolvane::platform::SwitchValue& s) {
    const char* v = s.raw();
    return v && *v;
}

// Runs once per backend run, after the GL renderer is up, since the uploads need its context. A
// picture that fails to load leaves its texture id at 0 and loading goes on; draw_header checks
// the brand and wordmark ids before it draws them.
void load_images(LauncherModel* m) {
    const bool themed = env_set(tolvane::launcher_settings().quarn_ui_theme);
    const std::string box = asset(m->box_art_path && *m->box_art_path ? m->box_art_path : "assets/img/boxart.tga");
    if (themed) launcher_texture_load_pixelart(&launcher_shell(m).boxart, box.c_str(), 0);
    else launcher_texture_load(&launcher_shell(m).boxart, box.c_str());
    const LauncherSystemProfile* p = m->profile;
    const std::string img = "assets/img/";
    const std::string pad = asset((img + (p && p->pad_image ? p->pad_image : "pad.tga")).c_str());
    // A 32-bit TGA carries its own transparency; others have their background keyed out.
    bool rgba = false;
    // Byte 16 of the 18-byte TGA header is the bits per pixel. A missing file, or one shorter than
    // the header, leaves rgba false and takes the colour-key path.
    if (std::FILE* f = std::fopen(pad.c_str(), "rb")) {
        unsigned char header[18] = {};
        rgba = std::fread(header, 1, sizeof header, f) == sizeof header && header[16] == 32;
        std::fclose(f);
    }
    if (rgba) launcher_texture_load(&launcher_shell(m).pad, pad.c_str());
    else launcher_texture_load_colorkey(&launcher_shell(m).pad, pad.c_str(), 24);
    if (p && p->pad_analog_image) launcher_texture_load(&launcher_shell(m).pad_analog, asset((img + p->pad_analog_image).c_str()).c_str());
    if (p && p->pad_digital_image) launcher_texture_load(&launcher_shell(m).pad_digital, asset((img + p->pad_digital_image).c_str()).c_str());
    launcher_texture_load(&launcher_shell(m).brand, asset((img + (p && p->brand_image ? p->brand_image : "brand_mark.tga")).c_str()).c_str());
    if (p && p->wordmark_image) launcher_texture_load(&launcher_shell(m).wordmark, asset((img + p->wordmark_image).c_str()).c_str());
    // The cartridge and pak pictures are loaded only for a model with at least one pak port;
    // otherwise their ids stay 0.
    if (launcher_model_pak_ports(m) >= 1) {
        static const char* const kCarts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                              "cart_green.tga"};
        for (int i = 0; i < 5; ++i) launcher_texture_load(&launcher_shell(m).cart[i], asset((img + kCarts[i]).c_str()).c_str());
        launcher_texture_load(&launcher_shell(m).tpak, asset("assets/img/tpak_empty.tga").c_str());
    }
    launcher_texture_load(&launcher_shell(m).verdict_ok, asset("assets/img/verdict_ok.tga").c_str());
    launcher_texture_load(&launcher_shell(m).verdict_warn, asset("assets/img/verdict_warn.tga").c_str());
    launcher_texture_load(&launcher_shell(m).verdict_bad, asset("assets/img/verdict_bad.tga").c_str());
    launcher_texture_load(&launcher_shell(m).verdict_none, asset("assets/img/verdict_none.tga").c_str());
    launcher_texture_load(&launcher_shell(m).memcard, asset("assets/img/memcard.tga").c_str());
    if (!quarn_emoji_flags_load(&launcher_shell(m).flags, asset("assets/img/flags.png").c_str()))
        std::fputs("[zui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n", stderr);
}

// Deletes OpenGL textures, so the context must still be current. Each slot is then reset as a
// whole, because launcher_texture_free clears only the id and would leave the old width and height
// behind.
void free_images(const LauncherModel* m) {
    LauncherTexture* all[] = {&launcher_shell(m).boxart, &launcher_shell(m).pad,    &launcher_shell(m).pad_analog, &launcher_shell(m).pad_digital, &launcher_shell(m).brand,   &launcher_shell(m).wordmark,
                              &launcher_shell(m).tpak,   &launcher_shell(m).verdict_ok, &launcher_shell(m).verdict_warn, &launcher_shell(m).verdict_bad, &launcher_shell(m).verdict_none, &launcher_shell(m).memcard};
    for (LauncherTexture* t : all) {
        launcher_texture_free(t);
        *t = LauncherTexture{};
    }
    for (LauncherTexture& t : launcher_shell(m).cart) {
        launcher_texture_free(&t);
        t = LauncherTexture{};
    }
}

// The right side of the header: the page's own, else the buttons the screens offer (on a page
// that lists them) or "< Back", right-aligned.
void draw_header_right(LauncherModel* m, const LauncherTheme* th, float right, float top) {
    const LauncherScreen* page = launcher_screen_for_view(m->view);
    // A page's header hook that returns true has drawn the right side itself, and nothing is
    // added; false falls through to the buttons below.
    if (!page || (page->header && page->header(m, th, right, top))) return;
    // A view no row claims shows the dashboard's page, with a way back to the dashboard.
    const bool lists = page->buttons && page->view == m->view;
    // The buttons are collected before any is drawn, because the row's left edge depends on how
    // many there are.
    std::vector<const LauncherScreen*> targets;
    if (lists) {
        // The screen table ends with a row whose name is null, and every loop over it in this code
        // relies on that row. A null button_shown hook means the button is shown.
        for (const LauncherScreen* s = launcher_screens(); s->name; ++s)
            if (s->button && s->view >= 0 && (!s->button_shown || s->button_shown(m))) targets.push_back(s);
    }
    const size_t count = lists ? targets.size() : 1;
    // Buttons are 110 wide with gaps of 6, so three of them start 3 * 110 + 2 * 6 = 342 left of
    // the right edge, and the loop below advances by 116. The width must match the one in
    // header_button.
    float x = right - float(count) * 110.0f - float(count > 0 ? count - 1 : 0) * 6.0f;
    if (!lists) {
        ImGui::SetCursorScreenPos(ImVec2(x, top));
        // A page showing its own view goes back to its back_view; a page standing in for an
        // unclaimed view goes to view 0.
        if (header_button("< Back")) launcher_model_set_view(m, page->view == m->view ? page->back_view : 0u);
        return;
    }
    for (const LauncherScreen* s : targets) {
        ImGui::SetCursorScreenPos(ImVec2(x, top));
        // A null button_enabled hook means enabled. The result is kept in a local so that
        // BeginDisabled and EndDisabled stay paired even if the click changes the model in
        // between.
        const bool locked = s->button_enabled && !s->button_enabled(m);
        if (locked) ImGui::BeginDisabled();
        if (header_button(s->button)) launcher_model_set_view(m, uint32_t(s->view));
        if (locked) {
            ImGui::EndDisabled();
            // A disabled item does not count as hovered by default, so without this flag the tip
            // explaining the lock would not appear.
            if (s->button_disabled_tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", tr(s->button_disabled_tip));
        }
        x += 116.0f;
    }
}

void draw_header(LauncherModel* m, const LauncherTheme* th) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The content region's maximum is relative to the window, so the window position is added to
    // get a screen coordinate like top.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // Left: brand mark, then the title over the wordmark or subtitle.
    if (launcher_shell(m).brand.id) {
        if (m->profile && m->profile->brand_image) {
            // The mark is drawn 32 high at its own aspect ratio, at most 130 wide: 256 x 64 gives
            // 128, while 320 x 64 would give 160 and is held to 130. The inner max keeps a height
            // of 0 from dividing.
            const float w = std::min(130.0f, 32.0f * float(launcher_shell(m).brand.width) / float(std::max(1, launcher_shell(m).brand.height)));
            image_fit(launcher_shell(m).brand, w, 32.0f);
        } else {
            image_fit(launcher_shell(m).brand, 44.0f, 33.0f);
        }
        ImGui::SameLine(0.0f, 12.0f);
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title ? m->title : "Unknown Game");
    // The font scale belongs to the window and would enlarge everything drawn after the title if
    // it were not put back.
    ImGui::SetWindowFontScale(1.0f);
    if (launcher_shell(m).wordmark.id) image_fit(launcher_shell(m).wordmark, 240.0f, 20.0f);
    ImGui::EndGroup();
    // Read before draw_header_right, which moves the cursor to the buttons. The divider goes 8
    // below this point, or below top + 46 if that is lower, which clears the buttons that end at
    // top + 40.
    const float header_bottom = ImGui::GetCursorScreenPos().y;

    draw_header_right(m, th, right, top.y + 6.0f);

    // Divider with a glow over its left half.
    const float y = std::max(header_bottom, top.y + 46.0f) + 8.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = top.x, width = right - left;
    const ImU32 a = ImGui::ColorConvertFloat4ToU32(v4(th->accent_text, 0.9f));
    const ImU32 b = ImGui::ColorConvertFloat4ToU32(v4(th->accent_text, 0.15f));
    // Each pair is how far the glow reaches past the line and its alpha. The widest and faintest
    // comes first, so the overlapping layers grow stronger towards the line.
    const float glows[3][2] = {{6.0f, 0.0167f}, {4.0f, 0.0333f}, {2.0f, 0.05f}};
    for (const auto& g : glows)
        dl->AddRectFilled(ImVec2(left - g[0], y - g[0]), ImVec2(left + width * 0.5f + g[0], y + 2.0f + g[0]),
                          ImGui::ColorConvertFloat4ToU32(v4(th->accent_text, g[1])), g[0]);
    // The colours run clockwise from the upper left corner, so a, b, b, a fades the line from left
    // to right.
    dl->AddRectFilledMultiColor(ImVec2(left, y), ImVec2(left + width, y + 2.0f), a, b, b, a);
    // The button row left the cursor at the right, so the body's start is set explicitly: past the
    // 2-high line and a gap of 12.
    ImGui::SetCursorScreenPos(ImVec2(left, y + 2.0f + 12.0f));
}

void draw_body(LauncherModel* m, const LauncherTheme* th, float width) {
    // These hooks run for all rows on each frame, whichever page is current, and before the page
    // draws, so the page sees what they changed in the model.
    for (const LauncherScreen* s = launcher_screens(); s->name; ++s)
        if (s->before_page) s->before_page(m);
    if (const LauncherScreen* page = launcher_screen_for_view(m->view)) page->draw(m, th, width);
}

// A centred modal that is open exactly while its flag is raised.
template <typename Body>
void modal(const char* name, bool raised, Body body) {
    // Called every frame, so the popup is opened only if it is not open yet. If something else
    // closes it while the flag is still raised, the next frame opens it again.
    if (raised && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    // Placed on each frame by its centre, because the automatic size can change with the content
    // and would otherwise pull the box off centre.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (raised) body();
        // The flag was passed by value, so a button in the body that lowers it takes effect here
        // on the next frame, when the call arrives with raised false.
        if (!raised) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

void wrapped(const char* text) {
    // An auto-sized window takes its width from its content and gives the text no edge to wrap at,
    // so the wrap position is fixed.
    ImGui::PushTextWrapPos(520.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

void draw_modals(LauncherModel* m, const LauncherTheme* th) {
    for (const LauncherScreen* s = launcher_screens(); s->name; ++s)
        if (s->modals) s->modals(m, th);
    // Asked once for both BIOS dialogs, so their note and button label agree within a frame. Only
    // the wording depends on it; the buttons call the same model functions either way.
    const bool prepare = launcher_model_bios_prepare_available(m);
    const char* prepare_label = prepare ? launcher_model_bios_prepare_button(m) : "Generate & rebuild\xE2\x80\xA6";
    // The title is also the popup's ImGui id, so each dialog here needs its own. The body runs
    // inside the modal call, which is why capturing locals by reference works.
    modal("Switch BIOS?", m->bios_confirm_open, [&] {
        wrapped(prepare ? launcher_model_bios_prepare_note(m)
                        : "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its "
                          "BIOS C and rebuild the game binary with your current disc and toolchain. OpenBIOS switches "
                          "never need this \xE2\x80\x94 use Use OpenBIOS instead.");
        if (m->bios_pending[0]) ImGui::Text("Selected: %s", m->bios_pending);
        else ImGui::TextUnformatted("Selected: OpenBIOS");
        if (m->bios_message[0]) ImGui::TextColored(v4(th->warn), "%s", m->bios_message);
        if (ImGui::Button(prepare_label)) launcher_model_bios_confirm_accept(m);
        ImGui::SameLine();
        if (ImGui::Button(tr("Use OpenBIOS"))) {
            // The open confirmation is cancelled before the new choice is requested, so the cancel
            // cannot undo that request.
            launcher_model_bios_confirm_cancel(m);
            launcher_model_request_bios_path(m, "");
        }
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel"))) launcher_model_bios_confirm_cancel(m);
    });
    // Reached from Play and not from a change of selection, so it shows the path stored in the
    // settings, where the dialog above shows the pending one.
    modal("BIOS not ready to Play", m->bios_play_prompt, [&] {
        wrapped(prepare ? launcher_model_bios_prepare_note(m)
                        : "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc "
                          "and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current "
                          "selection.");
        if (m->settings.bios_path[0]) ImGui::Text("Current selection: %s", m->settings.bios_path);
        else ImGui::TextUnformatted("Current selection: OpenBIOS");
        if (ImGui::Button(prepare_label)) launcher_model_bios_play_generate(m);
        ImGui::SameLine();
        if (ImGui::Button(tr("Use OpenBIOS"))) launcher_model_bios_play_use_openbios(m);
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel"))) launcher_model_bios_play_cancel(m);
    });
    modal("Optimize FMV Playback?", m->pgo_confirm_open, [&] {
        if (ImGui::Button(tr("Start"))) launcher_model_pgo_confirm_accept(m);
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel"))) launcher_model_pgo_confirm_cancel(m);
    });
    modal("Apply FMV Timing Opt?", m->fmv_timing_confirm_open, [&] {
        if (ImGui::Button(tr("Start"))) launcher_model_fmv_timing_confirm_accept(m);
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel"))) launcher_model_fmv_timing_confirm_cancel(m);
    });
    // While the picker belongs to the setup wizard this popup is not opened here, which keeps the
    // picker from being shown a second time over the wizard.
    if (launcher_shell(m).picker.open && !launcher_shell(m).picker.in_setup_wizard && !ImGui::IsPopupOpen("##builtin_picker_modal"))
        ImGui::OpenPopup("##builtin_picker_modal");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The width is fixed at 720, and a height of 0 leaves the height to the content.
    ImGui::SetNextWindowSize(ImVec2(720.0f, 0.0f));
    if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
        // The picker's own flag decides: once it drops, the popup closes itself on the next frame
        // it is drawn.
        if (launcher_shell(m).picker.open) draw_builtin_rom_picker_contents(m, th, true);
        else ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    modal("Skip the launcher on boot?", m->skip_confirm_pending, [&] {
        // The key that brings it back is the one the settings file of this game really has: the
        // launcher's own table, or the boot seam's [Launcher] section.
        wrapped(m->snes_settings
                    ? "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
                      "\"SkipLauncher = 0\" in config.ini to bring it back."
                    : "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
                      "\"skip_launcher = 0\" in the [Launcher] section of config.ini to bring it back.");
        if (ImGui::Button(tr("Cancel"))) launcher_model_skip_cancel(m);
        ImGui::SameLine();
        if (ImGui::Button(tr("Skip on Boot"))) launcher_model_skip_confirm(m);
    });
    modal("Restore default settings?", m->restore_confirm, [&] {
        wrapped("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states "
                "are not changed.");
        if (ImGui::Button(tr("Cancel"))) launcher_model_cancel_restore_defaults(m);
        ImGui::SameLine();
        if (ImGui::Button(tr("Restore Defaults"))) launcher_model_restore_defaults(m);
    });
}

} // namespace

// The fixed width of 110 is part of the layout sum in draw_header_right. ImGui derives the
// button's id from the translated label, so two header buttons must not translate to the same
// text.
bool header_button(const char* label) { return ImGui::Button(tr(label), ImVec2(110, 34)); }

// Draws one whole frame of the interface and has to be called between ImGui::NewFrame and
// ImGui::Render. The background goes first, then one window covering the viewport with header,
// scrolling body, the rows' parts below it and the dialogs.
void draw_ui(LauncherModel* m, const LauncherTheme* th, float width) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_crt_background(launcher_shell(m), vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // The window's own background is transparent so that the one drawn above shows through. The
    // colour is popped right after Begin, so the windows opened inside get the theme's background
    // again.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin("##launcher", nullptr, flags);
    ImGui::PopStyleColor();
    draw_header(m, th);
    // Keeps 92 at the bottom for what the screens draw below the page, but gives the body at least
    // 80: with 600 available it gets 508, with 150 it gets 80 and the window overflows.
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f);
    begin_container("body", ImVec2(ImGui::GetContentRegionAvail().x, body_h), 0);
    draw_body(m, th, width);
    // begin_container leaves a child window open and one style colour pushed; these two calls
    // close them and must stay paired with it.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // Measured after the child has ended, so it is the outer window's width and not the body's.
    const float below_width = ImGui::GetContentRegionAvail().x;
    for (const LauncherScreen* s = launcher_screens(); s->name; ++s)
        if (s->below_page) s->below_page(m, th, below_width);
    draw_modals(m, th);
    ImGui::End();
}

// The keys the launcher's keyboard navigation takes (see imgui_compat::launcher_nav_keys).
static void note_nav_key(const SDL_KeyboardEvent& key, imgui_compat::NavKeys* nav) {
    // Scancodes name key positions, so the navigation does not depend on the keyboard layout.
    switch (key.keysym.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: nav->enter = true; break;
    case SDL_SCANCODE_TAB: (key.keysym.mod & KMOD_SHIFT ? nav->shift_tab : nav->tab) = true; break;
    case SDL_SCANCODE_UP: nav->up = true; break;
    case SDL_SCANCODE_DOWN: nav->down = true; break;
    case SDL_SCANCODE_ESCAPE: nav->escape = true; break;
    default: break;
    }
}

// Mouse positions arrive in window units; the screens lay out in logical ones.
static void to_logical_units(SDL_Event* e, float fs) {
    // Leaves the event alone for a scale of 1 and for 0 or less, which cannot be divided by
    // usefully.
    if (!(fs != 1.0f && fs > 0.0f)) return;
    if (e->type == SDL_MOUSEMOTION) {
        e->motion.x = int(float(e->motion.x) / fs);
        e->motion.y = int(float(e->motion.y) / fs);
        // The conversion cuts towards zero: at scale 2 a movement of 5 becomes 2, and one of 1
        // becomes 0.
        e->motion.xrel = int(float(e->motion.xrel) / fs);
        e->motion.yrel = int(float(e->motion.yrel) / fs);
    } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
        e->button.x = int(float(e->button.x) / fs);
        e->button.y = int(float(e->button.y) / fs);
    }
}

// Wider than a pending capture alone: a map-all run also counts between two of its captures, so a
// key pressed there does not move the navigation.
static bool capturing_now(LauncherModel* m) { return launcher_capture_pending(m) != 0 || m->map_all_active; }

// Builds the ImGui context, runs the frame loop until an action is pending or a quit is requested,
// tears everything down and returns the action: 1 starts the game, 2 quits. Missing arguments
// return 2 before anything is created. The model must already own its shell.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* m, const LauncherTheme* th) {
    if (!platform || !platform->window || !m || !m->shell || !th) return 2;
    launcher_boot_timing_mark("zui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // With both names null ImGui writes no layout or log file to the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Gamepad navigation starts off and is armed by the first pad button pressed outside a
    // capture.
    launcher_shell(m).pad_nav_armed = false;
    LauncherOpenPads open_pads{};
    // The model borrows a local of this function, so the pointer is cleared again before the
    // return.
    m->open_pads = &open_pads;
    const char* nav_env = tolvane::launcher_settings().lng_nav_always.raw();
    const bool nav_always = nav_env && nav_env[0] == '1';
    launcher_shell(m).th = th;
    // The platform side is set up before the renderer, and the shutdown below takes them down in
    // reverse.
    imgui_compat::platform_init_for_opengl(platform->window, platform->gl_context);
    imgui_compat::gl_renderer_init("#version 330");
    launcher_boot_timing_mark("zui:imgui_gl_ready");
    load_images(m);
    launcher_boot_timing_mark("zui:textures_loaded");
    // Text and symbols fall back to the system's fonts when the assets folder has none.
    const std::string fonts[4] = {launcher_font_file(asset("assets/fonts/LatoLatin-Regular.ttf"), kSystemTextFont),
                                  asset("assets/fonts/NotoSansJP-Subset.ttf"),
                                  launcher_font_file(asset("assets/fonts/NotoSansSymbols2-Regular.ttf"), kSystemSymbolFont),
                                  asset("assets/fonts/OpenMoji-black-glyf.ttf")};
    LauncherScript script;
    launcher_debug_init(&script);
    for (const LauncherScreen* s = launcher_screens(); s->name; ++s)
        if (s->run_begin) s->run_begin(m);
    long long budget = 0;
    // Text that is not a number gives 0, which means no limit.
    if (const char* smoke = tolvane::launcher_settings().lng_smoke_frames.raw()) budget = std::strtoll(smoke, nullptr, 10);

    // No real scale equals -1, so the first pass builds the fonts before anything is drawn.
    float font_scale = -1.0f;
    bool fonts_marked = false, swapped = false;
    long long frames = 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    // Lists the video drivers for which the pointer is read from its desktop position further
    // down; with any other, such as Wayland, the mouse events alone give it.
    const bool global_mouse = driver && (std::strcmp(driver, "windows") == 0 || std::strcmp(driver, "cocoa") == 0 ||
                                         std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "DIVE") == 0 ||
                                         std::strcmp(driver, "VMAN") == 0);
    while (true) {
        // Work a screen has in flight (a commit job on a worker thread) keeps the loop going
        // until it returns; a close asked for meanwhile winds it down instead of leaving the
        // thread behind.
        const bool closing = m->pending_action != 0 || platform->quit_requested;
        bool busy = false;
        // The loop has no early exit, because each busy hook is also how its screen learns of the
        // close and winds its work down.
        for (const LauncherScreen* s = launcher_screens(); s->name; ++s)
            if (s->busy && s->busy(m, closing)) busy = true;
        // Both conditions are read again instead of using closing, since a busy hook may have set
        // an action when its work finished.
        if (!busy && (m->pending_action != 0 || platform->quit_requested)) break;
        // With a budget of 3 the counter lets passes 1 to 3 draw, and the fourth asks to quit.
        // Without a budget the counter is not touched.
        if (budget > 0 && ++frames > budget) {
            platform->quit_requested = true;
            continue;
        }

        SDL_Event e;
        // Waits up to 16 ms for the first event, so an idle launcher neither spins nor stops
        // drawing; the inner loop then takes the rest of the queue without waiting.
        bool have = SDL_WaitEventTimeout(&e, 16) != 0;
        // Holds for one frame only, so the screens see each press of Escape once.
        launcher_shell(m).escape_pressed = false;
        imgui_compat::NavKeys nav;
        while (have) {
            // Must come before anything reads the event, so that the capture and ImGui both get
            // logical coordinates.
            to_logical_units(&e, platform->framebuffer_scale);
            if (e.type == SDL_QUIT || e.type == 0x7FFFFFF0u) platform->quit_requested = true;
            if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) launcher_shell(m).escape_pressed = true;
            // Asked again for each event, because the one before it may have completed the
            // capture.
            const bool capturing = launcher_capture_pending(m) != 0;
            // A button pressed to be bound must not also switch gamepad navigation on.
            if ((e.type == SDL_JOYBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONDOWN) && !capturing) {
                launcher_shell(m).pad_nav_armed = true;
                nav.pad = true;
            }
            if (e.type == SDL_KEYDOWN && !capturing) note_nav_key(e.key, &nav);
            // While a binding is captured its events belong to it, not to the screens.
            if (!capturing || !launcher_capture_route_event(m, &e, launcher_shell(m).pads, launcher_shell(m).pad_count))
                imgui_compat::platform_process_event(&e);
            have = SDL_PollEvent(&e) != 0;
        }

        // Comes after the events, so a resize among them is already in the sizes used for the
        // fonts and layout of this frame.
        launcher_platform_refresh_metrics(platform);
        // Text drawn in one frame may create new emoji sprites, which mark the atlas dirty. The
        // rebuild waits for this point of the next pass because the font atlas must not change
        // between NewFrame and Render.
        if (platform->ui_scale != font_scale || launcher_shell(m).emoji_atlas_dirty) {
            apply_scale(launcher_shell(m), th, platform->ui_scale, fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str(), fonts[3].c_str());
            font_scale = platform->ui_scale;
            if (!fonts_marked) launcher_boot_timing_mark("zui:fonts_built");
            fonts_marked = true;
        }

        // One poll feeds the three calls after it, so bindings, pad names and the capture all see
        // the same state of the pads.
        launcher_shell(m).pad_count = launcher_input_poll(&open_pads, launcher_shell(m).pads, 8, m->gyro_offered ? 1 : 0);
        launcher_binds_sync_psx_pad_sources(m, launcher_shell(m).pads, launcher_shell(m).pad_count);
        launcher_binds_hydrate_snes_pad_names(m, launcher_shell(m).pads, launcher_shell(m).pad_count);
        launcher_capture_frame(m, launcher_shell(m).pads, launcher_shell(m).pad_count);

        imgui_compat::gl_renderer_new_frame();
        const bool pad_nav = launcher_shell(m).pad_nav_armed && !launcher_capture_pending(m) && !m->map_all_active;
        // Set again on every frame, before NewFrame reads it: a pad press during a capture or a
        // map-all run must not move the focus.
        if (pad_nav) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        imgui_compat::platform_new_frame();
        if (!capturing_now(m)) imgui_compat::launcher_nav_keys(nav);
        // Replaces what platform_new_frame has just stored, so it has to stand after that call and
        // before ImGui::NewFrame.
        if (platform->framebuffer_scale != 1.0f && platform->logical_width > 0 && platform->logical_height > 0) {
            if (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED) {
                // A display size of zero leaves nothing to draw while the window is minimized.
                io.DisplaySize = ImVec2(0, 0);
            } else {
                io.DisplaySize = ImVec2(float(platform->logical_width), float(platform->logical_height));
                io.DisplayFramebufferScale = ImVec2(platform->ui_scale, platform->ui_scale);
                // Without input focus the position is left to the events, so the pointer over
                // another window does not hover the launcher's items.
                if (global_mouse && (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_INPUT_FOCUS)) {
                    int gx = 0, gy = 0, wx = 0, wy = 0;
                    SDL_GetGlobalMouseState(&gx, &gy);
                    SDL_GetWindowPosition(platform->window, &wx, &wy);
                    // With the pointer at 900, the window at 300 and a scale of 2, the logical x
                    // is (900 - 300) / 2 = 300.
                    io.MousePos = ImVec2(float(gx - wx) / platform->framebuffer_scale,
                                         float(gy - wy) / platform->framebuffer_scale);
                }
            }
        }
        ImGui::NewFrame();
        if (nav_always) imgui_compat::keep_nav_cursor_visible();
        draw_ui(m, th, float(platform->logical_width));
        ImGui::Render();

        // The viewport is in drawable pixels, while the layout above is in logical units; the two
        // differ on a scaled display.
        glViewport(0, 0, platform->drawable_width, platform->drawable_height);
        glClearColor(th->window_bg.r, th->window_bg.g, th->window_bg.b, th->window_bg.a);
        glClear(GL_COLOR_BUFFER_BIT);
        imgui_compat::gl_renderer_draw(ImGui::GetDrawData());
        // While a screen is busy its worker may be using the model, so only the script step that
        // takes no model runs, and its wish to close goes through quit_requested.
        if (!busy) launcher_debug_step(&script, platform, m);
        else if (launcher_debug_step_pending(&script, platform)) platform->quit_requested = true;
        launcher_platform_present(platform);
        if (!swapped) launcher_boot_timing_mark("zui:first_swap");
        swapped = true;
    }

    // The screens end their run while the ImGui context, the textures and the pads still exist, in
    // case they need them.
    for (const LauncherScreen* s = launcher_screens(); s->name; ++s)
        if (s->run_end) s->run_end(m);
    launcher_boot_timing_mark("zui:action_requested");
    launcher_input_shutdown(&open_pads);
    m->open_pads = nullptr;
    launcher_boot_timing_mark("zui:input_closed");
    // Has to happen before the return, while the window's OpenGL context is still there to delete
    // the textures from.
    free_images(m);
    imgui_compat::gl_renderer_shutdown();
    imgui_compat::platform_shutdown();
    ImGui::DestroyContext(ctx);
    // The shell only borrowed the theme for the length of this run.
    launcher_shell(m).th = nullptr;
    launcher_boot_timing_mark("zui:backend_closed");

    // No action means the loop ended by a quit request. If the launcher was opened from a running
    // game, closing it counts as Play, so the on_play hooks run and the result is 1; otherwise it
    // is 2.
    if (m->pending_action == 0) {
        if (m->opened_from_game) {
            for (const LauncherScreen* s = launcher_screens(); s->name; ++s)
                if (s->on_play) s->on_play(m);
            m->pending_action = 1;
        } else {
            m->pending_action = 2;
        }
    }
    // Uses the pad list of the last poll, which the shell still holds after the pads were closed.
    // Action 3 needs the same preparation as Play, while quitting skips it.
    if (m->pending_action == 1 || m->pending_action == 3) launcher_binds_prepare_psx_launch(m, launcher_shell(m).pads, launcher_shell(m).pad_count);
    return m->pending_action;
}

} // namespace tolvane::launcher

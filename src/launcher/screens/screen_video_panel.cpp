// The settings page's video panel: one row per display option the game offers, in the full
// order (games with renderer, resolution or screen options) or the compact one.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/mods/dormant/launcher_mods.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

using namespace launcher_ui;

namespace {

// One entry of a combo: the number kept in the settings and its untranslated label. Labels go
// through tr where they are measured or drawn.
struct Choice {
    int32_t value;
    const char* label;
};
const Choice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
const Choice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
const Choice kRunAheadChoices[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// Listed in display order, not by value: Off is 2, On is 1 and Adaptive is 3. Look entries up by
// value, never by position. A stored 0 matches no entry, so the combo marks none as selected.
const Choice kVsyncChoices[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

const char kVsyncTip[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, "
    "may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\nThe runtime "
    "still paces frames to the console's own rate either way, so Off does not run the game fast.";
// The checkbox has no adaptive state, so its text leaves that mode out.
const char kVsyncCheckTip[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, "
    "may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";

// Measures the translated labels, so the combo has room for its longest entry and keeps its width
// when the selection changes.
template <int N>
float widest_choice(const Choice (&choices)[N]) {
    float w = 0.0f;
    for (const Choice& c : choices) w = std::max(w, ImGui::CalcTextSize(tr(c.label)).x);
    return w;
}

// Gives an empty string, not null, for a value outside the table, so the result can go straight to
// tr as a preview.
template <int N>
const char* choice_label(const Choice (&choices)[N], int32_t value) {
    for (const Choice& c : choices)
        if (c.value == value) return c.label;
    return "";
}

// A combo over a choice table; the chosen value, or -1 when nothing was chosen.
template <int N>
int32_t choice_combo(const char* id, const char* preview, const Choice (&choices)[N], int32_t current, float width) {
    // -1 can stand for "nothing chosen" because the tables hold no negative values. 0 is a real
    // choice, so callers test for 0 or more. Picking the entry that is already current also
    // returns its value.
    int32_t chosen = -1;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(id, preview)) {
        for (const Choice& c : choices)
            if (ImGui::Selectable(tr(c.label), c.value == current)) chosen = c.value;
        // EndCombo belongs only to a BeginCombo that returned true, so it stays inside the branch.
        ImGui::EndCombo();
    }
    return chosen;
}

// Attaches to the last item drawn, so call it directly after the control it explains.
void tip(const char* text) { imgui_compat::set_item_tooltip(tr(text)); }

// A button that shows the current value and calls the cycle operation once per click. Both
// operations are function pointers on the model, so no state is kept here between frames.
void cycler(LauncherModel* m, const LauncherTheme* th, const char* label, const char* id, SettingsCycleOp cycle,
            SettingsLabelOp text_op, const char* tooltip = nullptr) {
    const float w = settings_cycle_w(m, label, th, cycle, text_op);
    row_label_right(label, th, w);
    // The button's own id comes from its value text, so two rows that both show "Off" would clash
    // without this outer id. The row label serves when no id is given.
    ImGui::PushID(id ? id : label);
    if (ImGui::Button(tr(text_op(m)), ImVec2(w, 30.0f))) cycle(m);
    if (tooltip) tip(tooltip);
    ImGui::PopID();
}

// A right-aligned checkbox; true when it changed.
bool check_row(const LauncherTheme* th, const char* label, const char* id, bool value, float width = 0.0f) {
    // Without a width only the checkbox square is reserved, which puts it at the right edge. A
    // larger width moves the box left.
    row_label_right(label, th, width > 0.0f ? width : ImGui::GetFrameHeight());
    // The checkbox flips only this function's copy of the value. The caller has to change the
    // setting when this returns true, or the box shows the old state again on the next frame.
    return ImGui::Checkbox(id, &value);
}

void row_window_scale(LauncherModel* m, const LauncherTheme* th) {
    const int32_t v = m->settings.WindowScale;
    // Values below 2, zero and negatives included, show as 1x; values above 6 have no entry and
    // show blank.
    const char* preview = v < 2 ? "1x" : v <= 6 ? choice_label(kScaleChoices, v) : "";
    const float w = settings_fit_w("Window scale", th, widest_choice(kScaleChoices), true);
    row_label_right("Window scale", th, w);
    const int32_t chosen = choice_combo("##window_scale", tr(preview), kScaleChoices, std::max(v, 1), w);
    // The setter runs on each draw, not just after a choice. Without a choice it gets the stored
    // value raised to at least 1: a 0 is passed on as 1, while an 8 is passed on as 8.
    launcher_model_set_scale(m, chosen >= 0 ? chosen : std::max(v, 1));
}

void row_fullscreen(LauncherModel* m, const LauncherTheme* th) {
    const float w = settings_fit_w("Fullscreen", th, widest_choice(kFullscreenChoices), true);
    row_label_right("Fullscreen", th, w);
    const int32_t chosen = choice_combo("##fullscreen", tr(launcher_model_fullscreen_label(m)), kFullscreenChoices,
                                        m->settings.Fullscreen, w);
    // Unlike the window scale row, this calls the setter only after a choice. The test must admit
    // 0, which is Off.
    if (chosen >= 0) launcher_model_set_fullscreen(m, chosen);
}

void row_run_ahead(LauncherModel* m, const LauncherTheme* th) {
    const int32_t v = m->settings.RunAhead;
    const float w = settings_fit_w("Run-ahead", th, widest_choice(kRunAheadChoices), true);
    row_label_right("Run-ahead", th, w);
    const int32_t chosen = choice_combo("##run_ahead", tr(choice_label(kRunAheadChoices, v)), kRunAheadChoices, v, w);
    tip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of depth\n"
        "costs one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during netplay,\nwhere a "
        "peer's input cannot be predicted.");
    // Called on each draw; with no choice made, the stored value is handed back unchanged.
    launcher_model_set_run_ahead(m, chosen >= 0 ? chosen : v);
}

// Shared by the normal row and the overridden one, so the control keeps its width when a mod takes
// VSync over.
float vsync_width(const LauncherTheme* th) { return settings_fit_w("VSync", th, widest_choice(kVsyncChoices), true); }

// Returns true when it has drawn the VSync row itself, and the caller must then skip the normal
// one. The stored VSync setting is not touched, so the user's choice shows again once no mod
// forces it off.
bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme* th) {
    const char* mod = mod_vsync_forced_off_by(m);
    if (lm_empty(mod)) return false;
    const float w = vsync_width(th);
    row_label_right("VSync", th, w);
    ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(w);
    // The combo is disabled and has no entries; the EndCombo is there only to keep the pair
    // matched should it report itself open.
    if (ImGui::BeginCombo("##vsync_overridden", tr("Off"))) ImGui::EndCombo();
    ImGui::EndDisabled();
    char line[256];
    launcher_text::format(line, sizeof line, "%s %s", tr("Off while this mod is on:"), mod);
    wrapped(th->text_muted, line);
    return true;
}

void row_vsync_combo(LauncherModel* m, const LauncherTheme* th) {
    const float w = vsync_width(th);
    row_label_right("VSync", th, w);
    const int32_t chosen = choice_combo("##vsync_mode", tr(launcher_model_vsync_label(m)), kVsyncChoices,
                                        m->settings.VSync, w);
    tip(kVsyncTip);
    if (chosen >= 0) launcher_model_set_vsync(m, chosen);
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme* th) {
    // The row needs either a label table with entries or a nonzero offer mask; with neither,
    // nothing is drawn.
    if (!(m->aspect_labels && m->aspect_count > 0) && m->aspect_offer_mask == 0) return;
    const char* label = !lm_empty(m->aspect_caption) ? m->aspect_caption : "Aspect ratio";
    float widest = 0.0f;
    // The address of widest travels through as the callback's context, so the measured result
    // comes back in that variable and the button width below is built on it.
    launcher_model_each_cycle_label(m, launcher_model_cycle_aspect, launcher_model_aspect_label, settings_measure_label,
                                    &widest);
    const float tag = m->aspect_experimental ? ImGui::CalcTextSize(tr("EXPERIMENTAL")).x + 8.0f : 0.0f;
    // Starts from the widest label plus padding on both sides, at least 150, then shrinks to the
    // room beside the caption but never below 150. With a widest label of 180 and padding of 8 the
    // width is 196; room of 170 makes it 170, and room of 120 makes it 150.
    float w = std::max(150.0f, widest + 2.0f * ImGui::GetStyle().FramePadding.x);
    const float room = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(tr(label)).x - th->space_md;
    if (w > room) w = room > 150.0f ? room : 150.0f;
    // The tag's width is reserved with the button's, so the button moves left and the tag fits
    // after it on the same line.
    row_label_right(label, th, w + tag);
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(w, 30.0f))) launcher_model_cycle_aspect(m);
    // Has to come before the tag is drawn, or the tooltip would attach to the tag instead of the
    // button.
    if (!lm_empty(m->aspect_tooltip)) imgui_compat::set_item_tooltip(m->aspect_tooltip);
    ImGui::PopID();
    if (m->aspect_experimental) {
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::AlignTextToFramePadding();
        text(th->warn, tr("EXPERIMENTAL"));
    }
}

// A combo over indexed labels (renderers, internal resolutions).
void indexed_combo(LauncherModel* m, const LauncherTheme* th, const char* label, const char* id, int32_t count,
                   const char* (*label_at)(const LauncherModel*, int32_t), const char* preview, int32_t current,
                   void (*choose)(LauncherModel*, int32_t)) {
    float widest = 0.0f;
    // All labels are measured, not just the current one, so the width does not jump when another
    // entry is chosen.
    for (int32_t i = 0; i < count; ++i) widest = std::max(widest, ImGui::CalcTextSize(tr(label_at(m, i))).x);
    const float w = settings_fit_w(label, th, widest, true);
    row_label_right(label, th, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo(id, tr(preview))) {
        for (int32_t i = 0; i < count; ++i) {
            const char* item = label_at(m, i);
            // An entry without a label is hidden but keeps its index, so choose still gets the
            // position the model uses: if entry 1 is empty, the second visible item passes 2.
            if (lm_empty(item)) continue;
            // Keeps entries with equal labels apart, since a Selectable takes its id from its
            // text.
            ImGui::PushID(i);
            if (ImGui::Selectable(tr(item), i == current)) choose(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void row_renderer(LauncherModel* m, const LauncherTheme* th) {
    indexed_combo(m, th, "Renderer", "##renderer", launcher_model_renderer_count(m), launcher_model_renderer_label_at,
                  launcher_model_renderer_label(m), m->settings.renderer_index, launcher_model_set_renderer);
    // Shows the current renderer's label on hover, and must come before the note for the tooltip
    // to belong to the combo.
    imgui_compat::set_item_tooltip(tr(launcher_model_renderer_label(m)));
    const char* note = launcher_model_renderer_note(m);
    if (!lm_empty(note)) text(th->text_muted, tr(note));
}

void row_internal_resolution(LauncherModel* m, const LauncherTheme* th) {
    indexed_combo(m, th, "Internal resolution", "##internal_resolution", launcher_model_internal_resolution_count(m),
                  launcher_model_internal_resolution_label_at, launcher_model_internal_resolution_label(m),
                  launcher_model_internal_resolution_index(m), launcher_model_set_internal_resolution);
    tip("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display uses "
        "your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your monitor's resolution and "
        "steps down\nwhen the game would miss frames, then back up.\nNetplay: your view only; other players are "
        "unaffected.");
    const char* note = launcher_model_internal_resolution_note(m);
    if (!lm_empty(note)) wrapped(th->text_muted, tr(note));
}

// Draws at most one filter control. A scaling filter comes first, then texture filtering in the
// full order, then the linear checkbox unless it is hidden. If the first two are not offered and
// the third is hidden, the row is absent.
void row_filtering(LauncherModel* m, const LauncherTheme* th, bool full) {
    if (m->scaling_filter_offered) {
        cycler(m, th, "Scaling filter", nullptr, launcher_model_cycle_scaling_filter, launcher_model_scaling_filter_label);
    } else if (full && m->texture_filter_offered) {
        // The lambda captures nothing, so it converts to the plain function pointer that cycler
        // takes.
        cycler(m, th, "Texture filtering", nullptr, [](LauncherModel* x) { launcher_model_toggle_texture_filter(x); },
               launcher_model_texture_filter_label);
    } else if (!m->hide_linear_filter) {
        if (check_row(th, "Linear filtering", "##filter", m->settings.LinearFiltering != 0)) launcher_model_toggle_filter(m);
    }
}

void row_frame_blend(LauncherModel* m, const LauncherTheme* th) {
    // Leaves before the tip as well; otherwise the tip would attach to whatever the previous row
    // drew last.
    if (!m->frame_blend_offered) return;
    if (check_row(th, "Frame blending", "##frame_blend", m->settings.FrameBlend != 0)) launcher_model_toggle_frame_blend(m);
    tip("Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
        "explosions) as a CRT would; costs a\nlittle motion ghosting.");
}

void row_affine(LauncherModel* m, const LauncherTheme* th) {
    // The order of the tests matters: check_row draws the row as it is evaluated, so the offered
    // flag has to come first to keep the row off the screen. The integer scaling and skip FMV rows
    // rely on the same order.
    if (m->affine_filter_offered &&
        check_row(th, "Affine background smoothing", "##affine_filter", m->settings.affine_filter != 0))
        launcher_model_toggle_affine_filter(m);
}

void row_integer_scale(LauncherModel* m, const LauncherTheme* th) {
    if (m->integer_scale_offered && check_row(th, "Integer scaling", "##intscale", m->settings.integer_scale != 0))
        launcher_model_toggle_integer_scale(m);
}

void row_screen_layout(LauncherModel* m, const LauncherTheme* th) {
    if (m->display_layouts && m->display_layout_count > 0)
        cycler(m, th, "Screen layout", "screen_layout", launcher_model_cycle_display_layout,
               launcher_model_display_layout_label);
}

void row_scanlines(LauncherModel* m, const LauncherTheme* th) {
    row_label("Scanlines", th);
    // A local copy for ImGui to flip; the model changes through the toggle call.
    bool on = m->settings.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
    tip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; cleanest "
        "when the\nwindow is at least twice the console's line count tall.");
    // Reads the setting again and not the local copy, so the strength slider follows the model's
    // state after the toggle.
    if (!m->settings.scanlines) return;
    row_label("Scanline strength", th);
    ImGui::PushID("scanline_strength");
    // The slider edits this copy, and the model is written only on frames where the slider reports
    // a change. The format prints 40 as "40%".
    int pct = launcher_model_scanline_strength_pct(m);
    ImGui::SetNextItemWidth(150.0f);
    if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%")) launcher_model_set_scanline_strength_pct(m, pct);
    ImGui::PopID();
}

void row_rewind(LauncherModel* m, const LauncherTheme* th) {
    if (check_row(th, "Rewind", "##rewind_enabled", m->settings.Enabled != 0)) launcher_model_toggle_rewind_enabled(m);
    tip("Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the stored "
        "history.");
    // Evaluated after the checkbox, so the two rows below follow its new state. They are greyed
    // out, not hidden, while rewind is off.
    ImGui::BeginDisabled(!m->settings.Enabled);
    cycler(m, th, "Rewind buffer", nullptr, launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label,
           "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
           "memory.\nTakes effect on the next launch.");
    cycler(m, th, "Rewind interval", nullptr, launcher_model_cycle_rewind_interval, launcher_model_rewind_interval_label,
           "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nSmaller intervals give finer control when choosing a "
           "moment.\nTakes effect on the next launch.");
    ImGui::EndDisabled();
}

// A null path leaves the current folder in place. The callback keeps the bare model pointer, so
// the model has to outlive the picker.
void pick_hdpack(LauncherModel* m) {
    ui_pick_folder(m, "Select HD pack folder (contains hires.txt)", [m](const char* path) {
        if (path) launcher_model_set_hdpack_dir(m, path);
    });
}

// In the full order the row shows just the folder's name, with the whole path on hover and no
// Browse button. The compact order shows the path itself with Browse at the right.
void row_hd_textures(LauncherModel* m, const LauncherTheme* th, bool full) {
    bool on = m->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox(tr(full ? "HD textures" : "HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0.0f, 14.0f);
    const char* dir = m->settings.hdpack_dir;
    char shown[512];
    if (full) {
        // The last component, ignoring a trailing separator.
        std::string folder = dir;
        while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
        // With "/packs/demo/" the trimmed text is "/packs/demo" and the name shown is "demo"; a
        // lone "/" is left as it is. The name may point into folder, so folder has to live until
        // elide_left has filled the buffer.
        const char* name = dir[0] ? file_name_of(folder.c_str()) : tr("(none selected)");
        elide_left(name, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        text(th->text_muted, shown);
        if (dir[0]) imgui_compat::set_item_tooltip_now(dir);
        return;
    }
    // Leaves space for the 78-wide Browse button and a margin, but gives the path at least 50.
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - th->space_sm);
    elide_left(dir[0] ? dir : tr("(not set)"), room, shown, sizeof shown);
    text(th->text_muted, shown);
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 78.0f));
    if (ImGui::Button(tr("Browse"), ImVec2(78, 30))) pick_hdpack(m);
}

void render_pipeline_group(LauncherModel* m, const LauncherTheme* th) {
    // A reference, so the toggles below write straight into the model's settings without going
    // through a model call.
    QuarnLauncherCSettings& s = m->settings;
    if (check_row(th, "Render thread", "##render_thread", s.render_thread != 0, 150.0f)) s.render_thread = s.render_thread ? 0 : 1;
    tip("Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter or "
        "glitches. Applies at next launch.");
    // Asked after the render thread toggle, so the two dependent rows react to it in the same
    // frame. Greying them out does not clear their stored values.
    const bool children = launcher_model_render_pipeline_children_enabled(m) != 0;
    ImGui::BeginDisabled(!children);
    if (check_row(th, "Present thread", "##present_thread", s.present_thread != 0, 150.0f))
        s.present_thread = s.present_thread ? 0 : 1;
    imgui_compat::set_item_tooltip(tr("Shows finished frames from another thread so waiting for the display never stalls "
                                      "drawing.\nNeeds Render thread. Applies at next launch."),
                                   true);
    if (check_row(th, "Smooth motion", "##frame_generation", s.smooth_motion != 0, 150.0f))
        s.smooth_motion = s.smooth_motion ? 0 : 1;
    imgui_compat::set_item_tooltip(tr("Adds extra in-between frames up to your display's refresh rate, made from the "
                                      "camera.\nAdds up to one frame of delay. Needs Render thread. Applies at next "
                                      "launch."),
                                   true);
    ImGui::EndDisabled();
}

// Games with none of the options tested in draw_display_controls get this order. The render thread
// group is drawn only here.
void draw_compact_rows(LauncherModel* m, const LauncherTheme* th) {
    row_window_scale(m, th);
    if (launcher_model_render_pipeline_offered(m)) render_pipeline_group(m, th);
    row_fullscreen(m, th);
    row_screen_layout(m, th);
    draw_aspect_row(m, th);
    row_integer_scale(m, th);
    row_filtering(m, th, false);
    row_affine(m, th);
    row_frame_blend(m, th);
    if (m->run_ahead_offered) row_run_ahead(m, th);
    // The overridden row draws itself as part of this test; the checkbox follows only when it
    // reports that no mod forces VSync off.
    if (m->vsync_offered && !draw_vsync_overridden_row(m, th)) {
        // Anything other than 2 shows as ticked, so a stored Adaptive, 3, looks the same as On
        // here.
        if (check_row(th, "VSync", "##vsync", m->settings.VSync != 2)) launcher_model_toggle_vsync(m);
        tip(kVsyncCheckTip);
    }
    if (m->shader_offered) draw_shader_row(m, th);
    if (m->hdpack_offered) row_hd_textures(m, th, false);
}

void draw_full_rows(LauncherModel* m, const LauncherTheme* th) {
    // The two rows exclude each other: a game that offers window sizes does not get the scale row,
    // and so its scale setter is not called from here.
    if (m->window_size_offered) cycler(m, th, "Window size", nullptr, [](LauncherModel* x) { launcher_model_cycle_window_size(x); },
                                       launcher_model_window_size_label);
    else row_window_scale(m, th);
    row_integer_scale(m, th);
    if (launcher_model_renderer_offered(m)) row_renderer(m, th);
    // The combo is preferred. Supersampling appears only when the flag is set but
    // launcher_model_internal_resolution_offered says no, so the two are never shown together.
    if (launcher_model_internal_resolution_offered(m)) row_internal_resolution(m, th);
    else if (m->internal_resolution_offered)
        cycler(m, th, "Supersampling", "supersampling", [](LauncherModel* x) { launcher_model_cycle_supersampling(x); },
               launcher_model_supersampling_label,
               "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality "
               "via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
    row_fullscreen(m, th);
    row_screen_layout(m, th);
    draw_aspect_row(m, th);
    row_filtering(m, th, true);
    row_frame_blend(m, th);
    if (m->antialiasing_offered)
        cycler(m, th, "Antialiasing", "antialiasing", [](LauncherModel* x) { launcher_model_cycle_aa(x); },
               launcher_model_aa_label);
    if (m->fmv_filter_offered) {
        // With antialiasing offered but off, the row becomes a disabled button fixed at "Nearest".
        // The stored FMV filter is not changed, so it shows again when antialiasing is turned on.
        if (m->antialiasing_offered && m->settings.antialiasing == 0) {
            const float w = std::max(150.0f, ImGui::CalcTextSize(tr("Nearest")).x + 2.0f * ImGui::GetStyle().FramePadding.x);
            row_label_right("FMV filtering", th, w);
            ImGui::BeginDisabled();
            ImGui::Button(tr("Nearest"), ImVec2(w, 30.0f));
            ImGui::EndDisabled();
            imgui_compat::set_item_tooltip_now(tr("Antialiasing is off, so video is presented with hard pixels."), true);
        } else {
            cycler(m, th, "FMV filtering", "fmv_filter", launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label);
        }
    }
    row_affine(m, th);
    if (m->shader_offered) draw_shader_row(m, th);
    if (m->screen_model_offered)
        cycler(m, th, "Screen model", nullptr, launcher_model_cycle_screen_kind, launcher_model_screen_kind_label);
    if (m->scanlines_offered) row_scanlines(m, th);
    // Renderer index 0 has no interpolation rows, whatever the stored setting is. The presentation
    // target is a further step and appears only while interpolation is on.
    if (m->frame_interp_offered && m->settings.renderer_index != 0) {
        if (check_row(th, "Frame interpolation", "##fi", m->settings.frame_interp != 0)) launcher_model_toggle_frame_interp(m);
        if (m->settings.frame_interp)
            cycler(m, th, "Presentation target", nullptr, launcher_model_cycle_interp_fps, launcher_model_interp_fps_label);
    }
    if (m->vsync_offered && !draw_vsync_overridden_row(m, th)) row_vsync_combo(m, th);
    if (m->skip_fmv_offered && check_row(th, "Skip FMVs", "##skipfmv", m->settings.skip_fmv != 0))
        launcher_model_toggle_skip_fmv(m);
    if (m->rewind_offered) row_rewind(m, th);
    if (m->run_ahead_offered) row_run_ahead(m, th);
    if (m->hdpack_offered) row_hd_textures(m, th, true);
}

} // namespace

// Covers more than the test in draw_display_controls: options such as VSync, shaders or the aspect
// ratio make the panel tall without switching it to the full order. With only VSync offered, this
// is true and the compact rows are drawn. An option added to the panel needs a decision in both
// lists.
bool settings_video_tall(const LauncherModel* m) {
    return m->window_size_offered || launcher_model_renderer_offered(m) || m->internal_resolution_offered ||
           m->antialiasing_offered || m->texture_filter_offered || m->screen_model_offered || m->scanlines_offered ||
           m->fmv_filter_offered || m->frame_interp_offered || m->skip_fmv_offered || m->rewind_offered ||
           (m->aspect_labels && m->aspect_count > 0) || m->aspect_offer_mask != 0 || m->shader_offered ||
           m->scaling_filter_offered || m->affine_filter_offered || m->frame_blend_offered || m->vsync_offered ||
           m->run_ahead_offered || (m->display_layouts && m->display_layout_count > 0) || m->integer_scale_offered ||
           m->hdpack_offered;
}

void draw_display_controls(LauncherModel* m, const LauncherTheme* th) {
    eyebrow_tracked(th, tr("DISPLAY"));
    // One such option is enough to pick the full order. A row that only draw_full_rows draws needs
    // its flag in this list, or a game offering nothing else from the list would never show it.
    const bool full = m->window_size_offered || launcher_model_renderer_offered(m) || m->internal_resolution_offered ||
                      m->antialiasing_offered || m->texture_filter_offered || m->screen_model_offered ||
                      m->scanlines_offered || m->fmv_filter_offered || m->frame_interp_offered || m->skip_fmv_offered ||
                      m->rewind_offered;
    if (full) draw_full_rows(m, th);
    else draw_compact_rows(m, th);
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* th) {
    // The conditional covers the whole left side: the first begin_panel form needs both a panel
    // that is not tall and the two-column page. Exactly one begin_panel call runs, matched by the
    // single EndChild below.
    const bool open = !settings_video_tall(m) && m->screens.settings_two_col ? begin_panel(th, "disp", 0.0f, true, true)
                                                                    : begin_panel(th, "disp", 0.0f, false, false);
    if (open) draw_display_controls(m, th);
    // Runs whether or not the panel is open, since ImGui expects an EndChild for each BeginChild.
    ImGui::EndChild();
}

} // namespace tolvane::launcher

// Display, video and audio setting operations: cyclers, setters and labels over the
// settings block, each behind the offer flag that gates it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// Indexed directly by the Fullscreen setting, so the label function clamps to 0..2 first.
constexpr const char* kFullscreenLabels[] = {"Off", "Borderless", "Exclusive"};
constexpr const char* kAspectLabels[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
constexpr const char* kScreenKindNames[] = {"Raw", "CRT", "Composite", "Trinitron"};
// 0 is a real entry here: it is labelled as the display refresh rate, not as off.
constexpr int32_t kInterpFpsTable[] = {0, 90, 120, 144, 165, 240};
constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15};
constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};

// The upper bound is applied last, so a range of 0 to -1 yields -1. Callers that clamp to count -
// 1 must therefore make sure the count is positive.
int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

template <int N>
int index_of(const int32_t (&table)[N], int32_t v) {
    for (int i = 0; i < N; ++i)
        if (table[i] == v) return i;
    // -1 marks a value outside the table, such as one from a hand-edited file; the label functions
    // use it to fall back to a default.
    return -1;
}

// Next entry of a table; a value not in it becomes `unknown`.
template <int N>
int32_t next_in(const int32_t (&table)[N], int32_t v, int32_t unknown) {
    // With the depth table, 200 sits at index 3 and (3 + 1) % 4 wraps to 50, while 70 is not found
    // and becomes the caller's fallback.
    int i = index_of(table, v);
    return i < 0 ? unknown : table[(i + 1) % N];
}

// The positive count matters as much as the pointer, since the callers divide by it and clamp to
// count - 1.
bool has_aspect_labels(const LauncherModel* m) { return m->aspect_labels && m->aspect_count > 0; }
// Looks at the table only. An empty id table still counts as present, so callers check
// renderer_count themselves.
bool has_renderer_ids(const LauncherModel* m) { return m->renderer_ids != nullptr; }
bool has_renderer_labels(const LauncherModel* m) { return m->renderer_labels && m->renderer_count > 0; }
// Labels and values are parallel arrays, so the option exists only when both are there.
bool has_internal_res(const LauncherModel* m) {
    return m->internal_resolution_offered && m->internal_res_labels && m->internal_res_values &&
           m->internal_res_count > 0;
}
bool has_texture_filters(const LauncherModel* m) {
    return m->texture_filter_labels && m->texture_filter_values && m->texture_filter_count > 0;
}

// An index outside the table stores an empty id, so the setting never keeps a name that belongs to
// another index.
void set_renderer_id_from(LauncherModel* m, int32_t index) {
    const char* id = (m->renderer_ids && index >= 0 && index < m->renderer_count) ? m->renderer_ids[index] : "";
    safe_copy(m->settings.Renderer, sizeof m->settings.Renderer, id);
}

} // namespace

extern "C" {

// Steps 1 to 6 and wraps: 5 gives 6, and 6 or any value out of range gives 1.
int launcher_model_cycle_scale(LauncherModel* m) {
    int32_t& v = m->settings.WindowScale;
    v = (v >= 1 && v <= 5) ? v + 1 : 1;
    return v;
}

void launcher_model_set_scale(LauncherModel* m, int32_t scale) {
    if (m) m->settings.WindowScale = clampi(scale, 1, 6);
}

void launcher_model_toggle_filter(LauncherModel* m) {
    if (!m) return;
    m->settings.LinearFiltering = m->settings.LinearFiltering ? 0 : 1;
    // Linear and sharp filtering exclude each other, so switching linear on drops sharp.
    if (m->settings.LinearFiltering && m->scaling_filter_offered) m->settings.sharp_filter = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel* m) {
    if (!m || !m->scaling_filter_offered) return;
    QuarnLauncherCSettings& s = m->settings;
    // Runs nearest, linear, sharp and back to nearest. Sharp is tested first because the label
    // also puts it first, so a record with both flags set moves on from what the user sees.
    if (s.sharp_filter) {
        s.sharp_filter = 0;
        s.LinearFiltering = 0;
    } else if (s.LinearFiltering) {
        s.LinearFiltering = 0;
        s.sharp_filter = 1;
    } else {
        s.LinearFiltering = 1;
    }
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
    if (m && m->affine_filter_offered) m->settings.affine_filter = m->settings.affine_filter ? 0 : 1;
}

void launcher_model_toggle_frame_blend(LauncherModel* m) {
    if (m && m->frame_blend_offered) m->settings.FrameBlend = m->settings.FrameBlend ? 0 : 1;
}

void launcher_model_set_run_ahead(LauncherModel* m, int32_t frames) {
    if (m && m->run_ahead_offered) m->settings.RunAhead = clampi(frames, 0, 4);
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m->widescreen_offered) m->settings.widescreen = m->settings.widescreen ? 0 : 1;
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
    if (m->adaptive_view_offered) m->settings.adaptive_view = m->settings.adaptive_view ? 0 : 1;
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
    if (!m || !m->display_layouts || m->display_layout_count <= 0) return;
    // A stored index may be too large for this descriptor. With 3 layouts, 7 is read as 2 and the
    // step wraps to 0.
    int32_t i = clampi(m->settings.display_layout, 0, m->display_layout_count - 1);
    m->settings.display_layout = (i + 1) % m->display_layout_count;
}

int32_t launcher_model_ws_cells_delta(LauncherModel* m, int32_t delta) {
    if (!m || !m->profile || !m->profile->widescreen_cells) return 0;
    // 0 means not set and stands for 8 cells, so a first step of +1 gives 9. The clamp starts at
    // 1, so stepping never returns to the unset state.
    int32_t cur = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
    m->settings.ws_cells = clampi(cur + delta, 1, 16);
    return m->settings.ws_cells;
}

int32_t launcher_model_cycle_freq(LauncherModel* m) {
    if (!m) return 0;
    static const int32_t kRates[] = {32000, 44100, 48000, 32040};
    // The order is the table's, not numeric: 48000 is followed by 32040, then 32000. An unknown
    // rate also becomes 32000.
    m->settings.AudioFreq = next_in(kRates, m->settings.AudioFreq, 32000);
    return m->settings.AudioFreq;
}

void launcher_model_volume_delta(LauncherModel* m, int32_t delta) {
    if (m) m->settings.Volume = clampi(m->settings.Volume + delta, 0, 100);
}

int32_t launcher_model_cycle_window_size(LauncherModel* m) {
    if (!m) return 0;
    static const int32_t kWidths[] = {960, 1280, 1600, 1920};
    // The fallback matches the label, which shows an unset width as 960: the first step goes to
    // 1280, the entry after it.
    m->settings.window_width = next_in(kWidths, m->settings.window_width, 1280);
    return m->settings.window_width;
}

int32_t launcher_model_cycle_supersampling(LauncherModel* m) {
    if (!m) return 0;
    int32_t& v = m->settings.supersampling;
    // Zero and below count as 1x, so the next step is 2; 4 and above wrap to 1.
    v = v <= 0 ? 2 : (v >= 4 ? 1 : v + 1);
    return v;
}

int32_t launcher_model_cycle_aa(LauncherModel* m) {
    if (!m) return 0;
    static const int32_t kLevels[] = {0, 2, 4, 8};
    // An unlisted level, which the label shows as On, goes to 0.
    m->settings.antialiasing = next_in(kLevels, m->settings.antialiasing, 0);
    return m->settings.antialiasing;
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
    if (!m || !m->fmv_filter_offered) return;
    int32_t& v = m->settings.fmv_filter;
    // Values outside 1..4 are labelled Bicubic just like 4, so they step to 1 as 4 does.
    v = (v >= 1 && v <= 3) ? v + 1 : 1;
}

// The result is at least 1, which lets the callers use it as a divisor and clamp to one less. The
// 4 is the length of kScreenKindNames and must change with it.
int32_t launcher_model_screen_kind_count(const LauncherModel* m) {
    if (m && m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0)
        return m->profile->screen_kind_count;
    return 4;
}

void launcher_model_set_screen_kind(LauncherModel* m, int32_t kind) {
    // Indexes past the console's own list are pulled to its last kind instead of being ignored.
    if (m && m->screen_model_offered)
        m->settings.screen_kind = clampi(kind, 0, launcher_model_screen_kind_count(m) - 1);
}

void launcher_model_cycle_screen_kind(LauncherModel* m) {
    if (!m) return;
    int32_t n = launcher_model_screen_kind_count(m);
    int32_t i = clampi(m->settings.screen_kind, 0, n - 1);
    m->settings.screen_kind = (i + 1) % n;
}

void launcher_model_toggle_scanlines(LauncherModel* m) {
    if (!m || !m->scanlines_offered) return;
    m->settings.scanlines = m->settings.scanlines ? 0 : 1;
    // A strength of 0 means never chosen, and switching scanlines on replaces it with 50, the
    // figure launcher_model_scanline_strength_pct reports for it.
    if (m->settings.scanlines && m->settings.scanline_strength == 0) m->settings.scanline_strength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* m, int32_t pct) {
    // The minimum is 1 because 0 is kept for the unset state.
    if (m && m->scanlines_offered) m->settings.scanline_strength = clampi(pct, 1, 100);
}

int launcher_model_toggle_frame_interp(LauncherModel* m) {
    m->settings.frame_interp = m->settings.frame_interp ? 0 : 1;
    return m->settings.frame_interp;
}

void launcher_model_cycle_interp_fps(LauncherModel* m) {
    // From 240 the cycle wraps to 0, the display refresh entry; an unknown rate goes to 90.
    if (m) m->settings.interp_fps = next_in(kInterpFpsTable, m->settings.interp_fps, 90);
}

void launcher_model_toggle_spu_hq(LauncherModel* m) {
    if (m) m->settings.spu_hq = m->settings.spu_hq ? 0 : 1;
}

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
    if (m && m->rewind_offered) m->settings.Enabled = m->settings.Enabled ? 0 : 1;
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    // An unknown depth is labelled 50, so it moves to 100, the entry after 50.
    if (m && m->rewind_offered) m->settings.Depth = next_in(kRewindDepths, m->settings.Depth, 100);
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    // An unknown interval is labelled 15, the last entry, so it wraps to 1.
    if (m && m->rewind_offered) m->settings.Interval = next_in(kRewindIntervals, m->settings.Interval, 1);
}

void launcher_model_cycle_vsync(LauncherModel* m) {
    if (!m || !m->vsync_offered) return;
    int32_t& v = m->settings.VSync;
    // The modes are 1 on, 2 off and 3 adaptive, and (3 % 3) + 1 wraps to 1. Any other value is
    // shown as On, so it steps to 2.
    v = (v >= 1 && v <= 3) ? (v % 3) + 1 : 2;
}

void launcher_model_set_vsync(LauncherModel* m, int32_t mode) {
    // A mode outside 1..3 is ignored rather than clamped, leaving the current choice in place.
    if (m && m->vsync_offered && mode >= 1 && mode <= 3) m->settings.VSync = mode;
}

void launcher_model_toggle_vsync(LauncherModel* m) {
    // Two states only: adaptive counts as on here and switches to off.
    if (m && m->vsync_offered) m->settings.VSync = m->settings.VSync == 2 ? 1 : 2;
}

int launcher_model_toggle_skip_fmv(LauncherModel* m) {
    m->settings.skip_fmv = m->settings.skip_fmv ? 0 : 1;
    return m->settings.skip_fmv;
}

int launcher_model_toggle_turbo_loads(LauncherModel* m) {
    m->settings.turbo_loads = m->settings.turbo_loads ? 0 : 1;
    return m->settings.turbo_loads;
}

int32_t launcher_model_cycle_fullscreen(LauncherModel* m) {
    if (!m) return 0;
    int32_t& v = m->settings.Fullscreen;
    // A negative mode is shown as Off and so moves to 1; anything from 2 up wraps to 0.
    v = v < 0 ? 1 : (v >= 2 ? 0 : v + 1);
    return v;
}

void launcher_model_set_fullscreen(LauncherModel* m, int32_t mode) {
    if (m) m->settings.Fullscreen = clampi(mode, 0, 2);
}

int32_t launcher_model_toggle_fullscreen(LauncherModel* m) {
    // Leaving either fullscreen mode gives 0, but entering gives mode 1, so exclusive mode does
    // not survive two toggles.
    m->settings.Fullscreen = m->settings.Fullscreen == 0 ? 1 : 0;
    return m->settings.Fullscreen;
}

void launcher_model_cycle_language(LauncherModel* m) {
    if (m && m->language_count > 0)
        m->settings.language = (m->settings.language + 1) % m->language_count;
}

int32_t launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    if (!m) return 0;
    // Rounds down to a multiple of 5 before adding 5: 12 becomes 10 and then 15. 50 gives 55,
    // which wraps to 0.
    int32_t v = clampi(m->settings.deadzone[0], 0, 50) / 5 * 5 + 5;
    if (v > 50) v = 0;
    // Both entries get the same value, although only the first one is read for the step and the
    // label.
    m->settings.deadzone[0] = v;
    m->settings.deadzone[1] = v;
    return v;
}

// The native ratio 0 is available even without a model. Ratios 1 and 2 use mask bits 2 and 4, that
// is 1 shifted left by the ratio.
int launcher_model_aspect_offered(const LauncherModel* m, int32_t ratio) {
    if (ratio == 0) return 1;
    if (!m) return 0;
    if (ratio == 1) return (m->aspect_offer_mask & 2) ? 1 : 0;
    if (ratio == 2) return (m->aspect_offer_mask & 4) ? 1 : 0;
    return 0;
}

// Steps through the display shapes with the adaptive view as an extra last stop. Custom aspect
// labels take precedence, then the offer mask, then the plain widescreen switch; the label
// function tests them in the same order.
void launcher_model_cycle_view_mode(LauncherModel* m) {
    if (!m) return;
    QuarnLauncherCSettings& s = m->settings;
    // A stored adaptive flag counts only while the descriptor offers the view; otherwise the cycle
    // goes on as if it were off.
    const bool adaptive_on = m->adaptive_view_offered && s.adaptive_view;
    if (has_aspect_labels(m)) {
        if (adaptive_on) {
            s.adaptive_view = 0;
            s.DisplayAspect = 0;
            return;
        }
        int32_t next = s.DisplayAspect + 1;
        // Past the last label comes the adaptive view if offered, otherwise the first label.
        // DisplayAspect keeps its value during adaptive view and is reset when that is left.
        if (next >= 0 && next < m->aspect_count) {
            s.DisplayAspect = next;
        } else if (m->adaptive_view_offered) {
            s.adaptive_view = 1;
        } else {
            s.DisplayAspect = 0;
        }
        return;
    }
    if (m->aspect_offer_mask != 0) {
        if (adaptive_on) {
            s.adaptive_view = 0;
            s.DisplayAspect = 0;
            return;
        }
        int32_t next = -1;
        // Searches upward for the next offered ratio. With only bit 4 set, 0 skips 1 and lands on
        // 2; from 2 nothing is left, so the cycle goes to adaptive view or back to 0.
        for (int32_t r = std::max(s.DisplayAspect, 0) + 1; r <= 2; ++r)
            if (launcher_model_aspect_offered(m, r)) {
                next = r;
                break;
            }
        if (next > 0)
            s.DisplayAspect = next;
        else if (m->adaptive_view_offered)
            s.adaptive_view = 1;
        else
            s.DisplayAspect = 0;
        return;
    }
    // Here the order is native, widescreen, adaptive and back to native, held in two flags instead
    // of DisplayAspect.
    if (s.adaptive_view) {
        if (m->adaptive_view_offered) {
            s.adaptive_view = 0;
            s.widescreen = 0;
        } else {
            // The adaptive flag is set but not on offer, so it is left alone and only widescreen
            // switches.
            s.widescreen = m->widescreen_offered ? (s.widescreen ? 0 : 1) : 0;
        }
        return;
    }
    if (m->widescreen_offered && !s.widescreen) {
        s.widescreen = 1;
    } else {
        // Reached from widescreen, or from native when widescreen is not offered; clearing it
        // first keeps the two flags from being set together.
        s.widescreen = 0;
        if (m->adaptive_view_offered) s.adaptive_view = 1;
    }
}

const char* launcher_model_view_mode_label(const LauncherModel* m) {
    if (!m) return "Native";
    // Tested first because the cycle leaves DisplayAspect at its last value while the adaptive
    // view is on.
    if (m->adaptive_view_offered && m->settings.adaptive_view) return "Adaptive";
    if (has_aspect_labels(m)) {
        const char* l = m->aspect_labels[clampi(m->settings.DisplayAspect, 0, m->aspect_count - 1)];
        return l ? l : "";
    }
    if (m->aspect_offer_mask == 0) return m->settings.widescreen ? "16:9 fixed" : "Native";
    return kAspectLabels[clampi(m->settings.DisplayAspect, 0, 2)];
}

void launcher_model_cycle_aspect(LauncherModel* m) {
    if (!m) return;
    QuarnLauncherCSettings& s = m->settings;
    // With the adaptive view in fullscreen the aspect choice is left as it is.
    if (m->adaptive_view_offered && s.adaptive_view && s.Fullscreen != 0) return;
    if (has_aspect_labels(m)) {
        int32_t i = clampi(s.DisplayAspect, 0, m->aspect_count - 1);
        s.DisplayAspect = (i + 1) % m->aspect_count;
        return;
    }
    if (m->aspect_offer_mask == 0) return;
    // Tries the next ratio and skips those not offered. With only bit 2 set, 0 goes to 1, and then
    // 2 is refused and the result is 0.
    int32_t next = (clampi(s.DisplayAspect, 0, 2) + 1) % 3;
    if (next == 0)
        s.DisplayAspect = 0;
    else if (next == 1 && launcher_model_aspect_offered(m, 1))
        s.DisplayAspect = 1;
    else
        s.DisplayAspect = launcher_model_aspect_offered(m, 2) ? 2 : 0;
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
    if (!m) return "Nearest";
    if (m->settings.sharp_filter) return "Sharp fractional";
    return m->settings.LinearFiltering ? "Linear" : "Nearest";
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
    if (!m || !m->display_layouts || m->display_layout_count <= 0) return "Default";
    const char* l = m->display_layouts[clampi(m->settings.display_layout, 0, m->display_layout_count - 1)];
    return l ? l : "";
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
    if (!m) return "8 cells";  // what a default model shows
    int32_t v = m->settings.ws_cells;
    // The text lives in a buffer of the model, so the returned pointer holds only until this label
    // is built again for the same model. The other formatted labels work the same way.
    std::snprintf(m->labels.ws_cells, sizeof m->labels.ws_cells, "%d cells", v == 0 ? 8 : clampi(v, 1, 16));
    return m->labels.ws_cells;
}

const char* launcher_model_aspect_label(const LauncherModel* m) {
    if (m && has_aspect_labels(m)) {
        const char* l = m->aspect_labels[clampi(m->settings.DisplayAspect, 0, m->aspect_count - 1)];
        return l ? l : "";
    }
    return kAspectLabels[m ? clampi(m->settings.DisplayAspect, 0, 2) : 0];
}

const char* launcher_model_window_size_label(const LauncherModel* m) {
    if (!m) return "960 \xC3\x97 720";  // what a default model shows
    int32_t w = m->settings.window_width;
    if (w <= 0) w = 960;
    int32_t aspect = m->settings.DisplayAspect;
    // Height follows from the width in whole pixels: 1280 wide gives 960 at 4:3, 720 at 16:9 and
    // 548 at 21:9, the fraction dropped.
    int32_t h = aspect <= 0 ? w * 3 / 4 : (aspect == 1 ? w * 9 / 16 : w * 9 / 21);
    std::snprintf(m->labels.window_size, sizeof m->labels.window_size, "%d \xC3\x97 %d", w, h);
    return m->labels.window_size;
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
    if (!m) return "1x";  // what a default model shows
    int32_t f = m->settings.supersampling;
    if (f > 1)
        std::snprintf(m->labels.supersampling, sizeof m->labels.supersampling, "%dx", std::min(f, 4));
    else
        std::snprintf(m->labels.supersampling, sizeof m->labels.supersampling, "1x");
    return m->labels.supersampling;
}

const char* launcher_model_aa_label(const LauncherModel* m) {
    switch (m ? m->settings.antialiasing : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // Covers levels the cycler does not produce, such as 3 from a stored file.
    default: return "On";
    }
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
    if (m && m->texture_filter_labels && m->texture_filter_count > 0) {
        for (int32_t i = 0; m->texture_filter_values && i < m->texture_filter_count; ++i)
            if (m->texture_filter_values[i] == m->settings.texture_filter)
                return m->texture_filter_labels[i] ? m->texture_filter_labels[i] : "";
        // No value matched, so the first label is shown; launcher_model_normalize_texture_filter
        // falls back to the first value in the same way.
        return m->texture_filter_labels[0] ? m->texture_filter_labels[0] : "";
    }
    return (m && m->settings.texture_filter) ? "Bilinear" : "Nearest";
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
    // No model is read as 4, which selects the default branch.
    switch (m ? m->settings.fmv_filter : 4) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
    }
}

const char* launcher_model_screen_kind_name(const LauncherModel* m, int32_t index) {
    if (m && m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0) {
        const char* n = m->profile->screen_kinds[clampi(index, 0, m->profile->screen_kind_count - 1)];
        return n ? n : "";
    }
    return kScreenKindNames[clampi(index, 0, 3)];
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
    return launcher_model_screen_kind_name(m, m ? m->settings.screen_kind : 0);
}

int32_t launcher_model_scanline_strength_pct(const LauncherModel* m) {
    int32_t v = m ? m->settings.scanline_strength : 0;
    // Corrects the figure for the reader only; the stored setting stays as it was.
    return (v >= 1 && v <= 100) ? v : 50;
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
    if (!m) return "Display refresh";  // what a default model shows
    int32_t v = m->settings.interp_fps;
    if (v == 0) return "Display refresh";
    std::snprintf(m->labels.interp_fps, sizeof m->labels.interp_fps, "%d fps", v);
    return m->labels.interp_fps;
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
    if (!m) return "50";  // what a default model shows
    int32_t v = m->settings.Depth;
    // A depth that is not in the table is shown as 50 without being changed.
    std::snprintf(m->labels.rewind_depth, sizeof m->labels.rewind_depth, "%d", index_of(kRewindDepths, v) >= 0 ? v : 50);
    return m->labels.rewind_depth;
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
    if (!m) return "15";  // what a default model shows
    int32_t v = m->settings.Interval;
    std::snprintf(m->labels.rewind_interval, sizeof m->labels.rewind_interval, "%d", index_of(kRewindIntervals, v) >= 0 ? v : 15);
    return m->labels.rewind_interval;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
    switch (m ? m->settings.VSync : 1) {
    case 2: return "Off";
    case 3: return "Adaptive";
    default: return "On";
    }
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
    return kFullscreenLabels[m ? clampi(m->settings.Fullscreen, 0, 2) : 0];
}

const char* launcher_model_language_label(const LauncherModel* m) {
    if (!m || !m->language_names || m->language_count <= 0) return "";
    // A stored index beyond the list shows the last language instead of reading past the array.
    const char* n = m->language_names[clampi(m->settings.language, 0, m->language_count - 1)];
    return n ? n : "";
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
    if (!m) return "0%";  // what a default model shows
    std::snprintf(m->labels.deadzone_pct, sizeof m->labels.deadzone_pct, "%d%%", clampi(m->settings.deadzone[0], 0, 50));
    return m->labels.deadzone_pct;
}

// An id table fixes the count, even at 0. Without one, a missing or empty label list means the two
// built-in renderers.
int32_t launcher_model_renderer_count(const LauncherModel* m) {
    if (!m) return 0;
    if (has_renderer_ids(m)) return std::max(m->renderer_count, 0);
    if (m->renderer_labels) return m->renderer_count > 0 ? m->renderer_count : 2;
    return 2;
}

int launcher_model_renderer_offered(const LauncherModel* m) {
    if (!m || !m->renderer_offered) return 0;
    // An empty id table withdraws the offer even when the flag is set, since there would be
    // nothing to choose.
    return has_renderer_ids(m) ? (m->renderer_count > 0 ? 1 : 0) : 1;
}

const char* launcher_model_renderer_id(const LauncherModel* m) { return m ? m->settings.Renderer : ""; }

const char* launcher_model_renderer_note(const LauncherModel* m) { return m ? m->renderer_note : nullptr; }

const char* launcher_model_renderer_label_at(const LauncherModel* m, int32_t index) {
    if (!m) return "";
    // Names are looked up in the order ids, model labels, profile labels, built-in names. With
    // ids, a missing label falls back to the id itself, so an entry still has something to show.
    if (has_renderer_ids(m)) {
        if (index < 0 || index >= m->renderer_count) return "";
        if (m->renderer_labels && !lm_empty(m->renderer_labels[index])) return m->renderer_labels[index];
        return m->renderer_ids[index] ? m->renderer_ids[index] : "";
    }
    if (has_renderer_labels(m)) {
        if (index < 0 || index >= m->renderer_count) return "";
        return m->renderer_labels[index] ? m->renderer_labels[index] : "";
    }
    // The last two sources hold two names, so any index other than 0 means the second.
    if (m->profile && m->profile->renderer_labels) return m->profile->renderer_labels[index == 0 ? 0 : 1];
    return index == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
    if (!m) return "";
    int32_t i = m->settings.renderer_index;
    // Only a plain label list is clamped. With ids an index out of range gives an empty label
    // until launcher_model_apply_renderer_settings has put it right.
    if (!has_renderer_ids(m) && has_renderer_labels(m)) i = clampi(i, 0, m->renderer_count - 1);
    return launcher_model_renderer_label_at(m, i);
}

int launcher_model_render_pipeline_offered(const LauncherModel* m) {
    // Tied to renderer index 1, so switching to another renderer hides the pipeline options
    // without clearing them.
    return (m && m->render_pipeline_offered && m->settings.renderer_index == 1) ? 1 : 0;
}

int launcher_model_render_pipeline_children_enabled(const LauncherModel* m) {
    return (launcher_model_render_pipeline_offered(m) && m->settings.render_thread) ? 1 : 0;
}

int launcher_model_internal_resolution_offered(const LauncherModel* m) {
    return (m && has_internal_res(m)) ? 1 : 0;
}

int32_t launcher_model_internal_resolution_count(const LauncherModel* m) {
    return (m && has_internal_res(m)) ? m->internal_res_count : 0;
}

const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int32_t index) {
    // The count is 0 for a null model or an incomplete table, so this one test also guards the
    // array access below.
    if (index < 0 || index >= launcher_model_internal_resolution_count(m)) return "";
    return m->internal_res_labels[index] ? m->internal_res_labels[index] : "";
}

int32_t launcher_model_internal_resolution_index(const LauncherModel* m) {
    for (int32_t i = 0; i < launcher_model_internal_resolution_count(m); ++i)
        if (m->internal_res_values[i] == m->settings.internal_resolution) return i;
    // -1 means the stored value is not on offer; passed on to the label function, it yields an
    // empty text.
    return -1;
}

const char* launcher_model_internal_resolution_label(const LauncherModel* m) {
    return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

const char* launcher_model_internal_resolution_note(const LauncherModel* m) {
    return (m && has_internal_res(m)) ? m->internal_res_note : nullptr;
}

void launcher_model_set_internal_resolution(LauncherModel* m, int32_t index) {
    // The index picks the entry, but its value is what gets stored, so a table reordered later
    // still finds the same resolution.
    if (index >= 0 && index < launcher_model_internal_resolution_count(m))
        m->settings.internal_resolution = m->internal_res_values[index];
}

void launcher_model_apply_internal_resolution_settings(LauncherModel* m) {
    // Replaces a stored value this descriptor does not list with the first one; a listed value is
    // kept.
    if (launcher_model_internal_resolution_count(m) > 0 && launcher_model_internal_resolution_index(m) < 0)
        m->settings.internal_resolution = m->internal_res_values[0];
}

int32_t launcher_model_normalize_texture_filter(const LauncherModel* m, int32_t value) {
    // With no table the filter is a plain switch, so any non-zero value becomes 1.
    if (!m || !has_texture_filters(m)) return value ? 1 : 0;
    for (int32_t i = 0; i < m->texture_filter_count; ++i)
        if (m->texture_filter_values[i] == value) return value;
    return m->texture_filter_values[0];
}

int32_t launcher_model_toggle_texture_filter(LauncherModel* m) {
    if (!m) return 0;
    int32_t& v = m->settings.texture_filter;
    if (!has_texture_filters(m)) {
        v = v ? 0 : 1;
        return v;
    }
    int32_t at = -1;
    for (int32_t i = 0; i < m->texture_filter_count; ++i)
        if (m->texture_filter_values[i] == v) at = i;
    v = at < 0 ? m->texture_filter_values[0] : m->texture_filter_values[(at + 1) % m->texture_filter_count];
    return v;
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
    if (!m || !m->shader_offered) return;
    safe_copy(m->settings.Shader, sizeof m->settings.Shader, path);
    // An empty path only clears the shader; output method and renderer are not touched.
    if (lm_empty(path)) return;
    m->settings.OutputMethod = 2;
    // A shader forces renderer index 1, and the id is updated with it because
    // launcher_model_apply_renderer_settings trusts the id over the index.
    m->settings.renderer_index = 1;
    if (m->renderer_ids && m->renderer_count > 1)
        set_renderer_id_from(m, 1);
    else
        m->settings.Renderer[0] = '\0';
}

void launcher_model_clear_shader_path(LauncherModel* m) {
    // The output method and renderer chosen when the shader was set stay in force.
    if (m && m->shader_offered) m->settings.Shader[0] = '\0';
}

// Brings the stored renderer into line with what the descriptor offers. With ids the id text
// decides and the index is derived from it; otherwise the index is the only record.
void launcher_model_apply_renderer_settings(LauncherModel* m) {
    if (!m || !m->renderer_offered) return;
    QuarnLauncherCSettings& s = m->settings;
    if (has_renderer_ids(m)) {
        if (m->renderer_count <= 0) {
            s.renderer_index = 0;
            s.Renderer[0] = '\0';
            return;
        }
        // An empty or unknown id ends up at index 0, and its id is written back so that both
        // fields agree.
        int32_t found = 0;
        if (s.Renderer[0]) {
            for (int32_t i = 0; i < m->renderer_count; ++i)
                if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], s.Renderer) == 0) {
                    found = i;
                    break;
                }
        }
        s.renderer_index = found;
        set_renderer_id_from(m, found);
    } else if (has_renderer_labels(m)) {
        // An index within the list is kept. Otherwise the first label containing "OpenGL" is
        // taken, or index 0 if there is none.
        if (s.renderer_index < 0 || s.renderer_index >= m->renderer_count) {
            s.renderer_index = 0;
            for (int32_t i = 0; i < m->renderer_count; ++i)
                if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
                    s.renderer_index = i;
                    break;
                }
        }
    } else {
        s.renderer_index = s.renderer_index ? 1 : 0;
    }
}

void launcher_model_toggle_renderer(LauncherModel* m) {
    QuarnLauncherCSettings& s = m->settings;
    if (has_renderer_ids(m)) {
        if (m->renderer_count <= 0) return;
        // A negative index counts as 0, so the step lands on 1, or back on 0 when there is only
        // one renderer.
        s.renderer_index = (std::max(s.renderer_index, 0) + 1) % m->renderer_count;
        set_renderer_id_from(m, s.renderer_index);
    } else if (has_renderer_labels(m)) {
        s.renderer_index = (std::max(s.renderer_index, 0) + 1) % m->renderer_count;
    } else {
        s.renderer_index = s.renderer_index ? 0 : 1;
    }
}

void launcher_model_set_renderer(LauncherModel* m, int32_t index) {
    if (!m || !launcher_model_renderer_offered(m)) return;
    QuarnLauncherCSettings& s = m->settings;
    if (has_renderer_ids(m) && m->renderer_count > 0) {
        s.renderer_index = clampi(index, 0, m->renderer_count - 1);
        set_renderer_id_from(m, s.renderer_index);
        return;
    }
    // Without a label list there are two renderers, so the highest index is 1; a request for 5
    // then gives 1.
    int32_t cap = has_renderer_labels(m) ? m->renderer_count - 1 : 1;
    s.renderer_index = index < 0 ? 0 : std::min(index, cap);
    // The id is cleared because no id table exists here to give it a meaning.
    s.Renderer[0] = '\0';
}

void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
    if (!m || !launcher_model_renderer_offered(m) || !has_renderer_ids(m) || lm_empty(id)) return;
    // An id that is not in the table leaves the current renderer unchanged.
    for (int32_t i = 0; i < m->renderer_count; ++i)
        if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], id) == 0) {
            m->settings.renderer_index = i;
            set_renderer_id_from(m, i);
            return;
        }
}

int launcher_model_each_cycle_label(const LauncherModel* m, LauncherModelOp cycle, LauncherModelLabelOp label,
                                    void (*emit)(const char* text, void* user), void* user) {
    if (!m || !cycle || !label || !emit) return 0;
    // A copy on the heap (the record is large), and the labels seen so far.
    const std::unique_ptr<LauncherModel> probe = std::make_unique<LauncherModel>(*m);
    // Room for 64 labels of up to 63 bytes each. Labels that differ only after that are taken as
    // the same and end the walk.
    char slots[64][64];
    int n = 0;
    while (n < 64) {
        const char* text = label(probe.get());
        char cut[64];
        // Copied out before the next step, because a label may point into the probe's own buffer,
        // which the next call overwrites.
        safe_copy(cut, sizeof cut, text ? text : "");
        bool seen = false;
        for (int i = 0; i < n && !seen; ++i) seen = std::strcmp(slots[i], cut) == 0;
        // A repeated label ends the walk, even if it is not the first one. Antialiasing stored as
        // 3 gives On, Off, 2x, 4x, 8x, and then Off again, so five labels are emitted.
        if (seen) break;
        safe_copy(slots[n], sizeof slots[n], cut);
        // The text passed on lives in this function's array, so emit must copy it if it is needed
        // after the return.
        emit(slots[n], user);
        ++n;
        cycle(probe.get());
    }
    return n;
}

} // extern "C"

} // namespace tolvane::launcher

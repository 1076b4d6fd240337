// Frame presentation: upload through the colour table, lay out, draw, overlays, present, and
// keep pacing statistics.
#include "platform/platform.h"
#include "runtime/host/host_overlay.h"
#include "runtime/host/host_window.h"
#include "runtime/host/host_window_state.h"
#include "runtime/host/touch_hub.h"
#include "runtime/host/touch_pad.h"
#include "ui/imgui_compat.h"
#include "ui/quarn_runtime_ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

namespace tolvane {

PresentLayout compute_present_layout(LayoutMode mode, int W, int H, int dw, int dh, bool anchor_top, int top_inset) {
    PresentLayout l;
    if (mode == LayoutMode::resize_driven) {
        if (W > 0 && H > 0 && dw > 0 && dh > 0) {
            if (int64_t(dw) * H > int64_t(dh) * W) {
                l.h = dh;
                l.w = std::max<int>(1, int((int64_t(dh) * W + H / 2) / H));
                l.x = (dw - l.w) / 2;
            } else {
                l.w = dw;
                l.h = std::max<int>(1, int((int64_t(dw) * H + W / 2) / W));
                l.y = (dh - l.h) / 2;
            }
            if (l.w % W == 0 && l.h % H == 0 && l.w / W == l.h / H) l.integer_scale = l.w / W;
        }
    } else if (mode == LayoutMode::integer) {
        if (W > 0 && H > 0 && dw >= W && dh >= H) {
            const int k = std::min(dw / W, dh / H);
            l.w = k * W;
            l.h = k * H;
            l.x = (dw - l.w) / 2;
            l.y = (dh - l.h) / 2;
            l.integer_scale = k;
            return l;
        }
        // A drawable smaller than the view has no whole multiple: the picture still fits.
        return compute_present_layout(LayoutMode::standard, W, H, dw, dh, anchor_top, top_inset);
    } else if (mode == LayoutMode::custom) {
        if (W > 0 && H > 0 && dw > 0 && dh > 0) {
            int g = std::gcd(W, H);
            int uw = W / g, uh = H / g;
            int k = std::min(dw / uw, dh / uh);
            if (k > 0) {
                l.w = k * uw;
                l.h = k * uh;
                l.x = (dw - l.w) / 2;
                l.y = (dh - l.h) / 2;
                l.integer_scale = (k % g == 0) ? k / g : 0;
            }
        }
    } else {
        if (dw > 0 && dh > 0 && W > 0 && H > 0) {
            float fa = float(W) / float(H), da = float(dw) / float(dh);
            if (std::fabs(fa - da) < 0.0001f) {
                l.w = dw;
                l.h = dh;
            } else if (fa > da) {
                l.w = dw;
                l.h = int(std::floor(float(dw) / float(W) * float(H)));
                l.y = (dh - l.h) / 2;
            } else {
                l.h = dh;
                l.w = int(std::floor(float(dh) / float(H) * float(W)));
                l.x = (dw - l.w) / 2;
            }
        }
        return l;
    }
    if (anchor_top && dh > dw && l.h >= 1 && l.h <= dh - 1) l.y = std::min(top_inset, dh - l.h);
    return l;
}

namespace {

void ensure_upload_texture(HostWindowState& st, int w, int h) {
    if (w == st.internal_w && h == st.internal_h) return;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(st.renderer, &info);
    int uw = w, uh = h;
    while ((info.max_texture_width > 0 && uw > info.max_texture_width) ||
           (info.max_texture_height > 0 && uh > info.max_texture_height)) {
        uw = std::max(1, uw / 2);
        uh = std::max(1, uh / 2);
    }
    int tw = 0, th = 0;
    SDL_QueryTexture(st.texture, nullptr, nullptr, &tw, &th);
    while (tw != uw || th != uh) {
        SDL_Texture* t = SDL_CreateTexture(st.renderer, st.upload_format, SDL_TEXTUREACCESS_STREAMING, uw, uh);
        if (t) {
            SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
            SDL_SetTextureScaleMode(t, st.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
            SDL_DestroyTexture(st.texture);
            st.texture = t;
            if (st.sharp_target) SDL_DestroyTexture(st.sharp_target);
            st.sharp_target = nullptr;
            tw = uw;
            th = uh;
            break;
        }
        if (uw == 1 && uh == 1) throw std::runtime_error("cannot allocate presentation texture");
        uw = std::max(1, uw / 2);
        uh = std::max(1, uh / 2);
    }
    st.internal_w = w;
    st.internal_h = h;
    st.upload_w = uw;
    st.upload_h = uh;
    std::fprintf(stderr, "host_window: render surface logical=%dx%d internal=%ux%u upload=%dx%d\n", st.logical_w, st.logical_h,
                 unsigned(w), unsigned(h), uw, uh);
}

void track_pacing(HostWindowState& st) {
    uint64_t now = SDL_GetPerformanceCounter();
    if (st.gap_pending) {
        st.gap_pending = false;
        if (st.pending_gap_us > 25000) st.late_frames++;
        if (st.pending_gap_us > 100000) {
            st.hitches++;
            if (st.hitch_lines < 20) {
                ++st.hitch_lines;
                double into = st.counter_freq ? double(st.pending_counter - st.first_present_counter) / double(st.counter_freq) : 0.0;
                std::fprintf(stderr, "host_window: hitch %.1f ms at frame %llu, %.1f s into the session\n", st.pending_gap_us / 1000.0,
                             (unsigned long long)st.pending_frame, into);
            }
        }
        st.max_gap_us = std::max(st.max_gap_us, st.pending_gap_us);
    }
    uint64_t gap = 0;
    if (st.last_present_counter && st.counter_freq) {
        gap = (now - st.last_present_counter) * 1000000ull / st.counter_freq;
        if (gap <= 1999999) {
            st.gap_pending = true;
            st.pending_gap_us = gap;
            st.pending_frame = st.frames;
            st.pending_counter = now;
        }
    }
    if (!st.first_present_counter) st.first_present_counter = now;
    if (st.bridge_ready && st.audio_mutex) {
        rab_stats s;
        SDL_LockMutex(st.audio_mutex);
        rab_get_stats(&st.bridge, &s);
        SDL_UnlockMutex(st.audio_mutex);
        if (gap <= 100000) {
            if (s.underrun_frames >= st.last_bridge_underrun) st.acc_underrun += s.underrun_frames - st.last_bridge_underrun;
            if (s.overflow_drops >= st.last_bridge_overflow) st.acc_dropped += s.overflow_drops - st.last_bridge_overflow;
        }
        st.last_bridge_underrun = s.underrun_frames;
        st.last_bridge_overflow = s.overflow_drops;
    }
    st.frames++;
    st.last_present_counter = now;
}

void upload(HostWindowState& st, const uint8_t* rgb, int w, int h) {
    if (st.upload_format == SDL_PIXELFORMAT_RGB24) {
        const uint8_t* src = rgb;
        if (st.lut && !st.lut->identity()) {
            st.mapped.resize(size_t(w) * size_t(h) * 3);
            st.lut->map_rgb888(rgb, st.mapped.data(), w, h);
            src = st.mapped.data();
        }
        SDL_UpdateTexture(st.texture, nullptr, src, w * 3);
    } else {
        st.packed.resize(size_t(w) * size_t(h));
        // Without a table of its own the picture is packed as it is: a raw table holds nothing,
        // so making one costs nothing.
        const runtime::ColorLut raw(runtime::ColorSettings{runtime::ScreenKind::raw, -1.0, 0},
                                    runtime::UploadPixelOrder::rgb24);
        const runtime::ColorLut& lut = st.lut ? *st.lut : raw;
        lut.map_packed8888(rgb, st.packed.data(), w, h, st.upload_format == SDL_PIXELFORMAT_ABGR8888);
        SDL_UpdateTexture(st.texture, nullptr, st.packed.data(), w * 4);
    }
}

void draw_picture(HostWindowState& st, const PresentLayout& l) {
    if (!st.custom_size && !st.resize_driven) {
        SDL_RenderCopy(st.renderer, st.texture, nullptr, nullptr);
        return;
    }
    if (l.w <= 0 || l.h <= 0) return;
    SDL_Rect dst{l.x, l.y, l.w, l.h};
    const int W = st.logical_w, H = st.logical_h;
    int k = std::min(l.w / W, l.h / H);
    if (st.sharp && st.internal_w == W && st.internal_h == H && l.integer_scale == 0 && k > 1) {
        int tw = W * k, th = H * k;
        if (!st.sharp_target || st.sharp_w != tw || st.sharp_h != th) {
            if (st.sharp_target) SDL_DestroyTexture(st.sharp_target);
            st.sharp_target = nullptr;
            SDL_RendererInfo info{};
            SDL_GetRendererInfo(st.renderer, &info);
            if ((info.max_texture_width > 0 && tw > info.max_texture_width) ||
                (info.max_texture_height > 0 && th > info.max_texture_height)) {
                if (!st.sharp_fallback_reported) {
                    st.sharp_fallback_reported = true;
                    std::fprintf(stderr, "host_window: sharp scaler target %dx%d exceeds renderer limit %dx%d; using nearest fallback\n",
                                 tw, th, info.max_texture_width, info.max_texture_height);
                }
            } else {
                st.sharp_target = SDL_CreateTexture(st.renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, tw, th);
                if (!st.sharp_target) {
                    if (!st.sharp_fallback_reported) {
                        st.sharp_fallback_reported = true;
                        std::fprintf(stderr, "host_window: sharp scaler target creation failed: %s; using nearest fallback\n",
                                     SDL_GetError());
                    }
                } else {
                    st.sharp_fallback_reported = false;
                    st.sharp_w = tw;
                    st.sharp_h = th;
                    SDL_SetTextureBlendMode(st.sharp_target, SDL_BLENDMODE_NONE);
                    SDL_SetTextureScaleMode(st.sharp_target, SDL_ScaleModeLinear);
                }
            }
        }
        if (st.sharp_target) {
            SDL_SetTextureScaleMode(st.texture, SDL_ScaleModeNearest);
            bool ok = SDL_SetRenderTarget(st.renderer, st.sharp_target) == 0 &&
                      SDL_RenderCopy(st.renderer, st.texture, nullptr, nullptr) == 0 &&
                      SDL_SetRenderTarget(st.renderer, nullptr) == 0 &&
                      SDL_RenderCopy(st.renderer, st.sharp_target, nullptr, &dst) == 0;
            if (ok) return;
        }
    }
    SDL_SetRenderTarget(st.renderer, nullptr);
    SDL_RenderCopy(st.renderer, st.texture, nullptr, &dst);
}

OverlayFrame overlay_frame(const HostWindowState& st) {
    OverlayFrame f;
    f.drawable_w = st.last_drawable_w;
    f.drawable_h = st.last_drawable_h;
    f.game = OverlayRect{st.layout.x, st.layout.y, st.layout.w, st.layout.h, st.layout.integer_scale};
    f.view_w = st.logical_w;
    f.view_h = st.logical_h;
    f.px_per_mm = st.touch_px_per_mm;
    f.insets = OverlayInsets{st.inset_l, st.inset_t, st.inset_r, st.inset_b};
    return f;
}

void draw_pad_toggle(const HostWindowState& st, HostOverlay& o) {
    const PadLayout pl = compute_pad_layout(host_pad_state(st));
    const PadRect& r = pl.toggle;
    if (r.w <= 0 || r.h <= 0) return;
    auto rgba = [](uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
        return OverlayColor(red | green << 8 | blue << 16 | alpha << 24);
    };
    bool held = false;
    for (const auto& p : st.pad_touches) held = held || (p.active && p.on_pad && p.held_keys);
    const OverlayColor fill = held ? rgba(80, 210, 255, 170) : st.pad_visible ? rgba(255, 214, 74, 120) : rgba(20, 26, 38, 110);
    const OverlaySpace D = kOverlayDrawableSpace;
    o.fill_rect(r.x, r.y, r.w, r.h, 0.3f * r.h, fill, D);
    o.stroke_rect(r.x, r.y, r.w, r.h, 0.3f * r.h, 1.5f, rgba(230, 238, 248, 150), D);
    const OverlayColor glyph = rgba(230, 238, 248, 190);
    const float sz = 0.18f * r.h, cx = r.x + 0.32f * r.w, cy = r.y + 0.5f * r.h;
    o.fill_rect(cx - 0.4f * sz, cy - 1.2f * sz, 0.8f * sz, 2.4f * sz, 0, glyph, D);
    o.fill_rect(cx - 1.2f * sz, cy - 0.4f * sz, 2.4f * sz, 0.8f * sz, 0, glyph, D);
    o.fill_circle(r.x + 0.68f * r.w, cy - 0.5f * sz, 0.55f * sz, glyph, D);
    o.fill_circle(r.x + 0.8f * r.w, cy + 0.5f * sz, 0.55f * sz, glyph, D);
}

// Progress rings under fingers that are still becoming a long press (which opens the menu).
void draw_long_press_rings(const HostWindowState& st, HostOverlay& o, uint32_t now, bool imgui) {
    TouchHub& hub = *st.touch;
    if (!st.menu || (hub.claims() & TouchHub::kClaimLongPress)) return;
    const uint32_t long_ms = hub.gesture_config().long_press_ms;
    if (long_ms == 0) return;
    const float mm = st.touch_px_per_mm;
    const float radius = 7.0f * mm, thickness = std::max(1.0f, 1.2f * mm);
    const OverlayColor colour = OverlayColor(80u | 210u << 8 | 255u << 16 | 200u << 24);
    for (const TouchPointSnapshot& p : hub.points()) {
        if (p.moved || p.long_pressed) continue;
        const uint32_t held = now - p.down_ms;
        if (held <= 149) continue;
        const float progress = std::min(float(held) / float(long_ms), 1.0f);
        if (imgui) {
            o.arc(p.dx, p.dy, radius, thickness, 0.0f, progress, colour, kOverlayDrawableSpace);
        } else {
            const int segments = std::max(8, std::min(96, int(radius * progress)));
            float px = p.dx, py = p.dy - radius;
            for (int i = 1; i <= segments; ++i) {
                const float a = float(i) / float(segments) * progress * 6.2831853f - 1.5707963f;
                const float nx = p.dx + radius * std::cos(a), ny = p.dy + radius * std::sin(a);
                o.line(px, py, nx, ny, thickness, colour, kOverlayDrawableSpace);
                px = nx;
                py = ny;
            }
        }
    }
}

// A banner across the top of the window: dark red, the text in white where the back end
// draws text (the title carries it too).
void draw_notice(HostOverlay& o, const std::string& text) {
    const float h = std::max(18.0f, float(o.drawable_height()) * 0.06f);
    o.fill_rect(0, 0, float(o.drawable_width()), h, 0, 0xE0201090u, kOverlayDrawableSpace);
    if (o.text_supported())
        o.text(float(o.drawable_width()) * 0.5f, h * 0.2f, h * 0.6f, 0xFFFFFFFFu, text.c_str(), kOverlayAlignCenter,
               kOverlayDrawableSpace);
}

void overlay_pass(HostWindowState& st) {
    const bool menu_open = quarn_runtime_ui_is_open(st.menu) != 0;
    const bool toast = quarn_runtime_ui_toast_visible(st.menu) != 0;
    const bool touch_any = st.touch_controls || st.game_touch_policy || st.mouse_emulation;
    if (!menu_open && !toast && !st.host_overlay && !touch_any && st.notice.empty()) return;
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(st.renderer, &lw, &lh);
    SDL_Rect vp;
    SDL_RenderGetViewport(st.renderer, &vp);
    SDL_RenderSetLogicalSize(st.renderer, 0, 0);
    SDL_RenderSetViewport(st.renderer, nullptr);
    const uint32_t now = st.touch->clock_ms();
    const OverlayFrame frame = overlay_frame(st);
    auto draw = [&](HostOverlay& o, bool imgui) {
        if (menu_open) {
            if (imgui) quarn_runtime_ui_render_imgui(st.menu);
        } else {
            if (st.host_overlay) st.host_overlay(&o);
            draw_touch_pad(host_pad_state(st), o);
            if (st.game_touch_policy && (st.touch_controls || st.mouse_emulation)) draw_pad_toggle(st, o);
            draw_long_press_rings(st, o, now, imgui);
            // A closed menu draws only its toast, over the game's overlay.
            if (imgui && toast) quarn_runtime_ui_render_imgui(st.menu);
        }
        if (!st.notice.empty()) draw_notice(o, st.notice);
    };
    if (st.imgui_ready) {
        ImGui::SetCurrentContext(st.imgui);
        imgui_compat::renderer_new_frame();
        imgui_compat::platform_new_frame();
        ImGui::NewFrame();
        ImGuiOverlay o(frame, now, ImGui::GetBackgroundDrawList());
        draw(o, true);
        ImGui::Render();
        imgui_compat::renderer_draw(ImGui::GetDrawData());
    } else {
        SdlOverlay o(frame, now, st.renderer);
        draw(o, false);
    }
    if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(st.renderer, lw, lh);
    else SDL_RenderSetViewport(st.renderer, &vp);
    SDL_SetRenderDrawBlendMode(st.renderer, SDL_BLENDMODE_NONE);
}

uint32_t percentile(std::vector<uint32_t> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(double(v.size() - 1) * q)];
}

void cadence_record(HostWindowState& st, uint64_t t0, uint64_t t1) {
    auto sat = [](uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); };
    CadenceRecord r;
    r.counter = t0;
    r.block_us = sat((t1 - t0) * 1000000ull / st.counter_freq);
    r.gap_us = st.prev_present_start ? sat((t0 - st.prev_present_start) * 1000000ull / st.counter_freq) : 0;
    r.refresh = 0; // no compositor timing on this platform
    r.fullscreen = st.fullscreen_mode != 0;
    st.prev_present_start = t0;
    st.cadence[st.cadence_count % st.cadence.size()] = r;
    st.cadence_count++;
    if (st.cadence_count >= 360 && st.cadence_count % 360 == 0) {
        size_t n = std::min<uint64_t>(st.cadence_count, 360);
        std::vector<uint32_t> blocks, gaps;
        uint64_t gap_sum = 0;
        int fs = 0;
        for (size_t i = 0; i < n; ++i) {
            const CadenceRecord& c = st.cadence[(st.cadence_count - n + i) % st.cadence.size()];
            blocks.push_back(c.block_us);
            if (c.gap_us) {
                gaps.push_back(c.gap_us);
                gap_sum += c.gap_us;
            }
            fs += c.fullscreen;
        }
        uint32_t maxb = *std::max_element(blocks.begin(), blocks.end());
        double fps = gap_sum ? double(gaps.size()) * 1000000.0 / double(gap_sum) : 0.0;
        std::fprintf(stderr,
                     "[present-cadence] n=%llu fps=%.2f block_us p50=%u p95=%u max=%u gap_us p50=%u rdel{0:%d 1:%d 2:%d 3:%d "
                     "4:%d 5+:%d na:%d} dwm_hz=%.2f fs=%d/%d\n",
                     (unsigned long long)st.cadence_count, fps, percentile(blocks, 0.5), percentile(blocks, 0.95), maxb,
                     percentile(gaps, 0.5), 0, 0, 0, 0, 0, 0, int(n), 0.0, fs, int(n));
    }
}

} // namespace

void host_write_cadence_csv(HostWindowState& st) {
    FILE* f = tolvane::platform::open_regular_file(st.cadence_path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "[present-cadence] cannot write %s\n", st.cadence_path.c_str());
        return;
    }
    std::fputs("idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n", f);
    uint64_t n = std::min<uint64_t>(st.cadence_count, st.cadence.size());
    uint64_t first = st.cadence_count - n;
    uint64_t base = st.cadence[first % st.cadence.size()].counter;
    for (uint64_t i = first; i < st.cadence_count; ++i) {
        const CadenceRecord& c = st.cadence[i % st.cadence.size()];
        double t_ms = st.counter_freq ? double(c.counter - base) * 1000.0 / double(st.counter_freq) : 0.0;
        std::fprintf(f, "%llu,%.3f,%u,%u,%llu,%lld,%u\n", (unsigned long long)i, t_ms, c.gap_us, c.block_us,
                     (unsigned long long)c.refresh, -1LL, unsigned(c.fullscreen));
    }
    std::fclose(f);
    std::fprintf(stderr, "[present-cadence] dumped %llu presents -> %s\n", (unsigned long long)n, st.cadence_path.c_str());
}

TouchPadState host_pad_state(const HostWindowState& st) {
    TouchPadState t;
    t.drawable_w = st.last_drawable_w;
    t.drawable_h = st.last_drawable_h;
    t.px_per_mm = st.touch_px_per_mm;
    t.insets = OverlayInsets{st.inset_l, st.inset_t, st.inset_r, st.inset_b};
    t.game = OverlayRect{st.layout.x, st.layout.y, st.layout.w, st.layout.h, st.layout.integer_scale};
    t.toggle_loaded = st.toggle_pos_saved;
    t.toggle_x = st.toggle_x;
    t.toggle_y = st.toggle_y;
    t.touch_controls = st.touch_controls;
    t.pad_visible = st.pad_visible;
    for (const auto& p : st.pad_touches)
        if (p.active && p.on_pad) t.pressed |= p.held_keys;
    return t;
}

bool host_drawable_to_view(const HostWindowState& st, float x, float y, float* vx, float* vy) {
    *vx = *vy = 0;
    const PresentLayout& l = st.layout;
    if (l.w <= 0 || l.h <= 0 || st.logical_w <= 0 || st.logical_h <= 0) return false;
    const float px = (x - float(l.x)) * float(st.logical_w) / float(l.w);
    const float py = (y - float(l.y)) * float(st.logical_h) / float(l.h);
    if (px < 0 || px >= float(st.logical_w) || py < 0 || py >= float(st.logical_h)) return false;
    *vx = px;
    *vy = py;
    return true;
}

void HostWindow::present(const uint8_t* rgb, uint32_t w32, uint32_t h32) {
    if (!open_ || !rgb) return;
    HostWindowState& st = *st_;
    int w = w32 ? int(w32) : st.logical_w;
    int h = h32 ? int(h32) : st.logical_h;
    ensure_upload_texture(st, w, h);
    const uint8_t* frame = rgb;
    if (st.upload_w != w || st.upload_h != h) {
        st.downscaled.resize(size_t(st.upload_w) * size_t(st.upload_h) * 3);
        for (int y = 0; y < st.upload_h; ++y)
            for (int x = 0; x < st.upload_w; ++x) {
                const uint8_t* s = rgb + (size_t(y * h / st.upload_h) * size_t(w) + size_t(x * w / st.upload_w)) * 3;
                uint8_t* d = &st.downscaled[(size_t(y) * size_t(st.upload_w) + size_t(x)) * 3];
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        frame = st.downscaled.data();
    }
    track_pacing(st);
    upload(st, frame, st.upload_w, st.upload_h);

    SDL_SetRenderDrawColor(st.renderer, 7, 11, 20, 255);
    SDL_RenderClear(st.renderer);

    int dw = 0, dh = 0;
    if (st.resize_driven || SDL_GetRendererOutputSize(st.renderer, &dw, &dh) != 0) SDL_GetWindowSize(st.window, &dw, &dh);
    LayoutMode mode = st.resize_driven ? LayoutMode::resize_driven
                      : st.custom_size   ? LayoutMode::custom
                      : st.integer_scale ? LayoutMode::integer
                                         : LayoutMode::standard;
    PresentLayout l = compute_present_layout(mode, st.logical_w, st.logical_h, dw, dh, st.anchor_top, st.inset_t);
    st.layout = l;
    st.last_drawable_w = dw;
    st.last_drawable_h = dh;
    if (dw != st.cache_dw || dh != st.cache_dh || l.x != st.cache_layout.x || l.y != st.cache_layout.y ||
        l.w != st.cache_layout.w || l.h != st.cache_layout.h) {
        int ow = 0, oh = 0, ww = 0, wh = 0, lw = 0, lh = 0;
        SDL_GetRendererOutputSize(st.renderer, &ow, &oh);
        SDL_GetWindowSize(st.window, &ww, &wh);
        SDL_Rect vp;
        SDL_RenderGetViewport(st.renderer, &vp);
        SDL_RenderGetLogicalSize(st.renderer, &lw, &lh);
        std::fprintf(stderr,
                     "host_window: presentation drawable=%dx%d output=%dx%d window=%dx%d viewport=%d,%d %dx%d logical=%dx%d "
                     "layout=%d,%d %dx%d\n",
                     dw, dh, ow, oh, ww, wh, vp.x, vp.y, vp.w, vp.h, lw, lh, l.x, l.y, l.w, l.h);
        st.cache_dw = dw;
        st.cache_dh = dh;
        st.cache_layout = l;
        if (st.touch_controls) {
            const PadLayout pl = compute_pad_layout(host_pad_state(st));
            std::fprintf(stderr,
                         "host_window: pad insets=%d,%d,%d,%d dpad=%.0f,%.0f r=%.0f a=%.0f,%.0f b=%.0f,%.0f r=%.0f "
                         "select=%.0f,%.0f start=%.0f,%.0f\n",
                         st.inset_l, st.inset_t, st.inset_r, st.inset_b, double(pl.dpad_x), double(pl.dpad_y),
                         double(pl.dpad_half), double(pl.a_x), double(pl.a_y), double(pl.b_x), double(pl.b_y),
                         double(pl.a_r), double(pl.select.x + pl.select.w / 2), double(pl.select.y + pl.select.h / 2),
                         double(pl.start.x + pl.start.w / 2), double(pl.start.y + pl.start.h / 2));
        }
    }
    if (st.touch_controls || st.game_touch_policy || st.mouse_emulation) {
        TouchPresentation tp;
        tp.drawable_w = dw;
        tp.drawable_h = dh;
        tp.layout_x = l.x;
        tp.layout_y = l.y;
        tp.layout_w = l.w;
        tp.layout_h = l.h;
        tp.scale = l.integer_scale;
        tp.view_w = st.logical_w;
        tp.view_h = st.logical_h;
        tp.margin_left = st.margin_l;
        tp.margin_right = st.margin_r;
        tp.margin_top = st.margin_t;
        tp.margin_bottom = st.margin_b;
        tp.px_per_mm = st.touch_px_per_mm;
        tp.inset_left = st.inset_l;
        tp.inset_top = st.inset_t;
        tp.inset_right = st.inset_r;
        tp.inset_bottom = st.inset_b;
        st.touch->set_presentation(tp);
    }
    draw_picture(st, l);
    overlay_pass(st);

    if (st.cadence_on) {
        uint64_t t0 = SDL_GetPerformanceCounter();
        SDL_RenderPresent(st.renderer);
        cadence_record(st, t0, SDL_GetPerformanceCounter());
    } else {
        SDL_RenderPresent(st.renderer);
    }

    if (st.fps_readout) {
        uint32_t now = SDL_GetTicks();
        st.fps_frames++;
        if (st.fps_start_ms == 0) {
            st.fps_start_ms = now;
        } else if (now - st.fps_start_ms > 499) {
            char title[192];
            std::snprintf(title, sizeof title, "%s \xE2\x80\x94 %.1f fps", st.title.c_str(),
                          double(st.fps_frames) * 1000.0 / double(now - st.fps_start_ms));
            SDL_SetWindowTitle(st.window, title);
            st.fps_start_ms = now;
            st.fps_frames = 0;
        }
    }
}

} // namespace tolvane

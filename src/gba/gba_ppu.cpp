// Picture unit timing, frame latching, affine reference latches and the "PPU0" payload.
#include "gba/gba_ppu.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/bytes.h"
#include "gba/gba_high_resolution.h"

namespace gba {

// Draws the picture line by line into a working image and exchanges it with the latched image once
// a frame is done. Between lines it carries the internal affine points, the window flags and the
// line counts from which switched-on layers show; render_scanline brings these up to date, then
// picks a plain, wide or high-resolution path. split_line and split_line_for run before a write
// lands, so that columns already put out are drawn from the old bytes and kept when HBlank
// finishes the line. Moving the counters or the request points means finding and posting the next
// event again. serialize and the readers below it must agree on the order of the bytes.
ScanlineObserver::~ScanlineObserver() = default;

namespace {

inline uint32_t rd16(const uint8_t* p) { return tolvane::load_le16(p); }
constexpr auto& rd32 = tolvane::load_le32;
// One 32-bit store on a little-endian host: byte by byte, the line's reference points cost
// more than the rest of its set-up together.
inline void wr32(uint8_t* p, uint32_t v) {
    // The destination is a plain byte buffer with no alignment promised, which memcpy allows and a
    // cast to uint32_t* would not.
    if constexpr (std::endian::native == std::endian::little) std::memcpy(p, &v, sizeof v);
    else tolvane::store_le32(p, v);
}
// Shifting left by 4 drops the unused top bits and puts bit 27 in the sign position; the
// arithmetic shift back spreads it. 0x0FFFFFFF becomes 0xFFFFFFF0 and then -1.
inline int32_t sext28(uint32_t v) { return int32_t(v << 4) >> 4; }

// I/O offsets of BGnX, BGnY, BGnPB, BGnPD for BG2 and BG3.
constexpr uint32_t kRefX[2] = {0x28, 0x38};
constexpr uint32_t kRefY[2] = {0x2C, 0x3C};
// PB and PD are signed 16-bit steps: what the internal X and Y points move by from one line to the
// next.
constexpr uint32_t kPb[2] = {0x22, 0x32};
constexpr uint32_t kPd[2] = {0x26, 0x36};
// Offsets 0x00 to 0x5F: the LCD registers, ending where the sound registers begin.
constexpr std::size_t kLineIoBytes = 0x60;

} // namespace

// Both images get their largest size here, zero-filled, so a change of margins alters only the
// layout inside them and never reallocates.
GbaPpu::GbaPpu()
    : working_(new uint8_t[kPpuImageBytes]()), latched_(new uint8_t[kPpuImageBytes]()) {}

// Defined here because the header only forward-declares GbaHighResolutionFrame, and the unique_ptr
// that holds it needs the complete type to delete it.
GbaPpu::~GbaPpu() = default;

// Scale 1 is kept as the absence of a frame, so this also answers 1 after a frame was dropped for
// no longer fitting the view.
uint32_t GbaPpu::internal_resolution() const { return hires_ ? hires_->scale() : 1; }

void GbaPpu::invalidate_frame() {
    if (hires_) hires_->invalidate();
}

// Returns the position, the latches and the images to their start. The margins, the resolution,
// the rasterization switch and the request points stay as they were last set.
void GbaPpu::reset() {
    invalidate_frame();
    framebuffer_latched = false;
    remainder_ = 0;
    handled_through_ = 0;
    line = 0;
    dot = 0;
    vcount = 0;
    frame_count = 0;
    // Works from line, dot, remainder_ and handled_through_, so it has to follow their clearing.
    find_next_event();
    ref_[0] = AffineRef{};
    ref_[1] = AffineRef{};
    window_v_.forget();
    // A part drawn ahead belongs to the line being abandoned; left set, it would make the next
    // line drawn keep columns that are not its own.
    split_done_ = 0;
    splits_ = 0;
    reach_.forget();
    // The line count starts again from 0: a pending enable from before would wait for ever.
    shows_from_ = EnableLatch{};
    hooks_.clear_foreign();
    // 0xFF in all three colour bytes is white.
    std::memset(working_.get(), 0xFF, kPpuImageBytes);
    std::memset(latched_.get(), 0xFF, kPpuImageBytes);
    post_next_event();
}

void GbaPpu::find_next_event_from(uint32_t c) {
    uint32_t l = line;
    uint32_t at = next_event_cycle(l, c);
    if (at == kPpuCyclesPerLine && !line_ends_ && l + 1 < kPpuLinesPerFrame) {
        // Nothing more on this line: the next line that holds an event. Every visible line and
        // line 160 has one; past that only the VCount request point or the frame's end, unless
        // the VBlank lines' HBlanks are asked for.
        ++l;
        if (l <= kPpuVblankLine || vblank_hblanks_) {
            at = next_event_cycle(l, 0);
        } else if (vcount_request_line_ >= l && vcount_request_line_ < kPpuLinesPerFrame) {
            l = vcount_request_line_;
            at = kPpuVcountIrqCycle;
        } else {
            // `at` still holds kPpuCyclesPerLine here, which makes the event the end of the last
            // line, where the frame wraps.
            l = kPpuLinesPerFrame - 1;
        }
    }
    next_line_ = l;
    next_event_ = at;
}

uint32_t GbaPpu::cross_lines(uint32_t c) {
    // The frame's end is always an event, so a pass never wraps the frame.
    const uint32_t lines = c / kPpuCyclesPerLine;
    // With c = 3000 this moves on two lines and leaves 3000 - 2 * 1232 = 536 cycles into the line
    // reached.
    line += lines;
    vcount = uint16_t(line);
    // The mark is a cycle of the line just left; kept, it would hide events of the new one.
    handled_through_ = 0;
    return c - lines * kPpuCyclesPerLine;
}

void GbaPpu::note_dispcnt_write(uint16_t old_value, uint16_t new_value) {
    const uint64_t now = frame_count * kPpuLinesPerFrame + line;
    auto switched_on = [&](uint16_t bit) { return (new_value & bit) && !(old_value & bit); };
    for (int n = 0; n < 4; ++n)
        if (switched_on(uint16_t(0x100u << n))) shows_from_.bg[n] = now + kBgEnableDelayLines;
    if (switched_on(0x1000)) shows_from_.obj = now + kObjEnableDelayLines;
    // Forced blank works the other way round: the delay starts when bit 7 goes from set to clear.
    if ((old_value & 0x80) && !(new_value & 0x80)) shows_from_.picture = now + kBlankExitDelayLines;
    // shown_dispcnt tests only the latest of the counts before returning early, so that maximum
    // has to follow each change.
    shows_from_.settle();
}

// Masks a copy and leaves the register value alone. A layer switched off while its wait still runs
// needs no care, since clearing a bit that is already clear changes nothing.
uint16_t GbaPpu::shown_dispcnt(uint16_t dispcnt, uint64_t now) const {
    if (now >= shows_from_.last) [[likely]] return dispcnt;
    uint16_t shown = dispcnt;
    for (int n = 0; n < 4; ++n)
        if (now < shows_from_.bg[n]) shown = uint16_t(shown & ~(0x100u << n));
    if (now < shows_from_.obj) shown = uint16_t(shown & ~0x1000u);
    // A pending exit keeps the blank bit set, where a pending layer has its bit cleared.
    if (now < shows_from_.picture) shown = uint16_t(shown | 0x80u);
    return shown;
}

// Must run before the new edges are stored: the lines started since the last advance are brought
// up to date with the old ones. A second call on the same line changes nothing.
void GbaPpu::note_window_edge_write(const uint8_t* io) { window_v_.advance(frame_count * kPpuLinesPerFrame + line, io); }

namespace {

// Where line `ln` takes a reference point from: the register when it reloads, else the
// latched internal point.
inline bool reference_reloads(uint32_t ln, uint8_t state, uint8_t valid, uint8_t written) {
    return ln == 0 || !(state & valid) || (state & written);
}

} // namespace

// Leaves the latches untouched, so it can run several times for one line, once per part drawn
// ahead, before render_scanline moves the points on.
void GbaPpu::line_registers(uint32_t ln, const uint8_t* io, uint8_t* line_io) const {
    std::memcpy(line_io, io, kLineIoBytes);
    for (int b = 0; b < 2; ++b) {
        const AffineRef& r = ref_[b];
        const int32_t x = reference_reloads(ln, r.state, kRefXValid, kRefXWritten) ? sext28(rd32(io + kRefX[b]) & 0x0FFFFFFF)
                                                                                     : r.x;
        const int32_t y = reference_reloads(ln, r.state, kRefYValid, kRefYWritten) ? sext28(rd32(io + kRefY[b]) & 0x0FFFFFFF)
                                                                                     : r.y;
        const int32_t pb = int16_t(rd16(io + kPb[b]));
        const int32_t pd = int16_t(rd16(io + kPd[b]));
        wr32(line_io + kRefX[b], uint32_t(x - int32_t(ln) * pb) & 0x0FFFFFFF);
        wr32(line_io + kRefY[b], uint32_t(y - int32_t(ln) * pd) & 0x0FFFFFFF);
    }
}

// Draws line ln and moves the per-line state on by one line, so it is to be called once for each
// visible line, in order. Lines from 160 on return at once and leave the points alone.
void GbaPpu::render_scanline(uint32_t ln, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                             const uint8_t* oam, const uint8_t* palette) {
    if (ln >= kScreenHeight) return;
    if (hires_) {
        // Margins only change through set_view_margins, which reconfigures; this is a no-op then.
        if (hires_->width() != view_width() || hires_->height() != view_height()) {
            // If the frame cannot take the new size it is dropped, and this line and those after
            // it are drawn at native resolution.
            if (!reconfigure_frame(nullptr)) hires_.reset();
        }
        if (hires_ && ln == 0) hires_->begin_frame();
    }
    // Called before the line's points are latched and its pixels drawn, so the working image does
    // not yet hold this line. It is called with rasterization off too.
    if (observer_) observer_->on_scanline(*this, ln, dispcnt, io, vram, oam, palette);

    // The line is drawn from a private copy whose reference registers hold the latched
    // internal points, shifted back so the renderer's register + line * PB lands on them (as
    // line_registers has them, worked out here once with the latching). The plain renderer
    // of a text mode reads no reference point: it draws from the registers as they are,
    // while the points latch all the same.
    const bool text_plain = (dispcnt & 7) == 0 && !split_done_ && !hires_ && !(left_ | right_ | top_ | bottom_) &&
                            !hooks_.any_foreign();
    uint8_t line_io[kLineIoBytes];
    // In the plain text case line_io stays uninitialised; that path must go on passing io to the
    // renderer instead.
    if (!text_plain) std::memcpy(line_io, io, kLineIoBytes);
    for (int b = 0; b < 2; ++b) {
        AffineRef& r = ref_[b];
        // A state of exactly the two valid bits means neither point reloads. A written bit or a
        // missing valid bit makes it differ, and X and Y are then decided separately.
        if (ln == 0 || r.state != kRefSettled) [[unlikely]] {
            if (reference_reloads(ln, r.state, kRefXValid, kRefXWritten)) r.x = sext28(rd32(io + kRefX[b]) & 0x0FFFFFFF);
            if (reference_reloads(ln, r.state, kRefYValid, kRefYWritten)) r.y = sext28(rd32(io + kRefY[b]) & 0x0FFFFFFF);
            r.state = kRefSettled;
        }
        const int32_t pb = int16_t(rd16(io + kPb[b]));
        const int32_t pd = int16_t(rd16(io + kPd[b]));
        if (!text_plain) {
            wr32(line_io + kRefX[b], uint32_t(r.x - int32_t(ln) * pb) & 0x0FFFFFFF);
            wr32(line_io + kRefY[b], uint32_t(r.y - int32_t(ln) * pd) & 0x0FFFFFFF);
        }
        // Done after the line's own point has been used, ready for the next one. The sum wraps at
        // 28 bits as the internal register does: 0x07FFFFFF plus 1 becomes -0x08000000.
        r.x = sext28(uint32_t(r.x + pb) & 0x0FFFFFFF);
        r.y = sext28(uint32_t(r.y + pd) & 0x0FFFFFFF);
    }
    const uint64_t now = frame_count * kPpuLinesPerFrame + line;
    window_v_.advance(now, line, io);
    // Comes after the affine points and window flags have moved on, so they are right for the next
    // line if drawing is switched on again in mid-frame.
    if (!rasterize_) return;
    if (text_plain) {
        render_scanline_internal(line_cache_, working_.get(), ln, shown_dispcnt(dispcnt, now), io, vram, oam, palette,
                                 window_v_.flags(), hooks_);
        return;
    }
    // Columns below split_done_ are already in the working image, drawn from what memory held
    // before a write; drawing the whole row into it would replace them.
    if (split_done_) [[unlikely]] {
        finish_split_line(ln, shown_dispcnt(dispcnt, now), io, line_io, vram, oam, palette, window_v_.flags());
        return;
    }
    draw_line(ln, shown_dispcnt(dispcnt, now), io, line_io, vram, oam, palette, window_v_.flags());
}

// Writes *column only once the first test has passed, so callers preset it to 0. At cycle 246 the
// column is (246 - 46) / 4 = 50, and a split is due if fewer than 50 columns are drawn. During the
// first 46 cycles it is 0 and nothing is due.
bool GbaPpu::split_due(uint32_t* column) const {
    if (!rasterize_ || splits_ >= kPpuMaxLineSplits || line_drawn_whole()) return false;
    *column = ppu_column_at(line_cycle());
    return *column > split_done_;
}

void GbaPpu::split_line(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                        const uint8_t* palette) {
    uint32_t column = 0;
    if (split_due(&column)) draw_ahead(column, dispcnt, io, vram, oam, palette);
}

// Asks about no particular line and the full width, and passes DISPCNT as written, not as delayed
// by pending enables, since a layer still waiting may show on a later line.
bool GbaPpu::write_may_show(const PpuWrite& w, uint16_t dispcnt, const uint8_t* io, const uint8_t* oam) {
    if (!exact_reach()) return PpuWriteReach::coarse_shows(w, dispcnt, io);
    const bool shows = reach_.shows(w, dispcnt, io, oam, display_period(), PpuColumns{-1, 0, kScreenWidth});
    // The next writes of palette and VRAM then ask the scene first (write_hidden).
    if (w.region != 7) reach_.keep_scene(dispcnt, io, oam, display_period());
    return shows;
}

void GbaPpu::split_line_for(const PpuWrite& w, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                            const uint8_t* oam, const uint8_t* palette) {
    uint32_t column = 0;
    if (w.region != 7 && exact_reach()) reach_.keep_scene(dispcnt, io, oam, display_period());
    // Two cases share this branch. When no split is due, column is either still 0 or not past
    // split_done_, so nothing is drawn. When one is due but the exact test does not apply, the
    // coarse test decides.
    if (!split_due(&column) || !exact_reach()) {
        // An OAM write is reported on this path as well, although no exact question about it is
        // asked here.
        if (w.region == 7) reach_.note_oam_write(w, dispcnt, oam);
        if (column > split_done_ && PpuWriteReach::coarse_shows(w, dispcnt, io)) split_line(dispcnt, io, vram, oam, palette);
        return;
    }
    // The exact test needs the layers this line really shows. draw_ahead is given the raw DISPCNT
    // below because it applies the pending enables itself.
    const uint16_t shown = shown_dispcnt(dispcnt, frame_count * kPpuLinesPerFrame + line);
    const PpuColumns put_out{int(vcount), split_done_, column};
    if (reach_.shows(w, shown, io, oam, display_period(), put_out)) draw_ahead(column, dispcnt, io, vram, oam, palette);
}

// Draws columns split_done_ up to `column` of the current line from the state before the write. If
// writes come at columns 50 and 120, the first call draws 0 to 49, the second 50 to 119, and
// finish_split_line the rest.
void GbaPpu::draw_ahead(uint32_t column, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                        const uint8_t* palette) {
    const uint32_t ln = vcount;
    uint8_t line_io[kLineIoBytes];
    line_registers(ln, io, line_io);
    const uint64_t now = frame_count * kPpuLinesPerFrame + line;
    // Brings the window flags to this line; the advance in render_scanline at HBlank then finds
    // the line already started and leaves them alone.
    window_v_.advance(now, io);
    draw_row(split_image(), ln, shown_dispcnt(dispcnt, now), line_io, vram, oam, palette, window_v_.flags(), split_done_,
             column);
    // Uses the old split_done_ as its start, so it must come before the update below.
    keep_columns(ln, split_done_, column);
    split_done_ = column;
    ++splits_;
}

// Parts are drawn into an image of their own because the renderer may also touch the row outside
// the columns asked for, which in the working image could overwrite parts already kept.
uint8_t* GbaPpu::split_image() {
    // Left as it comes: a part of a line is copied out only from the columns just drawn into it.
    if (!split_image_) split_image_.reset(new uint8_t[kPpuImageBytes]);
    return split_image_.get();
}

// The wide renderer takes no column range and draws the full view row; keep_columns then picks out
// the part wanted.
void GbaPpu::draw_row(uint8_t* image, uint32_t ln, uint16_t dispcnt, const uint8_t* line_io, const uint8_t* vram,
                      const uint8_t* oam, const uint8_t* palette, uint8_t window_v, uint32_t from, uint32_t to) {
    if (!(left_ | right_ | top_ | bottom_)) {
        render_scanline_internal(line_cache_, image, ln, dispcnt, line_io, vram, oam, palette, window_v, hooks_, from, to);
        return;
    }
    render_scanline_wide(image, int(ln), dispcnt, line_io, vram, oam, palette, view_width(), left_, top_, nullptr,
                         window_v, hooks_);
}

void GbaPpu::keep_columns(uint32_t ln, uint32_t from, uint32_t to) {
    const std::size_t row = (std::size_t(ln) + top_) * view_width() * 3;
    // Native column 0 lies left_ pixels into the row. With a left margin of 40, columns 0 to 50
    // copy bytes 0 to 270, margin included, and a last part from 50 to 240 copies from byte 270 to
    // the end of the row, taking the right margin with it.
    const std::size_t begin = from == 0 ? 0 : std::size_t(left_ + from) * 3;
    const std::size_t end = to >= kScreenWidth ? std::size_t(view_width()) * 3 : std::size_t(left_ + to) * 3;
    std::memcpy(working_.get() + row + begin, split_image_.get() + row + begin, end - begin);
}

void GbaPpu::finish_split_line(uint32_t ln, uint16_t dispcnt, const uint8_t* io, const uint8_t* line_io,
                               const uint8_t* vram, const uint8_t* oam, const uint8_t* palette, uint8_t window_v) {
    if ((left_ | right_ | top_ | bottom_) && ln == 0) draw_margin_rows(dispcnt, io, vram, oam, palette);
    draw_row(split_image(), ln, dispcnt, line_io, vram, oam, palette, window_v, split_done_, kScreenWidth);
    keep_columns(ln, split_done_, kScreenWidth);
    // Cleared once the row is complete, so that the next line starts with nothing drawn and its
    // full allowance of splits.
    split_done_ = 0;
    splits_ = 0;
    if (!hires_) return;
    // A line of more than one state is magnified from its native pixels: the finer affine
    // drawing follows one state across the line.
    GbaHighResolutionFrame* f = hires_.get();
    f->begin_line(int(ln), left_, top_, dispcnt, line_io, vram, palette, nullptr, false);
    const uint32_t row = ln + top_;
    // Reads the working image, not the split image, because only there do the parts of the row lie
    // together.
    f->upscale_line(row, working_.get() + std::size_t(row) * view_width() * 3);
}

void GbaPpu::draw_margin_rows(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                              const uint8_t* palette) {
    const uint32_t w = view_width();
    const std::size_t stride = std::size_t(w) * 3;
    uint8_t* work = working_.get();
    // Signed on purpose, as the rows above the picture have negative numbers. With margins of 8
    // above and below, i runs from -8 to 167, skips 0 to 159, and fills view rows 0 to 7 and 168
    // to 175.
    for (int i = -int(top_); i <= int(bottom_) + int(kScreenHeight) - 1; ++i) {
        if (i >= 0 && i < int(kScreenHeight)) continue;
        // The latched window flags belong to the line being drawn, not to these rows, so the
        // vertical range is taken from the window edges.
        render_scanline_wide(work, i, dispcnt, io, vram, oam, palette, w, left_, top_, nullptr, kWindowVFromEdges,
                             hooks_);
        const uint32_t row = uint32_t(i + int(top_));
        if (hires_) hires_->upscale_line(row, work + std::size_t(row) * stride);
    }
}

// Draws a line that was not split. The working image receives native pixels on each path; with a
// high-resolution frame, the line is then either drawn finely or magnified from those pixels, as
// begin_line answers.
void GbaPpu::draw_line(uint32_t ln, uint16_t dispcnt, const uint8_t* io, const uint8_t* line_io,
                       const uint8_t* vram, const uint8_t* oam, const uint8_t* palette, uint8_t window_v) {
    const bool margins = left_ | right_ | top_ | bottom_;
    const uint32_t w = view_width();
    const std::size_t stride = std::size_t(w) * 3;
    uint8_t* work = working_.get();

    if (!hires_) {
        if (!margins) {
            render_scanline_internal(line_cache_, work, ln, dispcnt, line_io, vram, oam, palette, window_v, hooks_);
            return;
        }
        if (ln == 0) draw_margin_rows(dispcnt, io, vram, oam, palette);
        render_scanline_wide(work, int(ln), dispcnt, line_io, vram, oam, palette, w, left_, top_, nullptr, window_v,
                             hooks_);
        return;
    }

    GbaHighResolutionFrame* f = hires_.get();
    const bool foreign = hooks_.foreign_background || hooks_.foreign_screen_overlay;
    // With a foreign background or overlay present, no predicate is handed to the frame.
    AffineLinePredicate pred = foreign ? nullptr : predicate_;
    const bool hires_line = f->begin_line(int(ln), left_, top_, dispcnt, line_io, vram, palette, pred,
                                          hooks_.affine_filter_enabled != 0);
    if (!margins) {
        render_scanline_internal(line_cache_, work, ln, dispcnt, line_io, vram, oam, palette, window_v, hooks_);
        // Without margins the fine line takes a second pass: the native row is already in the
        // working image, so the wide renderer writes its own pixels to the scratch image while it
        // feeds the frame.
        if (hires_line)
            render_scanline_wide(f->scratch_image(), int(ln), dispcnt, line_io, vram, oam, palette, kScreenWidth, 0, 0, f,
                                 window_v, hooks_);
        else
            f->upscale_line(ln, work + std::size_t(ln) * stride);
        return;
    }
    if (ln == 0) draw_margin_rows(dispcnt, io, vram, oam, palette);
    // With margins one wide pass does both jobs, filling the working row and feeding the frame.
    if (hires_line) {
        render_scanline_wide(work, int(ln), dispcnt, line_io, vram, oam, palette, w, left_, top_, f, window_v, hooks_);
    } else {
        render_scanline_wide(work, int(ln), dispcnt, line_io, vram, oam, palette, w, left_, top_, nullptr, window_v,
                             hooks_);
        const uint32_t row = ln + top_;
        f->upscale_line(row, work + std::size_t(row) * stride);
    }
}

// Redraws a whole picture from the registers and memory as they stand: the internal points,
// latched window flags and pending enables are not consulted, so changes made between lines do not
// appear. `out` needs view_bytes() bytes.
void GbaPpu::render(uint8_t* out, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                    const uint8_t* palette) const {
    const bool margins = left_ | right_ | top_ | bottom_;
    if (!margins) {
        for (uint32_t y = 0; y < kScreenHeight; ++y)
            render_scanline_internal(line_cache_, out, y, dispcnt, io, vram, oam, palette, kWindowVFromEdges, hooks_);
        return;
    }
    const uint32_t w = view_width();
    for (int i = -int(top_); i <= int(bottom_) + int(kScreenHeight) - 1; ++i)
        render_scanline_wide(out, i, dispcnt, io, vram, oam, palette, w, left_, top_, nullptr, kWindowVFromEdges, hooks_);
}

void GbaPpu::mark_framebuffer_latched() {
    // Every row of the view is drawn again before the next latch, so the frame just drawn
    // changes places with the one before rather than being copied over it.
    if (rasterize_) working_.swap(latched_);
    framebuffer_latched = true;
    if (hires_) hires_->latch();
    if (observer_) observer_->on_frame_latched();
}

void GbaPpu::latch_framebuffer(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                               const uint8_t* palette) {
    // Overwrites whatever lines of the current frame were already in the working image.
    render(working_.get(), dispcnt, io, vram, oam, palette);
    mark_framebuffer_latched();
}

// Draws with copies of the source's latches, so moving them on by a line leaves the source as it
// was. The copied line counts are compared with this unit's own frame_count and line, which
// therefore have to match the source's.
void GbaPpu::render_presentation_scanline(const GbaPpu& source, uint32_t ln, uint16_t dispcnt, const uint8_t* io,
                                          const uint8_t* vram, const uint8_t* oam, const uint8_t* palette) {
    ref_[0] = source.ref_[0];
    ref_[1] = source.ref_[1];
    window_v_ = source.window_v_;
    shows_from_ = source.shows_from_;
    render_scanline(ln, dispcnt, io, vram, oam, palette);
}

// Having no frame counts as success. An invalid_argument from configure becomes false plus a
// reason; other exceptions pass through.
bool GbaPpu::reconfigure_frame(std::string* reason) {
    if (!hires_) return true;
    try {
        return hires_->configure(view_width(), view_height(), reason);
    } catch (const std::invalid_argument& e) {
        if (reason) *reason = e.what();
        return false;
    }
}

void GbaPpu::set_view_margins(uint32_t l, uint32_t r, uint32_t t, uint32_t b) {
    l = l > kMaxSideMargin ? kMaxSideMargin : l;
    r = r > kMaxSideMargin ? kMaxSideMargin : r;
    t = t > kMaxVerticalMargin ? kMaxVerticalMargin : t;
    b = b > kMaxVerticalMargin ? kMaxVerticalMargin : b;
    // Setting the same margins again keeps the latched picture; the comparison follows the
    // clamping, so a request above the limit also counts as unchanged once the limit is in force.
    if (l == left_ && r == right_ && t == top_ && b == bottom_) return;
    // The row stride and the native area's place depend on the margins, so pixels laid out the old
    // way cannot be shown with the new ones.
    framebuffer_latched = false;
    invalidate_frame();
    split_done_ = 0;  // the part drawn lies in the old layout
    // The margins are stored before the frame is reconfigured because view_width() and
    // view_height() are computed from them.
    left_ = l;
    right_ = r;
    top_ = t;
    bottom_ = b;
    if (hires_) {
        std::string why;
        if (!reconfigure_frame(&why)) {
            // The larger view no longer fits at this scale: fall back to magnifying nothing.
            std::fprintf(stderr, "[gba:ppu] high-resolution frame dropped: %s\n", why.c_str());
            hires_.reset();
        }
    }
}

// Switching off blackens both images but leaves timing, affine points and window flags running. A
// part drawn ahead is forgotten either way.
void GbaPpu::set_rasterization_enabled(bool on) {
    rasterize_ = on;
    split_done_ = 0;
    splits_ = 0;
    if (!on) {
        std::memset(working_.get(), 0, kPpuImageBytes);
        std::memset(latched_.get(), 0, kPpuImageBytes);
    }
}

bool GbaPpu::set_internal_resolution(uint32_t scale, AffineLinePredicate predicate, std::string* reason) {
    if (scale < 1 || scale > 16) throw std::invalid_argument("internal resolution must be from 1 through 16");
    // Stored before the early returns, so a call with the current scale can still replace the
    // predicate.
    predicate_ = predicate;
    if (hires_ && hires_->scale() == scale) return true;
    if (scale == 1) {
        hires_.reset();
        return true;
    }
    // The budget is checked before anything is allocated, and the new frame is configured on its
    // own before it replaces the old one, so a false return leaves the current frame in use.
    if (!GbaHighResolutionFrame::fits_budget(view_width(), view_height(), scale, reason)) return false;
    auto frame = std::make_unique<GbaHighResolutionFrame>(scale);
    if (!frame->configure(view_width(), view_height(), reason)) return false;
    hires_ = std::move(frame);
    return true;
}

void GbaPpu::serialize(tolvane::debug::SnapshotWriter& w) const {
    w.u32(line);
    w.u32(dot);
    w.u32(remainder_);
    w.u16(vcount);
    w.u64(frame_count);
    w.flag(framebuffer_latched);
    const uint8_t* img = latched_.get();
    const std::size_t stride = std::size_t(view_width()) * 3;
    // Saves only the native 240 by 160 area, row by row out of the view, so a state can be loaded
    // under different margins.
    for (uint32_t y = 0; y < kScreenHeight; ++y)
        w.raw(img + (std::size_t(top_) + y) * stride + std::size_t(left_) * 3, kScreenWidth * 3);
    // Every event up to the current cycle has been handled when a state is taken.
    const uint32_t c = line_cycle();
    // The larger value keeps events marked as handled from firing again when a state is loaded at
    // an earlier cycle of the line and saved once more.
    w.u16(uint16_t(c > handled_through_ ? c : handled_through_));
    // Pending enables as lines still to wait, so the state needs no absolute line count.
    const uint64_t now = frame_count * kPpuLinesPerFrame + line;
    // The result fits a byte, since no wait is set longer than 3 lines. A count already passed
    // gives 0, not a wrapped difference.
    auto waits = [now](uint64_t from) { return uint8_t(from > now ? from - now : 0); };
    uint8_t pending[kPpuSnapshotEnableBytes] = {waits(shows_from_.bg[0]), waits(shows_from_.bg[1]),
                                                waits(shows_from_.bg[2]), waits(shows_from_.bg[3]),
                                                waits(shows_from_.obj),   waits(shows_from_.picture)};
    bool any = false;
    for (uint8_t p : pending) any = any || p;
    // The reader tells the sections apart only by whether bytes remain, so a partly drawn line
    // forces the waits out first, even when all are zero.
    if (any || split_done_) w.raw(pending, sizeof pending);
    if (!split_done_) return;
    w.u8(uint8_t(split_done_));
    w.u8(uint8_t(splits_));
    const std::size_t row = (std::size_t(top_) + vcount) * stride + std::size_t(left_) * 3;
    // These columns come from the working image; the latched picture saved above does not hold the
    // current line.
    w.raw(working_.get() + row, std::size_t(split_done_) * 3);
}

namespace {

struct PpuPayloadTiming {
    uint32_t line, dot, remainder;
    uint16_t vcount;
    uint64_t frames;
    bool latched;
};

// The fields are read in the order serialize writes them. Neither ranges nor r.ok are checked
// here, which is left to the callers.
PpuPayloadTiming read_payload_timing(tolvane::debug::SnapshotReader& r) {
    PpuPayloadTiming t{};
    t.line = r.u32();
    t.dot = r.u32();
    t.remainder = r.u32();
    t.vcount = r.u16();
    t.frames = r.u64();
    t.latched = r.flag();
    return t;
}

// A payload from elsewhere may hold anything: counters outside the unit's range would break
// the timing loop's invariants.
bool payload_timing_in_range(const PpuPayloadTiming& t) {
    return t.line < kPpuLinesPerFrame && t.dot < kPpuDotsPerLine && t.remainder < kPpuCyclesPerDot &&
           t.vcount < kPpuLinesPerFrame;
}

// The cycle through which the line's events were handled, read after the picture. A payload
// that ends with the picture handled the VBlank and VCount requests with the line's start, and
// the HBlank point at cycle 1006: a state taken between those and where they now lie has had
// them already.
uint32_t read_handled_through(tolvane::debug::SnapshotReader& r, const PpuPayloadTiming& t) {
    if (r.remaining() == 0) {
        const uint32_t c = t.dot * kPpuCyclesPerDot + t.remainder;
        constexpr uint32_t kOlderHblankCycle = 1006;
        if (c < kPpuVcountIrqCycle) return kPpuVcountIrqCycle;
        if (c >= kOlderHblankCycle && c < kPpuHblankCycle) return kPpuHblankCycle;
        return 0;
    }
    const uint32_t through = r.u16();
    // The mark must be a cycle within the line, 0 to 1231.
    if (through >= kPpuCyclesPerLine) r.ok = false;
    return r.ok ? through : 0;
}

// The waits after the picture, each at most its own delay; a payload without them (an older
// one) has none pending.
struct PendingEnables {
    uint8_t bg[4] = {};
    uint8_t obj = 0;
    uint8_t picture = 0;
};

// The part of the current line drawn ahead of its HBlank, after the waits; none in a payload
// that ends before it.
struct PartLine {
    uint32_t columns = 0;
    uint32_t draws = 0;
    // Room for a full native row; read_part_line limits the column count before it reads into
    // this.
    uint8_t pixels[kScreenWidth * 3] = {};
};

bool read_part_line(tolvane::debug::SnapshotReader& r, const PpuPayloadTiming& t, PartLine* part) {
    part->columns = 0;
    part->draws = 0;
    if (r.remaining() == 0) return true;
    const uint32_t columns = r.u8();
    const uint32_t draws = r.u8();
    const uint32_t c = t.dot * kPpuCyclesPerDot + t.remainder;
    // A part cannot reach past the pixels put out by the saved cycle: at cycle 246 at most 50
    // columns are accepted. From cycle 1009 on, or below the picture, no part can exist. The
    // column limit, never above 240, also keeps the read inside `pixels`.
    if (!r.ok || columns == 0 || columns > ppu_column_at(c) || c >= kPpuHblankCycle || t.line >= kScreenHeight ||
        draws == 0 || draws > kPpuMaxLineSplits)
        return false;
    if (!r.raw(part->pixels, std::size_t(columns) * 3)) return false;
    // Filled in only after the pixels have been read, so a failed read leaves a part of zero
    // columns.
    part->columns = columns;
    part->draws = draws;
    return true;
}

bool read_pending_enables(tolvane::debug::SnapshotReader& r, PendingEnables* p) {
    *p = PendingEnables{};
    if (r.remaining() == 0) return true;
    for (uint8_t& b : p->bg) b = r.u8();
    p->obj = r.u8();
    p->picture = r.u8();
    // Checked before the values are judged, since bytes from a read that failed mean nothing.
    if (!r.ok) return false;
    bool in_range = p->obj <= GbaPpu::kObjEnableDelayLines && p->picture <= GbaPpu::kBlankExitDelayLines;
    for (uint8_t b : p->bg) in_range = in_range && b <= GbaPpu::kBgEnableDelayLines;
    return in_range;
}

} // namespace

// Takes the reader by value, so the caller's position does not move, and goes through the same
// sections in the same order as deserialize.
bool GbaPpu::accepts_payload(tolvane::debug::SnapshotReader r) {
    const PpuPayloadTiming t = read_payload_timing(r);
    if (!r.ok || !payload_timing_in_range(t) || r.remaining() < kNativeImageBytes) return false;
    // The picture is skipped, not copied; the test above has made sure that this many bytes
    // remain.
    r.cur += kNativeImageBytes;
    read_handled_through(r, t);
    if (!r.ok) return false;
    PendingEnables pending;
    if (!read_pending_enables(r, &pending)) return false;
    PartLine part;
    return read_part_line(r, t, &part);
}

// Loads in the order serialize wrote. On bad input it clears r.ok but still leaves the unit with
// counters in range, no part drawn and an event posted.
void GbaPpu::deserialize(tolvane::debug::SnapshotReader& r) {
    invalidate_frame();
    hooks_.clear_foreign();
    PpuPayloadTiming t = read_payload_timing(r);
    if (!payload_timing_in_range(t)) {
        r.ok = false;
        t.line = t.dot = t.remainder = 0;
        t.vcount = 0;
    }
    const bool latched = t.latched;
    line = t.line;
    dot = t.dot;
    remainder_ = t.remainder;
    vcount = t.vcount;
    frame_count = t.frames;

    std::vector<uint8_t> buffer(kNativeImageBytes);
    uint8_t* image = buffer.data();
    handled_through_ = 0;
    if (r.raw(image, kNativeImageBytes)) handled_through_ = read_handled_through(r, t);  // zero-filled when short

    const bool margins = left_ | right_ | top_ | bottom_;
    if (!margins) {
        framebuffer_latched = latched;
        std::memcpy(latched_.get(), image, kNativeImageBytes);
        // The working image starts as a copy, so rows not drawn again before the next latch show
        // the loaded picture.
        std::memcpy(working_.get(), latched_.get(), kNativeImageBytes);
    } else {
        const std::size_t stride = std::size_t(view_width()) * 3;
        for (uint32_t y = 0; y < kScreenHeight; ++y)
            std::memcpy(working_.get() + (std::size_t(top_) + y) * stride + std::size_t(left_) * 3,
                        image + std::size_t(y) * kScreenWidth * 3, kScreenWidth * 3);
        // The payload has no margin pixels, so the native area goes into the working image only
        // and nothing counts as latched yet.
        framebuffer_latched = false;
        hooks_.pillarbox_left = 0;
        hooks_.pillarbox_right = 0;
        hooks_.pillarbox = hooks_.authored_margin_layers == 0 ? 1 : 0;
    }
    // The payload carries no internal points. With the valid bits clear, the next line drawn takes
    // both from the registers.
    ref_[0] = AffineRef{};
    ref_[1] = AffineRef{};
    window_v_.forget();
    PendingEnables pending;
    if (!r.ok || !read_pending_enables(r, &pending)) {
        r.ok = false;
        pending = PendingEnables{};
    }
    PartLine part;
    split_done_ = 0;
    splits_ = 0;
    reach_.forget();  // object memory comes from the state too
    if (!r.ok || !read_part_line(r, t, &part)) {
        r.ok = false;
    } else if (part.columns) {
        const std::size_t row = (std::size_t(top_) + line) * view_width() * 3 + std::size_t(left_) * 3;
        // Must follow the copying of the picture, which would otherwise overwrite the part with
        // the row of the latched frame.
        std::memcpy(working_.get() + row, part.pixels, std::size_t(part.columns) * 3);
        split_done_ = part.columns;
        splits_ = part.draws;
    }
    const uint64_t now = frame_count * kPpuLinesPerFrame + line;
    // Turns lines still to wait back into line counts: with now at 1000, a wait of 2 shows from
    // 1002, and a wait of 0 shows at once.
    for (int n = 0; n < 4; ++n) shows_from_.bg[n] = now + pending.bg[n];
    shows_from_.obj = now + pending.obj;
    shows_from_.picture = now + pending.picture;
    shows_from_.settle();
    // Needs the loaded counters and handled_through_. The request points are not in the payload,
    // so those last set apply; set_request_points finds the event again when it is called.
    find_next_event();
    post_next_event();
}

} // namespace gba

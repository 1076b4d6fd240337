#pragma once
// The picture unit: LCD timing, per-line rendering into RGB888 images, the latch at VBlank,
// the affine reference-point latches, the extended-view margins and the optional
// high-resolution frame. It never reads the I/O store itself: every rendering call gets
// DISPCNT and pointers to I/O (from offset 0), VRAM (96 KiB), OAM (1 KiB) and palette (1 KiB).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "gba/gba_ppu_hooks.h"
#include "gba/gba_ppu_write_reach.h"
#include "gba/gba_schedule.h"
#include "gba/ppu_layers.h"
#include "gba/snapshot_codec.h"

namespace gba {

class GbaHighResolutionFrame;
class GbaPpu;

constexpr uint32_t kPpuCyclesPerDot = 4;
constexpr uint32_t kPpuDotsPerLine = 308;
constexpr uint32_t kPpuHblankDot = 252;
// What the CPU sees of a line changes at these cycles of it, counted from the one at which
// VCOUNT takes the line's number (cycle 0): each request reaches IF two cycles after its flag.
// The V-counter flag compares LYC with the new line from this cycle on.
constexpr uint32_t kPpuMatchFlagCycle = 1;
// Line 160: IF's VBlank bit, the VBlank transfers and the frame latch.
constexpr uint32_t kPpuVblankIrqCycle = 2;
// The line LYC names: IF's VCount bit.
constexpr uint32_t kPpuVcountIrqCycle = 3;
// DISPSTAT's HBlank flag, set until the line ends.
constexpr uint32_t kPpuHblankFlagCycle = 1007;
// IF's HBlank bit, and on lines 0-159 the line's drawing and then its HBlank transfers.
constexpr uint32_t kPpuHblankCycle = 1009;
constexpr uint32_t kPpuLinesPerFrame = 228;
constexpr uint32_t kPpuVblankLine = 160;
// DISPSTAT's VBlank flag is set from line 160 up to this one.
constexpr uint32_t kPpuVblankFlagEndLine = 227;
constexpr uint32_t kPpuCyclesPerLine = kPpuCyclesPerDot * kPpuDotsPerLine;    // 1232
constexpr uint32_t kPpuCyclesPerFrame = kPpuCyclesPerLine * kPpuLinesPerFrame; // 280896
// A visible line puts out pixel x during cycles 46 + 4x .. 49 + 4x: the 240 pixels end at cycle
// 1006, where the line's HBlank begins, after 46 cycles in which the unit fetches ahead.
constexpr uint32_t kPpuFirstPixelCycle = kPpuHblankFlagCycle - 1 - kScreenWidth * kPpuCyclesPerDot;
// The pixels of a visible line already put out at cycle c: a write then shows from this
// column on.
constexpr uint32_t ppu_column_at(uint32_t c) {
    if (c <= kPpuFirstPixelCycle) return 0;
    const uint32_t x = (c - kPpuFirstPixelCycle) / kPpuCyclesPerDot;
    return x < kScreenWidth ? x : kScreenWidth;
}
// Each draw ahead puts out at least one more column, so a line splits at most once a column:
// every write that can change the columns still to come shows from its own column. A game
// streaming video memory through the display pays one extra line draw for each such write.
constexpr uint32_t kPpuMaxLineSplits = kScreenWidth;
// The payload: the counters, the picture, the line cycle through which the line's events were
// handled; then, only while a DISPCNT enable is pending, the lines each still waits (BG0-BG3,
// objects, the picture after forced blank). A payload written before the events were staggered
// ends with the picture.
constexpr std::size_t kPpuOlderSnapshotBytes = 4 + 4 + 4 + 2 + 8 + 1 + kNativeImageBytes; // 115223
constexpr std::size_t kPpuSnapshotBytes = kPpuOlderSnapshotBytes + 2;
constexpr std::size_t kPpuSnapshotEnableBytes = 6;
// Then, only while the current line is drawn in part: the columns drawn (1-240), the draws so
// far and those columns' native pixels. The waits come before it, zeros when none is pending.

// Optional watcher of rendered lines; nothing in the program installs one.
class ScanlineObserver {
public:
    virtual ~ScanlineObserver();
    virtual void on_scanline(const GbaPpu& ppu, uint32_t line, uint16_t dispcnt, const uint8_t* io,
                             const uint8_t* vram, const uint8_t* oam, const uint8_t* palette) = 0;
    virtual void on_frame_latched() = 0;
};

// The windows' vertical flags as the console keeps them from line to line. At the start of
// every line (VCOUNT reaching it, VBlank lines included) a window's flag is set when the line
// is its top edge (WINnV bits 8-15) and then cleared when it is its bottom edge (bits 0-7), so
// equal edges never open it; between those lines the flag holds. A top written after its line
// has passed opens nothing until that line comes round in the next frame, and an edge past the
// last line (227) never changes the flag.
class WindowVerticalLatch {
public:
    // Starts every line after the last one started, up to `line` (lines counted since the
    // unit's reset), with the edges in `io` (the I/O registers from offset 0); a line already
    // started changes nothing.
    void advance(uint64_t line, const uint8_t* io);
    // The same, `in_frame` being the line's number in its frame (line % 228): the line after
    // the last one started, which every drawn line is, is taken inline.
    void advance(uint64_t line, uint32_t in_frame, const uint8_t* io) {
        if (known_ && line == line_ + 1) [[likely]] {
            for (int n = 0; n < 2; ++n) {
                if (in_frame == io[0x45 + 2 * n]) flags_ = uint8_t(flags_ | (1 << n));
                if (in_frame == io[0x44 + 2 * n]) flags_ = uint8_t(flags_ & ~(1 << n));
            }
            line_ = line;
            return;
        }
        advance(line, io);
    }
    // Bit n: window n open on the line last started.
    uint8_t flags() const { return flags_; }
    // Drops the history (reset, a loaded state): the next advance takes the flags the edges
    // give as a range on its line, which is what unchanged edges settle to.
    void forget() { known_ = false; }

private:
    uint64_t line_ = 0;
    uint8_t flags_ = 0;
    bool known_ = false;
};

// Native 240-pixel renderer: draws row `line` (0..159) of a 720-byte-stride RGB888 image,
// keeping its conversions in `cache`. Of the hooks only the foreign presentation ones apply.
// Only the columns [from, to) must come out; the rest of the row may be drawn or left as it
// was (a part of a line drawn ahead keeps only its own columns).
void render_scanline_internal(PpuLineCache& cache, uint8_t* out, uint32_t line, uint16_t dispcnt, const uint8_t* io,
                              const uint8_t* vram, const uint8_t* oam, const uint8_t* palette,
                              uint8_t window_v = kWindowVFromEdges, const PpuHooks& hooks = kNoPpuHooks,
                              uint32_t from = 0, uint32_t to = kScreenWidth);
// Marks (never clears) the pixels of `line` covered by object-window sprites.
void mark_obj_window_scanline(bool* coverage, uint32_t line, uint16_t dispcnt, const uint8_t* vram,
                              const uint8_t* oam);
// Extended-view renderer: draws view row line + top (line from -top to 159 + bottom) of an
// image `width` pixels wide, native area at columns left..left+239.
void render_scanline_wide(uint8_t* out, int32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                          const uint8_t* oam, const uint8_t* palette, uint32_t width, uint32_t left, uint32_t top,
                          GbaHighResolutionFrame* frame, uint8_t window_v = kWindowVFromEdges,
                          const PpuHooks& hooks = kNoPpuHooks);

class GbaPpu {
public:
    // What a tick passed: the VBlank request point of line 160, the HBlank point of any line,
    // the VCount request point of the line set for it, the start of line 0.
    struct TickEvents {
        bool vblank_start = false;
        bool hblank_start = false;
        bool vcount_match = false;
        bool new_frame = false;
    };

    GbaPpu();
    ~GbaPpu();
    GbaPpu(const GbaPpu&) = delete;
    GbaPpu& operator=(const GbaPpu&) = delete;

    void reset();

    // Advances `cycles` CPU cycles. Posts the next event. Inline where the console's step
    // reaches a line event.
    [[gnu::always_inline]] inline TickEvents tick(uint32_t cycles) {
        if (tick_to_visible_hblank(cycles)) {
            TickEvents ev;
            ev.hblank_start = true;
            return ev;
        }
        return tick_events(cycles);
    }
    // tick's common case: `cycles` reach a visible line's HBlank right on, and the next line's
    // HBlank is the next event. True: the tick is done, its one event that HBlank. False:
    // nothing moved but the next event, brought up to date; tick_events does the tick.
    [[gnu::always_inline]] inline bool tick_to_visible_hblank(uint32_t cycles);
    // The rest of tick, only after tick_to_visible_hblank answered false for `cycles`.
    [[gnu::always_inline]] inline TickEvents tick_events(uint32_t cycles);
    // The points that are events besides every visible line's HBlank, the VBlank request point
    // and the frame's end, as the I/O unit's registers ask for them: the VCount request point
    // of `vcount_line` (LYC while DISPSTAT asks for VCount requests, a line past 227 while it
    // does not), the HBlank of the VBlank lines while DISPSTAT asks for HBlank requests, and
    // every line's end while channel 3 waits for video-capture lines. Lines crossed between
    // events only move the counters.
    void set_request_points(uint32_t vcount_line, bool vblank_hblanks, bool line_ends) {
        vcount_request_line_ = vcount_line;
        vblank_hblanks_ = vblank_hblanks;
        line_ends_ = line_ends;
        find_next_event();
        post_next_event();
    }
    // The console's schedule, where the unit keeps its next line event (none: a unit alone).
    // Binding one posts it.
    void attach_schedule(EventSchedule* schedule) {
        schedule_ = schedule;
        post_next_event();
    }
    void post_next_event() {
        if (schedule_) schedule_->post_in(DeviceEvent::kLine, cycles_until_next_event());
    }
    // Cycles into the current line (0..1231).
    uint32_t line_cycle() const { return dot * kPpuCyclesPerDot + remainder_; }
    // DISPSTAT's flags now.
    bool vblank_flag() const { return line >= kPpuVblankLine && line < kPpuVblankFlagEndLine; }
    bool hblank_flag() const { return line_cycle() >= kPpuHblankFlagCycle; }
    // No write can split the current line: it lies outside the picture, or from its HBlank
    // request point on it has been drawn whole. Until the line ends.
    bool line_drawn_whole() const { return vcount >= kScreenHeight || line_cycle() >= kPpuHblankCycle; }
    // The line the V-counter flag compares LYC with: the last one during a line's first cycle.
    uint32_t match_flag_line() const {
        if (line_cycle() >= kPpuMatchFlagCycle) return vcount;
        return vcount ? vcount - 1u : kPpuLinesPerFrame - 1;
    }
    // Cycles to the next event (a request point, or a line's end); at least 1.
    uint32_t cycles_until_next_event() const {
        const uint32_t c = line_cycle();
        const uint32_t at = (next_line_ - line) * kPpuCyclesPerLine + next_event_;
        return next_line_ >= line && at > c ? at - c : 1;
    }
    // When the next event is the HBlank of a visible line: cycles to the first event past the
    // run of such HBlanks (a VCount request point before line 160, or line 160's VBlank
    // request point); 0 otherwise, and while every line's end is an event.
    uint32_t cycles_past_visible_hblanks() const {
        const uint32_t c = line_cycle();
        if (line_ends_ || next_event_ != kPpuHblankCycle || next_line_ >= kPpuVblankLine) return 0;
        if (next_line_ < line || (next_line_ == line && kPpuHblankCycle <= c)) return 0;
        uint32_t l = kPpuVblankLine, at = kPpuVblankIrqCycle;
        if (vcount_request_line_ > next_line_ && vcount_request_line_ < kPpuVblankLine) {
            l = vcount_request_line_;
            at = kPpuVcountIrqCycle;
        }
        return (l - line) * kPpuCyclesPerLine + at - c;
    }
    // The next event, as kept, is the HBlank of a visible line (and still ahead: the counters
    // were not set from outside since).
    bool next_is_visible_hblank() const {
        return next_event_ == kPpuHblankCycle && next_line_ < kScreenHeight &&
               (next_line_ > line || (next_line_ == line && kPpuHblankCycle > line_cycle()));
    }
    // Cycles from now to the end of the current line, where VCOUNT next changes.
    uint32_t cycles_to_line_end() const { return kPpuCyclesPerLine - line_cycle(); }
    // Advances fewer cycles than cycles_until_next_event(): the counters move, across lines
    // that hold no event too.
    void pass(uint32_t cycles) {
        uint32_t c = line_cycle() + cycles;
        if (c >= kPpuCyclesPerLine) [[unlikely]] c = cross_lines(c);
        dot = c / kPpuCyclesPerDot;
        remainder_ = c % kPpuCyclesPerDot;
    }

    void render_scanline(uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                         const uint8_t* oam, const uint8_t* palette);
    // The picture's memory or registers are about to change (the arguments still show them as
    // they were): during the visible part of a visible line, the columns put out so far are
    // drawn now from them, and the line's draw at HBlank keeps them.
    void split_line(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                    const uint8_t* palette);
    // Whether `w`, a write of palette, VRAM or OAM that changes the bytes there (`oam` still as
    // it was), can change the picture on any line. The unit's position is not looked at: a
    // caller whose devices run behind the CPU asks before bringing them to the write.
    bool write_may_show(const PpuWrite& w, uint16_t dispcnt, const uint8_t* io, const uint8_t* oam);
    // Whether a write of palette (region 5) or VRAM (6), at `offset` into it, shows on no line:
    // write_may_show would answer false. Cheap, and false where it cannot tell (the first write
    // after the scene changed asks write_may_show or split_line_for, which bring it up).
    bool write_hidden(uint32_t region, uint32_t offset, uint32_t width, uint16_t dispcnt, const uint8_t* io) const {
        return exact_reach() && reach_.hidden(region, offset, width, dispcnt, io, display_period());
    }
    // Such a write is about to land: split_line, when it can change the columns put out since
    // the last part drawn (the columns from the write on show it however the line is drawn).
    void split_line_for(const PpuWrite& w, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                        const uint8_t* oam, const uint8_t* palette);
    // Columns of the current line drawn ahead of its HBlank (0: none).
    uint32_t split_column() const { return split_done_; }
    // Whole frame on demand into `out` (view_width() x view_height() x 3 bytes).
    void render(uint8_t* out, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                const uint8_t* palette) const;
    void mark_framebuffer_latched();
    void latch_framebuffer(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                           const uint8_t* palette);
    void render_presentation_scanline(const GbaPpu& source, uint32_t line, uint16_t dispcnt, const uint8_t* io,
                                      const uint8_t* vram, const uint8_t* oam, const uint8_t* palette);

    // CPU wrote BGnX (y false) or BGnY (y true) of background 2 or 3.
    void note_affine_reference_write(uint32_t bg, bool y) {
        if (bg == 2 || bg == 3) ref_[bg - 2].state |= y ? kRefYWritten : kRefXWritten;
    }
    // DISPCNT changed: a background it switches on shows from kBgEnableDelayLines lines on
    // (lines of VBlank count too), objects switched on from kObjEnableDelayLines lines on, and
    // the picture, when forced blank is left, from kBlankExitDelayLines lines on (white till
    // then). Anything switched off, forced blank entered, acts at once.
    static constexpr uint32_t kBgEnableDelayLines = 3;
    static constexpr uint32_t kObjEnableDelayLines = 2;
    static constexpr uint32_t kBlankExitDelayLines = 2;
    void note_dispcnt_write(uint16_t old_value, uint16_t new_value);
    // DISPCNT as line `now` (frame_count * 228 + line) shows it: the enables still pending
    // cleared, forced blank kept while its exit is pending.
    uint16_t shown_dispcnt(uint16_t dispcnt, uint64_t now) const;
    // WIN0V or WIN1V is about to change (`io` still holds the old edges): the lines started so
    // far compared the edges they saw.
    void note_window_edge_write(const uint8_t* io);

    void set_view_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);
    void set_rasterization_enabled(bool on);
    // Scale 1..16; outside throws std::invalid_argument. Returns false, keeping the current
    // frame, when the high-resolution images would not fit the memory budget; the reason says why.
    bool set_internal_resolution(uint32_t scale, AffineLinePredicate predicate, std::string* reason = nullptr);

    void serialize(tolvane::debug::SnapshotWriter& w) const;
    // Counters outside the unit's range clear r.ok (they load as zero); a short picture loads
    // zero-filled and clears r.ok too, and so do pending waits cut short or longer than their
    // delays (nothing is pending then).
    void deserialize(tolvane::debug::SnapshotReader& r);
    // Whether deserialize would keep r.ok: counters in range and the whole picture present.
    // Reads a copy of the reader and changes nothing, so a loader can check before it applies.
    static bool accepts_payload(tolvane::debug::SnapshotReader r);

    void set_scanline_observer(ScanlineObserver* observer) { observer_ = observer; }
    // The console's palette and object memory and the counts of the stores into them, which
    // rows drawn from those bytes check their caches by.
    void watch_memories(const uint8_t* palette, const uint8_t* oam, const PpuMemoryCounts* counts) {
        line_cache_.watch(palette, oam, counts);
    }
    // Whether the native rows may take the processor's wider vectors (PpuLineCache).
    void allow_wide_vectors(bool allowed) { line_cache_.allow_wide_vectors(allowed); }
    void allow_widest_vectors(bool allowed) { line_cache_.allow_widest_vectors(allowed); }

    // The hooks this unit's renderers consult; the game layer installs its providers here.
    PpuHooks& hooks() { return hooks_; }
    const PpuHooks& hooks() const { return hooks_; }

    uint32_t margin_left() const { return left_; }
    uint32_t margin_right() const { return right_; }
    uint32_t margin_top() const { return top_; }
    uint32_t margin_bottom() const { return bottom_; }
    uint32_t view_width() const { return kScreenWidth + left_ + right_; }
    uint32_t view_height() const { return kScreenHeight + top_ + bottom_; }
    // Bytes of one view image (view_width x view_height x 3).
    std::size_t view_bytes() const { return std::size_t(view_width()) * view_height() * 3; }
    const uint8_t* latched_image() const { return latched_.get(); }
    const uint8_t* working_image() const { return working_.get(); }
    uint32_t cycle_remainder() const { return remainder_; }
    bool rasterization_enabled() const { return rasterize_; }
    uint32_t internal_resolution() const;
    const GbaHighResolutionFrame* high_resolution_frame() const { return hires_.get(); }
    GbaHighResolutionFrame* high_resolution_frame() { return hires_.get(); }

    // Read directly by the I/O store (DISPSTAT, VCOUNT) and the run loop.
    uint32_t line = 0;
    uint32_t dot = 0;
    uint16_t vcount = 0;
    uint64_t frame_count = 0;
    bool framebuffer_latched = false;

private:
    struct AffineRef {
        int32_t x = 0, y = 0;
        uint8_t state = 0;  // kRef* bits
    };
    // Which points are latched and which registers were written since: one byte, so a line
    // that reloads neither point (nearly every one) asks one question.
    static constexpr uint8_t kRefXValid = 1, kRefYValid = 2, kRefXWritten = 4, kRefYWritten = 8;
    static constexpr uint8_t kRefSettled = kRefXValid | kRefYValid;

    // The first event of line `l` after cycle `c` (kPpuCyclesPerLine: none before its end).
    uint32_t next_event_cycle(uint32_t l, uint32_t c) const {
        if (c < kPpuVblankIrqCycle && l == kPpuVblankLine) return kPpuVblankIrqCycle;
        if (c < kPpuVcountIrqCycle && l == vcount_request_line_) return kPpuVcountIrqCycle;
        if (c < kPpuHblankCycle && (l < kPpuVblankLine || vblank_hblanks_)) return kPpuHblankCycle;
        return kPpuCyclesPerLine;
    }
    // The first event after cycle `c` of the current line, on it or a later one.
    void find_next_event_from(uint32_t c);
    // The position or the request points moved other than by a tick.
    void find_next_event() {
        const uint32_t c = line_cycle();
        find_next_event_from(c > handled_through_ ? c : handled_through_);
    }
    // Moves the line on past each whole line in `c` (cycles from the current line's start) and
    // answers the cycle into the line reached.
    uint32_t cross_lines(uint32_t c);
    void draw_line(uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* line_io, const uint8_t* vram,
                   const uint8_t* oam, const uint8_t* palette, uint8_t window_v);
    // The view's margin rows, drawn with line 0.
    void draw_margin_rows(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                          const uint8_t* palette);
    // Row `line` alone into `image` (the view's size), no high-resolution frame; of the native
    // columns only [from, to) need come out.
    void draw_row(uint8_t* image, uint32_t line, uint16_t dispcnt, const uint8_t* line_io, const uint8_t* vram,
                  const uint8_t* oam, const uint8_t* palette, uint8_t window_v, uint32_t from, uint32_t to);
    // Whether a write now may draw part of the line ahead, and the column it would draw up to.
    bool split_due(uint32_t* column) const;
    void draw_ahead(uint32_t column, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                    const uint8_t* palette);
    // Whether the line renderer reads nothing but what PpuWriteReach follows: no view margins,
    // no foreign presentation, no high-resolution frame (whose lines drawn in parts differ).
    bool exact_reach() const { return !(left_ | right_ | top_ | bottom_) && !hires_ && !hooks_.any_foreign(); }
    // The stretch of lines from one line 227 to the next that the current line lies in.
    uint64_t display_period() const { return frame_count + (line + 1 >= kPpuLinesPerFrame ? 1 : 0); }
    // The image parts of lines are drawn into, allocated at the first.
    uint8_t* split_image();
    // The rest of a line drawn in part, from split_done_ on.
    void finish_split_line(uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* line_io,
                           const uint8_t* vram, const uint8_t* oam, const uint8_t* palette, uint8_t window_v);
    // Copies native columns [from, to) of the current line from the split image into the
    // working one; the margins go with the first and the last column.
    void keep_columns(uint32_t line, uint32_t from, uint32_t to);
    // The I/O registers line `line` is drawn from: the affine reference points as the line
    // takes them (the latched ones, or the registers where they reload), shifted back so the
    // renderer's register + line * PB lands on them.
    void line_registers(uint32_t line, const uint8_t* io, uint8_t* line_io) const;
    void invalidate_frame();
    bool reconfigure_frame(std::string* reason);

    PpuHooks hooks_;
    // Conversions of the memory drawn from, none of the unit's state, so a const redraw may
    // refresh them. Whoever draws holds the guest still to read its memory, so one will do.
    mutable PpuLineCache line_cache_;
    std::unique_ptr<GbaHighResolutionFrame> hires_;
    AffineLinePredicate predicate_ = nullptr;
    ScanlineObserver* observer_ = nullptr;
    EventSchedule* schedule_ = nullptr;
    bool rasterize_ = true;
    uint32_t remainder_ = 0;
    // As the I/O unit last reported it: none as the console powers on.
    uint32_t vcount_request_line_ = kPpuLinesPerFrame;
    // The line's events up to this cycle have been handled already: a state written before the
    // events were staggered, at a cycle past where it handled them (0 otherwise).
    uint32_t handled_through_ = 0;
    // The next event: its line and its cycle in that line (kPpuCyclesPerLine: the line's end),
    // kept from one event to the next.
    uint32_t next_line_ = 0;
    uint32_t next_event_ = kPpuHblankCycle;
    bool vblank_hblanks_ = false;
    bool line_ends_ = false;
    std::unique_ptr<uint8_t[]> working_;
    std::unique_ptr<uint8_t[]> latched_;
    AffineRef ref_[2];  // BG2, BG3
    WindowVerticalLatch window_v_;
    // Line counts (frame_count * 228 + line) from which a switched-on enable shows.
    struct EnableLatch {
        uint64_t bg[4] = {};
        uint64_t obj = 0;
        uint64_t picture = 0;  // after forced blank
        uint64_t last = 0;     // the latest of them: from there on nothing waits
        void settle() {
            last = obj > picture ? obj : picture;
            for (uint64_t b : bg) last = b > last ? b : last;
        }
    };
    EnableLatch shows_from_;
    // The current line's columns drawn ahead of its HBlank and the draws that took, and the
    // image they were drawn into (allocated at the first).
    uint32_t split_done_ = 0;
    uint32_t splits_ = 0;
    std::unique_ptr<uint8_t[]> split_image_;
    PpuWriteReach reach_;
    uint32_t left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
};

inline bool GbaPpu::tick_to_visible_hblank(uint32_t cycles) {
    const uint32_t c = line_cycle();
    // The counters were set from outside.
    if (next_line_ < line || (next_line_ == line && next_event_ <= c)) find_next_event();
    // What tick_events' loop would find, without it.
    if (next_event_ != kPpuHblankCycle || line_ends_) return false;
    const uint32_t at = (next_line_ - line) * kPpuCyclesPerLine + kPpuHblankCycle - c;
    const uint32_t after = next_line_ + 1;
    if (cycles != at || after >= kPpuVblankLine || after == vcount_request_line_) return false;
    if (next_line_ != line) {
        line = next_line_;
        vcount = uint16_t(line);
        handled_through_ = 0;
    }
    next_line_ = after;
    dot = kPpuHblankCycle / kPpuCyclesPerDot;
    remainder_ = kPpuHblankCycle % kPpuCyclesPerDot;
    if (schedule_) schedule_->post_in(DeviceEvent::kLine, kPpuCyclesPerLine);
    return true;
}

inline GbaPpu::TickEvents GbaPpu::tick_events(uint32_t cycles) {
    TickEvents ev;
    uint32_t c = line_cycle();
    uint64_t left = cycles;
    // Jump from one event to the next, crossing the lines between them.
    uint32_t to;
    for (;;) {
        to = (next_line_ - line) * kPpuCyclesPerLine + next_event_ - c;
        if (left < to) break;
        left -= to;
        if (next_line_ != line) {
            line = next_line_;
            vcount = uint16_t(line);
            handled_through_ = 0;
        }
        c = next_event_;
        if (c == kPpuCyclesPerLine) {
            c = 0;
            handled_through_ = 0;
            ++line;
            if (line == kPpuLinesPerFrame) {
                line = 0;
                ++frame_count;
                ev.new_frame = true;
            }
            vcount = uint16_t(line);
        } else if (c == kPpuHblankCycle) {
            ev.hblank_start = true;
        } else if (c == kPpuVblankIrqCycle) {
            ev.vblank_start = true;
        } else {
            ev.vcount_match = true;
        }
        find_next_event_from(c);
    }
    c += uint32_t(left);
    if (c >= kPpuCyclesPerLine) c = cross_lines(c);
    dot = c / kPpuCyclesPerDot;
    remainder_ = c % kPpuCyclesPerDot;
    // What cycles_until_next_event() answers: the loop ends short of the next event.
    if (schedule_) schedule_->post_in(DeviceEvent::kLine, to - uint32_t(left));
    return ev;
}

} // namespace gba

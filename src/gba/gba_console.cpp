#include "gba/gba_console.h"

#include <algorithm>
#include <cstring>

#include "gba/gba_serial_device.h"
#include "gba/mp2k_driver.h"
#include "platform/platform.h"

namespace gba {

ConsoleListener::~ConsoleListener() = default;

GbaConsole::GbaConsole(std::vector<uint8_t> rom, const GbaBios& bios, const DeviceSwitches& switches)
    : rom_(std::move(rom)), bios_(bios), switches_(switches) {
    bus_.bios = bios_.loaded ? &bios_ : nullptr;
    bus_.rom = rom_.empty() ? nullptr : rom_.data();
    bus_.rom_size = rom_.size();
    bus_.io.ppu = &ppu_;
    ppu_.watch_memories(bus_.palette, bus_.oam, &bus_.memory_counts);
    bus_.apply_switches(switches_);
    bus_.mapper.configure(bus_.rom, rom_.size());
    bus_.io.attach_schedule(&schedule_);
    bus_.audio.attach_schedule(&schedule_);
    ppu_.attach_schedule(&schedule_);
}

GbaConsole::~GbaConsole() = default;

void GbaConsole::configure_cartridge_devices(const CartridgeSetup& setup) {
    const uint8_t* image = bus_.rom;
    const uint64_t size = rom_.size();
    bus_.rtc.configure(image, size, switches_);
    bus_.gpio.attach(&bus_.rtc);
    bus_.gyro.configure(image, size, switches_);
    bus_.gpio.attach(&bus_.gyro);
    bus_.solar.configure(setup.solar_sensor, switches_);
    bus_.gpio.attach(&bus_.solar);
    bus_.audio.configure_shadow(mp2k_detect(image, size), image, size, bus_.ewram, kEwramSize, bus_.iwram,
                                kIwramSize, setup.sound_shadow, switches_.audio_shadow);
}

// A link device moves its own events, without telling: it is asked every time.
uint32_t GbaConsole::link_horizon(uint32_t horizon) const {
    const uint32_t link = bus_.io.sio.device->cycles_until_next_event();
    return std::max(1u, std::min(horizon, link));
}

// A timer's overflow that turns the interrupt line on changes nothing the CPU sees before the
// request reaches it, kSyncCycles on, but registers it reads (which bring the devices up
// first): the CPU stops once, where it takes the interrupt, unless an entry of a kind not in
// `passed` comes first. A transfer could start with the overflow and take the bus: then the
// CPU stops at the overflow.
inline uint64_t GbaConsole::timer_stop_at(uint32_t passed) const {
    const GbaIo& io = bus_.io;
    const uint64_t at = schedule_.due(DeviceEvent::kTimers);
    // Mostly asked while a handler runs, its request still in IF.
    const uint16_t ie = io.ie();
    if ((ie & io.if_reg()) != 0 || (io.timer_event_requests() & ie) == 0 || !io.irq.at_rest() ||
        io.any_dma_enabled() || io.sio.device || at <= schedule_.now())
        return at;
    const uint64_t end = at + InterruptController::kSyncCycles;
    const uint64_t other = schedule_.next_outside(passed | 1u << int(DeviceEvent::kTimers));
    return other < end ? other : end;
}

uint32_t GbaConsole::cycles_to_next_stop() const {
    const uint32_t horizon = cycles_to_next_event();
    const GbaIo& io = bus_.io;
    const uint64_t now = schedule_.now();
    if (schedule_.next_kind() == DeviceEvent::kTimers && !io.sio.device) {
        const uint64_t stop = timer_stop_at(0);
        return stop > now + horizon ? uint32_t(stop - now) : horizon;
    }
    if (schedule_.next_kind() != DeviceEvent::kLine || (io.dispstat() & 0x0010) || io.any_dma_enabled())
        return horizon;
    const uint32_t past = ppu_.cycles_past_visible_hblanks();
    if (past <= horizon) return horizon;
    uint64_t other = schedule_.next_except(DeviceEvent::kLine);
    if (other != EventSchedule::kNever && other == schedule_.due(DeviceEvent::kTimers)) other = timer_stop_at(1u << int(DeviceEvent::kLine));
    uint64_t stop = other < now + past ? other : now + past;
    stop = stop > now ? stop - now : 1;
    const uint32_t cycles = uint32_t(stop);
    return bus_.io.sio.device ? link_horizon(cycles) : cycles;
}

void GbaConsole::draw_line() {
    GbaIo& io = bus_.io;
    const uint64_t t0 = profile_lines_ ? tolvane::platform::monotonic_ns() : 0;
    ppu_.render_scanline(ppu_.vcount, io.load16(0), io.regs, bus_.vram, bus_.oam, bus_.palette);
    if (profile_lines_) {
        profile_.ns += tolvane::platform::monotonic_ns() - t0;
        ++profile_.lines;
    }
}

// Lines 2..161 start channel 3's video capture as they begin, ahead of their HBlank; line 162
// ends it.
constexpr uint32_t kCaptureFirstLine = 2;
constexpr uint32_t kCaptureEndLine = 162;

// Every unit but the picture unit, in the order a step moves them: requests raised by this
// step's events start their synchroniser after it, and sound runs its due events before the
// timers' overflows hand the FIFOs their next samples.
inline void GbaConsole::tick_units(uint32_t cycles) {
    if (bus_.io.counters_at_rest(schedule_.now())) [[likely]] {
        bus_.audio.tick(cycles);
        return;
    }
    tick_busy_units(cycles);
}

void GbaConsole::tick_busy_units(uint32_t cycles) {
    GbaIo& io = bus_.io;
    io.tick_irq_sync(cycles);
    io.tick_dma(cycles);
    bus_.audio.tick(cycles);
    io.step_timers(cycles);
    io.tick_sio(cycles);
}

void GbaConsole::post_reached() {
    GbaIo& io = bus_.io;
    while (schedule_.next() <= schedule_.now()) {
        switch (schedule_.next_kind()) {
        case DeviceEvent::kInterrupt: io.post_irq_sync(); break;
        case DeviceEvent::kDmaStart: io.post_dma_start(); break;
        case DeviceEvent::kSound: bus_.audio.post_deadline(); break;
        case DeviceEvent::kTimers: io.post_timers(); break;
        case DeviceEvent::kSerial: io.post_serial(); break;
        case DeviceEvent::kLine: ppu_.post_next_event(); break;
        }
    }
}

void GbaConsole::pass(uint32_t cycles) {
    // Every distance to an event shrinks by exactly `cycles`: the entries stand.
    schedule_.advance(cycles);
    tick_units(cycles);
    ppu_.pass(cycles);
}

// The synchroniser's end changes nothing but the controller, which moves first in every step:
// moved and its entry taken back, the other units pass the step at once. Cut at the entry
// (`horizon` away), the step would move them in two parts and post the one entry again.
inline bool GbaConsole::pass_interrupt_sync(uint32_t cycles, uint32_t horizon) {
    GbaIo& io = bus_.io;
    if (schedule_.next_kind() != DeviceEvent::kInterrupt || io.sio.device || !io.irq.rests_within(cycles) ||
        schedule_.next_except(DeviceEvent::kInterrupt) <= schedule_.now() + cycles)
        return false;
    io.tick_irq_sync(cycles);
    io.post_irq_sync();
    schedule_.advance(cycles);
    tick_units(cycles);
    // What video writes may split is decided at the entry, as the round there would.
    ppu_.pass(horizon);
    bus_.video_timed = ppu_.vcount < kScreenHeight || ppu_.vcount >= kPpuVblankFlagEndLine ? 1u : 0u;
    if (cycles > horizon) ppu_.pass(cycles - horizon);
    return true;
}

// A visible line's HBlank, the tick's one event: line_events' part for it, in its order. The
// line may have begun since `line_before` (its start is no event); it is below 160 and not 162.
inline void GbaConsole::visible_hblank(uint16_t line_before) {
    GbaIo& io = bus_.io;
    const uint16_t dispstat = io.dispstat();
    const bool dma_on = io.any_dma_enabled();
    draw_line();
    if (dma_on) {
        io.dma.trigger_timed(io, 2);
        if (ppu_.vcount != line_before && ppu_.vcount >= kCaptureFirstLine) io.dma.trigger_timed(io, 3);
    }
    if (dispstat & 0x0010) io.request_irq(0x0002);
}

// The picture unit's events of a step: the video-capture lines as VCOUNT changes, the
// frame latch and the VBlank transfers at line 160's VBlank request point, the line drawn and
// its transfers at the HBlank one, and the display interrupts at each one's point.
inline void GbaConsole::line_events(uint32_t step) {
    GbaIo& io = bus_.io;
    const uint16_t line_before = ppu_.vcount;
    if (ppu_.tick_to_visible_hblank(step)) [[likely]] {
        visible_hblank(line_before);
        return;
    }
    const GbaPpu::TickEvents ev = ppu_.tick_events(step);
    const uint16_t dispstat = io.dispstat();
    // Mostly no channel is enabled: the timings are asked of the controller only when one is.
    const bool dma_on = io.any_dma_enabled();
    if (ev.hblank_start && ppu_.vcount < kScreenHeight) {
        draw_line();
        if (dma_on) io.dma.trigger_timed(io, 2);
    }
    if (ppu_.vcount != line_before) {
        if (ppu_.vcount == kCaptureEndLine) io.end_video_capture();
        else if (dma_on && ppu_.vcount >= kCaptureFirstLine && ppu_.vcount < kCaptureEndLine) io.dma.trigger_timed(io, 3);
    }
    if (ev.vblank_start) {
        ppu_.mark_framebuffer_latched();
        io.trigger_timed_dma(1);
        if (listener_) listener_->vblank_started();
    }
    if (ev.new_frame && listener_) listener_->frame_started();
    if (ev.vblank_start && (dispstat & 0x0008)) io.request_irq(0x0001);
    if (ev.hblank_start && (dispstat & 0x0010)) io.request_irq(0x0002);
    if (ev.vcount_match && (dispstat & 0x0020)) io.request_irq(0x0004);
}

inline void GbaConsole::reach(uint32_t step) {
    schedule_.advance(step);
    tick_units(step);
    if (schedule_.reached(DeviceEvent::kLine)) line_events(step);
    else ppu_.pass(step);
    // Mostly the picture unit's entry alone came, and it posted its next one itself.
    if (schedule_.next() <= schedule_.now()) post_reached();
    // Off through VBlank, where video memory takes its bulk copies; back on with the last
    // VBlank line, ahead of line 0's first pixel.
    bus_.video_timed = ppu_.vcount < kScreenHeight || ppu_.vcount >= kPpuVblankFlagEndLine ? 1u : 0u;
}

void GbaConsole::advance(uint32_t step) { reach(step); }

// A step passing lines that only draw goes from one visible HBlank to the next: with no HBlank
// request, no transfer and no link device, each line's events are its drawing alone, so the
// line is drawn without asking what else its events could start. Nothing the CPU could change
// moves meanwhile, and what else falls due on the way ends the run: the other units, which
// draw nothing, move by the run's cycles at once, as a pass over those lines would move them.
inline uint32_t GbaConsole::plain_lines(uint32_t n) {
    const GbaIo& io = bus_.io;
    if ((io.dispstat() & 0x0010) || io.any_dma_enabled() || io.dma_busy() || io.sio.device) return n;
    uint32_t moved = 0;
    while (schedule_.next_kind() == DeviceEvent::kLine && ppu_.next_is_visible_hblank()) {
        const uint32_t step = schedule_.cycles_to_next();
        if (n < step) break;
        n -= step;
        moved += step;
        schedule_.advance(step);
        ppu_.tick(step);
        draw_line();
    }
    if (moved == 0) return n;
    tick_units(moved);
    if (schedule_.next() <= schedule_.now()) post_reached();
    bus_.video_timed = 1u;
    return n;
}

void GbaConsole::step_through(uint32_t n) {
    GbaIo& io = bus_.io;
    for (;;) {
        if (io.dma_busy()) {
            // The CPU stands still: units move and the devices run with the cycles they take.
            uint32_t took = io.run_dma(cycles_to_next_event());
            // The horizon asked again: the unit may have moved an event nearer.
            if (io.dma.finishing()) io.dma.end_with_last_unit(io, cycles_to_next_event(), took);
            if (took) advance(took);
            continue;
        }
        if (n == 0) break;
        const uint32_t horizon = cycles_to_next_event();
        if (n < horizon) {
            // Most steps (register catch-ups, the rest after an event) reach no event.
            pass(n);
            break;
        }
        // A timer's interrupt mostly comes so: its synchroniser's end with nothing else near.
        if (pass_interrupt_sync(n, horizon)) break;
        reach(horizon);
        n -= horizon;
        if (n >= kPpuCyclesPerLine) n = plain_lines(n);
    }
}

uint32_t GbaConsole::wait_halted(uint32_t budget, void (*advance)(uint32_t cycles)) {
    uint32_t spent = 0;
    for (;;) {
        const uint32_t n = std::min(cycles_to_next_event(), budget);
        advance(n);
        spent += n;
        if (!halted() || n >= budget) break;
        budget -= n;
    }
    return spent;
}

void GbaConsole::copy_picture(uint8_t* out, bool redraw) const {
    if (!redraw && ppu_.framebuffer_latched && ppu_.latched_image()) {
        std::memcpy(out, ppu_.latched_image(), ppu_.view_bytes());
        return;
    }
    const GbaIo& io = bus_.io;
    ppu_.render(out, io.load16(0), io.regs, bus_.vram, bus_.oam, bus_.palette);
}

} // namespace gba

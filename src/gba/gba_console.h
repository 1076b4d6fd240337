#pragma once
// The console: the bus with every device behind it, the picture unit, the cartridge image and
// the BIOS, wired together once. It is built from a cartridge image and a BIOS, steps its
// devices to their events, waits out a halted CPU and hands out the current picture. Whoever
// runs guest code on it (the runtime) binds one pointer to it and listens to its frame events.
#include <cstdint>
#include <vector>

#include "gba/device_switches.h"
#include "gba/gba_bios.h"
#include "gba/gba_bus.h"
#include "gba/gba_ppu.h"
#include "gba/gba_schedule.h"

namespace gba {

// What a console's step reaches that belongs to whoever runs the machine: called after the
// vertical-blank transfers of each frame, and when the picture unit starts a new frame.
class ConsoleListener {
public:
    virtual ~ConsoleListener();
    virtual void vblank_started() = 0;
    virtual void frame_started() = 0;
};

// How the cartridge's own devices are set up beyond what the image says.
struct CartridgeSetup {
    bool solar_sensor = false;  // the game has the light sensor (or it is asked for)
    bool sound_shadow = false;  // the configuration's default for the sound-driver shadow
};

// Time spent drawing lines, gathered only while profiling is on.
struct ScanlineProfile {
    uint64_t ns = 0;
    uint64_t lines = 0;
};

// Large (the bus holds about 400 KiB of memories): allocate it on the heap.
class GbaConsole {
public:
    // The image is kept by the console; a BIOS that is not loaded leaves the BIOS region to the
    // open-bus latch. The page mapper is set up from the image and the switches are applied.
    GbaConsole(std::vector<uint8_t> rom, const GbaBios& bios, const DeviceSwitches& switches = {});
    ~GbaConsole();
    GbaConsole(const GbaConsole&) = delete;
    GbaConsole& operator=(const GbaConsole&) = delete;

    // The clock, the sensors and the sound-driver shadow, which look at the image and print
    // what they find (the session does this once its view is chosen).
    void configure_cartridge_devices(const CartridgeSetup& setup);

    GbaBus& bus() { return bus_; }
    const GbaBus& bus() const { return bus_; }
    GbaPpu& ppu() { return ppu_; }
    const GbaPpu& ppu() const { return ppu_; }
    GbaIo& io() { return bus_.io; }
    GbaAudio& audio() { return bus_.audio; }
    GbaBios& bios() { return bios_; }
    const std::vector<uint8_t>& rom() const { return rom_; }
    const DeviceSwitches& switches() const { return switches_; }

    void set_listener(ConsoleListener* listener) { listener_ = listener; }

    // Steps every device by `cycles` of CPU time, cut at each entry of the schedule on the
    // way: timers, serial port and picture unit; lines drawn at HBlank, the interrupt
    // synchroniser, the HBlank, VBlank and video-capture transfers, the frame latch, the
    // display interrupts. Sound sample events run inside the step (an entry only while the
    // sound-driver shadow renders: GbaAudio::cycles_until_deadline). A transfer that starts on
    // the way runs to its end inside the step, the devices advancing with its cycles
    // (io().dma.cycles_pending: the CPU's stall).
    void step(uint32_t cycles) {
        // Most steps (register catch-ups, the rest after an event) reach no event while no
        // transfer runs: one pass, without the loop's frame.
        if (cycles != 0 && cycles < schedule_.cycles_to_next() && !bus_.io.sio.device && !bus_.io.dma_busy())
            [[likely]] {
            pass(cycles);
            return;
        }
        step_through(cycles);
    }
    // The same step, cut at each event and transfer on the way: for a step known to reach the
    // next event.
    void step_through(uint32_t cycles);
    // Cycles to the nearest device event that must end a step: the schedule's next entry, or
    // an attached link device's own event; at least 1.
    uint32_t cycles_to_next_event() const {
        const uint32_t h = schedule_.cycles_to_next();
        return bus_.io.sio.device ? link_horizon(h) : h;
    }
    // Cycles to the nearest event the CPU must meet, at least 1: cycles_to_next_event(), or past
    // the visible lines' HBlanks while they only draw (no HBlank request asked for, no channel
    // enabled), or past a timer's overflow to where the interrupt request it raises reaches
    // the CPU. A later step draws those lines from memory as it stands at each: every write
    // that can show on a line brings the devices to it first.
    uint32_t cycles_to_next_stop() const;
    const EventSchedule& schedule() const { return schedule_; }

    bool halted() const { return bus_.io.halted; }
    // The wait of a halted CPU: hands `advance` (which moves the guest clock and steps the
    // devices) one event's worth of cycles at a time until the CPU wakes or `budget` cycles
    // have passed. Returns the cycles handed out.
    uint32_t wait_halted(uint32_t budget, void (*advance)(uint32_t cycles));

    // The picture to show now, view_bytes() long: the frame latched at the last VBlank, or
    // one drawn from the current memories when none is latched or `redraw` asks for it.
    void copy_picture(uint8_t* out, bool redraw = false) const;

    void set_scanline_profiling(bool on) { profile_lines_ = on; }
    const ScanlineProfile& scanline_profile() const { return profile_; }

private:
    // Out of line: the event path stays small, and drawing is measured apart from it.
    [[gnu::noinline]] void draw_line();
    // Moves every device by `cycles`, which reach the nearest entry (or, for a transfer's
    // cycles, may pass it): the events that came are handled and their devices post their
    // next ones. Inline in the step loop, which reaches most events; out of line for the
    // transfers' cycles.
    [[gnu::always_inline]] inline void reach(uint32_t cycles);
    void advance(uint32_t cycles);
    [[gnu::always_inline]] inline void line_events(uint32_t cycles);
    [[gnu::always_inline]] inline void visible_hblank(uint16_t line_before);
    // Steps on through visible lines whose events only draw, while `n` reaches each one's
    // HBlank; answers the cycles left.
    [[gnu::always_inline]] inline uint32_t plain_lines(uint32_t n);
    // Moves every device by fewer cycles than cycles_to_next_event(): counters, and the sound
    // events that need not end a step.
    void pass(uint32_t cycles);
    // A step of `cycles` that reaches the interrupt synchroniser's end, `horizon` away, and no
    // other entry, and brings it to rest, made as one pass; false (nothing moved) for any other.
    [[gnu::always_inline]] inline bool pass_interrupt_sync(uint32_t cycles, uint32_t horizon);
    void tick_units(uint32_t cycles);
    // Out of line: mostly only the sound unit moves, and the step stays small then.
    [[gnu::noinline]] void tick_busy_units(uint32_t cycles);
    // The entries reached are posted afresh by their devices.
    void post_reached();
    uint32_t link_horizon(uint32_t horizon) const;
    // The cycle the CPU must stop at for the timers' entry, other entries than those of the
    // kinds in `passed` (a bit each) taken into account.
    [[gnu::always_inline]] inline uint64_t timer_stop_at(uint32_t passed) const;

    // Before the devices, which post into it as they are wired.
    EventSchedule schedule_;
    std::vector<uint8_t> rom_;
    GbaBios bios_;
    DeviceSwitches switches_;
    GbaBus bus_;
    GbaPpu ppu_;
    ConsoleListener* listener_ = nullptr;
    bool profile_lines_ = false;
    ScanlineProfile profile_;
};

} // namespace gba

#pragma once
// The I/O unit behind 0x04000000-0x040003FF: the register file and the router to the
// devices behind it (interrupt controller, keypad, timers, DMA, serial port), the write
// capture ring and the co-simulation fingerprint.
#include <cstdint>
#include <memory>

#include "gba/gba_dma.h"
#include "gba/gba_interrupts.h"
#include "gba/gba_io_registers.h"
#include "gba/gba_keypad.h"
#include "gba/gba_schedule.h"
#include "gba/gba_serial_port.h"
#include "gba/gba_timers.h"
#include "gba/snapshot_codec.h"

namespace gba {

class GbaAudio;
class GbaPpu;
class GbaSerialDevice;

// One captured register write.
struct MmioCapEntry {
    uint64_t cycle;
    uint32_t address;
    uint32_t value;
    uint32_t size;
    uint32_t pc;
};

// One I/O unit's ring of its most recent register writes (TOLVANE_MMIO_CAP / TOLVANE_MMIO_DUMP),
// for the debug server's capture query and the exit dump. The ring is allocated on the first
// captured write and never grows; off until the console turns it on from its switches.
constexpr uint64_t kMmioCapCapacity = 0x40000;
class MmioCapture {
public:
    bool enabled() const { return enabled_; }
    // Writes recorded since the last reset; the ring holds the newest kMmioCapCapacity.
    uint64_t total() const { return written_; }
    uint64_t oldest() const;
    // Copies up to `max` records from number `start` on (the oldest kept when `start` is
    // older) into `out`; `first` gets the number of the first one copied.
    uint64_t query(uint64_t start, uint64_t max, MmioCapEntry* out, uint64_t& first) const;
    // Turns the capture on or off and forgets every record.
    void reset(bool enabled);
    void record(const MmioCapEntry& entry);

private:
    std::unique_ptr<MmioCapEntry[]> ring_;
    uint64_t written_ = 0;
    bool enabled_ = false;
};

class GbaIo {
public:
    // The "IO_0" payload: the registers and counters (kPayloadSize bytes, all an older state
    // holds), then what is in flight between two device events (kInFlightSize bytes): the
    // interrupt synchroniser, timer start and stop delays and triggered transfers. A state
    // taken at VBlank can hold a VBlank transfer that has not started yet.
    static constexpr uint32_t kPayloadSize = 1169;
    static constexpr uint32_t kInFlightSize =
        235 + DmaController::kCapturePartSize + DmaController::kCartridgePartSize;
    // What an older state holds in flight: no IME synchroniser, timer reload writes or DMA
    // read latches; or all of those but not a video capture's wait or the cartridge's
    // counter (it loads with neither).
    static constexpr uint32_t kInFlightSizeOlder = 204;
    static constexpr uint32_t kInFlightSizeLatches = 235;

    static constexpr uint32_t kIrqSyncCycles = InterruptController::kSyncCycles;
    static constexpr uint32_t kDmaStartDelay = DmaController::kStartDelay;
    static constexpr uint32_t kDmaLeadIn = DmaController::kLeadIn;
    static constexpr uint8_t kTimerStartDelay = Timers::kStartDelay;
    static constexpr uint8_t kTimerStopDelay = Timers::kStopDelay;
    static constexpr uint8_t kTimerReloadDelay = Timers::kReloadDelay;

    GbaIo();
    ~GbaIo();
    GbaIo(const GbaIo&) = delete;
    GbaIo& operator=(const GbaIo&) = delete;

    // ---- register access (offset from 0x04000000) -----------------------------------------
    uint8_t read8(uint32_t offset);
    uint16_t read16(uint32_t offset);
    uint32_t read32(uint32_t offset);
    void write8(uint32_t offset, uint8_t value);
    void write16(uint32_t offset, uint16_t value) { write16_commit(offset, value, true); }
    void write32(uint32_t offset, uint32_t value);
    void write16_commit(uint32_t offset, uint16_t value, bool capture);
    // A halfword or word (`width`) into BG0CNT to BLDY (0x008-0x055) that can split no line:
    // the bus's write without its dispatch. Only the picture unit hears of these registers.
    void write_picture_register(uint32_t offset, uint32_t value, uint32_t width);

    // ---- interrupts and keypad ----------------------------------------------------------------
    void request_irq(uint16_t mask) {
        store16(0x202, uint16_t(load16(0x202) | mask));
        irq_line_changed();
    }
    bool irq_requested() const { return irq.requested(regs); }
    bool irq_pending() const { return irq.pending(regs); }
    void tick_irq_sync(uint32_t cycles) { irq.tick(cycles); }
    // The interrupt synchroniser, the transfers' start delays, the timers and the serial port
    // all at rest at the schedule's cycle `now` (any for a unit without one): a step moves none
    // of them.
    bool counters_at_rest(uint64_t now) const {
        return irq.at_rest() && !dma.waiting() && sio.at_rest() && now < timers_quiet_until_;
    }
    uint32_t cycles_until_irq_sync() const { return irq.cycles_until_sync(); }
    uint16_t ie() const { return load16(0x200); }
    uint16_t if_reg() const { return load16(0x202); }
    uint16_t ime() const { return regs[0x208] & 1; }
    uint16_t dispstat() const { return load16(0x004); }
    void set_keyinput(uint16_t bits) { keypad.set_physical(*this, bits); }
    void set_synthesized_keyinput(uint16_t bits) { keypad.set_synthesized(*this, bits); }

    // ---- DMA -------------------------------------------------------------------------------------
    // Whoever steps the console runs started transfers with run_dma and advances the other
    // devices by the cycles each run takes.
    // Asked at every line: with no channel enabled (DMAxCNT_H bit 15, the high bytes 12 apart)
    // nothing is looked at further.
    void trigger_timed_dma(int mode) {
        if (any_dma_enabled()) dma.trigger_timed(*this, mode);
    }
    bool any_dma_enabled() const {
        const uint8_t* hi = regs + 0xBB;
        return ((hi[0] | hi[12] | hi[24] | hi[36]) & 0x80) != 0;
    }
    void end_video_capture() {
        dma.end_video_capture(*this);
        update_line_requests();
    }
    void tick_dma(uint32_t cycles) { dma.tick(cycles); }
    uint32_t cycles_until_dma_start() const { return dma.cycles_until_start(); }
    bool dma_busy() const { return dma.busy(); }
    // Moves units of the highest-priority started transfer, `budget` cycles' worth but at
    // least one unit (one at a time when it reads or writes I/O, so devices see each), or
    // spends owed stall cycles; returns the cycles taken, also added to dma.cycles_pending.
    // A run's end (enable bit, internal addresses, interrupt) comes with the call after its
    // last unit, when the owner has spent that unit's cycles, or with that unit where nothing
    // could tell (`budget` is the devices' horizon). Once nothing moves any more,
    // the CPU's next code fetch, sequential before the transfers took the bus, is not: a
    // last call charges the difference when that fetch is from the cartridge.
    uint32_t run_dma(uint32_t budget) { return dma.run(*this, budget); }
    void run_sound_fifo_dma(int n) { dma.run_sound_fifo(*this, n); }
    uint32_t dma_transfer_cost(uint32_t source, uint32_t destination, bool word, uint32_t count) const {
        return dma.transfer_cost(source, destination, word, count);
    }

    // ---- timers ----------------------------------------------------------------------------------
    void tick_timers(uint32_t cycles) {
        timers.tick(*this, cycles);
        note_timers_course();
    }
    // A console's step of `cycles`, the schedule moved on by them already.
    void step_timers(uint32_t cycles) {
        const uint64_t now = schedule_->now();
        timers.tick(*this, cycles, now, now < schedule_->due(DeviceEvent::kTimers));
        note_timers_course();
    }
    // Brings the counters, here and in the register file, to the schedule's clock: whoever
    // reads them, or changes how they count, asks first.
    void settle_timers() {
        if (schedule_) timers.settle(*this, schedule_->now());
    }
    // The register file for a reader outside the unit, its counters current.
    const uint8_t* settled_regs() {
        settle_timers();
        return regs;
    }
    uint32_t cycles_until_next_timer_event() {
        settle_timers();
        return timers.cycles_until_next_event();
    }

    // ---- serial port -----------------------------------------------------------------------------
    void set_serial_device(GbaSerialDevice* device);
    void tick_sio(uint32_t cycles) { sio.tick(*this, cycles); }
    uint32_t cycles_until_next_sio_event() const { return sio.cycles_until_next_event(); }

    // ---- event schedule ------------------------------------------------------------------------
    // The console's schedule, where the interrupt synchroniser, the transfers' start delays,
    // the timers and the serial port keep their next events (none without one: a unit alone
    // keeps no schedule). Binding one posts what is under way.
    void attach_schedule(EventSchedule* schedule);
    // Puts that device's next event into the schedule afresh (after its event came, or
    // anything else moved it).
    void post_irq_sync() {
        if (schedule_) schedule_->post_in(DeviceEvent::kInterrupt, irq.cycles_until_sync());
    }
    void post_dma_start() {
        if (schedule_) schedule_->post_in(DeviceEvent::kDmaStart, dma.cycles_until_start());
    }
    void post_timers() {
        if (schedule_) {
            settle_timers();
            schedule_->post_in(DeviceEvent::kTimers, timers.next_event(timer_requests_));
        }
        note_timers_course();
    }
    // The interrupt requests the timers' entry raises when it is nothing but overflows
    // (Timers::next_event), as of its posting.
    uint16_t timer_event_requests() const { return timer_requests_; }
    // A link device keeps the port's timing to itself: the console asks it directly.
    void post_serial() {
        if (schedule_)
            schedule_->post_in(DeviceEvent::kSerial, sio.device ? EventSchedule::kNoEvent : sio.cycles_until_next_event());
    }
    void post_all() {
        post_irq_sync();
        post_dma_start();
        post_timers();
        post_serial();
    }

    // ---- guest clock ---------------------------------------------------------------------------
    // Where this unit and its devices read the guest clock and the executing PC. The runtime
    // installs both when it binds the machine; unset sources read as 0. gba never links
    // against the runtime.
    void set_guest_clock_sources(const uint64_t* cycles, uint32_t (*current_pc)()) {
        cycle_source_ = cycles;
        pc_source_ = current_pc;
    }
    uint64_t guest_cycles() const { return cycle_source_ ? *cycle_source_ : 0; }
    uint32_t guest_pc() const { return pc_source_ ? pc_source_() : 0; }

    // ---- diagnostics -------------------------------------------------------------------------
    void warn_unhandled(uint32_t offset, uint32_t value, bool write, uint8_t width);
    uint64_t cosim_hash() const;
    int cosim_dump(char* buffer, int size) const;

    // ---- snapshots ("IO_0") ----------------------------------------------------------------
    void serialize(tolvane::debug::SnapshotWriter& w);
    // Checks every field against the unit's limits; a bad or short payload changes nothing
    // and clears r.ok. A payload that ends after the fixed part has nothing in flight.
    void deserialize(tolvane::debug::SnapshotReader& r);

    // Raw store helpers (little-endian).
    uint16_t load16(uint32_t offset) const { return io_load16(regs, offset); }
    uint32_t load32(uint32_t offset) const { return io_load32(regs, offset); }
    void store16(uint32_t offset, uint16_t v) { io_store16(regs, offset, v); }

    GbaPpu* ppu = nullptr;
    GbaAudio* audio = nullptr;
    uint8_t regs[kIoRegisterBytes] = {};
    bool halted = false;
    uint64_t io_unhandled = 0;
    // Diagnostics switch (DeviceSwitches): report unhandled registers.
    bool verbose_warnings = false;
    MmioCapture write_capture;

    // The devices behind the register file.
    InterruptController irq;
    Keypad keypad;
    Timers timers;
    DmaController dma;
    SerialPort sio;
    // The host's keys, under the name the session's input code reads them by.
    uint16_t& keys_physical = keypad.physical;

private:
    EventSchedule* schedule_ = nullptr;
    // The timers need no step before this cycle of the schedule: off (never), or counting
    // short of their entry with no start, stop or reload on its way (their entry); 0 while a
    // step must move them.
    uint64_t timers_quiet_until_ = EventSchedule::kNever;
    uint16_t timer_requests_ = 0;
    const uint64_t* cycle_source_ = nullptr;
    uint32_t (*pc_source_)() = nullptr;
    // Distinct unhandled accesses this unit has reported.
    static constexpr uint32_t kMaxWarnings = 64;
    uint64_t warned_keys_[kMaxWarnings] = {};
    uint32_t warned_count_ = 0;
    bool warned_suppressed_ = false;

    void capture(uint32_t offset, uint32_t value, uint32_t size);
    // A halfword of a register no device but the picture unit answers for (DISPCNT aside).
    void store_plain16(uint32_t offset, uint16_t value);
    // BGnX or BGnY of an affine background whole, as an HBlank transfer may rewrite every line:
    // both halves stored, the reference point marked written, as two halfword writes would.
    void store_reference_point(uint32_t offset, uint32_t value);
    // After anything that may change how the timers go on: their entry posted, a step. A unit
    // without a schedule steps them whenever they run.
    void note_timers_course() {
        timers_quiet_until_ = timers.at_rest()                      ? EventSchedule::kNever
                              : schedule_ && timers.counts_lazily() ? schedule_->due(DeviceEvent::kTimers)
                                                                    : 0;
    }
    void irq_line_changed() {
        irq.line_changed(regs);
        post_irq_sync();
    }
    void ime_written(bool before) {
        irq.ime_changed(regs, before);
        post_irq_sync();
    }
    // DISPSTAT was written; LYC was `old_lyc`.
    void dispstat_written(uint8_t old_lyc);
    // Tells the picture unit which of its points DISPSTAT and channel 3's control ask for.
    void update_line_requests();
    uint32_t vcount_request_line() const { return (regs[0x004] & 0x20) ? regs[0x005] : kNoVcountRequestLine; }
    static constexpr uint32_t kNoVcountRequestLine = 0xFFFF;
    bool read_in_flight(tolvane::debug::SnapshotReader& r, InterruptController& irq_next, Timers& timers_next,
                        DmaController& dma_next) const;
};

} // namespace gba

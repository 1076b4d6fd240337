#pragma once
// The I/O unit behind 0x04000000-0x040003FF: the register store, interrupts, keypad, DMA,
// timers, the serial port, the write capture ring and the co-simulation fingerprint.
#include <cstdint>
#include <optional>

#include "armv4t/bus.h"
#include "gba/snapshot_codec.h"

namespace gba {

class GbaAudio;
class GbaPpu;
class GbaSave;
class GbaSerialDevice;

// One captured register write.
struct MmioCapEntry {
    uint64_t cycle;
    uint32_t address;
    uint32_t value;
    uint32_t size;
    uint32_t pc;
};

// Where the devices read the guest clock and the executing PC. The runtime installs both
// when it binds a machine; unset sources read as 0. gba never links against the runtime.
void set_guest_clock_sources(const uint64_t* cycles, uint32_t (*current_pc)());
uint64_t guest_cycles();
uint32_t guest_pc();

// Process-wide I/O write capture (TOLVANE_MMIO_CAP / TOLVANE_MMIO_DUMP).
constexpr uint64_t kMmioCapCapacity = 0x40000;
bool gba_mmio_cap_enabled();
uint64_t gba_mmio_cap_total();
uint64_t gba_mmio_cap_oldest();
uint64_t gba_mmio_cap_query(uint64_t start, uint64_t max, MmioCapEntry* out, uint64_t& first);
// Turns the capture on or off and forgets every record (the console does this once with its
// switch; tests between cases).
void gba_mmio_cap_reset(bool enabled);

const char* dma_ram_implementation();

class GbaIo {
public:
    // The "IO_0" payload: the registers and counters (kPayloadSize bytes, all an older state
    // holds), then what is in flight between two device events (kInFlightSize bytes): the
    // interrupt synchroniser, timer start and stop delays and triggered transfers. A state
    // taken at VBlank can hold a VBlank transfer that has not started yet.
    static constexpr uint32_t kPayloadSize = 1169;
    static constexpr uint32_t kInFlightSize = 235;
    // What an older state holds in flight: no IME synchroniser, timer reload writes or DMA
    // read latches.
    static constexpr uint32_t kInFlightSizeOlder = 204;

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

    // ---- interrupts and keypad ----------------------------------------------------------------
    // A request (IE & IF turning non-zero) reaches the CPU through a synchroniser: it is seen
    // kIrqSyncCycles later, and one taken back within them (IE or IF cleared) is never seen.
    static constexpr uint32_t kIrqSyncCycles = 3;

    void request_irq(uint16_t mask) {
        store16(0x202, uint16_t(load16(0x202) | mask));
        irq_line_changed();
    }
    // IE & IF as the CPU sees it: this ends a halt whatever IME and the CPSR I bit say.
    bool irq_requested() const { return (load16(0x200) & load16(0x202)) != 0 && irq_sync_left == 0; }
    // IME reaches the CPU through the same synchroniser: for kIrqSyncCycles after a write
    // that changes it the CPU still sees the value before, so an interrupt whose request is
    // already seen is taken right after IME is cleared.
    bool irq_pending() const { return irq_requested() && (ime_sync_left ? ime_before : (regs[0x208] & 1) != 0); }
    void tick_irq_sync(uint32_t cycles) {
        irq_sync_left = cycles >= irq_sync_left ? 0 : irq_sync_left - cycles;
        ime_sync_left = cycles >= ime_sync_left ? 0 : uint8_t(ime_sync_left - cycles);
    }
    uint32_t cycles_until_irq_sync() const {
        const uint32_t line = irq_sync_left ? irq_sync_left : 0xFFFFFFFFu;
        return ime_sync_left && ime_sync_left < line ? ime_sync_left : line;
    }
    uint16_t ie() const { return load16(0x200); }
    uint16_t if_reg() const { return load16(0x202); }
    uint16_t ime() const { return regs[0x208] & 1; }
    uint16_t dispstat() const { return load16(0x004); }
    void set_keyinput(uint16_t bits);
    void set_synthesized_keyinput(uint16_t bits);

    // ---- DMA -------------------------------------------------------------------------------------
    // A trigger (an enabling write with start timing 0, VBlank, the HBlank of a visible line,
    // the video-capture lines of channel 3) starts the channel's transfer kDmaStartDelay
    // cycles later. From then the CPU stands still while the units move, the channel of
    // highest priority (0) first; whoever steps the console runs them with run_dma and
    // advances the other devices by the cycles each run takes.
    static constexpr uint32_t kDmaStartDelay = 2;
    // Mode 1 at VBlank, 2 at the HBlank of lines 0-159, 3 at the HBlank of lines 2-161
    // (channel 3 only: video capture).
    void trigger_timed_dma(int mode);
    // Line 162: channel 3 ends its video capture and turns itself off.
    void end_video_capture();
    void tick_dma(uint32_t cycles);
    uint32_t cycles_until_dma_start() const;
    // A started transfer, or stall cycles of a sound FIFO refill the devices have not spent.
    bool dma_busy() const { return dma_.started != 0 || dma_.stall_owed != 0 || dma_.fetch_broken; }
    // Moves units of the highest-priority started transfer, `budget` cycles' worth but at
    // least one unit (one at a time when it reads or writes I/O, so devices see each), or
    // spends owed stall cycles; returns the cycles taken, also added to dma_cycles_pending.
    // A run's end (enable bit, internal addresses, interrupt) comes with the call after its
    // last unit, when the owner has spent that unit's cycles. Once nothing moves any more,
    // the CPU's next code fetch, sequential before the transfers took the bus, is not: a
    // last call charges the difference when that fetch is from the cartridge.
    uint32_t run_dma(uint32_t budget);
    // A sound FIFO refill: four words at once, its cycles owed as stall.
    void run_sound_fifo_dma(int n);
    uint32_t dma_transfer_cost(uint32_t source, uint32_t destination, bool word, uint32_t count) const;

    // ---- timers ----------------------------------------------------------------------------------
    void tick_timers(uint32_t cycles);
    uint32_t cycles_until_next_timer_event() const;

    // ---- serial port -----------------------------------------------------------------------------
    void set_serial_device(GbaSerialDevice* device);
    void tick_sio(uint32_t cycles);
    uint32_t cycles_until_next_sio_event() const;

    // ---- diagnostics -------------------------------------------------------------------------
    void warn_unhandled(uint32_t offset, uint32_t value, bool write, uint8_t width);
    uint64_t cosim_hash() const;
    int cosim_dump(char* buffer, int size) const;

    // ---- snapshots ("IO_0") ----------------------------------------------------------------
    void serialize(tolvane::debug::SnapshotWriter& w) const;
    // Checks every field against the unit's limits; a bad or short payload changes nothing
    // and clears r.ok. A payload that ends after the fixed part has nothing in flight.
    void deserialize(tolvane::debug::SnapshotReader& r);

    // Raw store helpers (little-endian).
    uint16_t load16(uint32_t offset) const { return uint16_t(regs[offset] | (regs[offset + 1] << 8)); }
    uint32_t load32(uint32_t offset) const { return uint32_t(load16(offset)) | (uint32_t(load16(offset + 2)) << 16); }
    void store16(uint32_t offset, uint16_t v) {
        regs[offset] = uint8_t(v);
        regs[offset + 1] = uint8_t(v >> 8);
    }

    GbaSerialDevice* serial = nullptr;
    GbaPpu* ppu = nullptr;
    armv4t::Bus* dma_bus = nullptr;
    GbaAudio* audio = nullptr;
    uint8_t regs[1024] = {};
    bool halted = false;
    bool irq_line = false;        // IE & IF non-zero, as of the last change through a write or request
    uint32_t irq_sync_left = 0;   // cycles before the CPU sees it
    bool ime_before = false;      // IME as the CPU sees it while a change is on its way
    uint8_t ime_sync_left = 0;    // cycles before the CPU sees the change
    uint16_t keys_physical = 0x3FF;
    uint16_t keys_synthesized = 0x3FF;
    uint64_t io_unhandled = 0;
    uint64_t dma_runs[4] = {};
    uint64_t dma_words[4] = {};
    uint16_t timer_reload[4] = {};
    uint16_t timer_counter[4] = {};
    uint16_t timer_control[4] = {};
    uint32_t timer_prescale_acc[4] = {};
    // An enabled timer counts from a couple of cycles after the enabling write and a disabled
    // one goes on for a cycle after the disabling write (with the control it had).
    static constexpr uint8_t kTimerStartDelay = 2;
    static constexpr uint8_t kTimerStopDelay = 1;
    uint8_t timer_start_in[4] = {};
    uint8_t timer_stop_in[4] = {};
    uint16_t timer_stop_control[4] = {};
    // A reload value reaches the timer after the store's write cycle (its second): an
    // overflow in the write's own cycle still reloads the old value.
    static constexpr uint8_t kTimerReloadDelay = 2;
    uint8_t timer_reload_in[4] = {};
    uint16_t timer_reload_next[4] = {};
    uint32_t dma_next_source[4] = {};
    uint32_t dma_next_dest[4] = {};
    bool sio_active = false;
    uint32_t sio_cycles_left = 0;
    uint32_t dma_cycles_pending = 0;
    // Counts whatever may move an event of this unit other than its own ticks (register
    // writes, interrupt line changes, loads, a serial device coming or going), so the
    // console can keep the distance to the unit's next event between them.
    uint32_t schedule_changes = 0;
    // Diagnostics switches (DeviceSwitches): report unhandled registers, report DMA writes to
    // one address.
    bool verbose_warnings = false;
    std::optional<uint32_t> dma_watch;

    // Set by the system bus that embeds this unit: its save memory (for DMA 3 requests to the
    // EEPROM window) and the bus itself, so a DMA through another bus skips that check.
    GbaSave* save = nullptr;
    const armv4t::Bus* system_bus = nullptr;

private:
    // A triggered transfer: waiting out its start delay, then moving units.
    struct DmaRun {
        int timed_mode = -1;  // -1: an immediate transfer
        uint16_t cnt_h = 0;
        uint32_t count = 0, done = 0;
        uint32_t source = 0, dest = 0, initial_dest = 0;
        int32_t src_step = 0, dst_step = 0;
        uint32_t first_cost = 0, unit_cost = 0;
        uint32_t start_in = 0;
        bool io_side = false;  // reads or writes I/O: one unit per run
    };
    struct DmaState {
        DmaRun run[4];
        uint8_t triggered = 0;  // channels with a run, waiting or started
        uint8_t started = 0;    // channels whose run is moving units
        int8_t finishing = -1;  // a channel whose last unit moved
        uint32_t stall_owed = 0;
        // What each channel last moved: its reads of regions it cannot reach return it.
        uint32_t latch[4] = {};
        // Units moved since the CPU last fetched: its next cartridge fetch is non-sequential.
        bool fetch_broken = false;
    };

    void capture(uint32_t offset, uint32_t value, uint32_t size);
    void irq_line_changed();
    void ime_changed(bool before);
    void lyc_written(uint8_t old_lyc);
    void keypad_check();
    void trigger_dma(int n, int timed_mode);
    uint32_t dma_read(int n, uint32_t source, bool word);
    uint32_t dma_unit_cost(DmaRun& r) const;
    uint32_t fetch_after_dma_cycles() const;
    uint32_t settle_fetch();
    void move_unit(int n, DmaRun& run);
    void finish_dma(int n);
    void dma_control_write(int n, uint16_t value);
    void timer_write(uint32_t offset, uint16_t value);
    void count_timers(uint32_t cycles);
    void apply_timer_reloads(uint32_t cycles);
    void sio_control_write(uint16_t value);
    void fifo_step(int timer);
    void observe_eeprom_request(int n, uint32_t destination, uint32_t count);
    void add_dma_cycles(uint32_t cycles);
    // Limits of a loaded state: no unit of any bus costs more, no FIFO refills add up to more.
    static constexpr uint32_t kMaxDmaUnitCost = 256;
    static constexpr uint32_t kMaxDmaStall = 1u << 20;
    void serialize_in_flight(tolvane::debug::SnapshotWriter& w) const;
    bool deserialize_in_flight(tolvane::debug::SnapshotReader& r);

    DmaState dma_;
};

} // namespace gba

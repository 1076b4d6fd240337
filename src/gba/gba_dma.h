#pragma once
// The four DMA channels. Their source, destination and control registers live in the
// register file; the controller keeps the internal addresses, the transfers under way and
// the bus they move through.
#include <cstdint>
#include <optional>

#include "armv4t/bus.h"
#include "gba/snapshot_codec.h"

namespace gba {

class GbaIo;
class GbaSave;

const char* dma_ram_implementation();

class DmaController {
public:
    // A trigger (VBlank, the HBlank of a visible line, the video-capture lines of channel 3)
    // starts the channel's transfer at once; an enabling write with start timing 0 starts it
    // kStartDelay cycles after the write is applied: the store's write cycle ends, and the
    // channel needs one more cycle to see its enable. A transfer begins with kLeadIn internal
    // cycles before its first unit; from its start the CPU stands still while the units move,
    // the channel of highest priority (0) first.
    static constexpr uint32_t kStartDelay = 2;
    static constexpr uint32_t kLeadIn = 2;

    // A write to DMAxCNT_H (a byte write acts like the halfword it lands in).
    void control_write(GbaIo& io, int n, uint16_t value);
    // Mode 1 at VBlank, 2 at the HBlank of lines 0-159, 3 as lines 2-161 begin (channel 3
    // only: video capture, from the frame after the one it was enabled in when that was
    // during lines 0-161).
    void trigger_timed(GbaIo& io, int mode);
    // Line 162: channel 3 ends its video capture and turns itself off, unless it was enabled
    // during this frame's capture lines and waits for the next frame's.
    void end_video_capture(GbaIo& io);
    void tick(uint32_t cycles) {
        if (state_.triggered & ~state_.started) count_down(cycles);
    }
    uint32_t cycles_until_start() const;
    // A channel triggered and counting down its start delay.
    bool waiting() const { return (state_.triggered & ~state_.started) != 0; }
    // A started transfer, or stall cycles of a sound FIFO refill the devices have not spent.
    bool busy() const { return (uint32_t(state_.started) | state_.stall_owed | uint32_t(state_.fetch_broken)) != 0; }
    // See GbaIo::run_dma.
    // Out of line, so the console's step loop stays small while no transfer runs.
    [[gnu::noinline]] uint32_t run(GbaIo& io, uint32_t budget);
    // The last unit of a run has moved, taking `took` cycles (run's result): where nothing
    // could tell, the run ends now rather than at the next call, `took` growing by the cycles of
    // the CPU's refetch after it, so the owner spends both at once. False: nothing changed.
    bool finishing() const { return state_.finishing >= 0; }
    bool end_with_last_unit(GbaIo& io, uint32_t horizon, uint32_t& took);
    // A sound FIFO refill: four words at once, its cycles owed as stall.
    void run_sound_fifo(GbaIo& io, int n);
    uint32_t transfer_cost(uint32_t source, uint32_t destination, bool word, uint32_t count) const;

    // ---- snapshot parts, in the order the I/O section holds them --------------------------
    // Transfers and units moved per channel.
    void write_totals(tolvane::debug::SnapshotWriter& w) const;
    void read_totals(tolvane::debug::SnapshotReader& r);
    // The internal source and destination addresses.
    void write_next_addresses(tolvane::debug::SnapshotWriter& w) const;
    void read_next_addresses(tolvane::debug::SnapshotReader& r);
    // Triggered transfers, waiting or moving.
    void write_runs(tolvane::debug::SnapshotWriter& w) const;
    bool read_runs(tolvane::debug::SnapshotReader& r);
    // What each channel last moved.
    void write_latches(tolvane::debug::SnapshotWriter& w) const;
    void read_latches(tolvane::debug::SnapshotReader& r);
    // A video capture waiting for the next frame.
    static constexpr uint32_t kCapturePartSize = 1;
    void write_capture(tolvane::debug::SnapshotWriter& w) const;
    void read_capture(tolvane::debug::SnapshotReader& r);
    // The cartridge's address counter.
    static constexpr uint32_t kCartridgePartSize = 4;
    void write_cartridge(tolvane::debug::SnapshotWriter& w) const;
    void read_cartridge(tolvane::debug::SnapshotReader& r);
    void clear_in_flight() {
        state_ = State{};
        cart_next = 0;
        capture_waits_ = false;
    }

    // The bus units move through, and (set by the system bus that embeds the I/O unit) its
    // save memory, for channel 3 requests to the EEPROM window, and the system bus itself,
    // so a DMA through another bus skips that check.
    armv4t::Bus* bus = nullptr;
    GbaSave* save = nullptr;
    const armv4t::Bus* system_bus = nullptr;
    // Reports every unit written to this address (a diagnostics switch).
    std::optional<uint32_t> watch;

    uint64_t runs[4] = {};
    uint64_t words[4] = {};
    uint32_t next_source[4] = {};
    uint32_t next_dest[4] = {};
    // Cycles the transfers took that the CPU has not yet stood still for.
    uint32_t cycles_pending = 0;
    // The cartridge counts its own address: the address after the last cartridge access
    // (0: none known). The CPU's cartridge reads set it as well as the units moved here; a
    // cartridge unit is sequential only where it continues it.
    uint32_t cart_next = 0;
    void note_cartridge_access(uint32_t address, uint32_t width) { cart_next = address + width; }
    // A CPU read, from code at `pc`. Code in the cartridge moves the counter with its own
    // fetches (so a transfer never continues it), and translated code there reads its literal
    // pools without the bus: its reads are left out, so every CPU path keeps the same counter.
    void note_cpu_cartridge_read(uint32_t pc, uint32_t address, uint32_t width) {
        if ((pc >> 24) - 8u >= 6u) cart_next = address + width;
    }

private:
    // A triggered transfer: waiting out its start delay, then moving units.
    struct Run {
        int timed_mode = -1;  // -1: an immediate transfer
        uint16_t cnt_h = 0;
        uint32_t count = 0, done = 0;
        uint32_t source = 0, dest = 0, initial_dest = 0;
        int32_t src_step = 0, dst_step = 0;
        uint32_t first_cost = 0, unit_cost = 0;
        uint32_t start_in = 0;
        bool io_side = false;  // reads or writes I/O: one unit per run
    };
    struct State {
        Run run[4];
        uint8_t triggered = 0;  // channels with a run, waiting or started
        uint8_t started = 0;    // channels whose run is moving units
        int8_t finishing = -1;  // a channel whose last unit moved
        uint32_t stall_owed = 0;
        // What each channel last moved: its reads of regions it cannot reach return it.
        uint32_t latch[4] = {};
        // Units moved since the CPU last fetched: its next cartridge fetch is non-sequential.
        bool fetch_broken = false;
    };
    // Channel 3 enabled for video capture during lines 0-161: it starts with the next frame.
    bool capture_waits_ = false;
    // What each channel's last trigger set up, and from what: its control registers (CNT_H,
    // CNT_L), its source's and destination's regions and its timing, the wait entries of both
    // (see trigger). Never saved: a loaded state sets up afresh.
    struct Setup {
        uint32_t control = 0;
        uint32_t where = ~0u;  // ~0u: nothing kept
        uint32_t waits = 0;
        Run run;
    };
    Setup setups_[4];

    // Limits of a loaded state: no unit of any bus costs more, no FIFO refills add up to more.
    static constexpr uint32_t kMaxUnitCost = 256;
    static constexpr uint32_t kMaxStall = 1u << 20;

    // Out of line, so the device step stays small while no transfer waits to start.
    [[gnu::noinline]] void count_down(uint32_t cycles);
    void trigger(GbaIo& io, int n, int timed_mode);
    // Out of line: a kept setup is taken again without it.
    [[gnu::noinline]] void set_up(const GbaIo& io, int n, int timed_mode, uint32_t control, uint32_t source,
                                  uint32_t initial_dest);
    void begin_run(int n);
    uint32_t read_unit(int n, uint32_t source, uint32_t dest, bool word);
    // A unit of work RAM at `at`, the channel's latch set from it.
    uint32_t read_in_place(int n, const uint8_t* at, bool word);
    bool continues_cartridge(const GbaIo& io, uint32_t address) const;
    uint32_t unit_cost(Run& r) const;
    uint32_t fetch_after_dma_cycles(const GbaIo& io) const;
    uint32_t settle_fetch(const GbaIo& io);
    void move_unit(int n, Run& run);
    void move_picture_unit(GbaIo& io, int n, Run& run);
    static void step_on(Run& r) {
        r.source += uint32_t(r.src_step);
        r.dest += uint32_t(r.dst_step);
        r.done += 1;
    }
    uint32_t stall_with_unit(GbaIo& io, uint32_t budget);
    // Out of line: the calls that only end a run or spend stall cycles stay small.
    [[gnu::noinline]] uint32_t move_units(GbaIo& io, uint32_t budget);
    uint64_t move_work_ram_units(int n, Run& r, uint32_t budget, uint64_t spent);
    uint64_t copy_work_ram_units(int n, Run& r, uint32_t budget, uint64_t spent);
    void finish(GbaIo& io, int n);
    void observe_eeprom_request(int n, uint32_t destination, uint32_t count);
    void add_cycles(uint32_t cycles);
    int access_cycles(uint32_t address, uint8_t width, bool sequential) const;
    int code_wait(uint32_t address, bool thumb, bool sequential) const;

    State state_;
};

} // namespace gba

#pragma once
// Serial real-time clock on the cartridge port. Calendar time comes from the host's local
// clock (or a fixed epoch) plus the offset the game sets.
#include <cstddef>
#include <cstdint>

#include "gba/device_switches.h"
#include "gba/gba_gpio.h"
#include "gba/snapshot_codec.h"

namespace gba {

class GbaRtc final : public GpioDevice {
public:
    struct Civil {
        int32_t year = 1970;
        uint8_t month = 1;   // 1-12
        uint8_t day = 1;     // 1-31
        uint8_t weekday = 4; // 0 = Sunday
        uint8_t hour = 0;
        uint8_t minute = 0;
        uint8_t second = 0;
    };

    enum : uint32_t { kIdle = 0, kCommand = 1, kSending = 2, kReceiving = 3 };

    // Active when the image carries the clock library's identification string (and the
    // switches do not turn the clock off); takes the fixed epoch and the trace switch.
    void configure(const uint8_t* rom, uint64_t size, const DeviceSwitches& switches = {});

    bool gpio_active() const override { return active; }
    void gpio_write(uint8_t pins) override;
    int gpio_drive(uint8_t pin) const override;

    int64_t current_seconds() const;

    void serialize(tolvane::debug::SnapshotWriter& w) const;
    // A bad or truncated payload leaves the clock as it was and clears r.ok.
    void deserialize(tolvane::debug::SnapshotReader& r);

    void set_emulated_clock(int64_t base, uint64_t cycles);
    void advance_emulated_clock(uint32_t cycles);

    // Calendar helpers (proleptic Gregorian, 1970-01-01 = 0, no time zone).
    static int64_t linear_seconds(const Civil& c);
    static Civil civil_from_seconds(int64_t seconds);

    Civil host_now() const;
    Civil now() const;

    bool emulated = false;
    uint64_t emulated_cycles = 0;
    bool active = false;
    bool prev_sck = false;
    bool prev_cs = false;
    bool sio_out = false;
    uint32_t state = kIdle;
    uint8_t command_shift = 0;
    uint8_t bit_index = 0;
    uint64_t byte_index = 0;
    uint64_t data_length = 0;
    uint8_t data[7] = {};
    uint8_t reg = 0;
    bool data_lsb_first = false;
    uint8_t control = 0;
    int64_t offset_seconds = 0;
    bool seeded = false;
    int64_t base_seconds = 0;
    int64_t steady_base = 0;
    bool epoch_fixed = false;
    bool forced = false;
    int64_t forced_seconds = 0;
    int64_t epoch_seconds = 0;
    bool trace = false;

private:
    void seed_boot_time();
    void decode_command();
    void clock_bit(bool sio);
    void advance_byte(bool commit);
    void commit_write();
    void load_datetime();
    void load_time();
    void set_offset_from(const Civil& c);
    int bit_pos() const;
    void reset_clock();
    int64_t raw_seconds() const;
    int64_t host_seconds() const;
};

} // namespace gba

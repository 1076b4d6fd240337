#pragma once
// The devices' diagnostic and test switches in one record. The session reads them once (from
// the environment variables named beside each field) and hands the record to the console,
// which gives each device its part; the devices never read the environment themselves.
// Every field defaults to "off".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace gba {

struct DeviceSwitches {
    // Bus and I/O unit.
    bool log_unmapped = false;              // TOLVANE_LOG_UNMAPPED: print every unmapped access
    bool verbose_io_warnings = false;       // TOLVANE_VERBOSE_IO_WARNINGS: report unhandled registers
    std::optional<uint32_t> dma_watch;      // TOLVANE_DMA_WATCH_ADDR: report DMA writes to this address
    bool mmio_capture = false;              // TOLVANE_MMIO_CAP, or a TOLVANE_MMIO_DUMP path

    // Cartridge clock.
    bool rtc_off = false;                   // QUARN_RTC_OFF
    bool rtc_trace = false;                 // QUARN_TRACE_RTC
    std::optional<int64_t> rtc_epoch;       // QUARN_RTC_EPOCH: a fixed start time in seconds

    // Light and rotation sensors.
    bool solar_off = false;                 // QUARN_SOLAR_OFF
    std::optional<uint8_t> solar_fixed;     // QUARN_SOLAR_FIXED: a pinned brightness
    bool gyro_sweep = false;                // TOLVANE_GYRO_TEST=sweep
    std::optional<int64_t> gyro_offset;     // TOLVANE_GYRO_TEST=<offset>

    // Sound unit.
    std::optional<bool> audio_shadow;       // TOLVANE_AUDIO_SHADOW: wins over the configuration
    bool audio_fifo_trace = false;          // TOLVANE_AUDIO_FIFO_TRACE
};

// The value of a named switch, or nullopt when it is not set (the session passes the
// environment; tests a table).
using SwitchLookup = std::function<std::optional<std::string>(const char* name)>;

// The record from the named values, each read by its own rule (merely set, set and not
// beginning with '0', a number with base-prefix detection, ...).
DeviceSwitches parse_device_switches(const SwitchLookup& lookup);

} // namespace gba

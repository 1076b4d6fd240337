/*
 * Turns named text switches into one DeviceSwitches record. Every value comes through the lookup
 * passed in, and Reader supplies the parsing rules, from "merely present" to "a whole number".
 * Text that a rule refuses leaves the field at its default.
 */
#include "gba/device_switches.h"

#include <cerrno>
#include <cstdlib>

namespace gba {
namespace {

struct Reader {
    const SwitchLookup& lookup;

    // An empty value counts as set.
    bool set(const char* name) const { return lookup(name).has_value(); }
    // Set, non-empty and not beginning with '0'.
    bool on(const char* name) const {
        const auto v = lookup(name);
        // Only the first character matters: "0x10" is off, "false" is on.
        return v && !v->empty() && (*v)[0] != '0';
    }
    // The whole text as a number (base from the prefix).
    std::optional<long long> number(const char* name) const {
        const auto v = lookup(name);
        if (!v || v->empty()) return std::nullopt;
        // strtoll reports overflow through errno and does not clear it on success.
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(v->c_str(), &end, 0);
        if (errno != 0 || end == v->c_str() || *end != '\0') return std::nullopt;
        return n;
    }
    // A number at the start of the text; nullopt when none starts it.
    std::optional<long long> leading(const char* name, int base) const {
        // Trailing text is accepted, so "12abc" gives 12, where number would refuse it.
        const auto v = lookup(name);
        if (!v) return std::nullopt;
        const char* s = v->c_str();
        char* end = nullptr;
        const long long n = std::strtoll(s, &end, base);
        if (end == s) return std::nullopt;
        return n;
    }
};

} // namespace

DeviceSwitches parse_device_switches(const SwitchLookup& lookup) {
    const Reader r{lookup};
    DeviceSwitches s;
    s.log_unmapped = r.set("TOLVANE_LOG_UNMAPPED");
    s.verbose_io_warnings = r.on("TOLVANE_VERBOSE_IO_WARNINGS");
    if (const auto n = r.number("TOLVANE_DMA_WATCH_ADDR")) s.dma_watch = uint32_t(*n);
    const auto dump = lookup("TOLVANE_MMIO_DUMP");
    s.mmio_capture = r.on("TOLVANE_MMIO_CAP") || (dump && !dump->empty());

    s.rtc_off = r.set("QUARN_RTC_OFF");
    s.rtc_trace = r.set("QUARN_TRACE_RTC");
    if (const auto n = r.leading("QUARN_RTC_EPOCH", 10)) s.rtc_epoch = int64_t(*n);

    s.solar_off = r.set("QUARN_SOLAR_OFF");
    // 256 or -1 leaves the field unset; nothing is clamped.
    if (const auto n = r.leading("QUARN_SOLAR_FIXED", 0); n && *n >= 0 && *n <= 255) s.solar_fixed = uint8_t(*n);
    if (const auto g = lookup("TOLVANE_GYRO_TEST"); g && !g->empty()) {
        // Text without a number still sets an offset, of 0.
        if (*g == "sweep") s.gyro_sweep = true;
        else s.gyro_offset = int64_t(std::strtoll(g->c_str(), nullptr, 0));
    }

    // Only the exact text "0" turns it off; unset stays nullopt, apart from false.
    if (const auto a = lookup("TOLVANE_AUDIO_SHADOW")) s.audio_shadow = *a != "0";
    s.audio_fifo_trace = r.on("TOLVANE_AUDIO_FIFO_TRACE");
    return s;
}

} // namespace gba

/*
 * Emulates a cartridge real-time clock that the game reaches through three GPIO pins. gpio_write
 * turns pin levels into clocked bits, clock_bit gathers a command, and decode_command then
 * prepares bytes to send or a buffer to fill, which commit_write applies once full. Time is kept
 * as a count of seconds: a base from the host or an emulated cycle count, plus the offset the game
 * made by setting the clock. Calendar fields are derived from that count only when read, and
 * snapshots store the resulting time, not its parts.
 */
#include "gba/gba_rtc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/bytes.h"
#include "platform/platform.h"

namespace gba {

namespace {

// The search covers 8 characters, leaving out the terminator, so any version digits may follow.
constexpr char kIdent[] = "SIIRTC_V";
constexpr int64_t kDaySeconds = 86400;

// Clock sums wrap instead of overflowing: a restored or forced value is outside input.
int64_t wrap_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t wrap_sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }

// Division in C++ truncates toward zero; this rounds down, so second -1 falls on day -1 and not
// day 0.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969, day
// 306: 4 * 146097 + 135080 - 719468 = 0.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = m > 2 ? m - 3 : m + 9;
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

uint8_t to_bcd(unsigned v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }
// Nibbles above 9 are not rejected: 0xFF gives 165, so commit_write limits the fields that need a
// range.
unsigned from_bcd(uint8_t b) { return unsigned(b >> 4) * 10 + (b & 0x0F); }

int64_t monotonic_seconds() { return int64_t(tolvane::platform::monotonic_ns() / 1000000000ull); }

} // namespace

void GbaRtc::configure(const uint8_t* rom, uint64_t size, const DeviceSwitches& switches) {
    epoch_fixed = switches.rtc_epoch.has_value();
    epoch_seconds = switches.rtc_epoch.value_or(0);
    trace = switches.rtc_trace;
    active = false;
    if (switches.rtc_off || rom == nullptr || size < 8) return;
    if (!tolvane::find_bytes(rom, std::size_t(size), reinterpret_cast<const uint8_t*>(kIdent), 8)) return;
    active = true;
    // Seeding happens once; configuring again keeps the running time and the game's offset.
    if (!seeded) seed_boot_time();
}

// ---- calendar -----------------------------------------------------------------------------

int64_t GbaRtc::linear_seconds(const Civil& c) {
    // The weekday plays no part, and a day past the month's end carries on: February 31 counts as
    // early March.
    const int64_t days = days_from_civil(c.year, c.month, c.day);
    return days * kDaySeconds + int64_t(c.hour) * 3600 + int64_t(c.minute) * 60 + c.second;
}

GbaRtc::Civil GbaRtc::civil_from_seconds(int64_t seconds) {
    const int64_t days = floor_div(seconds, kDaySeconds);
    // The second remainder makes times before 1970 land in 0..86399: -1 gives 86399, which is
    // 23:59:59.
    const int64_t sod = (seconds % kDaySeconds + kDaySeconds) % kDaySeconds;
    const int64_t z = days + 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    Civil c;
    c.year = int32_t(yoe + era * 400 + (m <= 2 ? 1 : 0));
    c.month = uint8_t(m);
    c.day = uint8_t(d);
    // Day 0, 1970-01-01, was a Thursday, hence the 4 with Sunday as 0. The outer remainder keeps
    // negative days in 0..6.
    c.weekday = uint8_t(((days + 4) % 7 + 7) % 7);
    c.hour = uint8_t(sod / 3600);
    c.minute = uint8_t(sod / 60 % 60);
    c.second = uint8_t(sod % 60);
    return c;
}

// Encodes the host's local wall time as if it were a plain day count, so civil_from_seconds gives
// back local fields without any time zone. If the local time cannot be had, the raw time value is
// used.
int64_t GbaRtc::host_seconds() const {
    if (epoch_fixed) return epoch_seconds;
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (!tolvane::platform::local_time(t, &tm)) return int64_t(t);
    Civil c;
    c.year = tm.tm_year + 1900;
    c.month = uint8_t(tm.tm_mon + 1);
    c.day = uint8_t(tm.tm_mday);
    c.hour = uint8_t(tm.tm_hour);
    c.minute = uint8_t(tm.tm_min);
    c.second = uint8_t(std::min(tm.tm_sec, 59)); // a leap second reads as :59
    return linear_seconds(c);
}

GbaRtc::Civil GbaRtc::host_now() const { return civil_from_seconds(host_seconds()); }

void GbaRtc::seed_boot_time() {
    base_seconds = host_seconds();
    control &= 0x7F;
    offset_seconds = 0;
    seeded = true;
    // From here elapsed time comes from the monotonic clock, so changing the host's wall clock
    // does not move the game's.
    steady_base = monotonic_seconds();
}

// The clock without the game's offset (and without a replay's forcing).
int64_t GbaRtc::raw_seconds() const {
    // 2^24 cycles make one second: 33554432 cycles add 2 to the base.
    if (emulated) return wrap_add(int64_t(emulated_cycles >> 24), base_seconds);
    if (!seeded) return host_seconds();
    // A fixed epoch stands still; only the game's offset can move it.
    if (epoch_fixed) return base_seconds;
    return wrap_add(base_seconds, wrap_sub(monotonic_seconds(), steady_base));
}

int64_t GbaRtc::current_seconds() const {
    if (forced) return wrap_add(offset_seconds, forced_seconds);
    return wrap_add(raw_seconds(), offset_seconds);
}

GbaRtc::Civil GbaRtc::now() const { return civil_from_seconds(current_seconds()); }

void GbaRtc::set_emulated_clock(int64_t base, uint64_t cycles) {
    emulated = true;
    emulated_cycles = cycles;
    base_seconds = base;
    seeded = true;
    offset_seconds = 0;
}

void GbaRtc::advance_emulated_clock(uint32_t cycles) {
    if (emulated) emulated_cycles += cycles;
}

void GbaRtc::reset_clock() {
    // Clearing bit 6 also selects the 12-hour format for later hour reads and writes.
    control = 0;
    offset_seconds = 0;
}

void GbaRtc::set_offset_from(const Civil& c) {
    // While a replay forces the clock, measure against the forced value so the game reads
    // back exactly what it set.
    const int64_t raw = forced ? forced_seconds : raw_seconds();
    // Only the difference is stored. If the source reads 1000 and the game sets 1600, the offset
    // is 600 and the clock runs on from there.
    offset_seconds = wrap_sub(linear_seconds(c), raw);
    if (trace)
        std::fprintf(stderr, "rtc: clock set to %04d-%02u-%02u %02u:%02u:%02u (offset %lld s)\n", int(c.year),
                     unsigned(c.month), unsigned(c.day), unsigned(c.hour), unsigned(c.minute), unsigned(c.second),
                     static_cast<long long>(offset_seconds));
}

// ---- serial protocol ------------------------------------------------------------------------

int GbaRtc::gpio_drive(uint8_t pin) const { return pin == 1 ? (sio_out ? 1 : 0) : -1; }

// Bit 0 is the serial clock, bit 1 the data and bit 2 the chip select. Only changes against the
// previous levels matter, so repeating the same pins has no effect.
void GbaRtc::gpio_write(uint8_t pins) {
    const bool sck = pins & 1;
    const bool sio = (pins >> 1) & 1;
    const bool cs = (pins >> 2) & 1;
    if (!prev_cs && !cs) {
        prev_sck = sck;
        return;
    }
    // Deselecting ends the transfer at once; a write whose last byte is incomplete is not
    // committed.
    if (prev_cs && !cs) {
        state = kIdle;
        prev_sck = sck;
        prev_cs = cs;
        return;
    }
    if (!prev_cs && cs) {
        state = kCommand;
        command_shift = 0;
        bit_index = 0;
    }
    // This follows the select handling, so a write raising select and clock together already
    // delivers the first command bit.
    if (!prev_sck && sck) clock_bit(sio);
    prev_sck = sck;
    prev_cs = cs;
}

int GbaRtc::bit_pos() const { return data_lsb_first ? bit_index : 7 - bit_index; }

void GbaRtc::advance_byte(bool commit) {
    if (++bit_index < 8) return;
    bit_index = 0;
    ++byte_index;
    // Equality fires once per command, on the last expected byte. After that clock_bit ignores
    // further bits until a new command.
    if (commit && byte_index == data_length) commit_write();
}

void GbaRtc::clock_bit(bool sio) {
    switch (state) {
    case kCommand:
        // Command bits are gathered first bit highest; decode_command sorts out the order the game
        // really used.
        command_shift = uint8_t((command_shift << 1) | (sio ? 1 : 0));
        if (++bit_index == 8) decode_command();
        break;
    case kSending:
        if (byte_index < data_length && byte_index < sizeof data) {
            sio_out = (data[byte_index] >> bit_pos()) & 1;
            advance_byte(false);
        }
        break;
    case kReceiving:
        if (byte_index < data_length && byte_index < sizeof data) {
            const uint8_t mask = uint8_t(1u << bit_pos());
            data[byte_index] = uint8_t(sio ? (data[byte_index] | mask) : (data[byte_index] & ~mask));
            advance_byte(true);
        }
        break;
    default:
        break;
    }
}

void GbaRtc::decode_command() {
    uint8_t c = command_shift;
    // A high nibble of 6 means the command came in the expected order; otherwise its bits are
    // reversed. Both 0x65 and 0xA6 end as 0x65: register 2, read. Data bytes go lowest bit first
    // only in the former case.
    const bool as_received = (c >> 4) == 0x6;
    if (!as_received) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = uint8_t(r | (((c >> i) & 1) << (7 - i)));
        c = r;
    }
    data_lsb_first = as_received;
    reg = (c >> 1) & 7;
    const bool read = c & 1;
    std::memset(data, 0, sizeof data);
    byte_index = 0;
    bit_index = 0;
    // Registers with length 0 carry no data, so later clocks change nothing. Register 0 acts on
    // the command alone, whether read or write.
    static constexpr uint8_t kLengths[8] = {0, 1, 7, 3, 0, 0, 0, 0};
    data_length = kLengths[reg];
    if (reg == 0) reset_clock();
    // The reply is copied when the command completes, so all its bytes belong to one instant even
    // if a minute passes while they are clocked out.
    if (read) {
        if (reg == 1) data[0] = control;
        else if (reg == 2) load_datetime();
        else if (reg == 3) load_time();
    }
    state = read ? kSending : kReceiving;
    if (trace)
        std::fprintf(stderr, "rtc: cmd reg=%u %s len=%zu %s\n", unsigned(reg), read ? "read" : "write",
                     std::size_t(data_length), as_received ? "msb" : "lsb");
}

namespace {

// In 12-hour format midnight is 0x12, 13:00 is 0x81 and noon is 0x92, bit 7 marking the afternoon.
// The 24-hour image carries no such mark.
uint8_t hour_image(uint8_t hour, bool h24) {
    if (h24) return to_bcd(hour);
    const unsigned h12 = hour % 12;
    uint8_t b = h12 == 0 ? 0x12 : to_bcd(h12);
    if (hour >= 12) b |= 0x80;
    return b;
}

uint8_t hour_from_image(uint8_t b, bool h24) {
    // The mask drops the afternoon bit from the tens digit. In 12-hour format 0x92 gives 12, then
    // 0, then 12 again with the mark added.
    const unsigned h = ((b >> 4) & 3) * 10 + (b & 0x0F);
    if (h24) return uint8_t(std::min(h, 23u));
    return uint8_t(h % 12 + ((b & 0x80) ? 12 : 0));
}

} // namespace

void GbaRtc::load_datetime() {
    const Civil n = now();
    data[0] = to_bcd(unsigned((n.year % 100 + 100) % 100));
    data[1] = to_bcd(n.month);
    data[2] = to_bcd(n.day);
    data[3] = n.weekday & 7;
    data[4] = hour_image(n.hour, control & 0x40);
    data[5] = to_bcd(n.minute);
    data[6] = to_bcd(n.second);
}

void GbaRtc::load_time() {
    const Civil n = now();
    data[0] = hour_image(n.hour, control & 0x40);
    data[1] = to_bcd(n.minute);
    data[2] = to_bcd(n.second);
}

void GbaRtc::commit_write() {
    const bool h24 = control & 0x40;
    if (reg == 1) {
        control = data[0];
        return;
    }
    if (reg != 2 && reg != 3) return;
    Civil c;
    const uint8_t* t = data;
    if (reg == 2) {
        c.year = int32_t(2000 + from_bcd(data[0]));
        c.month = uint8_t(std::clamp(from_bcd(data[1]), 1u, 12u));
        c.day = uint8_t(std::clamp(from_bcd(data[2]), 1u, 31u));
        c.weekday = data[3] & 7;
        // The time follows the four date bytes here, while register 3 starts with the hour, so t
        // lets both share the code below.
        t = data + 4;
    } else {
        // The date comes from now(), which includes the game's offset; setting only the time keeps
        // the date the game sees.
        const Civil today = now();
        c.year = today.year;
        c.month = today.month;
        c.day = today.day;
        c.weekday = today.weekday;
    }
    c.hour = hour_from_image(t[0], h24);
    c.minute = uint8_t(std::min(from_bcd(t[1]), 59u));
    c.second = uint8_t(std::min(from_bcd(t[2]), 59u));
    set_offset_from(c);
}

// ---- snapshot -----------------------------------------------------------------------------

void GbaRtc::serialize(tolvane::debug::SnapshotWriter& w) const {
    // The order and widths must match deserialize, which reads the fields back by position.
    w.flag(active);
    w.flag(prev_sck);
    w.flag(prev_cs);
    w.flag(sio_out);
    w.u8(uint8_t(state));
    w.u8(command_shift);
    w.u8(bit_index);
    w.u64(byte_index);
    w.u64(data_length);
    w.raw(data, sizeof data);
    w.u8(reg);
    w.flag(data_lsb_first);
    w.u8(control);
    w.u64(uint64_t(current_seconds()));
    w.flag(seeded);
}

void GbaRtc::deserialize(tolvane::debug::SnapshotReader& r) {
    // Everything is read into a copy, so a short or invalid snapshot leaves the running clock
    // untouched.
    GbaRtc t = *this;
    t.active = r.flag();
    t.prev_sck = r.flag();
    t.prev_cs = r.flag();
    t.sio_out = r.flag();
    const uint8_t st = r.u8();
    t.command_shift = r.u8();
    const uint8_t bi = r.u8();
    t.byte_index = std::min<uint64_t>(r.u64(), 7);
    t.data_length = std::min<uint64_t>(r.u64(), 7);
    r.raw(t.data, sizeof t.data);
    const uint8_t rg = r.u8();
    t.data_lsb_first = r.flag();
    t.control = r.u8();
    const int64_t clock = int64_t(r.u64());
    t.seeded = r.flag();
    // These values are rejected rather than limited: bit_index feeds a shift and reg indexes the
    // lengths, so neither may exceed 7.
    if (st > kReceiving || bi > 7 || rg > 7) r.ok = false;
    if (!r.ok) return;
    t.state = st;
    t.bit_index = bi;
    t.reg = rg;
    // The saved time already includes the offset, so it becomes the base and the offset starts at
    // zero; keeping the old one would count it twice.
    t.base_seconds = clock;
    t.offset_seconds = 0;
    t.steady_base = monotonic_seconds();
    *this = t;
}

} // namespace gba

/*
 * Checks the cartridge clock from two sides: bit by bit over its three port pins, and directly
 * through its public fields and calendar functions. Many tests configure a clock from a small
 * image and a map of switches, with a pinned epoch so that time stands still and exact bytes can
 * be expected. Wire frames a transfer with chip select, sends the command byte and then moves the
 * data in or out; the result is compared with now(), the offset and the control byte. Later tests
 * restore saved and damaged payloads and compare the calendar with the C library's.
 */
#include "gba/gba_gpio.h"
#include "gba/gba_rtc.h"
#include "switches_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

using gba::GbaRtc;
using gba::GpioPort;
using tolvane::debug::SnapshotReader;
using tolvane::debug::SnapshotWriter;

namespace {

// A command byte is 0110 in the high nibble, the register in bits 3 to 1 and the direction in bit
// 0, 1 for a read. 0x65 is 0110 010 1: register 2, read.
constexpr uint8_t kReset = 0x60, kControlWrite = 0x62, kControlRead = 0x63, kDateTimeWrite = 0x64,
                  kDateTimeRead = 0x65, kTimeWrite = 0x66, kTimeRead = 0x67;

// Copies the eight characters without a terminator. at + 8 must not exceed size, as nothing here
// checks it. The default offset is odd, so the string has to be found without relying on
// alignment.
std::vector<uint8_t> image_with_ident(std::size_t size = 256, std::size_t at = 0x41) {
    std::vector<uint8_t> rom(size, 0);
    std::memcpy(rom.data() + at, "SIIRTC_V", 8);
    return rom;
}

// Clears the clock's switches for each test and pins the epoch when asked.
class RtcTest : public testing::Test {
protected:
    // The clock's switches as the session reads them; the epoch as its switch text.
    std::map<std::string, std::string> env;

    std::unique_ptr<GbaRtc> make_clock(const char* epoch) {
        if (epoch) env["QUARN_RTC_EPOCH"] = epoch;
        auto rtc = std::make_unique<GbaRtc>();
        const auto rom = image_with_ident();
        rtc->configure(rom.data(), rom.size(), switches_test::switches_from(env));
        return rtc;
    }
};

// Drives the clock pin by pin through the cartridge port, as a game does.
struct Wire {
    // Held by reference and attached to the port, so the clock must outlive the Wire.
    GbaRtc& rtc;
    GpioPort port;
    bool data_lsb = true;

    explicit Wire(GbaRtc& r) : rtc(r) {
        port.attach(&rtc);
        // 0xC8 makes the port readable, 0xC6 sets the pin directions (1 is an output from the
        // console) and 0xC4 holds the pin levels. read_bit() depends on the first write.
        port.write(0xC8, 1);
        port.write(0xC6, 0x07);
        port.write(0xC4, 0x01); // SCK high, CS low
    }
    void pins(int sck, int sio, int cs) { port.write(0xC4, uint8_t(sck | sio << 1 | cs << 2)); }
    void select() { pins(1, 0, 1); }
    void deselect() { pins(1, 0, 0); }
    void bit(int b) {
        pins(0, b, 1);
        pins(1, b, 1);
    }
    // SIO must already be an input (0xC6 = 0x05), so the 0 passed for it drives nothing. The level
    // is taken from bit 1 once SCK has gone low and high again.
    int read_bit() {
        pins(0, 0, 1);
        pins(1, 0, 1);
        return (port.read(0xC4) >> 1) & 1;
    }
    // msb_form: the command travels with its 0110 nibble first, and the data then travels
    // least significant bit first; otherwise the reversed command and data most significant first.
    void command(uint8_t c, bool msb_form = true) {
        // A read leaves SIO as an input, so it is made an output again before the command bits.
        // Dropping and raising CS with SCK high then begins a new transfer even if the last one
        // was left unfinished.
        port.write(0xC6, 0x07);
        deselect();
        select();
        // 0x65 goes out as 0,1,1,0,0,1,0,1 in the first form and as 1,0,1,0,0,1,1,0 in the
        // reversed one.
        for (int i = 0; i < 8; ++i) bit(msb_form ? (c >> (7 - i)) & 1 : (c >> i) & 1);
        data_lsb = msb_form;
    }
    std::vector<uint8_t> read(std::size_t n) {
        port.write(0xC6, 0x05);
        std::vector<uint8_t> out(n, 0);
        for (auto& byte : out)
            for (int j = 0; j < 8; ++j) byte |= uint8_t(read_bit() << (data_lsb ? j : 7 - j));
        deselect();
        return out;
    }
    void write(const std::vector<uint8_t>& bytes) {
        for (uint8_t byte : bytes)
            for (int j = 0; j < 8; ++j) bit((byte >> (data_lsb ? j : 7 - j)) & 1);
        deselect();
    }
    std::vector<uint8_t> query(uint8_t c, std::size_t n, bool msb_form = true) {
        command(c, msb_form);
        return read(n);
    }
    void set(uint8_t c, const std::vector<uint8_t>& bytes, bool msb_form = true) {
        command(c, msb_form);
        write(bytes);
    }
};

GbaRtc::Civil civil(int y, int mo, int d, int h, int mi, int s) {
    GbaRtc::Civil c;
    c.year = y;
    c.month = uint8_t(mo);
    c.day = uint8_t(d);
    c.hour = uint8_t(h);
    c.minute = uint8_t(mi);
    c.second = uint8_t(s);
    return c;
}

std::string text(const GbaRtc::Civil& c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u w%u", int(c.year), c.month, c.day, c.hour, c.minute,
                  c.second, c.weekday);
    return buf;
}

std::vector<uint8_t> payload_of(const GbaRtc& rtc) {
    SnapshotWriter w;
    rtc.serialize(w);
    return w.bytes;
}

} // namespace

// Offset 56 in 64 bytes is the last place the string fits, which catches a search that stops one
// short. With seven bytes from 57 on, the final V is missing. The seven-byte image catches a
// length check that underflows.
TEST_F(RtcTest, IdentificationStringActivatesTheClock) {
    const struct {
        const char* name;
        std::vector<uint8_t> rom;
        bool off_switch;
        bool active;
    } cases[] = {
        {"odd offset", image_with_ident(64, 13), false, true},
        {"at the very end", image_with_ident(64, 56), false, true},
        {"image is the string", image_with_ident(8, 0), false, true},
        {"last seven bytes only", [] { std::vector<uint8_t> r(64, 0); std::memcpy(&r[57], "SIIRTC_", 7); return r; }(), false, false},
        {"no string", std::vector<uint8_t>(64, 'S'), false, false},
        {"too short", std::vector<uint8_t>(7, 'S'), false, false},
        {"switched off", image_with_ident(64, 13), true, false},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> off;
        if (c.off_switch) off["QUARN_RTC_OFF"] = ""; // merely set counts
        GbaRtc rtc;
        rtc.configure(c.rom.data(), c.rom.size(), switches_test::switches_from(off));
        EXPECT_EQ(rtc.gpio_active(), c.active) << c.name;
        EXPECT_EQ(rtc.seeded, c.active) << c.name;
    }
    GbaRtc none;
    none.configure(nullptr, 100);
    EXPECT_FALSE(none.gpio_active());
}

TEST_F(RtcTest, FixedEpochReadsInBothCommandForms) {
    auto rtc = make_clock("0");
    const std::vector<uint8_t> want = {0x70, 0x01, 0x01, 0x04, 0x12, 0x00, 0x00}; // Thursday, 12 AM
    for (bool msb_form : {true, false}) {
        Wire w(*rtc);
        EXPECT_EQ(w.query(kDateTimeRead, 7, msb_form), want) << msb_form;
        EXPECT_EQ(w.query(kTimeRead, 3, msb_form), std::vector<uint8_t>(want.begin() + 4, want.end())) << msb_form;
        EXPECT_EQ(rtc->data_lsb_first, msb_form);
    }
    EXPECT_EQ(rtc->current_seconds(), 0);
    EXPECT_EQ(text(rtc->now()), "1970-01-01 00:00:00 w4");
}

TEST_F(RtcTest, TraceLinesNameTheCommandForm) {
    env["QUARN_TRACE_RTC"] = "";
    auto rtc = make_clock("0");
    Wire w(*rtc);
    // Capture starts after the clock is made, so the text holds the output of the two transfers.
    // The register printed is bits 3 to 1 of the command: 0x65 gives 2 and 0x62 gives 1. The
    // closing msb or lsb is the order of the command byte, the opposite of the data's.
    testing::internal::CaptureStderr();
    w.query(kDateTimeRead, 7, true);
    w.set(kControlWrite, {0x40}, false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("rtc: cmd reg=2 read len=7 msb\n"), std::string::npos) << err;
    EXPECT_NE(err.find("rtc: cmd reg=1 write len=1 lsb\n"), std::string::npos) << err;
}

TEST_F(RtcTest, DateWritesAreClampedAndRollOver) {
    // Fields are clamped one by one, and a day past its month's end then runs on: 30 February 2024
    // becomes 1 March. Month and day 0 become 1, and month 13 becomes 12. The written weekday is
    // not used: the 2099 row writes 6 and reads 4, worked out from the date. In the last row 0x1F
    // counts as 1 * 10 + 15 = 25 and is cut to 12, and 0x5A counts as 60 and is cut to 59.
    const struct {
        std::vector<uint8_t> bytes; // year, month, day, weekday, hour, minute, second (24-hour mode)
        const char* expected;
    } cases[] = {
        {{0x24, 0x02, 0x30, 0x00, 0x10, 0x20, 0x30}, "2024-03-01 10:20:30 w5"},
        {{0x23, 0x02, 0x29, 0x00, 0x00, 0x00, 0x00}, "2023-03-01 00:00:00 w3"},
        {{0x23, 0x04, 0x31, 0x00, 0x00, 0x00, 0x00}, "2023-05-01 00:00:00 w1"},
        {{0x99, 0x12, 0x31, 0x06, 0x23, 0x59, 0x59}, "2099-12-31 23:59:59 w4"},
        {{0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00}, "2000-01-01 00:00:00 w6"},
        {{0x05, 0x13, 0x45, 0x00, 0x29, 0x75, 0x99}, "2005-12-31 23:59:59 w6"},
        {{0x05, 0x1F, 0x09, 0x00, 0x3F, 0x5A, 0x00}, "2005-12-09 23:59:00 w5"}, // unchecked BCD
    };
    for (const auto& c : cases) {
        auto rtc = make_clock("1000000000");
        rtc->control = 0x40;
        Wire w(*rtc);
        w.set(kDateTimeWrite, c.bytes);
        EXPECT_EQ(text(rtc->now()), c.expected);
        // A date write leaves the base clock alone and keeps the difference to it as an offset.
        EXPECT_EQ(rtc->offset_seconds, rtc->current_seconds() - 1000000000);
    }
}

TEST_F(RtcTest, HourImagesIn12And24HourMode) {
    // In 12-hour mode bit 7 is PM and 12 counts as 0: 0x12 is hour 0, 0x92 is 0 + 12 = 12 and 0x81
    // is 1 + 12 = 13. With control 0x40 the hour is plain BCD, and 0x25 is cut to 23.
    const struct {
        uint8_t control;
        uint8_t written;
        int hour;
        uint8_t read_back;
    } cases[] = {
        {0x00, 0x92, 12, 0x92}, {0x00, 0x12, 0, 0x12},  {0x00, 0x81, 13, 0x81}, {0x00, 0x11, 11, 0x11},
        {0x00, 0x91, 23, 0x91}, {0x00, 0x05, 5, 0x05},  {0x40, 0x23, 23, 0x23}, {0x40, 0x25, 23, 0x23},
        {0x40, 0x00, 0, 0x00},  {0x40, 0x92, 12, 0x12}, // the PM flag means nothing in 24-hour mode
        {0x40, 0x13, 13, 0x13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << int(c.control) << " hour byte " << std::hex << int(c.written));
        // 86400 is 1970-01-02 00:00, so a time write that lost the date would show as another day.
        auto rtc = make_clock("86400");
        Wire w(*rtc);
        w.set(kControlWrite, {c.control});
        EXPECT_EQ(w.query(kControlRead, 1), std::vector<uint8_t>{c.control});
        w.set(kTimeWrite, {c.written, 0x34, 0x56});
        const auto now = rtc->now();
        EXPECT_EQ(now.hour, c.hour);
        EXPECT_EQ(text(now).substr(0, 10), "1970-01-02"); // the time register keeps the date
        EXPECT_EQ(w.query(kTimeRead, 3), (std::vector<uint8_t>{c.read_back, 0x34, 0x56}));
        EXPECT_EQ(w.query(kDateTimeRead, 7)[4], c.read_back);
    }
}

TEST_F(RtcTest, ResetCommandReturnsToTheHostTime) {
    auto rtc = make_clock("1700000000");
    Wire w(*rtc);
    w.set(kControlWrite, {0x40});
    w.set(kDateTimeWrite, {0x30, 0x06, 0x15, 0x00, 0x08, 0x00, 0x00});
    ASSERT_NE(rtc->offset_seconds, 0);
    // Bit 0 is just the direction, so 0x60 and 0x61 must both reset, without data bytes. The
    // writes at the end of the loop give the second pass something to clear.
    for (bool as_write : {true, false}) {
        w.command(as_write ? kReset : uint8_t(kReset | 1));
        w.deselect();
        EXPECT_EQ(rtc->control, 0);
        EXPECT_EQ(rtc->offset_seconds, 0);
        EXPECT_EQ(rtc->current_seconds(), 1700000000);
        w.set(kControlWrite, {0x40});
        w.set(kTimeWrite, {0x01, 0x00, 0x00});
    }
}

TEST_F(RtcTest, ForcedClockFollowsTheReplay) {
    auto rtc = make_clock("0");
    Wire w(*rtc);
    rtc->forced = true;
    rtc->forced_seconds = GbaRtc::linear_seconds(civil(2010, 5, 6, 7, 8, 9));
    EXPECT_EQ(w.query(kDateTimeRead, 7), (std::vector<uint8_t>{0x10, 0x05, 0x06, 0x04, 0x07, 0x08, 0x09}));
    // A setting made while forced reads back as set.
    w.set(kControlWrite, {0x40});
    w.set(kDateTimeWrite, {0x11, 0x01, 0x02, 0x00, 0x13, 0x14, 0x15});
    EXPECT_EQ(text(rtc->now()), "2011-01-02 13:14:15 w0");
    EXPECT_EQ(rtc->current_seconds() - rtc->offset_seconds, rtc->forced_seconds); // what capture records
    rtc->forced_seconds += 60;
    EXPECT_EQ(text(rtc->now()), "2011-01-02 13:15:15 w0");
}

TEST_F(RtcTest, EmulatedClockCountsCycles) {
    auto rtc = make_clock("0");
    // 2^24 cycles make one second, so 3 << 24 cycles on top of 1000 read as 1003. One cycle short
    // of the next second changes nothing; the cycle after that does.
    rtc->set_emulated_clock(1000, 3ull << 24);
    EXPECT_EQ(rtc->current_seconds(), 1003);
    rtc->advance_emulated_clock((1u << 24) - 1);
    EXPECT_EQ(rtc->current_seconds(), 1003);
    rtc->advance_emulated_clock(1);
    EXPECT_EQ(rtc->current_seconds(), 1004);
    GbaRtc host;
    host.advance_emulated_clock(1u << 30); // ignored unless emulated
    EXPECT_EQ(host.emulated_cycles, 0u);
}

TEST_F(RtcTest, TransfersEndWithChipSelect) {
    auto rtc = make_clock("0");
    Wire w(*rtc);
    w.command(kDateTimeRead);
    w.port.write(0xC6, 0x05);
    for (int i = 0; i < 11; ++i) w.read_bit();
    w.deselect();
    EXPECT_EQ(rtc->state, GbaRtc::kIdle);
    // A write cut short commits nothing.
    w.command(kControlWrite);
    for (int i = 0; i < 7; ++i) w.bit(1);
    w.deselect();
    EXPECT_EQ(rtc->control, 0);
    // Over-long transfers and registers without data are harmless.
    EXPECT_EQ(w.query(kControlRead, 3), (std::vector<uint8_t>{0x00, 0x00, 0x00}));
    // Registers 4 to 7, commands 0x68 to 0x6E: their data length is 0, so the bytes sent after
    // them have nowhere to go.
    for (uint8_t reg = 4; reg < 8; ++reg) {
        w.set(uint8_t(0x60 | reg << 1), {0xFF, 0xFF});
        EXPECT_EQ(rtc->data_length, 0u);
    }
    EXPECT_EQ(w.query(kDateTimeRead, 7)[0], 0x70);
}

TEST_F(RtcTest, CalendarAgreesWithTheCLibrary) {
    // Every day from 1900 to 2100 at a moving time of day.
    const int64_t first = GbaRtc::linear_seconds(civil(1900, 1, 1, 0, 0, 0));
    const int64_t last = GbaRtc::linear_seconds(civil(2100, 12, 31, 23, 59, 59));
    int days = 0;
    // A step is 90007 seconds, a day and 1:00:07, so the time of day keeps moving. Seconds before
    // 1970 are negative, where division must round down: -1 is 1969-12-31 23:59:59.
    for (int64_t s = first; s <= last; s += 86400 + 3607, ++days) {
        const std::time_t t = std::time_t(s);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&t, &tm), nullptr);
        const GbaRtc::Civil c = GbaRtc::civil_from_seconds(s);
        ASSERT_EQ(c.year, tm.tm_year + 1900) << s;
        ASSERT_EQ(c.month, tm.tm_mon + 1) << s;
        ASSERT_EQ(c.day, tm.tm_mday) << s;
        ASSERT_EQ(c.weekday, tm.tm_wday) << s;
        ASSERT_EQ(c.hour, tm.tm_hour) << s;
        ASSERT_EQ(c.minute, tm.tm_min) << s;
        ASSERT_EQ(c.second, tm.tm_sec) << s;
        ASSERT_EQ(GbaRtc::linear_seconds(c), s);
        ASSERT_EQ(int64_t(timegm(&tm)), s);
    }
    // 201 years are 73414 days, or about 70470 steps, so a loop that ended early fails here.
    EXPECT_GT(days, 70000);
    EXPECT_EQ(first, -2208988800);
}

TEST_F(RtcTest, SnapshotContinuesFromTheSavedInstant) {
    const int64_t ten = GbaRtc::linear_seconds(civil(2022, 8, 9, 10, 0, 0));
    auto saved = make_clock(std::to_string(ten - 3600).c_str());
    Wire w(*saved);
    w.set(kControlWrite, {0x40});
    w.set(kTimeWrite, {0x10, 0x00, 0x00}); // the game sets 10:00
    ASSERT_EQ(saved->current_seconds(), ten);
    w.command(kDateTimeRead); // mid-transfer
    w.port.write(0xC6, 0x05);
    // Nine bits are one whole byte and one bit of the next, hence byte index 1 and bit index 1
    // after the restore.
    for (int i = 0; i < 9; ++i) w.read_bit();
    const auto bytes = payload_of(*saved);
    ASSERT_EQ(bytes.size(), 42u);

    auto restored = make_clock("5");
    SnapshotReader r(bytes.data(), bytes.size());
    restored->deserialize(r);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(restored->current_seconds(), ten);
    // The payload carries the time shown, not base and offset apart: the saved clock has an offset
    // of 3600 and the restored one 0, yet both serialize to the same bytes.
    EXPECT_EQ(restored->offset_seconds, 0);
    EXPECT_EQ(restored->control, 0x40);
    EXPECT_EQ(restored->byte_index, 1u);
    EXPECT_EQ(restored->bit_index, 1u);
    EXPECT_EQ(payload_of(*restored), bytes);
}

TEST_F(RtcTest, BadClockPayloadsChangeNothing) {
    auto src = make_clock("1234");
    const auto good = payload_of(*src);
    auto dst = make_clock("99");
    dst->control = 0x40;
    const auto before = payload_of(*dst);
    for (std::size_t n = 0; n < good.size(); ++n) {
        SnapshotReader r(good.data(), n);
        dst->deserialize(r);
        EXPECT_FALSE(r.ok) << n;
        ASSERT_EQ(payload_of(*dst), before) << n;
    }
    const struct {
        const char* name;
        std::size_t at;
        uint8_t value;
    } bad[] = {{"state", 4, 4}, {"bit index", 6, 8}, {"register", 30, 8}};
    for (const auto& b : bad) {
        auto bytes = good;
        bytes[b.at] = b.value;
        SnapshotReader r(bytes.data(), bytes.size());
        dst->deserialize(r);
        EXPECT_FALSE(r.ok) << b.name;
        EXPECT_EQ(payload_of(*dst), before) << b.name;
    }
    // Lengths beyond the register image are capped, and the clock keeps answering.
    auto bytes = good;
    for (std::size_t i = 7; i < 23; ++i) bytes[i] = 0xFF;
    bytes[4] = GbaRtc::kSending;
    SnapshotReader r(bytes.data(), bytes.size());
    dst->deserialize(r);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(dst->byte_index, 7u);
    EXPECT_EQ(dst->data_length, 7u);
    Wire w(*dst);
    w.port.write(0xC6, 0x05);
    w.pins(0, 0, 1);
    w.pins(1, 0, 1);
    EXPECT_EQ(w.query(kDateTimeRead, 1)[0], 0x70);
    // Extreme clock values wrap instead of overflowing.
    bytes = good;
    // Bytes 33 to 40 hold the time, low byte first; seven times 0xFF and then 0x7F make the
    // largest int64_t. The offset of 1000 takes the sum past it, where plain signed addition would
    // be undefined.
    for (std::size_t i = 33; i < 41; ++i) bytes[i] = 0xFF;
    bytes[40] = 0x7F;
    SnapshotReader r2(bytes.data(), bytes.size());
    dst->deserialize(r2);
    ASSERT_TRUE(r2.ok);
    dst->offset_seconds = 1000;
    (void)dst->now();
    Wire w2(*dst);
    (void)w2.query(kDateTimeRead, 7);
}

TEST_F(RtcTest, HostClockIsLocalWallTime) {
    // Five hours east of UTC: the clock must show the local wall time, not UTC.
    const char* old_tz = std::getenv("TZ");
    const std::string saved_tz = old_tz ? old_tz : "";
    // POSIX zone strings count west as positive, so -5 means east.
    setenv("TZ", "TST-5", 1);
    tzset();
    GbaRtc rtc;
    const auto rom = image_with_ident();
    rtc.configure(rom.data(), rom.size());
    const int64_t expected = int64_t(std::time(nullptr)) + 5 * 3600;
    EXPECT_NEAR(double(rtc.current_seconds()), double(expected), 5.0);
    EXPECT_EQ(rtc.control & 0x80, 0);
    // The zone belongs to the whole process, so it is put back for later tests. A TZ that was not
    // set is removed, not left empty, as the C library treats the two differently.
    if (old_tz) setenv("TZ", saved_tz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

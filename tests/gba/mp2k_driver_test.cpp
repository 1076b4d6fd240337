// Finding the sound driver in a cartridge image and describing its live state.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gba/gba_bus.h"
#include "gba/gba_console.h"
#include "gba/mp2k_driver.h"

using gba::MemView;
using gba::mp2k_detect;
using gba::mp2k_dump_live;
using gba::Mp2kSig;

namespace {

// Low byte first, as the GBA stores words: 0x03007FF0 becomes F0 7F 00 03. Any offset will do, but
// the four bytes must lie inside the vector.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Lays down the five-word literal pool, 20 bytes long, that the detector searches for. The third
// word is the routine address it reports; the other four are fixed, and the first is the address
// where the dump tests put the SoundInfo pointer.
void pool(std::vector<uint8_t>& rom, size_t at, uint32_t routine) {
    put32(rom, at, 0x03007FF0);
    put32(rom, at + 4, 0x68736D53);
    put32(rom, at + 8, routine);
    put32(rom, at + 12, 0x04000006);
    put32(rom, at + 16, 0x350);
}

size_t count_of(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

} // namespace

// A routine must lie in EWRAM or IWRAM. 0x03001232 leaves remainder 2 modulo 4, so it is neither a
// word-aligned ARM address nor an odd Thumb one, and is dropped. Sites come in image order, a
// repeated routine keeps its first offset, and the list stops at four.
TEST(Mp2kDetect, LiteralPoolCases) {
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, uint32_t>> pools;
        std::vector<Mp2kSig> want;
    } cases[] = {
        {"one thumb site", {{0x100, 0x03001235}}, {{0x100, 0x03001235}}},
        {"arm site in EWRAM", {{0x40, 0x02000100}}, {{0x40, 0x02000100}}},
        {"same routine twice is one site", {{0x100, 0x03001235}, {0x400, 0x03001235}}, {{0x100, 0x03001235}}},
        {"five routines give four sites",
         {{0x100, 0x03000001}, {0x200, 0x03000011}, {0x300, 0x03000021}, {0x400, 0x03000031}, {0x500, 0x03000041}},
         {{0x100, 0x03000001}, {0x200, 0x03000011}, {0x300, 0x03000021}, {0x400, 0x03000031}}},
        {"routine with remainder 2 is not a site", {{0x100, 0x03001232}}, {}},
        {"routine outside RAM is not a site", {{0x100, 0x08001235}}, {}},
        {"pool off word alignment is not seen", {{0x102, 0x03001235}}, {}},
        {"pool at the very end", {{0x1000 - 20, 0x03000101}}, {{0x1000 - 20, 0x03000101}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rom(0x1000, 0);
        for (const auto& [at, routine] : c.pools) pool(rom, at, routine);
        const auto got = mp2k_detect(rom.data(), rom.size());
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, c.want[i].offset) << c.what;
            EXPECT_EQ(got[i].routine, c.want[i].routine) << c.what;
        }
    }
}

TEST(Mp2kDetect, TinyOrMissingImages) {
    // One byte less than a pool; the 20-byte image below is the smallest that can match.
    std::vector<uint8_t> rom(19, 0);
    EXPECT_TRUE(mp2k_detect(rom.data(), rom.size()).empty());
    EXPECT_TRUE(mp2k_detect(nullptr, 4096).empty());
    std::vector<uint8_t> exact(20, 0);
    pool(exact, 0, 0x03000001);
    EXPECT_EQ(mp2k_detect(exact.data(), exact.size()).size(), 1u);
}

TEST(Mp2kDetect, CrcWithoutFinalInversion) {
    const char* text = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for this string. The standard inverts all bits
    // at the end, so the uninverted result is its complement, 0x340BC6D9.
    EXPECT_EQ(gba::mp2k_crc_nofinal(reinterpret_cast<const uint8_t*>(text), 9), ~0xCBF43926u);
}

// Covers the second way to find the driver: a CRC over 48 code bytes, with the routine address in
// a word 116 bytes after their start. The code sits at 0x202, so this search, unlike the one for
// pools, must not depend on word alignment. When the image also has a pool, the pool alone is
// reported.
TEST(Mp2kDetect, CodeFingerprintPass) {
    std::vector<uint8_t> rom(0x800);
    // i * 7 alone repeats every 256 bytes; adding i >> 3 shifts each repeat by 32, so the 48 bytes
    // at `at` do not recur at that distance.
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 7 + (i >> 3));
    const size_t at = 0x202;
    const uint32_t fp = gba::mp2k_crc_nofinal(rom.data() + at, 48);
    struct Case {
        const char* what;
        uint32_t word;
        size_t size;
        bool with_pool;
        std::vector<Mp2kSig> want;
    } cases[] = {
        {"routine after the code", 0x03002001, rom.size(), false, {{at, 0x03002001}}},
        {"word not in RAM", 0x08002001, rom.size(), false, {}},
        {"word past the end", 0x03002001, at + 119, false, {}},
        {"pool wins", 0x03002001, rom.size(), true, {{0x700, 0x03000501}}},
    };
    for (const Case& c : cases) {
        auto img = rom;
        // The word takes bytes at + 116 to at + 119, so an image of at + 119 bytes cuts off its
        // last byte. It lies past the 48 hashed bytes, so `fp` still matches.
        put32(img, at + 116, c.word);
        if (c.with_pool) pool(img, 0x700, 0x03000501);
        // The fingerprint covers only the 48 bytes at `at`; make sure no earlier offset matches.
        const auto got = mp2k_detect(img.data(), c.size, fp);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, c.want[i].offset) << c.what;
            EXPECT_EQ(got[i].routine, c.want[i].routine) << c.what;
        }
    }
}

namespace {

// Backing memory for a fake console: 64 KB of ROM, 256 KB of EWRAM and 32 KB of IWRAM. The view
// holds plain pointers into the vectors, so the Guest must outlive it and the vectors must not be
// resized meanwhile.
struct Guest {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000, 0);
    std::vector<uint8_t> iwram = std::vector<uint8_t>(0x8000, 0);
    MemView view() const {
        MemView v;
        v.rom = rom.data();
        v.rom_size = rom.size();
        v.ewram = ewram.data();
        v.ewram_size = ewram.size();
        v.iwram = iwram.data();
        v.iwram_size = iwram.size();
        return v;
    }
    static constexpr uint32_t kInfo = 0x03001000;
    size_t info_off() const { return kInfo & 0x7FFF; }
    // Channels follow the 80-byte header, 64 bytes apiece: channel 3 starts at 0x1000 + 80 + 192 =
    // 0x1110.
    size_t chan_off(int c) const { return info_off() + 80 + 64 * size_t(c); }
};

} // namespace

// The zeroed IWRAM gives a null pointer; the second case gives a ROM address that the view could
// read but that is still refused. The dump appends to its output, which is why the prefix survives
// and the string is cleared in between.
TEST(Mp2kDump, PointerOutsideRam) {
    Guest g;
    std::string out = "prefix:";
    mp2k_dump_live(g.view(), out);
    EXPECT_EQ(out, "prefix:{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x00000000 out of RAM\",\"sound_info\":0}");
    put32(g.iwram, 0x7FF0, 0x08000010);
    out.clear();
    mp2k_dump_live(g.view(), out);
    EXPECT_EQ(out, "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x08000010 out of RAM\",\"sound_info\":134217744}");
}

// The channel limit is clamped to 1..12, so 0 reads as 1 and 200 as 12. Of the three idents,
// 0x68736D54 alone counts as live, but header and channels are printed for the others too.
TEST(Mp2kDump, HeaderAndChannels) {
    struct Case {
        uint8_t max_chans;
        uint32_t ident;
        const char* want_max;
        const char* want_live;
    } cases[] = {
        {0, 0x68736D54, "\"max_chans\":1,", "\"live\":true,"},
        {200, 0x68736D53, "\"max_chans\":12,", "\"live\":false,"},
        {5, 0, "\"max_chans\":5,", "\"live\":false,"},
    };
    for (const Case& c : cases) {
        Guest g;
        put32(g.iwram, 0x7FF0, Guest::kInfo);
        const size_t p = g.info_off();
        put32(g.iwram, p, c.ident);
        g.iwram[p + 5] = 0xFF;  // reverb, 7 bits used
        g.iwram[p + 6] = c.max_chans;
        g.iwram[p + 7] = 0x3C;  // master volume, 4 bits used
        put32(g.iwram, p + 16, 224);
        put32(g.iwram, p + 20, 13379);
        std::string out;
        mp2k_dump_live(g.view(), out);
        EXPECT_EQ(out.rfind("{\"ok\":true,\"sound_info\":50335744,", 0), 0u) << out;
        EXPECT_NE(out.find(c.want_max), std::string::npos) << out;
        EXPECT_NE(out.find(c.want_live), std::string::npos) << out;
        EXPECT_NE(out.find("\"master_vol\":12,\"reverb\":127,"), std::string::npos) << out;
        EXPECT_NE(out.find("\"pcm_freq\":13379,\"spv\":224,\"channels\":[{\"ch\":0,"), std::string::npos) << out;
        // Twelve channels are listed whatever max_chans says.
        EXPECT_EQ(count_of(out, "{\"ch\":"), 12u);
        EXPECT_EQ(out.substr(out.size() - 22), "],\"any_corrupt\":false}") << out;
    }
}

// A channel is corrupt when it is active, plays a sample (type 0) and its wave address or wave
// header is bad. Status 0x80 and 0x03 count as active here, 0x08 does not. One way for a header to
// be bad is a loop start of 200 in a wave of size 100.
TEST(Mp2kDump, ChannelJudgements) {
    struct Case {
        const char* what;
        uint8_t status, type;
        uint32_t wave, count;
        uint32_t size, loop;
        uint16_t flags;
        const char* want;
    } cases[] = {
        {"active sample in BIOS space", 0x80, 0, 0x00001000, 0, 0, 0, 0,
         "\"active\":true,\"status\":128,\"type\":0,\"vol_r\":0,\"vol_l\":0,\"env\":0,\"count\":0,\"freq\":0,"
         "\"wav\":4096,\"wav_region_ok\":false,\"wav_hdr_ok\":false,\"wav_size\":0,\"wav_loop\":0,\"loop\":false,"
         "\"corrupt\":true}"},
        {"good looping wave in ROM", 0x03, 0, 0x08000100, 40, 1000, 200, 0x4000,
         "\"wav\":134217984,\"wav_region_ok\":true,\"wav_hdr_ok\":true,\"wav_size\":1000,\"wav_loop\":200,"
         "\"loop\":true,\"corrupt\":false}"},
        {"loop start past the size", 0x03, 0, 0x08000100, 0, 100, 200, 0,
         "\"wav_region_ok\":true,\"wav_hdr_ok\":false,\"wav_size\":100,\"wav_loop\":200,\"loop\":false,"
         "\"corrupt\":true}"},
        {"tone channel is never corrupt", 0x80, 1, 0x00001000, 0, 0, 0, 0, "\"corrupt\":false}"},
        {"inactive channel is never corrupt", 0x08, 0, 0x00001000, 0, 0, 0, 0, "\"active\":false,"},
        {"count runs the wave off the map", 0x80, 0, 0x0DFFFF00, 0x1000, 16, 0, 0,
         "\"wav_hdr_ok\":false"},
    };
    for (const Case& c : cases) {
        Guest g;
        put32(g.iwram, 0x7FF0, Guest::kInfo);
        put32(g.iwram, g.info_off(), 0x68736D54);
        // The other eleven channels stay zeroed, so any_corrupt depends on channel 3 alone.
        const size_t ch = g.chan_off(3);
        g.iwram[ch] = c.status;
        g.iwram[ch + 1] = c.type;
        put32(g.iwram, ch + 24, c.count);
        put32(g.iwram, ch + 36, c.wave);
        // A header is written just for waves inside the 64 KB image: 0x08000100 masks to offset
        // 0x100, while 0x00001000 and 0x0DFFFF00 have no place in `rom`.
        if (c.wave >= 0x08000000 && (c.wave & 0x1FFFFFF) + 16 <= g.rom.size()) {
            const size_t w = c.wave & 0x1FFFFFF;
            put16(g.rom, w + 2, c.flags);
            put32(g.rom, w + 8, c.loop);
            put32(g.rom, w + 12, c.size);
        }
        std::string out;
        mp2k_dump_live(g.view(), out);
        const size_t at = out.find("{\"ch\":3,");
        ASSERT_NE(at, std::string::npos);
        const std::string frag = out.substr(at, out.find('}', at) - at + 1);
        EXPECT_NE(frag.find(c.want), std::string::npos) << c.what << "\n" << frag;
        const bool corrupt = frag.find("\"corrupt\":true") != std::string::npos;
        EXPECT_EQ(out.find("\"any_corrupt\":true") != std::string::npos, corrupt) << c.what;
    }
}

// Fills the channels with 0xFF bytes so that fields such as count print ten digits, then checks
// that the long text is not cut off: twelve corrupt fields, and as many closing braces as opening
// ones.
TEST(Mp2kDump, WidestChannelStaysWholeJson) {
    Guest g;
    put32(g.iwram, 0x7FF0, Guest::kInfo);
    put32(g.iwram, g.info_off(), 0xFFFFFFFF);
    for (int c = 0; c < 12; ++c) {
        const size_t ch = g.chan_off(c);
        std::memset(&g.iwram[ch], 0xFF, 64);
        // Must follow the memset, which would overwrite it. The 16-byte header at 0xFFF0 ends
        // exactly at the end of the image.
        put32(g.iwram, ch + 36, 0x0800FFF0);  // header inside the image, all 0xFF
    }
    std::memset(&g.rom[0xFFF0], 0xFF, 16);
    std::string out;
    mp2k_dump_live(g.view(), out);
    EXPECT_EQ(count_of(out, "\"corrupt\":"), 12u);
    EXPECT_EQ(count_of(out, "{"), count_of(out, "}"));
    EXPECT_NE(out.find("\"count\":4294967295,\"freq\":4294967295,\"wav\":134283248,"), std::string::npos);
}

// RAM repeats through its 16 MB region: 0x03FFFFFF masks to IWRAM offset 0x7FFF. The ROM byte also
// shows up at 0x0A001234 and 0x0C001234, and 0x08010000 is the first address past the 64 KB image.
TEST(Mp2kView, AddressDecoding) {
    Guest g;
    g.iwram[0x7FFF] = 0x11;
    g.ewram[0x3FFFF] = 0x22;
    g.rom[0x1234] = 0x33;
    const MemView v = g.view();
    struct Case {
        uint32_t addr;
        bool readable;
        uint8_t value;
    } cases[] = {
        {0x03007FFF, true, 0x11}, {0x03FFFFFF, true, 0x11}, {0x0203FFFF, true, 0x22}, {0x02FFFFFF, true, 0x22},
        {0x08001234, true, 0x33}, {0x0A001234, true, 0x33}, {0x0C001234, true, 0x33}, {0x0D001234, false, 0},
        {0x0E001234, false, 0},
        {0x00001234, false, 0},   {0x04000000, false, 0},   {0x08010000, false, 0},
    };
    for (const Case& c : cases) {
        uint8_t b = 0;
        EXPECT_EQ(v.u8(c.addr, b), c.readable) << std::hex << c.addr;
        EXPECT_EQ(b, c.value) << std::hex << c.addr;  // unreadable leaves the 0 alone
    }
    uint32_t w = 0;
    EXPECT_FALSE(v.u32(0x03007FFD, w));  // a word must fit wholly inside the view
    EXPECT_TRUE(v.u32(0x03007FFC, w));
    EXPECT_EQ(v.slice(0x0800FFFF, 2), nullptr);
    // Offset plus length would wrap to 0xFFFE in 32 bits and look in range; the request must still
    // fail.
    EXPECT_EQ(v.slice(0x0800FFFF, 0xFFFFFFFFu), nullptr);
}

// Dumps the same memory through the bus's own view and through one built by hand, and expects
// equal text. The pending EEPROM read at index 5 and the unmapped count are there to reveal a dump
// that goes through device reads.
TEST(Mp2kDump, ThroughTheBusTouchesNoDevice) {
    auto console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>(0x10000, 0), gba::GbaBios{});
    gba::GbaBus* bus = &console->bus();
    bus->save.configure_eeprom(8192);
    bus->save.eeprom_read_pending = true;
    bus->save.eeprom_read_index = 5;
    // The array would end at 0x7E00 + 80 + 768 = 33104, past the 32768 bytes of IWRAM; channel 6
    // is the first to cross the end.
    const uint32_t info = 0x03007E00;  // the channel array runs past the end of IWRAM
    for (int i = 0; i < 4; ++i) {
        bus->iwram[0x7FF0 + i] = uint8_t(info >> (8 * i));
        bus->iwram[(info & 0x7FFF) + i] = uint8_t(0x68736D54u >> (8 * i));
    }
    // Channel 0 plays a wave whose header would sit in the EEPROM window.
    const size_t ch = (info & 0x7FFF) + 80;
    bus->iwram[ch] = 0x80;
    const uint32_t wave = 0x0DFFFF00;
    for (int i = 0; i < 4; ++i) bus->iwram[ch + 36 + i] = uint8_t(wave >> (8 * i));
    const uint64_t unmapped = bus->unmapped_count;

    MemView direct;
    direct.rom = bus->rom;
    direct.rom_size = bus->rom_size;
    direct.ewram = bus->ewram;
    direct.ewram_size = gba::kEwramSize;
    direct.iwram = bus->iwram;
    direct.iwram_size = gba::kIwramSize;
    std::string via_bus, via_view;
    gba::mp2k_dump_live(bus->memory_view(), via_bus);
    gba::mp2k_dump_live(direct, via_view);
    EXPECT_EQ(via_bus, via_view);
    EXPECT_NE(via_bus.find("\"ch\":0,\"active\":true"), std::string::npos);
    // The address falls in the cartridge range, yet its header cannot be read from the view.
    EXPECT_NE(via_bus.find("\"wav_region_ok\":true,\"wav_hdr_ok\":false"), std::string::npos);
    EXPECT_EQ(bus->unmapped_count, unmapped);
    EXPECT_TRUE(bus->save.eeprom_read_pending);
    EXPECT_EQ(bus->save.eeprom_read_index, 5u);
}

/*
 * Locates the MP2K driver in a cartridge image and reports its state from guest memory. Detection
 * scans the raw image for the literal pool and, given a fingerprint, falls back to a CRC over code
 * windows. The JSON dump instead reads through MemView, whose slice does the address mapping and
 * bounds checks for every read. It follows the SoundInfo pointer to a header and twelve channel
 * records.
 */
#include "gba/mp2k_driver.h"

#include <array>
#include <cstdio>

#include "common/bytes.h"
#include "gba/crc32.h"

namespace gba {

namespace {

constexpr uint32_t kSoundInfoPtr = 0x03007FF0u;
constexpr uint32_t kIdentSmsh = 0x68736D53u;  // the driver's ident while idle
constexpr uint32_t kIdentLive = 0x68736D54u;  // ... and while its main routine runs

constexpr auto& le32 = tolvane::load_le32;

bool ram_top(uint32_t v) {
    const uint32_t top = v >> 24;
    return top == 2 || top == 3;
}

// Tests the address range alone; whether bytes are present there is decided by slice.
bool wave_region(uint32_t a) {
    return (a >= 0x02000000u && a <= 0x03FFFFFFu) || (a >= 0x08000000u && a <= 0x0DFFFFFFu);
}

} // namespace

const uint8_t* MemView::slice(uint32_t addr, uint32_t len) const {
    const uint32_t top = addr >> 24;
    const uint8_t* base = nullptr;
    uint64_t size = 0;
    uint64_t off = 0;
    if (top == 3) {
        base = iwram;
        size = iwram_size;
        // The masks fold mirrored addresses onto the backing memory: 0x03FFFFF0 and 0x03007FF0
        // both give offset 0x7FF0.
        off = addr & 0x7FFFu;
    } else if (top == 2) {
        base = ewram;
        size = ewram_size;
        off = addr & 0x3FFFFu;
    } else if (top >= 8 && top <= 13) {
        base = rom;
        size = rom_size;
        // The three 32 MiB cartridge windows share one image, so 0x0A000010 reads offset 0x10.
        off = addr & 0x1FFFFFFu;
    }
    // Summed in 64 bits so a huge len cannot wrap past the check. A range that crosses the end of
    // its region is refused, not wrapped into the next mirror.
    if (!base || off + uint64_t(len) > size) return nullptr;
    return base + off;
}

// On failure these readers return false and leave out untouched. Addresses need no alignment.
bool MemView::u8(uint32_t addr, uint8_t& out) const {
    const uint8_t* p = slice(addr, 1);
    if (!p) return false;
    out = *p;
    return true;
}

bool MemView::u16(uint32_t addr, uint16_t& out) const {
    const uint8_t* p = slice(addr, 2);
    if (!p) return false;
    out = uint16_t(p[0] | p[1] << 8);
    return true;
}

bool MemView::u32(uint32_t addr, uint32_t& out) const {
    const uint8_t* p = slice(addr, 4);
    if (!p) return false;
    out = le32(p);
    return true;
}

uint32_t mp2k_crc_nofinal(const uint8_t* data, uint64_t size) { return crc32_update(0xFFFFFFFFu, data, size); }

std::vector<Mp2kSig> mp2k_detect(const uint8_t* rom, uint64_t size) {
    return mp2k_detect(rom, size, std::nullopt);
}

std::vector<Mp2kSig> mp2k_detect(const uint8_t* rom, uint64_t size, std::optional<uint32_t> fingerprint) {
    std::vector<Mp2kSig> sites;
    if (!rom || size < 20) return sites;
    // The driver's main routine keeps a literal pool naming the SoundInfo pointer, the idle
    // ident, its RAM copy, the DMA 1 source register and the PCM buffer size.
    // The pool's first word is looked for with the C library's byte scan, then kept only at
    // word offsets: the whole image is searched at every start.
    uint8_t first[4];
    tolvane::store_le32(first, kSoundInfoPtr);
    for (uint64_t from = 0; from + 20 <= size;) {
        const uint8_t* hit = tolvane::find_bytes(rom + from, std::size_t(size - from), first, 4);
        if (!hit) break;
        const uint64_t o = uint64_t(hit - rom);
        // Advanced before any test, so each continue below still makes progress.
        from = o + 1;
        // The byte scan runs to the end of the image, so a hit can lie too close to it for all
        // five words.
        if (o % 4 != 0 || o + 20 > size) continue;
        const uint8_t* p = rom + o;
        if (le32(p + 4) != kIdentSmsh || le32(p + 12) != 0x04000006u || le32(p + 16) != 0x350u) continue;
        const uint32_t routine = le32(p + 8);
        // Accepts a Thumb address (bit 0 set) or a word-aligned ARM one; an address whose low two
        // bits are 10 is neither.
        if (!ram_top(routine) || !((routine & 1) || (routine & 3) == 0)) continue;
        bool known = false;
        for (const Mp2kSig& s : sites) known = known || s.routine == routine;
        // Several pools may name the same routine; it is listed once, and at most four routines
        // are kept.
        if (known || sites.size() >= 4) continue;
        sites.push_back(Mp2kSig{o, routine});
    }
    if (!sites.empty() || !fingerprint || size <= 51) return sites;
    // Steps by two because Thumb instructions are halfword aligned.
    for (uint64_t i = 0; i + 52 <= size; i += 2) {
        if (mp2k_crc_nofinal(rom + i, 48) != *fingerprint) continue;
        // The address word starts 116 bytes from the window's start, so 120 bytes must be present.
        // The first CRC match ends the search even if its address is rejected.
        if (i + 120 <= size) {
            const uint32_t routine = le32(rom + i + 116);
            if (ram_top(routine)) sites.push_back(Mp2kSig{i, routine});
        }
        break;
    }
    return sites;
}

void mp2k_dump_live(const MemView& view, std::string& out) {
    // Every fragment fits: the widest channel, all numbers at their largest, is 249 characters.
    char buf[256];
    auto r8 = [&](uint32_t a) -> uint32_t {
        uint8_t v = 0;
        return view.u8(a, v) ? v : 0;
    };
    auto r16 = [&](uint32_t a) -> uint32_t {
        uint16_t v = 0;
        return view.u16(a, v) ? v : 0;
    };
    auto r32 = [&](uint32_t a) -> uint32_t {
        uint32_t v = 0;
        return view.u32(a, v) ? v : 0;
    };
    auto tf = [](bool b) { return b ? "true" : "false"; };

    const uint32_t p = r32(kSoundInfoPtr);
    if (!ram_top(p)) {
        std::snprintf(buf, sizeof buf,
                      "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x%08x out of RAM\",\"sound_info\":%u}", p, p);
        out += buf;
        return;
    }
    const uint32_t ident = r32(p);
    // Forced into 1 to 12 for the report only; the loop below describes all twelve channels
    // regardless.
    uint32_t max_chans = r8(p + 6);
    if (max_chans == 0) max_chans = 1;
    if (max_chans > 12) max_chans = 12;
    std::snprintf(buf, sizeof buf,
                  "{\"ok\":true,\"sound_info\":%u,\"ident\":%u,\"live\":%s,\"master_vol\":%u,\"reverb\":%u,"
                  "\"max_chans\":%u,\"pcm_freq\":%u,\"spv\":%u,\"channels\":[",
                  p, ident, tf(ident == kIdentLive), r8(p + 7) & 15, r8(p + 5) & 0x7F, max_chans, r32(p + 20),
                  r32(p + 16));
    out += buf;
    bool any_corrupt = false;
    for (int c = 0; c < 12; ++c) {
        // Channel records of 64 bytes follow an 80-byte header, so channel 3 starts at p + 272.
        const uint32_t ch = p + 80 + 64 * uint32_t(c);
        const uint32_t status = r8(ch), type = r8(ch + 1);
        const uint32_t count = r32(ch + 24), freq = r32(ch + 32), wav = r32(ch + 36);
        const bool active = (status & 0xC7) != 0;
        const bool region_ok = wave_region(wav);
        bool loop = false, hdr_ok = false;
        uint32_t wav_size = 0, wav_loop = 0;
        if (region_ok) {
            loop = r16(wav + 2) >= 0x4000;
            wav_loop = r32(wav + 8);
            wav_size = r32(wav + 12);
            // The wave must hold between 1 and 0x1000000 samples, and its loop start must not lie
            // past its end.
            hdr_ok = wav_size >= 1 && wav_size <= 0x1000000 && wav_size >= wav_loop;
        }
        // Idle channels and those with any of the low three type bits set are never called
        // corrupt, since the wave checks do not apply to them.
        const bool corrupt = active && (type & 7) == 0 && !(region_ok && hdr_ok && wave_region(count + wav));
        any_corrupt = any_corrupt || corrupt;
        std::snprintf(buf, sizeof buf,
                      "%s{\"ch\":%d,\"active\":%s,\"status\":%u,\"type\":%u,\"vol_r\":%u,\"vol_l\":%u,\"env\":%u,"
                      "\"count\":%u,\"freq\":%u,\"wav\":%u,\"wav_region_ok\":%s,\"wav_hdr_ok\":%s,\"wav_size\":%u,"
                      "\"wav_loop\":%u,\"loop\":%s,\"corrupt\":%s}",
                      c ? "," : "", c, tf(active), status, type, r8(ch + 2), r8(ch + 3), r8(ch + 9), count, freq, wav,
                      tf(region_ok), tf(hdr_ok), wav_size, wav_loop, tf(loop), tf(corrupt));
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "],\"any_corrupt\":%s}", tf(any_corrupt));
    out += buf;
}

} // namespace gba

#pragma once
// Finding the MP2K sound driver in a cartridge image, a side-effect-free view of guest memory
// for reading its state, and the JSON description of that state used by diagnostics.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gba {

// One detected driver site.
struct Mp2kSig {
    uint64_t offset = 0;   // byte offset of the evidence in the image ("sound_main_off")
    uint32_t routine = 0;  // RAM address of the driver's main routine, bit 0 = Thumb ("sound_main_ram")
};

// Read-only views of the cartridge image, EWRAM and IWRAM. Reads never touch devices, so
// looking at guest memory through it cannot disturb the machine.
struct MemView {
    const uint8_t* rom = nullptr;
    uint64_t rom_size = 0;
    const uint8_t* ewram = nullptr;
    uint64_t ewram_size = 0;
    const uint8_t* iwram = nullptr;
    uint64_t iwram_size = 0;

    // Pointer to len readable bytes at addr, or null.
    const uint8_t* slice(uint32_t addr, uint32_t len) const;
    bool u8(uint32_t addr, uint8_t& out) const;
    bool u16(uint32_t addr, uint16_t& out) const;
    bool u32(uint32_t addr, uint32_t& out) const;
};

// The driver's sites, found by its main routine's literal pool. No fingerprint of a known
// driver build's code is carried, so the code-shape pass runs only when a caller names one.
std::vector<Mp2kSig> mp2k_detect(const uint8_t* rom, uint64_t size);
// The same, then (when the pool pass finds nothing) the code-shape pass: the 48 bytes whose CRC
// (mp2k_crc_nofinal) is `fingerprint`, with the routine's address 116 bytes after them.
std::vector<Mp2kSig> mp2k_detect(const uint8_t* rom, uint64_t size, std::optional<uint32_t> fingerprint);

// Appends one JSON object describing the driver's live state (out is not cleared).
// Unreadable memory reads as zero.
void mp2k_dump_live(const MemView& view, std::string& out);

// The CRC used by the second detection pass (reflected 0xEDB88320, init ~0, no final xor).
uint32_t mp2k_crc_nofinal(const uint8_t* data, uint64_t size);

} // namespace gba

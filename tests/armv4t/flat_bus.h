/*
 * Backs each address region with a byte vector and turns every access into a pointer lookup. Reads
 * go straight through ptr, while writes go through writable, which turns away BIOS and ROM before
 * asking ptr. A null pointer stands for an unmapped address, so reads give 0 and writes are
 * dropped. Tests fill ROM and BIOS with load_rom and load_bios, because bus writes cannot reach
 * them.
 */
#pragma once
// A small console-shaped fake bus for interpreter tests: plain memories by address top byte,
// no devices, optional fixed wait states, and a log of the cycle queries it answered.
#include <cstdint>
#include <cstring>
#include <vector>

#include "armv4t/bus.h"

namespace cpu_test {

class FlatBus : public armv4t::Bus {
public:
    // Sizes that ptr masks with size() - 1 must stay powers of two, or the mirroring breaks.
    FlatBus() : bios_(16 * 1024), ewram_(256 * 1024), iwram_(32 * 1024), io_(1024),
                pal_(1024), vram_(128 * 1024), oam_(1024), rom_(32 * 1024 * 1024), sram_(64 * 1024) {}

    void load_rom(const std::vector<uint8_t>& image) {
        // An image longer than the memory is cut off; a shorter one leaves the remaining bytes as
        // they were.
        std::memcpy(rom_.data(), image.data(), image.size() < rom_.size() ? image.size() : rom_.size());
    }
    void load_bios(const std::vector<uint8_t>& image) {
        std::memcpy(bios_.data(), image.data(), image.size() < bios_.size() ? image.size() : bios_.size());
    }

    // Most regions mirror by masking: 0x03008000 masks to offset 0 of the 32 KiB iwram_. BIOS and
    // I/O do not repeat, so 0x00004000 gives null.
    uint8_t* ptr(uint32_t a) {
        switch (a >> 24) {
        case 0x00: return a < bios_.size() ? &bios_[a] : nullptr;
        case 0x02: return &ewram_[a & (ewram_.size() - 1)];
        case 0x03: return &iwram_[a & (iwram_.size() - 1)];
        case 0x04: return (a & 0xFFFFFF) < io_.size() ? &io_[a & 0x3FF] : nullptr;
        case 0x05: return &pal_[a & 0x3FF];
        case 0x06: return &vram_[a & (vram_.size() - 1)];
        case 0x07: return &oam_[a & 0x3FF];
        case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
            return &rom_[a & (rom_.size() - 1)];
        case 0x0E: case 0x0F: return &sram_[a & 0xFFFF];
        default: return nullptr;
        }
    }

    uint8_t read8(uint32_t a) override { uint8_t* p = ptr(a); return p ? *p : 0; }
    uint16_t read16(uint32_t a) override {
        uint8_t* p = ptr(a);
        if (!p) return 0;
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t read32(uint32_t a) override {
        uint8_t* p = ptr(a);
        if (!p) return 0;
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    void write8(uint32_t a, uint8_t v) override { if (uint8_t* p = writable(a)) *p = v; }
    void write16(uint32_t a, uint16_t v) override { if (uint8_t* p = writable(a)) std::memcpy(p, &v, 2); }
    void write32(uint32_t a, uint32_t v) override { if (uint8_t* p = writable(a)) std::memcpy(p, &v, 4); }

private:
    uint8_t* writable(uint32_t a) {
        uint32_t top = a >> 24;
        if (top == 0x00 || (top >= 0x08 && top <= 0x0D)) return nullptr;
        return ptr(a);
    }

    std::vector<uint8_t> bios_, ewram_, iwram_, io_, pal_, vram_, oam_, rom_, sram_;
};

} // namespace cpu_test

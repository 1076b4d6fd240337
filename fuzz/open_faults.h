#pragma once
// Faults of the runtime that are known and still open, kept out of the fuzz runs so that a
// short run finds new ones. Each target that meets them checks kAvoidOpenFaults; set it to
// false to see them. What is avoided:
// - an instruction the interpreter cannot run ends the process (runs stop before one);
// - code outside user and system mode (an interrupt handler, the BIOS behind a call that is
//   not answered natively) can keep the host inside one step: interrupts stay masked and runs
//   stop before such a call (Halt and Stop only wait);
// - BIOS calls answered natively with unbounded work: a Huffman tree without a reachable
//   leaf never ends, and huge counts or sizes keep the host inside one call, or charge so
//   many cycles that the devices run for minutes.
#include <cstdint>

#include "gba/gba_bus.h"

namespace fuzz {

constexpr bool kAvoidOpenFaults = true;

// Whether a call answered natively would do work without bound for these registers. The
// line is drawn well below what a guest may ask for: the fuzzer keeps inputs that loop longer
// (each count is a new feature to it), and at 64 KiB of output a call took about 0.1 s under
// the sanitizers, so the corpus drifted to the largest calls and ran a few inputs a second.
inline bool unbounded_bios_call(uint32_t swi, const uint32_t r[4], gba::GbaBus& bus) {
    constexpr uint32_t kLargestWork = 0x2000;
    switch (swi) {
    case 0x13: return true;
    case 0x0B: case 0x0C: return (r[2] & 0x1FFFFFu) > kLargestWork;
    case 0x0E: case 0x0F: return r[2] > kLargestWork;
    case 0x10: return bus.read16(r[2]) > kLargestWork / 8;  // each source byte is up to 8 fields
    case 0x11: case 0x12: {
        // The LZ77 header is read byte by byte, from wherever r0 points.
        const uint32_t header = uint32_t(bus.read8(r[0])) | uint32_t(bus.read8(r[0] + 1)) << 8 |
                                uint32_t(bus.read8(r[0] + 2)) << 16 | uint32_t(bus.read8(r[0] + 3)) << 24;
        return (header >> 8) > kLargestWork;
    }
    case 0x14: case 0x15: case 0x16: case 0x17: case 0x18:
        return (bus.read32(r[0] & ~3u) >> 8) > kLargestWork;
    default: return false;
    }
}

// Whether the BIOS call with this number is answered natively, or only waits.
inline bool answered_bios_call(uint32_t swi) {
    return swi == 0x02 || swi == 0x03 || (swi >= 0x06 && swi <= 0x19) || swi == 0x1F;
}

} // namespace fuzz

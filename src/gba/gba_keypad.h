#pragma once
// The keypad: the keys the host holds and the keys a script or hook releases, combined into
// KEYINPUT, and KEYCNT's interrupt condition. Keys are not part of a saved state: KEYINPUT
// is, with the register file.
#include <cstdint>

namespace gba {

class GbaIo;

class Keypad {
public:
    // Both are active-low, ten bits.
    uint16_t physical = 0x3FF;
    uint16_t synthesized = 0x3FF;

    void set_physical(GbaIo& io, uint16_t bits);
    void set_synthesized(GbaIo& io, uint16_t bits);
    // KEYCNT bit 14 asks for the keypad interrupt when its condition holds.
    void check(GbaIo& io) const;
};

} // namespace gba

#include "gba/gba_keypad.h"

#include "gba/gba_io.h"

namespace gba {

void Keypad::set_physical(GbaIo& io, uint16_t bits) {
    physical = bits & 0x3FF;
    io.store16(0x130, uint16_t(physical & synthesized));
    check(io);
}

void Keypad::set_synthesized(GbaIo& io, uint16_t bits) {
    synthesized = bits & 0x3FF;
    io.store16(0x130, uint16_t(physical & synthesized));
    check(io);
}

// Any selected key pressed (bit 15 clear) or all of them (bit 15 set). Looked at when KEYCNT
// is written and whenever the keys are set (the host does so every frame), so a held
// condition requests again once a frame.
void Keypad::check(GbaIo& io) const {
    const uint16_t cnt = io.load16(0x132);
    if (!(cnt & 0x4000)) return;
    const uint16_t pressed = uint16_t(~io.load16(0x130) & 0x3FF);
    const uint16_t selected = cnt & 0x3FF;
    const bool met = (cnt & 0x8000) ? (pressed & selected) == selected : (pressed & selected) != 0;
    if (met && !(io.load16(0x202) & 0x1000)) io.request_irq(0x1000);
}

} // namespace gba

// What the session hands a game, seen from inside: every frame it calls frame_tick (one
// function entry), counts the light sensor's clock pulses until its flag flips (fewer in
// brighter light) and collects the keys pressed. SRAM holds "PRBE", the frame count, the keys
// ever pressed and the last light count; EWRAM word 0 counts frames as well.
#include "gba.h"

__attribute__((used, aligned(4))) const char save_marker[32] = "SRAM_V113";

#define GPIO_DATA REG16(0x080000C4)
#define GPIO_DIR  REG16(0x080000C6)
#define GPIO_CTRL REG16(0x080000C8)
#define EWRAM32   ((volatile uint32_t*)0x02000000)

static volatile uint32_t vblanks;

__attribute__((target("arm"), noinline)) static void irq_handler(void) {
    uint16_t f = REG_IF;
    if (f & 1) vblanks++;
    BIOS_IF |= f;
    REG_IF = f;
}

static void sram_write16(int off, uint32_t v) {
    SRAM[off] = (uint8_t)v;
    SRAM[off + 1] = (uint8_t)(v >> 8);
}

// Pins: 0 clock, 1 reset, 2 chip select (low selects); the sensor drives pin 3.
static uint32_t light_count(void) {
    GPIO_DATA = 2; // selected, reset
    GPIO_DATA = 0;
    uint32_t n = 0;
    while (n < 0x1000) {
        GPIO_DATA = 0; // clock low
        GPIO_DATA = 1; // clock high: one pulse
        ++n;
        if (GPIO_DATA & 8) break;
    }
    GPIO_DATA = 4; // deselected
    return n;
}

__attribute__((noinline)) uint32_t frame_tick(uint32_t frame) {
    EWRAM32[0] = frame;
    return frame + 1;
}

int main(void) {
    SRAM[0] = 'P';
    SRAM[1] = 'R';
    SRAM[2] = 'B';
    SRAM[3] = 'E';
    GPIO_CTRL = 1;
    GPIO_DIR = 7;

    IRQ_HANDLER = irq_handler;
    REG_DISPSTAT = 0x0008; // VBlank IRQ
    REG_IE = 1;
    REG_IME = 1;

    uint32_t frame = 0;
    uint16_t pressed = 0;
    for (;;) {
        vblank_intr_wait();
        frame = frame_tick(frame);
        pressed |= (uint16_t)(~REG_KEYINPUT & 0x3FF);
        sram_write16(4, frame);
        sram_write16(8, pressed);
        sram_write16(12, light_count());
    }
}

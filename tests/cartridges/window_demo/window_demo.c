// Picture, sprite and tone for the window session tests.
#include "gba.h"

// Draws a checkered background and one 8x8 sprite, starts a tone, then once per VBlank moves the
// sprite by the held keys. The handler's acknowledgement is what releases the wait in the main
// loop, so the handler is installed before interrupts are enabled.
static volatile uint32_t frames;

// Entered from the BIOS trampoline with "ldr pc", which does not switch to Thumb.
__attribute__((target("arm"), noinline)) static void vblank_handler(void) {
    uint16_t f = REG_IF;
    if (f & 1) frames++;
    // The BIOS wait looks at this flag word, while writing the bits to REG_IF clears the hardware
    // request; both are needed.
    BIOS_IF |= f;
    REG_IF = f;
}

static void fill_tile(volatile uint16_t* t, uint16_t index) {
    const uint16_t v = (uint16_t)(index | index << 4 | index << 8 | index << 12);
    for (int i = 0; i < 16; i++) t[i] = v;
}

static void tone(int on) {
    REG_SOUND1CNT_L = 0;
    REG_SOUND1CNT_H = on ? 0xF080 : 0x0080;      // volume 15 or 0, duty 50%
    // Bit 15 restarts the channel, which makes the new volume take effect.
    REG_SOUND1CNT_X = 0x8000 | 1750;             // 131072 / (2048 - 1750) Hz = 440 Hz
}

int main(void) {
    PALETTE_BG[0] = RGB5(0, 0, 0);
    PALETTE_BG[1] = RGB5(6, 12, 22);
    PALETTE_BG[2] = RGB5(10, 20, 8);
    PALETTE_OBJ[1] = RGB5(31, 20, 0);

    fill_tile(VRAM, 1);
    fill_tile(VRAM + 16, 2);
    volatile uint16_t* map = VRAM + 0x4000;      // screen base 16
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) map[y * 32 + x] = (uint16_t)(((x >> 2) + (y >> 2)) & 1);
    fill_tile(VRAM + 0x8000, 1);                 // sprite tile 0: solid orange
    for (int i = 1; i < 128; i++) OAM[i * 4] = 0x0200;

    REG_BG0CNT = 16 << 8;
    REG_DISPCNT = 0x1000 | 0x0100 | 0x0040;

    // The master enable comes first, as the channel registers ignore writes while it is off.
    REG_SOUNDCNT_X = 0x80;
    REG_SOUNDCNT_L = 0x1177;
    REG_SOUNDCNT_H = 0x0002;
    tone(1);

    IRQ_HANDLER = vblank_handler;
    REG_DISPSTAT = 0x0008;
    REG_IE = 1;
    REG_IME = 1;

    int x = 116, y = 76;
    uint32_t tone_frames = 30;
    for (;;) {
        vblank_intr_wait();
        const uint16_t keys = (uint16_t)~REG_KEYINPUT;
        if (keys & 0x10) x++;
        if (keys & 0x20) x--;
        if (keys & 0x40) y--;
        if (keys & 0x80) y++;
        if (x < 0) x = 0;
        // 240 - 8 and 160 - 8 keep the whole sprite on screen.
        if (x > 232) x = 232;
        if (y < 0) y = 0;
        if (y > 152) y = 152;
        OAM[0] = (uint16_t)y;
        OAM[1] = (uint16_t)x;
        OAM[2] = 0;
        // Silences the tone once, on the 30th frame; at zero the first test stops further calls.
        if (tone_frames && --tone_frames == 0) tone(0);
    }
}

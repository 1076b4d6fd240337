// The console-behaviour cartridge: runs each case once, leaves what it measured in the EWRAM
// slots of console_cases.h, waits for a key, then draws the picture cases for good.
#include "gba.h"
#include "console_cases.h"

// Runs a fixed sequence of hardware measurements, each of which sets up its registers, provokes
// one behaviour and stores the numbers in result slots. The cases share the small arrays and the
// capture buffer, so each one saves or sums its readings before the next reuses them. Interrupt
// cases compare the handler's running entry count before and after, and switch interrupts off
// again when done. The stage slot tells an outside observer how far the run has come; the final
// picture stage never returns.
#define SLOT ((volatile uint32_t*)CASES_RESULT_BASE)

#define REG_BG1CNT   REG16(0x0400000A)
#define REG_MOSAIC   REG16(0x0400004C)
#define REG_DMA0SAD  REG32(0x040000B0)
#define REG_DMA0DAD  REG32(0x040000B4)
#define REG_DMA0CNT_L REG16(0x040000B8)
#define REG_DMA0CNT_H REG16(0x040000BA)
#define REG_DMA3SAD  REG32(0x040000D4)
#define REG_DMA3DAD  REG32(0x040000D8)
#define REG_DMA3CNT_L REG16(0x040000DC)
#define REG_DMA3CNT_H REG16(0x040000DE)
#define REG_KEYCNT   REG16(0x04000132)

extern void case_irq_handler(void);
extern volatile uint32_t irq_state[4];  // entries, timer 1 at entry, flags, picture stage
extern void dma_timing(volatile uint16_t* out);
extern void timer_start_stop(volatile uint16_t* out);
extern void prescaler_change(volatile uint16_t* out);
extern void irq_latency(void);
extern void irq_ie_clear(int later);
extern void halt_masked(volatile uint32_t* out);

static volatile uint16_t halves[8] __attribute__((aligned(4)));
static volatile uint32_t words[2];
// Above the result slots; DMA sources must lie in internal memory, so the constant is in IWRAM.
#define capture_buffer ((volatile uint16_t*)0x02010000)
static volatile uint16_t one = 1;

// Leaving the line first means the return comes at its start, not somewhere within it. Called on
// that very line, it waits a whole frame.
static void wait_line(uint16_t line) {
    while (REG_VCOUNT == line) {}
    while (REG_VCOUNT != line) {}
}

static void halt(void) { __asm__ volatile("swi 0x02" ::: "r0", "r1", "r2", "r3", "memory"); }

static void save_area(void) {
    volatile uint8_t* save = (volatile uint8_t*)0x0E000000;
    // This read must precede the 0x55 store, which overwrites the byte. The four readings are
    // packed from the lowest byte up.
    uint32_t v = save[0];
    v |= (uint32_t)(*(volatile uint16_t*)0x0E001234 & 0xFF) << 8;
    v |= (uint32_t)*(volatile uint8_t*)0x0FFFFFFF << 16;
    save[0] = 0x55;
    v |= (uint32_t)save[0] << 24;
    SLOT[SLOT_SAVE_READS] = v;
}

static void vram_hole(void) {
    volatile uint16_t* vram = (volatile uint16_t*)0x06000000;
    REG_DISPCNT = 0x0083;  // mode 3, forced blank
    // Offset 0x18000 is just past the 96 KB of video memory. Different markers at 0x10000 and
    // 0x14000 show whether a store up there landed on one of them.
    vram[0x10000 / 2] = 0x1111;
    vram[0x14000 / 2] = 0x2222;
    vram[0x18000 / 2] = 0xBEEF;
    SLOT[SLOT_VRAM_HOLE] = vram[0x18000 / 2];
    SLOT[SLOT_VRAM_HOLE_BELOW] = vram[0x10000 / 2];
    vram[0x1C000 / 2] = 0x3333;
    SLOT[SLOT_VRAM_HIGH_MIRROR] = vram[0x14000 / 2];
    REG_DISPCNT = 0x0080;  // mode 0
    vram[0x18000 / 2] = 0x4444;
    SLOT[SLOT_VRAM_TILE_MIRROR] = vram[0x10000 / 2];
}

static void dma_self_stop(void) {
    // Four words aimed at DAD, CNT, 0x0E0 and 0x0E4: the second clears the channel's enable.
    static const uint32_t src[4] = {0x02030000u, 0x00000004u, 0xCAFEF00Du, 0x12345678u};
    REG32(0x040000E0) = 0;
    REG_DMA3SAD = (uint32_t)src;
    // The destination is the channel's own register block and steps by a word, so the second
    // source word lands on DMA3CNT as length 4 and control 0.
    REG_DMA3DAD = 0x040000D8u;
    REG_DMA3CNT_L = 4;
    REG_DMA3CNT_H = 0x8400;  // enable, words, incrementing, at once
    SLOT[SLOT_DMA_SELF_STOP] = REG32(0x040000E0);
    SLOT[SLOT_DMA_SELF_STOP_CNT] = REG_DMA3CNT_H;
}

static void dma_start(void) {
    dma_timing(halves);
    // The six timing slots must be consecutive, starting at SLOT_DMA_T0.
    for (int i = 0; i < 6; ++i) SLOT[SLOT_DMA_T0 + i] = halves[i];
}

static void hblank_lines(void) {
    for (int i = 0; i < 256; ++i) capture_buffer[i] = 0;
    REG_DMA0SAD = (uint32_t)&one;
    REG_DMA0DAD = (uint32_t)capture_buffer;
    REG_DMA0CNT_L = 1;
    wait_line(0);
    REG_DMA0CNT_H = 0xA300;  // enable, HBlank, repeat, fixed source
    wait_line(0);
    REG_DMA0CNT_H = 0;
    uint32_t n = 0;
    for (int i = 0; i < 256; ++i) n += capture_buffer[i];
    SLOT[SLOT_HBLANK_UNITS] = n;
}

static void timers(void) {
    timer_start_stop(halves);
    SLOT[SLOT_TIMER_FIRST] = halves[0];
    SLOT[SLOT_TIMER_BEFORE_STOP] = halves[1];
    SLOT[SLOT_TIMER_AFTER_STOP] = halves[2];
    SLOT[SLOT_TIMER_LATER] = halves[3];
    // This reuses halves, so the start and stop readings must already be in their slots.
    prescaler_change(halves);
    SLOT[SLOT_PRESCALER_BEFORE] = halves[0];
    SLOT[SLOT_PRESCALER_AFTER] = halves[1];
}

static void interrupts(void) {
    REG_IME = 0;
    // Writing ones clears requests. Doing so before IE and IME are set keeps an old request from
    // entering the handler first.
    REG_IF = 0xFFFF;
    REG_IE = 0x0008;  // timer 0
    REG_IME = 1;
    irq_latency();
    SLOT[SLOT_IRQ_LATENCY] = irq_state[1];

    REG_IE = 0x0800;  // DMA 3
    uint32_t before = irq_state[0];
    irq_ie_clear(0);
    // 0 here means the handler was not entered, 1 that it was entered once.
    SLOT[SLOT_IRQ_IE_CLEARED_AT_ONCE] = irq_state[0] - before;
    REG_IE = 0x0800;
    before = irq_state[0];
    irq_ie_clear(1);
    SLOT[SLOT_IRQ_IE_CLEARED_LATER] = irq_state[0] - before;
    REG_IME = 0;
    REG_IE = 0;
}

static void video_capture(void) {
    for (int i = 0; i < 256; ++i) capture_buffer[i] = 0;
    REG_DMA3SAD = (uint32_t)&one;
    REG_DMA3DAD = (uint32_t)capture_buffer;
    REG_DMA3CNT_L = 1;
    wait_line(200);
    REG_DMA3CNT_H = 0xB300;  // enable, video capture, repeat, fixed source
    // Each pass lasts a frame; the loop ends early once the hardware clears the enable bit. The
    // register is saved before the store of 0 would hide the outcome.
    for (int frame = 0; frame < 3 && (REG_DMA3CNT_H & 0x8000); ++frame) wait_line(200);
    SLOT[SLOT_CAPTURE_ENABLE] = REG_DMA3CNT_H;
    REG_DMA3CNT_H = 0;
    uint32_t n = 0;
    for (int i = 0; i < 256; ++i) n += capture_buffer[i];
    SLOT[SLOT_CAPTURE_UNITS] = n;
}

static void halts(void) {
    REG_DISPSTAT = 0x0008;  // VBlank interrupt
    REG_IME = 0;
    REG_IE = 0x0001;
    wait_line(100);
    REG_IF = 0xFFFF;
    uint32_t before = irq_state[0];
    halt();
    SLOT[SLOT_HALT_IME_OFF_VCOUNT] = REG_VCOUNT;
    SLOT[SLOT_HALT_IME_OFF_ENTRIES] = irq_state[0] - before;

    // With IME off no handler acknowledged the request that ended the halt; left set, it would
    // interrupt as soon as IME goes on and spoil the count.
    REG_IF = 0xFFFF;
    before = irq_state[0];
    REG_IME = 1;
    halt_masked(words);
    SLOT[SLOT_HALT_MASKED_ENTRIES] = words[0] - before;
    SLOT[SLOT_HALT_UNMASKED_ENTRIES] = words[1] - before;
    REG_IME = 0;
    REG_IE = 0;
    REG_DISPSTAT = 0;
}

static void keypad(void) {
    REG_IF = 0xFFFF;
    REG_KEYCNT = 0x4001;  // interrupt when A is pressed
    REG_IE = 0x1000;
    uint32_t before = irq_state[0];
    REG_IME = 1;
    // Announced only once the interrupt is armed, so a key pressed in answer to this stage is not
    // missed. Without a key the case gives up after 60 frames and stores 0.
    SLOT[SLOT_STAGE] = STAGE_KEYPAD_WAIT;
    for (int frame = 0; frame < 60 && irq_state[0] == before; ++frame) wait_line(160);
    SLOT[SLOT_KEYPAD_ENTRIES] = irq_state[0] - before;
    REG_IME = 0;
    REG_IE = 0;
    REG_KEYCNT = 0;
}

// Tile 1: a one-pixel checkerboard of colours 1 and 2; tile 2: colour 3 throughout.
static void picture(void) {
    REG_DISPCNT = 0x0080;
    volatile uint16_t* vram = (volatile uint16_t*)0x06000000;
    for (int r = 0; r < 8; ++r) {
        for (int h = 0; h < 2; ++h) {
            const int c = 4 * h;
            uint16_t v = 0;
            // Row 0 gives 0x2121 and row 1 0x1212, the leftmost pixel in the lowest nibble.
            for (int k = 0; k < 4; ++k) v |= (uint16_t)(1 + ((c + k + r) & 1)) << (4 * k);
            vram[(32 + r * 4) / 2 + h] = v;
        }
        vram[(64 + r * 4) / 2] = 0x3333;
        vram[(64 + r * 4) / 2 + 1] = 0x3333;
    }
    // Object tile 0 (at 0x10000): the same checkerboard in object colours 1 and 2.
    for (int i = 0; i < 16; ++i) vram[0x10000 / 2 + i] = vram[32 / 2 + i];
    volatile uint16_t* map0 = vram + 0xF000 / 2;  // screen block 30
    volatile uint16_t* map1 = vram + 0xF800 / 2;  // screen block 31
    for (int i = 0; i < 32 * 32; ++i) {
        // The maps complement each other: BG1 has its tile in the left 8 columns, BG0 in the rest.
        map0[i] = (i % 32) >= 8 ? 1 : 0;
        map1[i] = (i % 32) < 8 ? 2 : 0;
    }
    PALETTE_BG[1] = RGB5(31, 0, 0);
    PALETTE_BG[2] = RGB5(0, 31, 0);
    PALETTE_BG[3] = RGB5(31, 31, 0);
    PALETTE_OBJ[1] = RGB5(0, 0, 31);
    PALETTE_OBJ[2] = RGB5(31, 31, 31);
    for (int n = 0; n < 128; ++n) OAM[n * 4] = 0x0200;  // hidden
    OAM[0] = (uint16_t)(0x1000 | PICTURE_OBJ_Y);      // mosaic, 8 x 8, 16 colours
    OAM[1] = PICTURE_OBJ_X;
    OAM[2] = 0;
    REG_BG0CNT = (uint16_t)(0x0040 | (30 << 8) | 1);  // mosaic, priority 1
    REG_BG1CNT = (uint16_t)(31 << 8);
    // Each nibble is a block size less one, so backgrounds and objects both get 3x3 blocks.
    REG_MOSAIC = 0x2222;
    // Set before interrupts go on, so the handler's first entry already sees the picture stage.
    irq_state[3] = 1;
    REG_DISPSTAT = (uint16_t)(0x0028 | (PICTURE_BG1_ON_LINE << 8));  // VBlank and VCOUNT match
    REG_IF = 0xFFFF;
    REG_IE = 0x0005;
    REG_IME = 1;
    // Switching the display on in the vertical blank makes the first frame shown a whole one.
    wait_line(160);
    REG_DISPCNT = 0x1100;  // mode 0, BG0, objects; BG1 comes and goes with the interrupts
    SLOT[SLOT_STAGE] = STAGE_PICTURE;
    for (;;) vblank_intr_wait();
}

int main(void) {
    // Installed first, since later cases enable interrupts.
    IRQ_HANDLER = case_irq_handler;
    SLOT[SLOT_STAGE] = STAGE_START;
    save_area();
    vram_hole();
    dma_self_stop();
    dma_start();
    hblank_lines();
    timers();
    interrupts();
    video_capture();
    SLOT[SLOT_STAGE] = STAGE_HALT;
    halts();
    keypad();
    picture();
    return 0;
}

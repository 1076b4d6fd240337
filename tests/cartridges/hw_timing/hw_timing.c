// The console-timing cartridge: runs each case once, keeps what it measured in the EWRAM
// slots of hw_timing.h, compares it with the console's figure and draws one box per case
// (green: the figure, red: something else), then waits in VBlank for good.
//
// Figures that are not derived in hw_timing.s, and where they come from:
// - The interrupt synchroniser: a change of IE & IF, and of IME likewise, reaches the CPU
//   three cycles later (console measurements published with the hardware test ROMs of the
//   NanoBoyAdvance emulator project); the IME case follows from that.
// - POSTFLG and HALTCNT are the BIOS's registers (GBATEK, "GBA System Control"); on the
//   console a write from code outside the BIOS has no effect (the same published
//   measurements).
// - DMA from the BIOS region reads the channel's own last transferred word (console results
//   of the mGBA test suite's DMA cases).
// - A line is 1232 cycles (GBATEK, "LCD Dimensions and Timings"); DISPSTAT's HBlank flag
//   rises at its cycle 1006 and the V-counter flag changes with the line at cycle 0 (console
//   measurements of the NanoBoyAdvance hardware tests): 226 cycles, 113 samples of a DMA
//   reading DISPSTAT every 2 cycles.
// - The V-counter flag compares LYC with the line continuously, and its rise requests the
//   VCount interrupt (GBATEK, "LCD I/O Interrupts and Status"): a LYC written to the current
//   line's number requests at once.
#include "gba.h"
#include "hw_timing.h"

#define SLOT ((volatile uint32_t*)TIMING_RESULT_BASE)

#define REG_DMA0SAD   REG32(0x040000B0)
#define REG_DMA0DAD   REG32(0x040000B4)
#define REG_DMA0CNT   REG32(0x040000B8)
#define REG_DMA3SAD   REG32(0x040000D4)
#define REG_DMA3DAD   REG32(0x040000D8)
#define REG_DMA3CNT_L REG16(0x040000DC)
#define REG_DMA3CNT_H REG16(0x040000DE)
#define REG_TM1CNT_L  REG16(0x04000104)
#define REG_TM1CNT_H  REG16(0x04000106)
#define REG_POSTFLG   (*(volatile uint8_t*)0x04000300)
#define REG_HALTCNT   (*(volatile uint8_t*)0x04000301)

extern void timing_irq_handler(void);
extern volatile uint32_t irq_state[2];  // entries, timer 1 at the last entry
extern uint32_t ime_clear(void);
extern void irq_probe(volatile uint32_t* t0);
extern const uint8_t irq_probe_end[];
extern uint32_t ldm_time(uint32_t base);
extern uint32_t dma_time(uint32_t cnt_h);
extern void reload_sweep(volatile uint16_t out[10]);
extern uint32_t dma_refetch_time(uint32_t cnt_h);
extern void swi_probe(volatile uint32_t* cycles);
extern const uint8_t swi_probe_end[];

static const uint32_t kWant[TCASE_COUNT] = {
    TIMING_WANT_IME_CLEAR,   TIMING_WANT_IRQ_REGION,    TIMING_WANT_SYSTEM_CONTROL, TIMING_WANT_LDM_BLOCK,
    TIMING_WANT_DMA_BLOCK,   TIMING_WANT_DMA_BIOS,      TIMING_WANT_HBLANK_FLAG,    TIMING_WANT_LYC_WRITE,
    TIMING_WANT_TIMER_RELOAD, TIMING_WANT_DMA_REFETCH, TIMING_WANT_SWI_REGION,
};

static volatile uint16_t trace[720];
static volatile uint32_t words[4];
static volatile uint16_t halves[10];
static volatile uint32_t probe_t0;
static volatile uint32_t magic = 0xCAFEF00Du;
static volatile uint32_t other = 0x12345678u;
#define EWRAM_PROBE ((uint32_t*)0x02010000)
#define EWRAM_SWI_PROBE ((uint32_t*)0x02011000)

static void wait_line(uint16_t line) {
    while (REG_VCOUNT == line) {}
    while (REG_VCOUNT != line) {}
}

static void irq_off(void) {
    REG_IME = 0;
    REG_IE = 0;
    REG_IF = 0xFFFF;
}

static void dma3_words(uint32_t src, uint32_t dst, uint16_t n) {
    REG_DMA3SAD = src;
    REG_DMA3DAD = dst;
    REG_DMA3CNT_L = n;
    REG_DMA3CNT_H = 0x8400;  // enable, 32-bit, at once
}

static uint32_t case_irq_region(void) {
    // The probe's copy in EWRAM, and a DMA 3 request left pending in IF with IE clear.
    const uint32_t* from = (const uint32_t*)irq_probe;
    const uint32_t n = (uint32_t)(irq_probe_end - (const uint8_t*)irq_probe) / 4;
    for (uint32_t i = 0; i < n; ++i) EWRAM_PROBE[i] = from[i];
    uint32_t latency[2];
    for (int k = 0; k < 2; ++k) {
        irq_off();
        REG_DMA3SAD = (uint32_t)&magic;
        REG_DMA3DAD = (uint32_t)&words[0];
        REG_DMA3CNT_L = 1;
        REG_DMA3CNT_H = 0xC400;  // enable, interrupt at the end, 32-bit
        REG_IME = 1;
        void (*probe)(volatile uint32_t*) = k == 0 ? irq_probe : (void (*)(volatile uint32_t*))EWRAM_PROBE;
        probe(&probe_t0);
        latency[k] = (irq_state[1] - probe_t0) & 0xFFFF;
    }
    irq_off();
    return latency[1] - latency[0];
}

static uint32_t case_system_control(void) {
    irq_off();
    REG_DISPSTAT = 0x0008;  // VBlank request; IE takes it, IME stays off
    REG_IE = 0x0001;
    wait_line(100);
    REG_HALTCNT = 0;  // from outside the BIOS: no halt until VBlank
    const uint32_t lines = (uint32_t)REG_VCOUNT - 100;
    const uint8_t before = REG_POSTFLG;
    REG_POSTFLG = (uint8_t)(before ^ 1);
    const uint32_t changed = (REG_POSTFLG ^ before) & 1;
    irq_off();
    REG_DISPSTAT = 0;
    return lines | (changed << 16);
}

static uint32_t case_dma_block(void) {
    REG_DMA3SAD = 0x0801FFF0u;  // eight words across 0x08020000
    REG_DMA3DAD = (uint32_t)trace;
    REG_DMA3CNT_L = 8;
    const uint32_t across = dma_time(0x8400);
    REG_DMA3SAD = 0x0801FFC0u;  // eight words inside one block
    REG_DMA3DAD = (uint32_t)trace;
    REG_DMA3CNT_L = 8;
    const uint32_t inside = dma_time(0x8400);
    return across - inside;
}

static uint32_t case_dma_bios(void) {
    words[2] = 0;
    dma3_words((uint32_t)&magic, (uint32_t)&words[0], 1);
    REG_DMA0SAD = (uint32_t)&other;  // another channel moves another word meanwhile
    REG_DMA0DAD = (uint32_t)&words[1];
    REG_DMA0CNT = 0x84000001u;
    dma3_words(0x00000100u, (uint32_t)&words[2], 1);
    return words[2];
}

static uint32_t case_hblank_flag(void) {
    REG_DISPSTAT = (uint16_t)(81 << 8);  // LYC: the next line
    wait_line(80);
    REG_DMA3SAD = 0x04000004u;
    REG_DMA3DAD = (uint32_t)trace;
    REG_DMA3CNT_L = 720;
    REG_DMA3CNT_H = 0x8100;  // enable, fixed source, halfwords, at once
    REG_DISPSTAT = 0;
    uint32_t h = 720, v = 720;
    for (uint32_t i = 0; i < 720; ++i) {
        if (h == 720 && (trace[i] & 2)) h = i;
        if (h != 720 && (trace[i] & 4)) {
            v = i;
            break;
        }
    }
    return v - h;
}

static uint32_t case_lyc_write(void) {
    irq_off();
    REG_DISPSTAT = (uint16_t)(0x0020 | (0xFF << 8));  // VCount request, a line that never comes
    REG_IE = 0x0004;
    REG_IME = 1;
    wait_line(50);
    const uint32_t before = irq_state[0];
    REG_DISPSTAT = (uint16_t)(0x0020 | (50 << 8));  // LYC = this line
    for (volatile int i = 0; i < 4; ++i) {}
    const uint32_t entries = irq_state[0] - before;
    irq_off();
    REG_DISPSTAT = 0;
    return entries;
}

static uint32_t case_timer_reload(void) {
    reload_sweep(halves);
    uint32_t old = 0;
    for (int j = 0; j < 10; ++j)
        if (halves[j] >= 0xFFF0) old |= 1u << j;
    return old;
}

static uint32_t case_dma_refetch(void) {
    REG_DMA3SAD = (uint32_t)&magic;
    REG_DMA3DAD = (uint32_t)&words[3];
    REG_DMA3CNT_L = 1;
    const uint32_t without = dma_refetch_time(0x0000);
    const uint32_t with = dma_refetch_time(0x8000);
    return with - without - 4;
}

static uint32_t case_swi_region(void) {
    const uint32_t* from = (const uint32_t*)swi_probe;
    const uint32_t n = (uint32_t)(swi_probe_end - (const uint8_t*)swi_probe) / 4;
    for (uint32_t i = 0; i < n; ++i) EWRAM_SWI_PROBE[i] = from[i];
    uint32_t cycles[2];
    swi_probe(&words[0]);
    cycles[0] = words[0] & 0xFFFF;
    ((void (*)(volatile uint32_t*))EWRAM_SWI_PROBE)(&words[0]);
    cycles[1] = words[0] & 0xFFFF;
    return cycles[1] - cycles[0];
}

static void draw(uint32_t passed, uint32_t failed) {
    REG_DISPCNT = 0x0403;  // mode 3, BG2
    for (uint32_t i = 0; i < 240 * 160; ++i) VRAM[i] = 0;
    for (uint32_t n = 0; n < TCASE_COUNT; ++n) {
        const uint16_t c = (passed >> n) & 1 ? RGB5(0, 31, 0) : (failed >> n) & 1 ? RGB5(31, 0, 0) : RGB5(12, 12, 12);
        for (int y = 0; y < TIMING_BOX_H; ++y)
            for (int x = 0; x < TIMING_BOX_W; ++x) VRAM[(TIMING_BOX_Y(n) + y) * 240 + TIMING_BOX_X(n) + x] = c;
    }
}

int main(void) {
    IRQ_HANDLER = timing_irq_handler;
    irq_off();
    REG_TM1CNT_L = 0;
    REG_TM1CNT_H = 0x0080;  // timer 1 counts cycles
    uint32_t got[TCASE_COUNT];
    got[TCASE_IME_CLEAR] = ime_clear();
    irq_off();
    got[TCASE_IRQ_REGION] = case_irq_region();
    got[TCASE_SYSTEM_CONTROL] = case_system_control();
    got[TCASE_LDM_BLOCK] = ldm_time(0x0801FFF0u) - ldm_time(0x0801FFC0u);
    got[TCASE_DMA_BLOCK] = case_dma_block();
    got[TCASE_DMA_BIOS] = case_dma_bios();
    got[TCASE_HBLANK_FLAG] = case_hblank_flag();
    got[TCASE_LYC_WRITE] = case_lyc_write();
    got[TCASE_TIMER_RELOAD] = case_timer_reload();
    got[TCASE_DMA_REFETCH] = case_dma_refetch();
    got[TCASE_SWI_REGION] = case_swi_region();
    uint32_t passed = 0, failed = 0;
    for (uint32_t n = 0; n < TCASE_COUNT; ++n) {
        SLOT[TSLOT_CASES + n] = got[n];
        if (got[n] == kWant[n]) passed |= 1u << n;
        else failed |= 1u << n;
    }
    SLOT[TSLOT_PASSED] = passed;
    SLOT[TSLOT_FAILED] = failed;
    SLOT[TSLOT_DONE] = TIMING_DONE;
    draw(passed, failed);
    REG_DISPSTAT = 0x0008;
    REG_IE = 0x0001;
    for (;;) vblank_intr_wait();
    return 0;
}

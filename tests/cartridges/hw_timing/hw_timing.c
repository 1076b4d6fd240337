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
//   measurements). The BIOS sets POSTFLG to 1 before it enters the cartridge.
// - DMA from the BIOS region reads the channel's own last transferred word (console results
//   of the mGBA test suite's DMA cases).
// - A line is 1232 cycles (GBATEK, "LCD Dimensions and Timings"). Counted from the cycle at
//   which VCOUNT takes a line's number, the V-counter flag follows at cycle 1, IF's VBlank bit
//   at 2 (line 160), IF's VCount bit at 3, the HBlank flag at 1007 and IF's HBlank bit at
//   1009; the VBlank flag is set on lines 160 to 226 and falls as 227 begins (console results
//   of public hardware timing test ROMs): from the HBlank flag to the next line's V-counter
//   flag 226 cycles, 113 samples of a DMA reading DISPSTAT every 2 cycles.
// - The V-counter flag cases sample DISPSTAT every 2 cycles at two phases one cycle apart
//   (the trace starts from an interrupt handler at a fixed point of line 80, the second one
//   cycle later). Both phases give 113 samples from the HBlank flag's rise to the V-counter
//   flag's rise only when the flag changes exactly 226 cycles after it, at cycle 1 of the
//   next line (225 would give 113 and 112, 227 give 114 and 113), and 616 samples from the
//   rise to the fall only when the flag holds for exactly one line of 1232 cycles.
// - The line-point cases trace DISPSTAT with VCOUNT (one word read), and IE with IF, every 2
//   cycles at the same two phases from the VCount request of the line before: together the
//   two phases sample every cycle, and each point is the cycle of its first sample minus the
//   one at which VCOUNT first showed the line.
// - The V-counter flag compares LYC with the line continuously, and its rise requests the
//   VCount interrupt (GBATEK, "LCD I/O Interrupts and Status"): a LYC written to the current
//   line's number requests at once.
// - DMA 3's video capture is started by the line counter: when VCOUNT reaches each of lines
//   2 to 161, stopped when it reaches 162 (GBATEK, "DMA Transfer Channels", start timing 3),
//   so each line's transfer comes as the line begins, ahead of its HBlank transfer, which
//   starts with IF's HBlank bit at cycle 1009. A capture and an HBlank transfer both read
//   timer 1 after the same start-up: 1009 apart.
//   (Taken from the documented trigger; no console measurement of it was at hand.)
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
extern uint32_t dma_after_read(uint32_t cnt_h, uint32_t read_at);
extern void reload_sweep(volatile uint16_t out[10]);
extern uint32_t dma_refetch_time(uint32_t cnt_h);
extern void swi_probe(volatile uint32_t* cycles);
extern uint32_t dma_start_read(void);
extern void vflag_handler(void);
extern uint32_t swi_time_06(uint32_t r0, uint32_t r1, uint32_t r2);
extern uint32_t swi_time_08(uint32_t r0, uint32_t r1, uint32_t r2);
extern uint32_t swi_time_0B(uint32_t r0, uint32_t r1, uint32_t r2);
extern uint32_t swi_time_0C(uint32_t r0, uint32_t r1, uint32_t r2);
extern uint32_t swi_time_0D(uint32_t r0, uint32_t r1, uint32_t r2);
extern uint32_t swi_time_11(uint32_t r0, uint32_t r1, uint32_t r2);
extern uint32_t swi_time_14(uint32_t r0, uint32_t r1, uint32_t r2);
extern uint32_t swi_time_16(uint32_t r0, uint32_t r1, uint32_t r2);
volatile uint32_t vflag_later;
extern const uint8_t swi_probe_end[];

static const uint32_t kWant[TCASE_COUNT] = {
    TIMING_WANT_IME_CLEAR,   TIMING_WANT_IRQ_REGION,    TIMING_WANT_SYSTEM_CONTROL, TIMING_WANT_LDM_BLOCK,
    TIMING_WANT_DMA_BLOCK,   TIMING_WANT_DMA_BIOS,      TIMING_WANT_HBLANK_FLAG,    TIMING_WANT_LYC_WRITE,
    TIMING_WANT_TIMER_RELOAD, TIMING_WANT_DMA_REFETCH, TIMING_WANT_SWI_REGION,
    TIMING_WANT_DMA_START,   TIMING_WANT_CAPTURE_POINT, TIMING_WANT_VCOUNT_RISE,    TIMING_WANT_VCOUNT_FALL,
    TIMING_WANT_SWI_DISPATCH, TIMING_WANT_SWI_DIV,      TIMING_WANT_SWI_CPUSET,     TIMING_WANT_SWI_FASTSET,
    TIMING_WANT_SWI_CHECKSUM, TIMING_WANT_SWI_LZ77,     TIMING_WANT_SWI_RLE,        TIMING_WANT_SWI_SQRT,
    TIMING_WANT_SWI_DIFF,    TIMING_WANT_VMATCH_POINT, TIMING_WANT_VBLANK_IRQ_POINT, TIMING_WANT_VCOUNT_IRQ_POINT,
    TIMING_WANT_HBLANK_POINT, TIMING_WANT_HBLANK_IRQ_POINT, TIMING_WANT_VBLANK_FALL, TIMING_WANT_VBLANK_LINES,
    TIMING_WANT_DMA_LATCH_HALF, TIMING_WANT_DMA_CART_DOWN, TIMING_WANT_DMA_DOWN_BLOCK, TIMING_WANT_DMA_COUNTER,
    TIMING_WANT_CAPTURE_FRAME,
};

static volatile uint16_t trace[1280];
static volatile uint32_t words[4];
static volatile uint16_t halves[10];
static volatile uint32_t probe_t0;
static volatile uint16_t hblank_reads[8], capture_reads[8];
static volatile uint16_t capture_marks[32];
static volatile uint16_t capture_mark = 1;
static volatile uint32_t magic = 0xCAFEF00Du;
static volatile uint32_t other = 0x12345678u;
static volatile uint32_t dead_code = 0xDEADC0DEu;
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
    return lines | (changed << 16) | (uint32_t)(before & 1) << 17;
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

static uint32_t case_capture_point(void) {
    irq_off();
    for (int i = 0; i < 8; ++i) hblank_reads[i] = capture_reads[i] = 0;
    wait_line(200);
    REG_DMA0SAD = 0x04000104u;  // timer 1
    REG_DMA0DAD = (uint32_t)hblank_reads;
    REG_DMA0CNT = 0xA3000001u;  // enable, HBlank, repeat, fixed source, one halfword
    REG_DMA3SAD = 0x04000104u;
    REG_DMA3DAD = (uint32_t)capture_reads;
    REG_DMA3CNT_L = 1;
    REG_DMA3CNT_H = 0xB300;  // enable, video capture, repeat, fixed source, halfwords
    wait_line(4);  // lines 0..3: HBlank reads 0..3, capture reads of lines 2 and 3
    REG_DMA0CNT = 0;
    REG_DMA3CNT_H = 0;
    return (uint16_t)(hblank_reads[2] - capture_reads[0]);
}

// A video capture enabled during line 0 misses that frame's capture lines and runs with the
// next frame's (console results of the public DMA tests); lines 2 to 10 are nine captures.
static uint32_t capture_count(void) {
    uint32_t n = 0;
    for (int i = 0; i < 32; ++i) n += capture_marks[i];
    return n;
}

static uint32_t case_capture_frame(void) {
    irq_off();
    for (int i = 0; i < 32; ++i) capture_marks[i] = 0;
    wait_line(0);
    REG_DMA3SAD = (uint32_t)&capture_mark;
    REG_DMA3DAD = (uint32_t)capture_marks;
    REG_DMA3CNT_L = 1;
    REG_DMA3CNT_H = 0xB300;  // enable, video capture, repeat, fixed source, halfwords
    wait_line(10);
    const uint32_t same = capture_count();
    wait_line(10);
    const uint32_t next = capture_count() - same;
    REG_DMA3CNT_H = 0;
    return same | next << 8;
}

static inline void halt(void) { __asm__ volatile("swi 0x02" ::: "r0", "r1", "r2", "r3", "memory"); }

// One trace of the V-counter flag: from line 80's VCount request, DISPSTAT every two cycles
// with LYC = 81, `later` one cycle later. Returns the samples from the HBlank flag's rise to
// the V-counter flag's rise, | those from that rise to its fall << 16.
static uint32_t vflag_trace(uint32_t later) {
    irq_off();
    vflag_later = later;
    REG_DMA3SAD = 0x04000004u;
    REG_DMA3DAD = (uint32_t)trace;
    REG_DMA3CNT_L = 1280;
    wait_line(60);
    IRQ_HANDLER = vflag_handler;
    REG_DISPSTAT = (uint16_t)(0x0020 | (80 << 8));
    REG_IE = 0x0004;
    REG_IME = 1;
    halt();  // the handler traces
    irq_off();
    IRQ_HANDLER = timing_irq_handler;
    REG_DISPSTAT = 0;
    uint32_t i = 0;
    while (i < 1280 && !(trace[i] & 2)) ++i;
    const uint32_t h = i;
    while (i < 1280 && !(trace[i] & 4)) ++i;
    const uint32_t rise = i;
    while (i < 1280 && (trace[i] & 4)) ++i;
    return (rise - h) | (i - rise) << 16;
}

static void case_vcount_flag(uint32_t* rise, uint32_t* fall) {
    const uint32_t a = vflag_trace(0), b = vflag_trace(1);
    *rise = (a & 0xFFFF) | (b << 16);
    *fall = (a >> 16) | (b & 0xFFFF0000u);
}

extern void trace_handler(void);
volatile uint32_t trace_later, trace_dispstat;
static volatile uint32_t line_trace[720];

// What the line-point traces look for: the first sample of the register traced (DISPSTAT
// with VCOUNT, or IE with IF) in which (sample & mask) == value.
enum TraceSignal {
    SIG_LINE,          // VCOUNT shows the traced line
    SIG_VMATCH,        // the V-counter flag set
    SIG_HBLANK,        // the HBlank flag set
    SIG_VBLANK_CLEAR,  // the VBlank flag clear
    SIG_IF_VBLANK,
    SIG_IF_HBLANK,
    SIG_IF_VCOUNT,
    SIG_COUNT
};
struct SignalTest {
    uint8_t on_if;
    uint32_t mask, value;
};
static const struct SignalTest kSignals[SIG_COUNT] = {
    {0, 0x00FF0000u, 0},  // the value is the traced line's
    {0, 4, 4},
    {0, 2, 2},
    {0, 1, 0},
    {1, 1u << 16, 1u << 16},
    {1, 2u << 16, 2u << 16},
    {1, 4u << 16, 4u << 16},
};

// One trace from the VCount request of the line before `line`, every request enabled and LYC
// at `line`: each signal of the register traced gets the index of its first sample (720: none).
static void trace_line(uint32_t line, uint32_t on_if, uint32_t later, uint32_t first[SIG_COUNT]) {
    irq_off();
    trace_later = later;
    trace_dispstat = 0x0038 | (line << 8);
    REG_DMA3SAD = on_if ? 0x04000200u : 0x04000004u;
    REG_DMA3DAD = (uint32_t)line_trace;
    REG_DMA3CNT_L = 720;
    wait_line(60);
    IRQ_HANDLER = trace_handler;
    REG_DISPSTAT = (uint16_t)(0x0020 | ((line - 1) << 8));
    REG_IE = 0x0004;
    REG_IME = 1;
    halt();  // the handler traces
    irq_off();
    IRQ_HANDLER = timing_irq_handler;
    REG_DISPSTAT = 0;
    for (int s = 0; s < SIG_COUNT; ++s) {
        if (kSignals[s].on_if != on_if) continue;
        const uint32_t value = s == SIG_LINE ? line << 16 : kSignals[s].value;
        uint32_t i = 0;
        while (i < 720 && (line_trace[i] & kSignals[s].mask) != value) ++i;
        first[s] = i;
    }
}

// Each signal's cycle around `line`, counted from the first sample at phase 0: the traces at
// both phases together sample every cycle, so the earlier of the two first samples is it.
static void line_points(uint32_t line, uint32_t at[SIG_COUNT]) {
    uint32_t early[SIG_COUNT], late[SIG_COUNT];
    for (uint32_t on_if = 0; on_if < 2; ++on_if) {
        trace_line(line, on_if, 0, early);
        trace_line(line, on_if, 1, late);
    }
    for (int s = 0; s < SIG_COUNT; ++s) {
        const uint32_t a = 2 * early[s], b = 2 * late[s] + 1;
        at[s] = a < b ? a : b;
    }
}

// Where each point lies in its line: its cycle minus the cycle VCOUNT took the line's number
// (a point on the line before the traced one is 1232 cycles further from it).
struct LinePoint {
    uint8_t tcase, line, signal, line_before;
};
static const struct LinePoint kLinePoints[] = {
    {TCASE_VMATCH_POINT, 160, SIG_VMATCH, 0},
    {TCASE_VBLANK_IRQ_POINT, 160, SIG_IF_VBLANK, 0},
    {TCASE_VCOUNT_IRQ_POINT, 160, SIG_IF_VCOUNT, 0},
    {TCASE_HBLANK_POINT, 160, SIG_HBLANK, 1},
    {TCASE_HBLANK_IRQ_POINT, 160, SIG_IF_HBLANK, 1},
    {TCASE_VBLANK_FALL, 227, SIG_VBLANK_CLEAR, 0},
};

static void case_line_points(uint32_t* got) {
    uint32_t at[SIG_COUNT];
    uint32_t traced = 0;
    for (uint32_t k = 0; k < sizeof kLinePoints / sizeof kLinePoints[0]; ++k) {
        const struct LinePoint* p = &kLinePoints[k];
        if (p->line != traced) line_points(p->line, at);
        traced = p->line;
        got[p->tcase] = at[p->signal] + (p->line_before ? 1232u : 0u) - at[SIG_LINE];
    }
}

// DISPSTAT and VCOUNT in one read, as fast as the CPU loops, from line 150 to the next
// frame's line 1: bit k when line k of the table showed only the VBlank flag it should.
static uint32_t case_vblank_lines(void) {
    static const uint8_t lines[6] = {0, 159, 160, 161, 226, 227};
    const uint32_t vblank = 0x1C;  // 160, 161, 226
    uint32_t set = 0, clear = 0, wrapped = 0;
    irq_off();
    wait_line(150);
    for (;;) {
        const uint32_t v = REG32(0x04000004);
        const uint32_t line = (v >> 16) & 0xFF;
        if (line == 0) wrapped = 1;
        else if (wrapped) break;
        for (uint32_t k = 0; k < 6; ++k) {
            if (line != lines[k]) continue;
            if (v & 1) set |= 1u << k;
            else clear |= 1u << k;
        }
    }
    return (set & ~clear & vblank) | (clear & ~set & ~vblank & 0x3F);
}

// Sources in the cartridge for the copies and the decompressors.
static const uint32_t rom_words[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
static const uint8_t lz77_8[] __attribute__((aligned(4))) = {0x10, 8, 0, 0, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
static const uint8_t lz77_16[] __attribute__((aligned(4))) = {0x10, 16, 0, 0, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                                              0x00, 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
static const uint8_t rle_32[] __attribute__((aligned(4))) = {0x30, 32, 0, 0, 0x80 | (32 - 3), 'r'};
static const uint8_t rle_64[] __attribute__((aligned(4))) = {0x30, 64, 0, 0, 0x80 | (64 - 3), 'r'};
static const uint8_t diff_8[] __attribute__((aligned(4))) = {0x81, 8, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
static const uint8_t diff_16[] __attribute__((aligned(4))) = {0x81, 16, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                                              9, 10, 11, 12, 13, 14, 15, 16};
#define IWRAM_SCRATCH ((uint32_t)halves_big)
#define EWRAM_SCRATCH 0x02020000u
static volatile uint32_t halves_big[32];

// A halfword from the BIOS is the half of the channel's last word that the destination's lane
// takes (console results of the public DMA tests: the destination's bit 1 chooses).
static uint32_t case_dma_latch_half(void) {
    dma3_words((uint32_t)&dead_code, (uint32_t)&words[0], 1);
    REG_DMA3SAD = 0x00000100u;  // the lower lane
    REG_DMA3DAD = (uint32_t)&words[1] + 2;  // the upper one
    REG_DMA3CNT_L = 1;
    REG_DMA3CNT_H = 0x8000;  // enable, halfwords, at once
    return *(volatile uint16_t*)((uint32_t)&words[1] + 2);
}

// The cartridge counts its own address up between the addresses it is given: a DMA source
// there goes on upwards whatever its control says.
static uint32_t case_dma_cart_down(void) {
    REG_DMA3SAD = (uint32_t)&rom_words[4];
    REG_DMA3DAD = (uint32_t)&words[0];
    REG_DMA3CNT_L = 3;
    REG_DMA3CNT_H = 0x8480;  // enable, 32-bit, decrementing source, at once
    return (words[0] & 0xFF) | (words[1] & 0xFF) << 8 | (words[2] & 0xFF) << 16;
}

// So a "decrementing" source from 0x0802000C stays inside its block: no more cycles than one
// that counts up inside a block.
static uint32_t case_dma_down_block(void) {
    REG_DMA3SAD = 0x0802000Cu;
    REG_DMA3DAD = (uint32_t)trace;
    REG_DMA3CNT_L = 8;
    const uint32_t down = dma_time(0x8480);
    REG_DMA3SAD = 0x0801FFC0u;
    REG_DMA3DAD = (uint32_t)trace;
    REG_DMA3CNT_L = 8;
    return down - dma_time(0x8400);
}

// A DMA whose first word continues the cartridge's counter (the CPU's last read there, from
// IWRAM code, with I/O accesses between) starts sequential: a word's 8 cycles become 6.
static uint32_t case_dma_counter(void) {
    uint32_t t[2];
    for (int k = 0; k < 2; ++k) {
        REG_DMA3SAD = (uint32_t)&rom_words[4];
        REG_DMA3DAD = (uint32_t)trace;
        REG_DMA3CNT_L = 4;
        t[k] = dma_after_read(0x8400, (uint32_t)&rom_words[k == 0 ? 0 : 3]);
    }
    return t[0] - t[1];
}

static uint32_t copy_slopes(uint32_t (*call)(uint32_t, uint32_t, uint32_t), uint32_t mode) {
    const uint32_t iwram = call((uint32_t)trace, IWRAM_SCRATCH, mode | 16) - call((uint32_t)trace, IWRAM_SCRATCH, mode | 8);
    const uint32_t rom = call((uint32_t)rom_words, EWRAM_SCRATCH, mode | 16) - call((uint32_t)rom_words, EWRAM_SCRATCH, mode | 8);
    return (iwram & 0xFFFF) | rom << 16;
}

static void case_bios_calls(uint32_t* got) {
    irq_off();
    const uint32_t base = swi_time_06(0, 5, 0);
    got[TCASE_SWI_DISPATCH] = base;
    got[TCASE_SWI_DIV] = swi_time_06(0x100000, 1, 0) - swi_time_06(100, 7, 0);
    got[TCASE_SWI_CPUSET] = copy_slopes(swi_time_0B, 1u << 26);
    got[TCASE_SWI_FASTSET] = copy_slopes(swi_time_0C, 0);
    got[TCASE_SWI_CHECKSUM] = swi_time_0D(0, 0, 0) - base;
    got[TCASE_SWI_LZ77] = swi_time_11((uint32_t)lz77_16, EWRAM_SCRATCH, 0) - swi_time_11((uint32_t)lz77_8, EWRAM_SCRATCH, 0);
    got[TCASE_SWI_RLE] = swi_time_14((uint32_t)rle_64, EWRAM_SCRATCH, 0) - swi_time_14((uint32_t)rle_32, EWRAM_SCRATCH, 0);
    got[TCASE_SWI_SQRT] = swi_time_08(0x80000000u, 0, 0) - swi_time_08(100, 0, 0);
    got[TCASE_SWI_DIFF] = swi_time_16((uint32_t)diff_16, EWRAM_SCRATCH, 0) - swi_time_16((uint32_t)diff_8, EWRAM_SCRATCH, 0);
}

static uint32_t case_bit(const uint32_t bits[2], uint32_t n) { return (bits[n / 32] >> (n % 32)) & 1; }

static void draw(const uint32_t passed[2], const uint32_t failed[2]) {
    REG_DISPCNT = 0x0403;  // mode 3, BG2
    for (uint32_t i = 0; i < 240 * 160; ++i) VRAM[i] = 0;
    for (uint32_t n = 0; n < TCASE_COUNT; ++n) {
        const uint16_t c = case_bit(passed, n) ? RGB5(0, 31, 0) : case_bit(failed, n) ? RGB5(31, 0, 0) : RGB5(12, 12, 12);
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
    got[TCASE_DMA_START] = dma_start_read();
    got[TCASE_CAPTURE_POINT] = case_capture_point();
    case_vcount_flag(&got[TCASE_VCOUNT_RISE], &got[TCASE_VCOUNT_FALL]);
    case_bios_calls(got);
    case_line_points(got);
    got[TCASE_VBLANK_LINES] = case_vblank_lines();
    got[TCASE_DMA_LATCH_HALF] = case_dma_latch_half();
    got[TCASE_DMA_CART_DOWN] = case_dma_cart_down();
    got[TCASE_DMA_DOWN_BLOCK] = case_dma_down_block();
    got[TCASE_DMA_COUNTER] = case_dma_counter();
    got[TCASE_CAPTURE_FRAME] = case_capture_frame();
    uint32_t passed[2] = {0, 0}, failed[2] = {0, 0};
    for (uint32_t n = 0; n < TCASE_COUNT; ++n) {
        SLOT[TSLOT_CASES + n] = got[n];
        if (got[n] == kWant[n]) passed[n / 32] |= 1u << (n % 32);
        else failed[n / 32] |= 1u << (n % 32);
    }
    SLOT[TSLOT_PASSED] = passed[0];
    SLOT[TSLOT_FAILED] = failed[0];
    SLOT[TSLOT_PASSED_HI] = passed[1];
    SLOT[TSLOT_FAILED_HI] = failed[1];
    SLOT[TSLOT_DONE] = TIMING_DONE;
    draw(passed, failed);
    REG_DISPSTAT = 0x0008;
    REG_IE = 0x0001;
    for (;;) vblank_intr_wait();
    return 0;
}

/* Where the console-timing cartridge leaves its results, shared by the cartridge and the
 * tests that read it: EWRAM words from 0x02000000. Each case keeps what it measured in its
 * slot; the cartridge compares it with the console's figure (TIMING_WANT_*), sets the case's
 * bit in SLOT_PASSED or SLOT_FAILED and draws one box per case, green or red. */
#ifndef HW_TIMING_H
#define HW_TIMING_H

#define TIMING_RESULT_BASE 0x02000000u
#define TIMING_DONE 0x600Du

enum TimingSlot {
    TSLOT_DONE = 0,     /* TIMING_DONE once every case ran */
    TSLOT_PASSED,       /* bit per case, cases 0-31 */
    TSLOT_FAILED,
    TSLOT_PASSED_HI,    /* the same for cases 32-63 */
    TSLOT_FAILED_HI,
    TSLOT_CASES         /* then one slot per case, in TimingCase order */
};

enum TimingCase {
    TCASE_IME_CLEAR = 0, /* handler entries: IME cleared one instruction after the request arrived */
    TCASE_IRQ_REGION,    /* request-to-handler cycles from EWRAM code minus those from IWRAM code */
    TCASE_SYSTEM_CONTROL,/* lines a HALTCNT write from IWRAM waited, | POSTFLG changed << 16,
                            | POSTFLG as the start-up left it << 17 */
    TCASE_LDM_BLOCK,     /* extra cycles of an LDM across 0x08020000 over one inside a block */
    TCASE_DMA_BLOCK,     /* the same for a DMA 3 of eight words */
    TCASE_DMA_BIOS,      /* what DMA 3 read from the BIOS after moving 0xCAFEF00D (DMA 0 moved another word since) */
    TCASE_HBLANK_FLAG,   /* DISPSTAT samples, two cycles apart, from the HBlank flag rising to the next line's V-counter flag */
    TCASE_LYC_WRITE,     /* VCount handler entries right after LYC was set to the current line */
    TCASE_TIMER_RELOAD,  /* bit j: a reload written after j cycles gave the old value back at the overflow */
    TCASE_DMA_REFETCH,   /* extra cycles a one-unit DMA costs ROM code over its own transfer time */
    TCASE_SWI_REGION,    /* a division call's cycles from EWRAM code minus those from IWRAM code */
    TCASE_DMA_START,     /* timer 1 as an immediate DMA read it minus the CPU's read before the enabling store */
    TCASE_CAPTURE_POINT, /* timer 1 as line 2's HBlank DMA read it minus as its video capture did */
    TCASE_VCOUNT_RISE,   /* DISPSTAT samples from the HBlank flag rising to the V-counter flag rising, two phases */
    TCASE_VCOUNT_FALL,   /* samples from the V-counter flag rising to its fall a line later, two phases */
    TCASE_SWI_DISPATCH,  /* cycles around a division of 0 by 5 from IWRAM: the dispatcher and the call */
    TCASE_SWI_DIV,       /* a division with 20 quotient bits minus one with 4 */
    TCASE_SWI_CPUSET,    /* CpuSet of 16 words minus 8: IWRAM to IWRAM | ROM to EWRAM << 16 */
    TCASE_SWI_FASTSET,   /* the same for CpuFastSet */
    TCASE_SWI_CHECKSUM,  /* GetBiosChecksum minus the division of 0 by 5 */
    TCASE_SWI_LZ77,      /* LZ77 to EWRAM of 16 literals from ROM minus 8 */
    TCASE_SWI_RLE,       /* run-length to EWRAM of a run of 64 bytes minus one of 32 */
    TCASE_SWI_SQRT,      /* the square root of 0x80000000 minus that of 100 */
    TCASE_SWI_DIFF,      /* 8-bit unfilter to EWRAM of 16 bytes from ROM minus 8 */
    /* Cycle-exact traces of DISPSTAT with VCOUNT, and of IF, around lines 159-160 and 226-227:
     * where each point lies, counted from the cycle VCOUNT takes its line's number. */
    TCASE_VMATCH_POINT,  /* line 160 (LYC 160): the V-counter flag rises */
    TCASE_VBLANK_IRQ_POINT, /* line 160: IF's VBlank bit */
    TCASE_VCOUNT_IRQ_POINT, /* line 160: IF's VCount bit */
    TCASE_HBLANK_POINT,  /* line 159: the HBlank flag rises */
    TCASE_HBLANK_IRQ_POINT, /* line 159: IF's HBlank bit */
    TCASE_VBLANK_FALL,   /* line 227: the VBlank flag falls */
    TCASE_VBLANK_LINES,  /* a frame of CPU reads of DISPSTAT with VCOUNT: bit k when line k of
                          * 0, 159, 160, 161, 226, 227 showed only its VBlank flag (set: 160-226) */
    TCASE_DMA_LATCH_HALF,/* the halfword DMA 3 gave from the BIOS to the upper lane after moving 0xDEADC0DE */
    TCASE_DMA_CART_DOWN, /* the words a decrementing DMA 3 moved from the cartridge, a byte each */
    TCASE_DMA_DOWN_BLOCK,/* cycles of a decrementing DMA 3 of eight words from 0x0802000C minus one inside a block */
    TCASE_DMA_COUNTER,   /* cycles of a DMA 3 from the cartridge after a CPU read elsewhere there minus after one of the word before */
    TCASE_CAPTURE_FRAME, /* DMA 3's video captures by line 10 of the frame it was enabled in (in line 0) | of the next << 8 */
    TCASE_COUNT
};

/* The console's figures. Where one is a cycle count, the cartridge's source derives it from
 * the published figures it names. */
#define TIMING_WANT_IME_CLEAR 1u
#define TIMING_WANT_IRQ_REGION 19u
#define TIMING_WANT_SYSTEM_CONTROL (1u << 17)
#define TIMING_WANT_LDM_BLOCK 2u
#define TIMING_WANT_DMA_BLOCK 2u
#define TIMING_WANT_DMA_BIOS 0xCAFEF00Du
#define TIMING_WANT_HBLANK_FLAG 113u
#define TIMING_WANT_LYC_WRITE 1u
#define TIMING_WANT_TIMER_RELOAD 0x380u
#define TIMING_WANT_DMA_REFETCH 2u
#define TIMING_WANT_SWI_REGION 22u
#define TIMING_WANT_DMA_START 7u
#define TIMING_WANT_CAPTURE_POINT 1009u
#define TIMING_WANT_VCOUNT_RISE (113u | 113u << 16)
#define TIMING_WANT_VCOUNT_FALL (616u | 616u << 16)
#define TIMING_WANT_SWI_DISPATCH 75u
#define TIMING_WANT_SWI_DIV 208u
#define TIMING_WANT_SWI_CPUSET (72u | 168u << 16)
#define TIMING_WANT_SWI_FASTSET (23u | 105u << 16)
#define TIMING_WANT_SWI_CHECKSUM 32749u
#define TIMING_WANT_SWI_LZ77 176u
#define TIMING_WANT_SWI_RLE 352u
#define TIMING_WANT_SWI_SQRT 976u
#define TIMING_WANT_SWI_DIFF 144u
#define TIMING_WANT_VMATCH_POINT 1u
#define TIMING_WANT_VBLANK_IRQ_POINT 2u
#define TIMING_WANT_VCOUNT_IRQ_POINT 3u
#define TIMING_WANT_HBLANK_POINT 1007u
#define TIMING_WANT_HBLANK_IRQ_POINT 1009u
#define TIMING_WANT_VBLANK_FALL 0u
#define TIMING_WANT_VBLANK_LINES 0x3Fu
#define TIMING_WANT_DMA_LATCH_HALF 0xDEADu
#define TIMING_WANT_DMA_CART_DOWN 0x070605u
#define TIMING_WANT_DMA_DOWN_BLOCK 0u
#define TIMING_WANT_DMA_COUNTER 2u
#define TIMING_WANT_CAPTURE_FRAME (0u | 9u << 8)

/* The picture: box n at (8 + 24 * (n % 10), 16 + 40 * (n / 10)), 16 x 24 pixels, on black:
 * ten a row, four rows, so up to 40 cases fit the screen. */
#define TIMING_BOX_X(n) (8 + 24 * ((n) % 10))
#define TIMING_BOX_Y(n) (16 + 40 * ((n) / 10))
#define TIMING_BOX_W 16
#define TIMING_BOX_H 24

#endif

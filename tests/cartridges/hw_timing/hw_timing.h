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
    TSLOT_PASSED,       /* bit per case */
    TSLOT_FAILED,
    TSLOT_CASES         /* then one slot per case, in TimingCase order */
};

enum TimingCase {
    TCASE_IME_CLEAR = 0, /* handler entries: IME cleared one instruction after the request arrived */
    TCASE_IRQ_REGION,    /* request-to-handler cycles from EWRAM code minus those from IWRAM code */
    TCASE_SYSTEM_CONTROL,/* lines a HALTCNT write from IWRAM waited, | POSTFLG changed << 16 */
    TCASE_LDM_BLOCK,     /* extra cycles of an LDM across 0x08020000 over one inside a block */
    TCASE_DMA_BLOCK,     /* the same for a DMA 3 of eight words */
    TCASE_DMA_BIOS,      /* what DMA 3 read from the BIOS after moving 0xCAFEF00D (DMA 0 moved another word since) */
    TCASE_HBLANK_FLAG,   /* DISPSTAT samples, two cycles apart, from the HBlank flag rising to the next line */
    TCASE_LYC_WRITE,     /* VCount handler entries right after LYC was set to the current line */
    TCASE_TIMER_RELOAD,  /* bit j: a reload written after j cycles gave the old value back at the overflow */
    TCASE_DMA_REFETCH,   /* extra cycles a one-unit DMA costs ROM code over its own transfer time */
    TCASE_SWI_REGION,    /* a division call's cycles from EWRAM code minus those from IWRAM code */
    TCASE_COUNT
};

/* The console's figures. Where one is a cycle count, the cartridge's source derives it from
 * the published figures it names. */
#define TIMING_WANT_IME_CLEAR 1u
#define TIMING_WANT_IRQ_REGION 14u
#define TIMING_WANT_SYSTEM_CONTROL 0u
#define TIMING_WANT_LDM_BLOCK 2u
#define TIMING_WANT_DMA_BLOCK 2u
#define TIMING_WANT_DMA_BIOS 0xCAFEF00Du
#define TIMING_WANT_HBLANK_FLAG 113u
#define TIMING_WANT_LYC_WRITE 1u
#define TIMING_WANT_TIMER_RELOAD 0x3C0u
#define TIMING_WANT_DMA_REFETCH 2u
#define TIMING_WANT_SWI_REGION 20u

/* The picture: box n at (8 + 24 * (n % 8), 16 + 40 * (n / 8)), 16 x 24 pixels, on black. */
#define TIMING_BOX_X(n) (8 + 24 * ((n) % 8))
#define TIMING_BOX_Y(n) (16 + 40 * ((n) / 8))
#define TIMING_BOX_W 16
#define TIMING_BOX_H 24

#endif

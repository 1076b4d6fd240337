@ The cycle-exact parts of the console-timing cartridge: ARM code in IWRAM (one cycle per
@ access, so every access lands where it is counted), one position-independent probe that
@ also runs from EWRAM, and one Thumb routine that runs from the cartridge. Timer 1 counts
@ cycles (prescaler 1) while they run. Where an expected figure is a cycle count, it is
@ derived here from published figures:
@ - ARM7TDMI Technical Reference Manual, instruction cycle timings: LDR(H) 1S+1N+1I,
@   STR(H) 2N, data processing 1S, LDM n words nS+1N+1I, exception entry 2S+1N;
@ - GBATEK (console documentation), "GBA Memory Map" and "GBA System Control": IWRAM
@   1/1/1 cycles, EWRAM 3/3/6 cycles for 8/16/32-bit accesses, cartridge wait state 0 at
@   power-on 4+2 (non-sequential 5 cycles, sequential 3 a halfword);
@ - GBATEK, "GBA Gamepak Prefetch"/memory timings: the console forces non-sequential timing
@   at the beginning of each 128 KiB block of cartridge ROM ("LDMIA [801FFF8h],r0-r7 will
@   have non-sequential timing at 8020000h").
    .arm
    .syntax unified
    .section .iwram.timing, "ax"

@ Counts entries, keeps timer 1 as its first read sees it, acknowledges and reports the
@ serviced flags to the BIOS wait flags.
    .global timing_irq_handler
timing_irq_handler:
    ldr     r0, =0x04000100
    ldrh    r1, [r0, #4]            @ timer 1, first of all
    ldr     r3, =irq_state
    str     r1, [r3, #4]
    ldr     r0, =0x04000200
    ldrh    r1, [r0, #2]
    ldrh    r2, [r0]
    and     r1, r1, r2
    ldr     r2, [r3]
    add     r2, r2, #1
    str     r2, [r3]
    ldr     r2, =0x03007FF8
    ldrh    r12, [r2]
    orr     r12, r12, r1
    strh    r12, [r2]
    strh    r1, [r0, #2]            @ acknowledge
    bx      lr
    .ltorg

@ uint32_t ime_clear(void): IE holds DMA 3, IME on; a one-unit DMA 3 requests its interrupt
@ at its end; one instruction later IME is cleared. The request reaches the CPU three cycles
@ after it is raised, during the clearing store, while IME's change is still on its way:
@ the interrupt is taken (1 entry). Returns the entries.
    .global ime_clear
ime_clear:
    push    {r4-r7, lr}
    ldr     r4, =0x040000D4
    ldr     r1, =0x03006000
    str     r1, [r4]                @ SAD
    add     r1, r1, #0x100
    str     r1, [r4, #4]            @ DAD
    mov     r1, #1
    strh    r1, [r4, #8]
    ldr     r6, =0x04000200
    mov     r1, #0x800
    strh    r1, [r6]                @ IE = DMA 3
    mov     r1, #1
    strh    r1, [r6, #8]            @ IME = 1
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    ldr     r5, =irq_state
    ldr     r7, [r5]
    ldr     r2, =0xC000             @ enable, interrupt at the end, at once
    mov     r3, #0
    strh    r2, [r4, #10]
    mov     r0, r0                  @ the transfer has ended and requested: one instruction
    strh    r3, [r6, #8]            @ IME = 0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    ldr     r0, [r5]
    sub     r0, r0, r7
    ldr     r1, =0x0800
    strh    r1, [r6, #2]
    mov     r1, #0
    strh    r1, [r6]                @ IE = 0
    pop     {r4-r7, lr}
    bx      lr
    .ltorg

@ void irq_probe(uint32_t* t0): with a DMA 3 request pending in IF, IE clear and IME on,
@ reads timer 1, then enables the request in IE; nops follow until the interrupt is taken.
@ Position-independent (no literal pool), so it runs as copied into EWRAM too.
@ The entry fetches twice where the interrupted code runs (N, then S) before the vector's N
@ and S (console measurements of IRQ entry from work RAM and the cartridge: one fetch more
@ there than the branch-like 2S+1N).
@ From IWRAM: the read at t, the IE store at t + 3 (LDRH 1S+1N+1I), the request seen at t + 6,
@ taken at the end of the following nop (t + 6), entry 1 + 1 + 2 = 4 cycles.
@ From EWRAM (ARM fetches of 6 cycles): the IE store at t + 8 (the LDRH's fetch 6, +1N+1I),
@ seen at t + 11, the store ends at t + 15 (fetch 6 + 1N), entry 6 + 6 + 2 = 14. The handler
@ path is the same: EWRAM minus IWRAM = (15 + 14) - (6 + 4) = 19.
    .global irq_probe
    .global irq_probe_end
irq_probe:
    push    {r4-r6, lr}
    mov     r4, #0x04000000
    add     r5, r4, #0x100
    add     r6, r4, #0x200
    mov     r1, #0x800
    ldrh    r2, [r5, #4]            @ t0
    strh    r1, [r6]                @ IE = DMA 3: the pending request's line rises
    .rept   16
    mov     r0, r0
    .endr
    str     r2, [r0]
    pop     {r4-r6, lr}
    bx      lr
irq_probe_end:

@ void swi_probe(uint32_t* cycles): cycles from a read of timer 1 to the read after a
@ division call (SWI 6, 100 / 7). Position-independent: it runs as copied into EWRAM too.
@ From EWRAM each ARM fetch takes 5 cycles more: the first read's own fetch, the SWI's own
@ fetch (SWI 2S+1N: its first S is the caller's) and the return's refill of the caller's
@ pipeline (2S+1N after the BIOS's return: N and S in EWRAM, 5 more each), 20; and the
@ BIOS's dispatcher reads the call's number, the byte at lr - 2, from the caller's code:
@ 3 cycles in EWRAM instead of 1, 22 in all. The call itself is the same.
    .global swi_probe
    .global swi_probe_end
swi_probe:
    push    {r4-r6, lr}
    mov     r6, r0
    mov     r4, #0x04000000
    add     r4, r4, #0x100
    mov     r0, #100
    mov     r1, #7
    ldrh    r5, [r4, #4]
    swi     0x060000
    ldrh    r2, [r4, #4]
    sub     r2, r2, r5
    str     r2, [r6]
    pop     {r4-r6, lr}
    bx      lr
swi_probe_end:

@ uint32_t ldm_time(uint32_t base): cycles of an eight-word LDM from base, as timer 1 sees
@ them between two reads.
    .global ldm_time
ldm_time:
    push    {r4-r11, lr}
    ldr     r12, =0x04000104
    ldrh    r2, [r12]
    ldmia   r0, {r4-r11}
    ldrh    r3, [r12]
    sub     r0, r3, r2
    lsl     r0, r0, #16
    lsr     r0, r0, #16
    pop     {r4-r11, lr}
    bx      lr
    .ltorg

@ uint32_t dma_time(uint32_t cnt_h): DMA 3 is set up; cycles from the CPU's read before the
@ enabling store to its read after it.
    .global dma_time
dma_time:
    push    {r4, lr}
    ldr     r12, =0x04000104
    ldr     r4, =0x040000DE
    ldrh    r2, [r12]
    strh    r0, [r4]
    ldrh    r3, [r12]
    sub     r0, r3, r2
    lsl     r0, r0, #16
    lsr     r0, r0, #16
    pop     {r4, lr}
    bx      lr
    .ltorg

@ uint32_t dma_after_read(uint32_t cnt_h, uint32_t read_at): as dma_time, after a read of the
@ word at read_at (the cartridge: its counter stands after that word) and I/O accesses.
    .global dma_after_read
dma_after_read:
    push    {r4, lr}
    ldr     r12, =0x04000104
    ldr     r4, =0x040000DE
    ldr     r1, [r1]
    ldrh    r2, [r12]
    strh    r0, [r4]
    ldrh    r3, [r12]
    sub     r0, r3, r2
    lsl     r0, r0, #16
    lsr     r0, r0, #16
    pop     {r4, lr}
    bx      lr
    .ltorg

@ void reload_sweep(uint16_t out[10]): timer 0 (prescaler 1) starts from reload 0xFFF8 and
@ overflows eight ticks after it starts counting; j cycles after the enabling store a store
@ writes the reload 0xFF00, and the counter is read at the same time in every try. out[j]
@ near 0xFFF8 + 3: the overflow reloaded the old value; near 0xFF00 + 3: the new one.
@ The enabling store at e: counting from e + 2 (the timers' start delay), the overflow in the
@ cycle e + 9. The reload store starts at e + 2 + j and writes in its second cycle, e + 3 + j,
@ where the timer takes the value: a write in the overflow cycle (j = 6) or before it gives
@ the new value, one after it the old: bits 7 to 9.
.macro reload_try j
    strh    r5, [r4]                @ reload 0xFFF8
    strh    r6, [r4, #2]            @ on: the counter loads it
    .rept   \j
    mov     r0, r0
    .endr
    strh    r7, [r4]                @ reload 0xFF00
    .rept   9 - \j
    mov     r0, r0
    .endr
    ldrh    r1, [r4]
    strh    r8, [r4, #2]            @ off
    strh    r1, [r12], #2
.endm
    .global reload_sweep
reload_sweep:
    push    {r4-r8, lr}
    mov     r12, r0
    ldr     r4, =0x04000100
    ldr     r5, =0xFFF8
    mov     r6, #0x80
    ldr     r7, =0xFF00
    mov     r8, #0
    reload_try 0
    reload_try 1
    reload_try 2
    reload_try 3
    reload_try 4
    reload_try 5
    reload_try 6
    reload_try 7
    reload_try 8
    reload_try 9
    pop     {r4-r8, lr}
    bx      lr
    .ltorg

@ uint32_t dma_start_read(void): DMA 3 moves timer 1 (one halfword) to a slot right after
@ its enabling store; returns what it moved minus what the CPU read just before the store.
@ The CPU's LDRH reads in its second cycle (t + 1), the STRH writes in its second (t + 4).
@ GBATEK ("DMA Transfer Channels") gives a transfer time of 2N + 2(n-1)S + 2I; the 2I are
@ the start-up, spent once the channel has seen its enable (the CPU already waits, or the
@ next read would not see the transfer's cost, see dma_time). Console results of the public
@ DMA timing tests have the channel see it one cycle after the write cycle (t + 5), so the
@ 2I come at t + 6 and t + 7 and the first unit reads in the cycle after them, t + 8: 7 more.
    .global dma_start_read
dma_start_read:
    push    {r4, lr}
    ldr     r12, =0x04000104
    ldr     r4, =0x040000D4
    str     r12, [r4]               @ SAD: timer 1
    ldr     r1, =dma_start_word
    str     r1, [r4, #4]            @ DAD
    mov     r0, #1
    strh    r0, [r4, #8]            @ one unit
    mov     r0, #0x8000             @ enable, halfwords, at once
    ldrh    r2, [r12]               @ the CPU's read
    strh    r0, [r4, #10]           @ the enabling store
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    ldrh    r3, [r1]
    sub     r0, r3, r2
    lsl     r0, r0, #16
    lsr     r0, r0, #16
    pop     {r4, lr}
    bx      lr
    .ltorg

@ The handler of the V-counter flag case: taken at the VCount request of line 80, it sets LYC
@ to 81 (no requests) and starts DMA 3 (set up by the caller) sampling DISPSTAT every two
@ cycles until the next line but one has begun; one cycle later when vflag_later is set (the
@ branch taken is 3 cycles, one not taken and a nop 2).
    .global vflag_handler
vflag_handler:
    mov     r12, #0x04000000
    mov     r0, #0x5100
    strh    r0, [r12, #4]           @ LYC = 81, no requests
    ldr     r0, =vflag_later
    ldr     r0, [r0]
    ldr     r1, =0x8100             @ enable, fixed source, halfwords, at once
    add     r2, r12, #0xDE
    cmp     r0, #0
    bne     1f
    mov     r0, r0
1:  strh    r1, [r2]
    mov     r0, #4
    add     r2, r12, #0x200
    strh    r0, [r2, #2]            @ acknowledge
    bx      lr
    .ltorg

@ The handler of the line-point traces: taken at the VCount request of the line before the one
@ traced, it sets DISPSTAT for the trace (trace_dispstat: every request on, LYC the traced
@ line), clears IE and every request, and starts DMA 3 (set up by the caller) moving the
@ caller's register into IWRAM, a word every two cycles; one cycle later when trace_later is
@ set (as in vflag_handler).
    .global trace_handler
trace_handler:
    mov     r12, #0x04000000
    ldr     r0, =trace_dispstat
    ldr     r0, [r0]
    strh    r0, [r12, #4]
    add     r2, r12, #0x200
    mov     r0, #0
    strh    r0, [r2]                @ IE = 0
    ldr     r0, =0xFFFF
    strh    r0, [r2, #2]            @ every request acknowledged
    ldr     r0, =trace_later
    ldr     r0, [r0]
    ldr     r1, =0x8500             @ enable, fixed source, words, at once
    add     r2, r12, #0xDE
    cmp     r0, #0
    bne     1f
    mov     r0, r0
1:  strh    r1, [r2]
    bx      lr
    .ltorg

@ uint32_t swi_time_NN(r0, r1, r2): cycles from a read of timer 1 to the read after SWI NN
@ with the given arguments, from IWRAM (ARM).
@ The program answers these calls in place; what each costs is what the console's BIOS
@ spends on it. GBATEK ("BIOS Functions") describes each call's work; the cycles below are
@ derived from the loops that work takes under the timings above, the BIOS's own code
@ fetched at one cycle (a load 2 and its access, a store 1 and its access, a taken branch 3):
@ - The dispatcher: the SWI's prefetch and its fetches at the vector (3), the vector's
@   branch (3), the entry (save r11, r12, lr; load the number's byte at lr - 2; the table
@   lookup; save SPSR; system mode; save r2, lr; branch: 23), the return (15) and
@   MOVS PC, LR (1 and the caller's refill, 2): 47 and the byte read, 1 from IWRAM.
@ - SWI_DISPATCH: the first read's data and internal cycles (2), the dispatcher (48), Div of
@   0 by 5 (24: 11 and 13 a quotient bit, one at least) and the next read's fetch (1): 75.
@ - SWI_DIV: 13 a quotient bit (the shift loop's compare, shift and branch 5; the divide
@   loop's compare, add with carry, conditional subtract, test, shift and branch 8); 0x100000
@   by 1 has 20 bits, 100 by 7 has 4: 16 x 13 = 208.
@ - SWI_CPUSET: 8 more words, each LDR, STR, compare and branch (7) and its two accesses:
@   IWRAM to IWRAM 9 (72); from the cartridge (32-bit non-sequential at wait state 0: 8) to
@   EWRAM (6) 21 (168).
@ - SWI_FASTSET: one more block of eight words (GBATEK: LDMIA/STMIA of r2-r9): LDM, STM,
@   compare and branch (7) and sixteen accesses, the first of each multiple non-sequential:
@   IWRAM 7 + 8 + 8 = 23; cartridge (8, then 6) to EWRAM (6) 7 + 50 + 48 = 105.
@ - SWI_CHECKSUM: the checksum adds the BIOS up in 32-bit units (GBATEK): 4096 passes of a
@   load from the BIOS (3), ADD, compare and branch (5), the last branch falling through
@   (-2), with 7 of set-up and return: 32773; less Div's 24: 32749.
@ - SWI_LZ77: 8 more literals, each the flag's test (2), LDRB from the cartridge (2 + 5),
@   STRB to EWRAM (1 + 3), the pointers, the size and the loop (8): 21; and one more flag
@   byte (3 + 5): 8 x 21 + 8 = 176.
@ - SWI_RLE: 32 more bytes of a run, each STRB to EWRAM (1 + 3), the pointer, the size and
@   the loop (7): 11; 352.
@ - SWI_SQRT: the root by Newton rounds of a shift-and-subtract division, counted per step
@   (15 to start, 6 a doubling of the first estimate, 6 a round, 5 a compare while the
@   divisor is shifted up, 8 a quotient bit): 1176 cycles for 0x80000000, 200 for 100: 976.
@ - SWI_DIFF: 8 more bytes of an 8-bit unfilter, each LDRB from the cartridge (2 + 5), ADD,
@   STRB to EWRAM (1 + 3), the pointers and the loop (6): 18; 144.
.macro swi_timer number
    .global swi_time_\number
swi_time_\number:
    push    {r4-r6, lr}
    ldr     r4, =0x04000104
    ldrh    r5, [r4]
    swi     0x\number\()0000
    ldrh    r6, [r4]
    sub     r0, r6, r5
    lsl     r0, r0, #16
    lsr     r0, r0, #16
    pop     {r4-r6, lr}
    bx      lr
    .ltorg
.endm
    swi_timer 06
    swi_timer 08
    swi_timer 0B
    swi_timer 0C
    swi_timer 0D
    swi_timer 11
    swi_timer 14
    swi_timer 16

    .section .bss
    .align 2
    .global irq_state
irq_state:
    .word   0, 0                    @ entries, timer 1 at the last entry
dma_start_word:
    .word   0

@ uint32_t dma_refetch_time(uint32_t cnt_h), in Thumb state from the cartridge (wait state 0,
@ prefetch off): cycles from the read before a store to DMA3CNT_H to the read after it. A
@ one-unit IWRAM transfer takes its 1N + 1N + 2I = 4 cycles; after it the CPU's next fetch
@ from the cartridge is non-sequential: 5 cycles instead of 3, 2 more.
    .thumb
    .section .text.refetch, "ax"
    .global dma_refetch_time
    .thumb_func
dma_refetch_time:
    push    {r4, r5, lr}
    ldr     r4, =0x04000104
    ldr     r5, =0x040000DE
    ldrh    r1, [r4]
    strh    r0, [r5]
    ldrh    r2, [r4]
    subs    r0, r2, r1
    lsls    r0, r0, #16
    lsrs    r0, r0, #16
    pop     {r4, r5}
    pop     {r1}
    bx      r1
    .ltorg

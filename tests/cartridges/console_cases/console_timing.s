@ The cycle-exact parts of the console-behaviour cartridge, in ARM state in IWRAM (one cycle
@ per access, so every store lands where it is counted) and the interrupt handler.
    .arm
    .syntax unified
    .section .iwram.timing, "ax"

@ Counts entries, records the first read of timer 1 (the latency probe) and the serviced
@ flags, switches BG1 on at VCOUNT match and off at VBlank when the picture stage asks,
@ reports to the BIOS wait flags and acknowledges.
    .global case_irq_handler
case_irq_handler:
    ldr     r0, =0x04000100
    ldrh    r1, [r0, #4]            @ timer 1, first of all
    ldr     r3, =irq_state
    str     r1, [r3, #4]
    ldr     r0, =0x04000200
    ldrh    r1, [r0, #2]            @ IF
    ldrh    r2, [r0]                @ IE
    and     r1, r1, r2
    ldr     r2, [r3]
    add     r2, r2, #1
    str     r2, [r3]
    str     r1, [r3, #8]
    ldr     r2, [r3, #12]
    cmp     r2, #0
    beq     1f
    mov     r12, #0x04000000
    ldrh    r2, [r12]
    tst     r1, #4
    orrne   r2, r2, #0x200
    tst     r1, #1
    bicne   r2, r2, #0x200
    strh    r2, [r12]
1:  ldr     r2, =0x03007FF8
    ldrh    r12, [r2]
    orr     r12, r12, r1
    strh    r12, [r2]
    strh    r1, [r0, #2]            @ acknowledge
    bx      lr
    .ltorg

@ void dma_timing(uint16_t out[6]): timer 1 counts from 0 at one cycle a tick; DMA 3 copies
@ timer 1's counter (fixed source) into out[1..4]. out[0] and out[5]: the CPU's reads just
@ before and just after the enabling store.
    .global dma_timing
dma_timing:
    push    {r4-r7, lr}
    ldr     r4, =0x04000100
    mov     r1, #0
    strh    r1, [r4, #4]
    mov     r1, #0x80
    strh    r1, [r4, #6]            @ timer 1 on
    ldr     r5, =0x040000D4
    ldr     r1, =0x04000104
    str     r1, [r5]                @ SAD: timer 1's counter
    add     r1, r0, #2
    str     r1, [r5, #4]            @ DAD: out + 1
    mov     r1, #4
    strh    r1, [r5, #8]
    ldr     r2, =0x8100             @ enable, fixed source, halfwords, at once
    add     r6, r5, #10
    ldrh    r3, [r4, #4]
    strh    r2, [r6]
    ldrh    r7, [r4, #4]
    strh    r3, [r0]
    strh    r7, [r0, #10]
    mov     r1, #0
    strh    r1, [r4, #6]
    pop     {r4-r7, lr}
    bx      lr
    .ltorg

@ void timer_start_stop(uint16_t out[4]): timer 2 from 0 at prescaler 1: the first read after
@ the enabling store, the reads around the disabling store, and one a few cycles later.
    .global timer_start_stop
timer_start_stop:
    push    {r4-r8, lr}
    mov     r8, r0
    ldr     r4, =0x04000108
    mov     r1, #0
    mov     r2, #0x80
    strh    r1, [r4]
    strh    r2, [r4, #2]            @ on
    ldrh    r3, [r4]
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    ldrh    r5, [r4]
    strh    r1, [r4, #2]            @ off
    ldrh    r6, [r4]
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    ldrh    r7, [r4]
    strh    r3, [r8]
    strh    r5, [r8, #2]
    strh    r6, [r8, #4]
    strh    r7, [r8, #6]
    pop     {r4-r8, lr}
    bx      lr
    .ltorg

@ void prescaler_change(uint16_t out[2]): timer 3 at prescaler 1024 for about 800 cycles, then
@ switched to prescaler 1 while it runs; the counter just before and just after the switch.
    .global prescaler_change
prescaler_change:
    push    {r4-r6, lr}
    ldr     r4, =0x0400010C
    mov     r1, #0
    strh    r1, [r4]
    mov     r1, #0x83
    strh    r1, [r4, #2]            @ on, prescaler 1024
    mov     r2, #200
1:  subs    r2, r2, #1
    bne     1b
    mov     r1, #0x80
    ldrh    r5, [r4]
    strh    r1, [r4, #2]            @ prescaler 1, still on
    ldrh    r6, [r4]
    mov     r1, #0
    strh    r1, [r4, #2]
    strh    r5, [r0]
    strh    r6, [r0, #2]
    pop     {r4-r6, lr}
    bx      lr
    .ltorg

@ void irq_latency(void): with IME on and IE holding timer 0, starts timer 0 (0xFFF0, IRQ,
@ prescaler 64: it overflows 1024 cycles later) and timer 1 (0, prescaler 1) with one store
@ and spins until the handler ran; the handler's first read of timer 1 lands in irq_state + 4.
    .global irq_latency
irq_latency:
    push    {r4-r6, lr}
    ldr     r4, =0x04000100
    ldr     r1, =0x00C1FFF0
    ldr     r2, =0x00800000
    ldr     r3, =irq_state
    ldr     r5, [r3]
    stmia   r4, {r1, r2}
1:  ldr     r6, [r3]
    cmp     r6, r5
    beq     1b
    mov     r1, #0
    str     r1, [r4]
    str     r1, [r4, #4]
    pop     {r4-r6, lr}
    bx      lr
    .ltorg

@ void irq_ie_clear(int later): with IME on and IE holding DMA 3, runs a one-unit DMA 3 that
@ requests its interrupt at the end, and clears IE with the next instruction (later = 0) or
@ sixteen instructions later.
    .global irq_ie_clear
irq_ie_clear:
    push    {r4-r6, lr}
    ldr     r4, =0x040000D4
    ldr     r1, =0x02030000
    str     r1, [r4]
    add     r1, r1, #0x100
    str     r1, [r4, #4]
    mov     r1, #1
    strh    r1, [r4, #8]
    ldr     r2, =0xC000             @ enable, interrupt at the end, at once
    add     r5, r4, #10
    ldr     r6, =0x04000200
    mov     r3, #0
    cmp     r0, #0
    bne     2f
    strh    r2, [r5]
    strh    r3, [r6]                @ IE = 0
    b       3f
2:  strh    r2, [r5]
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    strh    r3, [r6]                @ IE = 0
3:  ldr     r1, =0x0800
    strh    r1, [r6, #2]            @ acknowledge whatever was left
    pop     {r4-r6, lr}
    bx      lr
    .ltorg

@ void halt_masked(uint32_t out[2]): with IME on, halts with the CPSR I bit set; out[0] =
@ handler entries right after the wake, out[1] = after clearing the I bit again.
    .global halt_masked
halt_masked:
    push    {r4-r6, lr}
    mov     r4, r0
    ldr     r5, =irq_state
    mrs     r6, cpsr
    orr     r1, r6, #0x80
    msr     cpsr_c, r1
    swi     0x020000                @ Halt
    ldr     r1, [r5]
    str     r1, [r4]
    msr     cpsr_c, r6
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    mov     r0, r0
    ldr     r1, [r5]
    str     r1, [r4, #4]
    pop     {r4-r6, lr}
    bx      lr
    .ltorg

    .section .bss
    .align 2
    .global irq_state
irq_state:
    .word   0, 0, 0, 0              @ entries, timer 1 at entry, flags, picture stage

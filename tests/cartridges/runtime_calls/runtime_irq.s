@ The interrupt handler, in ARM state in IWRAM as the BIOS trampoline requires: counts VBlank
@ and timer 0 interrupts, reports them to the BIOS wait flags and acknowledges them.
    .arm
    .syntax unified
    .section .iwram.irq, "ax"
    .global irq_handler
irq_handler:
    ldr     r0, =0x04000200
    ldrh    r1, [r0, #2]            @ IF
    ldrh    r2, [r0]                @ IE
    and     r1, r1, r2
    ldr     r3, =irq_counts
    tst     r1, #1
    ldrne   r2, [r3]
    addne   r2, r2, #1
    strne   r2, [r3]
    tst     r1, #8
    ldrne   r2, [r3, #4]
    addne   r2, r2, #1
    strne   r2, [r3, #4]
    ldr     r2, =0x03007FF8
    ldrh    r12, [r2]
    orr     r12, r12, r1
    strh    r12, [r2]
    strh    r1, [r0, #2]            @ acknowledge
    bx      lr
    .ltorg

    .section .bss
    .align 2
    .global irq_counts
irq_counts:
    .word   0, 0

@ A timer interrupt every 512 cycles whose handler opens interrupts again (system mode) and
@ works longer than the period, so the handlers nest as deep as the CPU lets them, and each
@ returns. Handlers finished count at 0x0203FF00, the main loop's rounds at 0x0203FF04.
    .arm
    .syntax unified
    .section .text
    .global main
main:
    msr     cpsr_c, #0x92           @ IRQ mode: a stack with room for deep nesting
    ldr     sp, =0x03006000
    msr     cpsr_c, #0x1F
    ldr     r0, =0x03007FFC
    adr     r1, handler
    str     r1, [r0]
    mov     r0, #0x04000000
    add     r2, r0, #0x100
    ldr     r1, =0xFE00             @ timer 0 reload: 512 cycles
    strh    r1, [r2]
    mov     r1, #0xC0               @ start, interrupt
    strh    r1, [r2, #2]
    add     r2, r0, #0x200
    mov     r1, #8                  @ IE: timer 0
    strh    r1, [r2]
    mov     r1, #1
    str     r1, [r2, #8]            @ IME
    ldr     r4, =0x0203FF04
    mov     r5, #0
1:  add     r5, r5, #1
    str     r5, [r4]
    b       1b
handler:                            @ from the BIOS's IRQ stub, in IRQ mode
    mrs     r0, spsr
    push    {r0, lr}
    mov     r2, #0x04000000
    add     r2, r2, #0x200
    mov     r1, #8
    strh    r1, [r2, #2]            @ acknowledge
    msr     cpsr_c, #0x1F           @ system mode, interrupts open
    push    {lr}
    mov     r3, #400
2:  subs    r3, r3, #1
    bne     2b
    ldr     r1, =0x0203FF00
    ldr     r3, [r1]
    add     r3, r3, #1
    str     r3, [r1]
    pop     {lr}
    msr     cpsr_c, #0x92           @ IRQ mode, interrupts closed
    pop     {r0, lr}
    msr     spsr_fc, r0
    bx      lr
    .ltorg

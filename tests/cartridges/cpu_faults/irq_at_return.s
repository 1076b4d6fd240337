@ An interrupt that becomes pending inside a handler is taken as the handler returns, before
@ the instruction returned to runs. Each vertical blank's handler starts timer 0 so that it
@ overflows before the handler ends; the timer's handler then finds the same place to go on
@ at as the blank's did. Every other blank returns through the BIOS (a data-processing
@ return), the others by a block load of pc with the status. Interrupts taken there count at
@ 0x0203FF00, those taken an instruction or more later at 0x0203FF04; the blank's place is
@ kept at 0x0203FF08, the main loop's rounds at 0x0203FF0C and the blanks at 0x0203FF10.
    .arm
    .syntax unified
    .section .text
    .global main
main:
    ldr     r0, =0x03007FFC
    adr     r1, handler
    str     r1, [r0]
    mov     r0, #0x04000000
    mov     r1, #8                  @ DISPSTAT: VBlank interrupt
    strh    r1, [r0, #4]
    add     r2, r0, #0x200
    mov     r1, #9                  @ IE: VBlank, timer 0
    strh    r1, [r2]
    mov     r1, #1
    str     r1, [r2, #8]            @ IME
    ldr     r4, =0x0203FF0C
    mov     r5, #0
1:  add     r5, r5, #1
    eor     r6, r5, r5, lsl #3
    add     r7, r6, r5
    str     r5, [r4]
    b       1b
handler:                            @ from the BIOS's IRQ stub: sp holds r0-r3, r12, lr
    mov     r3, #0x04000000
    add     r3, r3, #0x200
    ldrh    r0, [r3, #2]            @ IF
    ldr     r1, [sp, #20]           @ where the interrupted code goes on, plus 4
    ldr     r2, =0x0203FF00
    tst     r0, #1
    beq     3f
    str     r1, [r2, #8]
    ldr     r12, =0x04000100
    ldr     r0, =0x00C0FFF0         @ timer 0: 16 cycles to overflow, interrupt, start
    str     r0, [r12]
    mov     r0, #40                 @ some 160 cycles: the timer overflows in here
2:  subs    r0, r0, #1
    bne     2b
    mov     r0, #1
    strh    r0, [r3, #2]            @ acknowledge the blank
    ldr     r0, [r2, #16]
    add     r0, r0, #1
    str     r0, [r2, #16]
    tst     r0, #1
    bxeq    lr                      @ back through the BIOS's return
    ldmfd   sp!, {r0-r3, r12, lr}   @ the BIOS's frame
    sub     lr, lr, #4
    stmfd   sp!, {lr}
    ldmfd   sp!, {pc}^
3:  tst     r0, #8
    bxeq    lr
    ldr     r12, =0x04000100
    mov     r0, #0
    str     r0, [r12]               @ timer 0 stopped
    mov     r0, #8
    strh    r0, [r3, #2]            @ acknowledge the timer
    ldr     r0, [r2, #8]
    cmp     r0, r1
    ldreq   r0, [r2]
    ldrne   r0, [r2, #4]
    add     r0, r0, #1
    streq   r0, [r2]
    strne   r0, [r2, #4]
    bx      lr
    .ltorg

@ The wait loops: each is left only by what the interrupt handler or the display does.
    .syntax unified

    .section .text
@ ARM: polls the word at r0 until it moves from its value at entry; returns the new value.
    .arm
    .global poll_word_arm
    .type   poll_word_arm, %function
poll_word_arm:
    ldr     r1, [r0]
1:  ldr     r2, [r0]
    cmp     r2, r1
    beq     1b
    mov     r0, r2
    bx      lr

@ Thumb: polls VCOUNT until it reads the line in r0.
    .thumb
    .global poll_vcount_thumb
    .type   poll_vcount_thumb, %function
    .thumb_func
poll_vcount_thumb:
    ldr     r1, =0x04000006
1:  ldrh    r2, [r1]
    cmp     r2, r0
    bne     1b
    bx      lr
    .ltorg

@ ARM: the end, a branch to itself that only interrupts leave for a while.
    .arm
    .global wait_forever_arm
    .type   wait_forever_arm, %function
wait_forever_arm:
    b       wait_forever_arm

@ ARM in IWRAM: a branch to itself until the handler writes a return over it.
    .section .iwram.code, "ax"
    .arm
    .global ram_wait
    .type   ram_wait, %function
ram_wait:
    b       ram_wait
    bx      lr

@ Never halts and never waits, and writes its save memory all the time: a byte that changes on
@ every pass of the loop, the marker "SPIN" and the number of frames it has seen begin
@ (SRAM bytes 4 and 5).
    .arm
    .syntax unified
    .section .text
    .global main
main:
    ldr     r0, =0x0E000000         @ SRAM
    ldr     r3, =0x04000004         @ DISPSTAT
    mov     r1, #'S'
    strb    r1, [r0]
    mov     r1, #'P'
    strb    r1, [r0, #1]
    mov     r1, #'I'
    strb    r1, [r0, #2]
    mov     r1, #'N'
    strb    r1, [r0, #3]
    mov     r4, #0                  @ frames seen
    mov     r5, #0                  @ the vertical-blank flag last read
    mov     r6, #0
1:  add     r6, r6, #1
    strb    r6, [r0, #8]
    ldrh    r2, [r3]
    and     r2, r2, #1
    cmp     r2, r5
    beq     1b
    mov     r5, r2
    cmp     r2, #1
    bne     1b
    add     r4, r4, #1
    strb    r4, [r0, #4]
    lsr     r7, r4, #8
    strb    r7, [r0, #5]
    b       1b
    .ltorg

@ Waits forever for a work-RAM flag nothing sets: a polling loop idle-loop elision may skip.
    .arm
    .syntax unified
    .section .text
    .global main
main:
    ldr     r0, =0x02000100
    mov     r1, #0
    str     r1, [r0]
1:  ldr     r1, [r0]
    cmp     r1, #0
    beq     1b
2:  b       2b
    .ltorg

@ ObjAffineSet with a count of 2^31 - 1 entries (all written to one place): hours of console
@ time in one call.
    .arm
    .syntax unified
    .section .text
    .global main
main:
    ldr     r0, =0x08000000
    ldr     r1, =0x02000000
    ldr     r2, =0x7FFFFFFF
    mov     r3, #0
    swi     0x0F0000
1:  b       1b
    .ltorg

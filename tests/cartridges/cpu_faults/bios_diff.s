@ Difference unfilter of 16 MiB - 1 bytes into work RAM in one call.
    .arm
    .syntax unified
    .section .text
    .global main
main:
    adr     r0, stream
    ldr     r1, =0x02000000
    swi     0x160000
1:  b       1b
    .align  2
stream:
    .word   0xFFFFFF81              @ 8-bit differences, 16 MiB - 1 bytes
    .ltorg

@ Never halts and never waits: counts in a register forever, so no loop can be skipped.
    .arm
    .syntax unified
    .section .text
    .global main
main:
    mov     r0, #0
1:  add     r0, r0, #1
    b       1b

@ Switches to supervisor mode and counts there forever.
    .arm
    .syntax unified
    .section .text
    .global main
main:
    mov     r0, #0xD3
    msr     cpsr_fc, r0
1:  add     r1, r1, #1
    b       1b

@ Never halts and never waits: counts in a register forever (so no loop can be skipped),
@ reading the cartridge on the way, so a frame takes about 24,000 instructions.
    .arm
    .syntax unified
    .section .text
    .global main
main:
    ldr     r1, =0x08000000
    mov     r0, #0
1:  add     r0, r0, #1
    ldr     r2, [r1]
    b       1b
    .ltorg

@ Stays in IRQ mode from the first vertical blank on: its handler never returns.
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
    mov     r1, #1                  @ IE: VBlank
    strh    r1, [r2]
    str     r1, [r2, #8]            @ IME
1:  b       1b
handler:
    add     r3, r3, #1
    b       handler
    .ltorg

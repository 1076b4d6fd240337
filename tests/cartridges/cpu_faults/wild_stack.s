@ A stack pointer of 0xFFFFFFFF with interrupts on: every call pushes into nothing and returns
@ to whatever the bus answers, so the guest wanders wherever that leads.
    .arm
    .syntax unified
    .section .text
    .global main
main:
    ldr     r0, =0x04000004
    mov     r1, #0x08               @ vertical-blank interrupt
    strh    r1, [r0]
    ldr     r0, =0x04000200
    mov     r1, #1
    strh    r1, [r0]                @ IE
    ldr     r0, =0x04000208
    strh    r1, [r0]                @ IME
    mvn     sp, #0
1:  bl      2f
    b       1b
2:  push    {r4, lr}
    add     r4, r4, #1
    pop     {r4, pc}
    .ltorg

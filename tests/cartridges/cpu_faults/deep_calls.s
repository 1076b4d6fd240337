@ Calls itself 3,000 deep, returns all the way and starts again, for ever: more nested
@ calls than the runtime keeps host frames for. The finished rounds count at 0x0203FF00.
    .arm
    .syntax unified
    .section .text
    .global main
main:
    ldr     r4, =0x0203FF00
    mov     r5, #0
1:  ldr     r0, =3000
    bl      down
    add     r5, r5, #1
    str     r5, [r4]
    b       1b
down:
    push    {lr}
    subs    r0, r0, #1
    blne    down
    pop     {lr}
    bx      lr
    .ltorg

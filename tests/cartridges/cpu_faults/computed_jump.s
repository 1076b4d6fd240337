@ A three-instruction loop whose back-edge is a computed jump (movne pc, r1), from the
@ cartridge and from a copy in internal work RAM, for ever. The rounds count at 0x0203FF00.
    .arm
    .syntax unified
    .section .text
    .global main
main:
    ldr     r4, =0x0203FF00
    mov     r5, #0
1:  adr     r1, rom_loop
    ldr     r0, =20000
    bl      rom_loop_entry
    ldr     r1, =ram_loop
    ldr     r0, =20000
    ldr     r3, =ram_loop_entry
    mov     lr, pc
    bx      r3
    add     r5, r5, #1
    str     r5, [r4]
    b       1b
rom_loop_entry:
rom_loop:
    add     r2, r2, #1
    subs    r0, r0, #1
    movne   pc, r1
    bx      lr
    .ltorg

    .section .iwram, "ax"
ram_loop_entry:
ram_loop:
    add     r2, r2, #1
    subs    r0, r0, #1
    movne   pc, r1
    bx      lr

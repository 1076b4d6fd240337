@ WAITCNT is written once at boot (8-cycle first accesses to ROM), so a machine that runs on
@ with another wait table than its register says times the loop differently and paints
@ another backdrop colour.
    .syntax unified
    .text
    .thumb
    .global main
    .thumb_func
main:
    ldr     r0, =0x04000204     @ WAITCNT: WS0 first access 8 cycles, second 2
    movs    r1, #0x0C
    strh    r1, [r0]
    ldr     r0, =0x04000000     @ DISPCNT: mode 0, no layer: the backdrop fills the screen
    movs    r1, #0
    strh    r1, [r0]
frame:
    bl      wait_vblank
    bl      time_loop
    ldr     r1, =0x05000000     @ backdrop colour
    strh    r0, [r1]
    b       frame

@ Timer 0 at the system clock around 64 turns of a loop in ROM; r0 = the count.
    .thumb_func
time_loop:
    ldr     r2, =0x04000100
    movs    r0, #0
    strh    r0, [r2, #2]
    strh    r0, [r2]
    movs    r1, #0x80
    strh    r1, [r2, #2]
    movs    r3, #64
1:  subs    r3, r3, #1
    bne     1b
    ldrh    r0, [r2]
    movs    r1, #0
    strh    r1, [r2, #2]
    bx      lr

    .thumb_func
wait_vblank:
    ldr     r2, =0x04000006
1:  ldrh    r3, [r2]
    cmp     r3, #160
    bge     1b
2:  ldrh    r3, [r2]
    cmp     r3, #160
    blt     2b
    bx      lr
    .ltorg

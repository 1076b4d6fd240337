@ Sprite culling the way the game does it: `visible` tests an X position against the native
@ screen's bounds with CMP #0 / BLT at 0x080010D6 and CMP #239 / BGT at 0x080010DA. Every frame
@ main runs it over five positions and stores the answers (1 visible, 0 culled) in SRAM bytes
@ 0..4, then 0xA5 in byte 5 once a whole pass is done.
    .syntax unified
    .section .text.sites, "ax"
    .balign 4096                @ 0x08001000: the code that follows sits at fixed addresses

    .thumb
    .global main
    .thumb_func
main:
    ldr     r4, =0x0E000000     @ SRAM
    ldr     r5, =positions
frame:
    bl      wait_vblank
    movs    r6, #0
1:  lsls    r0, r6, #2
    ldr     r0, [r5, r0]
    bl      visible
    strb    r0, [r4, r6]
    adds    r6, r6, #1
    cmp     r6, #5
    blt     1b
    movs    r0, #0xA5
    strb    r0, [r4, #5]
    b       frame

@ Returns at the start of the next vertical blank.
    .thumb_func
wait_vblank:
    ldr     r2, =0x04000006     @ VCOUNT
1:  ldrh    r3, [r2]
    cmp     r3, #160
    bge     1b
2:  ldrh    r3, [r2]
    cmp     r3, #160
    blt     2b
    bx      lr
    .ltorg

    .balign 4
positions:
    .word   -10                 @ in a 22-column left margin
    .word   250                 @ in a 22-column right margin
    .word   100                 @ on the native screen
    .word   -30                 @ beyond the left margin
    .word   270                 @ beyond the right margin
    .ascii  "SRAM_V113"

    .org    0xD4
    .thumb_func
visible:                        @ 0x080010D4: r0 = X; r0 = 1 when visible
    movs    r1, #0
    cmp     r0, #0              @ 0x080010D6
    blt     1f
    cmp     r0, #239            @ 0x080010DA
    bgt     1f
    movs    r1, #1
1:  movs    r0, r1
    bx      lr

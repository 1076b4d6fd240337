@ Sprite culling the way the game does it: `visible` tests an X position against the native
@ screen's bounds with CMP #0 / BLT at 0x080010D6 and CMP #239 / BGT at 0x080010DA. Every frame
@ main runs it over five positions and stores the answers (1 visible, 0 culled) in SRAM bytes
@ 0..4, then 0xA5 in byte 5 once a whole pass is done. Each position also has a red 16x16
@ object (OAM entry i, Y = 16 + 24 i) at its X, shown only while `visible` passes it: an object
@ in a wide view's margin shows the widened bound in the picture.
    .syntax unified
    .section .text.sites, "ax"
    .balign 4096                @ 0x08001000: the code that follows sits at fixed addresses

    .thumb
    .global main
    .thumb_func
main:
    bl      setup_objects
    ldr     r4, =0x0E000000     @ SRAM
    ldr     r5, =positions
frame:
    bl      wait_vblank
    movs    r6, #0
1:  lsls    r0, r6, #2
    ldr     r0, [r5, r0]
    bl      visible
    strb    r0, [r4, r6]
    movs    r1, r6
    bl      place_object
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

@ OAM entry r1 at positions[r1], shown when r0 is 1, hidden otherwise.
    .thumb_func
place_object:
    push    {r4, r5, lr}
    ldr     r2, =positions
    lsls    r3, r1, #2
    ldr     r3, [r2, r3]
    ldr     r2, =0x1FF
    ands    r3, r2
    movs    r2, #1
    lsls    r2, r2, #14         @ 16x16
    orrs    r3, r2              @ attr1: size and X
    movs    r2, #24
    muls    r2, r1, r2
    adds    r2, #16             @ attr0: Y
    cmp     r0, #0
    bne     1f
    movs    r4, #1
    lsls    r4, r4, #9          @ not drawn
    orrs    r2, r4
1:  ldr     r4, =0x07000000
    lsls    r5, r1, #3
    adds    r4, r4, r5
    strh    r2, [r4]
    strh    r3, [r4, #2]
    movs    r2, #1              @ attr2: tile 1, palette 0
    strh    r2, [r4, #4]
    pop     {r4, r5, pc}

@ Objects on (1-D tiles), no backgrounds; object colour 1 is red and tiles 1..4 are filled
@ with it.
    .thumb_func
setup_objects:
    ldr     r0, =0x04000000
    ldr     r1, =0x1040
    strh    r1, [r0]
    ldr     r0, =0x05000202
    movs    r1, #0x1F
    strh    r1, [r0]
    ldr     r0, =0x06010020
    ldr     r1, =0x11111111
    movs    r2, #32
1:  str     r1, [r0]
    adds    r0, #4
    subs    r2, #1
    bne     1b
    bx      lr
    .ltorg

@ ram_step lives in IWRAM (crt0 copies the .iwram section there); main calls it once a frame
@ through a BX veneer and keeps the sum of its results. From frame 20 on the instruction at
@ step_insn adds 2 instead of 1; from frame 40 on it adds 1 again. SRAM bytes 0 and 1 hold the
@ sum (low byte first), byte 2 the frames counted.
    .syntax unified
    .text
    .thumb
    .global main
    .thumb_func
main:
    ldr     r4, =0x0E000000     @ SRAM
    movs    r5, #0              @ the sum
    movs    r6, #0              @ frames counted
frame:
    bl      wait_vblank
    ldr     r7, =step_insn
    cmp     r6, #20
    bne     1f
    ldr     r1, =0x3002         @ adds r0, #2
    strh    r1, [r7]
1:  cmp     r6, #40
    bne     2f
    ldr     r1, =0x3001         @ adds r0, #1, as copied
    strh    r1, [r7]
2:  movs    r0, r5
    ldr     r3, =ram_step
    bl      via_r3
    movs    r5, r0
    strb    r0, [r4]
    lsrs    r0, r0, #8
    strb    r0, [r4, #1]
    adds    r6, #1
    strb    r6, [r4, #2]
    b       frame

    .thumb_func
via_r3:
    bx      r3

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
    .balign 4
    .ascii  "SRAM_V113"
    .space  19                  @ the save-type scan stops 16 bytes before the image end

    .section .iwram, "ax"
    .thumb
    .thumb_func
ram_step:                       @ r0 + 3 * (the step)
    movs    r1, #3
1:
step_insn:
    adds    r0, #1
    subs    r1, #1
    bne     1b
    bx      lr

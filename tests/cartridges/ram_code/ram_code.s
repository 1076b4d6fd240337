@ ram_count lives in IWRAM (crt0 copies the .iwram section there); main calls it once a frame
@ through a BX veneer and stores its result, the number of frames counted, in SRAM byte 0.
    .syntax unified
    .text
    .thumb
    .global main
    .thumb_func
main:
    ldr     r4, =0x0E000000     @ SRAM
    movs    r5, #0
frame:
    bl      wait_vblank
    movs    r0, r5
    ldr     r3, =ram_count
    bl      via_r3
    movs    r5, r0
    strb    r0, [r4]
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
ram_count:                      @ r0 + 1
    adds    r0, r0, #1
    bx      lr

@ The functions fetched_code.c calls, in IWRAM. Each puts the bytes it stores over back before it
@ returns, so that the next call finds them as copied.
    .syntax unified
    .section .iwram, "ax"

@ r0: the sum; r1: where the store goes, in bytes after the next instruction.
    .arm
    .global patch_arm
    .type   patch_arm, %function
patch_arm:
    ldr     r2, =0xE2400003     @ sub r0, r0, #3
    ldr     r3, =1f
    str     r2, [r3, r1]
1:  eor     r0, r0, #0x51
    eor     r0, r0, #0x62
    eor     r0, r0, #0x73
    ldr     r12, =arm_words
    ldmia   r12, {r1, r2, r12}
    stmia   r3, {r1, r2, r12}
    bx      lr
arm_words:
    .word   0xE2200051, 0xE2200062, 0xE2200073
    .ltorg

    .thumb
    .global patch_thumb
    .thumb_func
patch_thumb:
    ldr     r2, =0x3803         @ subs r0, #3
    ldr     r3, =1f
    strh    r2, [r3, r1]
1:  adds    r0, #0x51
    adds    r0, #0x62
    adds    r0, #0x73
    movs    r1, #4
2:  ldr     r2, =thumb_halfwords
    ldrh    r2, [r2, r1]
    strh    r2, [r3, r1]
    subs    r1, #2
    bpl     2b
    bx      lr
    .balign 2
thumb_halfwords:
    .hword  0x3051, 0x3062, 0x3073
    .balign 4
    .ltorg

@ Three passes; the last stores over the instruction after its store.
    .arm
    .global loop_arm
    .type   loop_arm, %function
loop_arm:
    mov     r1, #3
    ldr     r2, =0xE2400003     @ sub r0, r0, #3
    ldr     r3, =2f
1:  cmp     r1, #1
    streq   r2, [r3]
2:  eor     r0, r0, #0x51
    add     r0, r0, r1
    subs    r1, r1, #1
    bne     1b
    ldr     r2, =0xE2200051
    str     r2, [r3]
    bx      lr
    .ltorg

@ The same in Thumb: every pass stores, the copied halfword until the last.
    .thumb
    .global loop_thumb
    .thumb_func
loop_thumb:
    push    {r4, r5}
    movs    r1, #3
    ldr     r3, =2f
    ldr     r4, =0x07B2         @ the copied halfword's distance below the stored one
    ldr     r5, =0x3803         @ subs r0, #3
1:  lsrs    r2, r1, #1
    muls    r2, r4
    subs    r2, r5, r2
    strh    r2, [r3]
2:  adds    r0, #0x51
    adds    r0, r0, r1
    subs    r1, #1
    bne     1b
    subs    r2, r5, r4          @ the halfword as copied
    strh    r2, [r3]
    pop     {r4, r5}
    bx      lr
    .ltorg

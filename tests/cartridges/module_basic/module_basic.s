@ Test program for the hand-written game module. Its code starts at 0x08001000 so the native
@ twins can name fixed addresses; the tests start it at `main` with the stack already set.
    .syntax unified
    .section .text.module, "ax"
    .balign 4096

    .thumb
    .global main
    .thumb_func
main:
    push    {r4, lr}
    movs    r4, #0
    bl      alu_ops             @ continues after the call inside main
    adds    r4, r4, r0
    bl      mem_ops
    adds    r4, r4, r0
    bl      count_loop
    adds    r4, r4, r0
    bl      outer_call          @ its inner callee returns straight to here
    adds    r4, r4, r0
    ldr     r1, =arm_ops
    bl      call_r1             @ BX stub into ARM code
    adds    r4, r4, r0
    bl      waitcnt_ops
    adds    r4, r4, r0
    adds    r0, r4, #0
    pop     {r4}
    pop     {r3}
    b       finish              @ direct tail call

    .thumb_func
finish:
    b       finish

    .thumb_func
alu_ops:
    movs    r0, #7
    movs    r1, #200
    lsls    r2, r1, #3
    adds    r3, r0, r1
    subs    r3, r3, r2
    mvns    r5, r0
    movs    r6, #32
    lsls    r5, r6              @ by 32: 0, carry from bit 0
    adcs    r0, r1
    movs    r6, #33
    lsrs    r1, r6              @ by 33: 0, carry 0
    sbcs    r0, r3
    asrs    r3, r3, #4
    rors    r2, r0
    muls    r0, r2
    eors    r0, r3
    bx      lr

    .thumb_func
mem_ops:
    push    {r4-r6, lr}
    ldr     r1, =0x02000100
    ldr     r2, =0x89ABCDEF
    str     r2, [r1]
    strh    r2, [r1, #6]
    strb    r2, [r1, #9]
    movs    r4, #2
    ldr     r3, [r1, r4]        @ misaligned word load: rotated
    movs    r4, #1
    ldrh    r5, [r1, r4]        @ odd halfword: rotated
    ldrsh   r6, [r1, r4]        @ odd signed halfword: the byte
    adds    r0, r3, r5
    adds    r0, r0, r6
    stmia   r1!, {r3, r5, r6}
    ldmia   r1!, {r2}
    ldr     r2, [sp, #4]
    pop     {r4-r6}
    pop     {r1}
    bx      r1

    .thumb_func
count_loop:
    movs    r0, #0
    movs    r1, #10
loop_top:
    adds    r0, r0, r1
    subs    r1, r1, #1
    bne     loop_top            @ leaves the function: loop_top is its own function
    bx      lr

    .thumb_func
outer_call:
    push    {lr}
    movs    r0, #40
    bl      inner_skip
    movs    r0, #99             @ never runs: inner_skip returns past this frame
    pop     {pc}

    .thumb_func
inner_skip:
    adds    r0, r0, #2
    pop     {r3}                @ the caller's saved return address
    bx      r3

    .thumb_func
call_r1:
    bx      r1

    .arm
arm_ops:
    stmfd   sp!, {r4, r5, lr}
    mov     r4, #0x3F00
    mov     r0, #5
    cmp     r0, #5
    addeq   r4, r4, #1
    addne   r4, r4, #2
    mov     r5, r4, lsl r0
    umull   r2, r3, r4, r5
    orrs    r0, r2, r3, ror #8
    ldmfd   sp!, {r4, r5, lr}
    bx      lr

    .thumb
    .thumb_func
waitcnt_ops:
    ldr     r1, =0x04000204
    ldr     r2, =0x0014         @ first window 3,1 instead of 4,2
    movs    r0, #1
    strh    r2, [r1]            @ costed with the old wait states
    adds    r0, r0, #2          @ the new ones from here on
    ldrh    r3, [r1]
    adds    r0, r0, r3
    movs    r2, #0
    strh    r2, [r1]
    bx      lr

@ Host-stack test: a million rounds of a direct tail call and a dispatched jump.
    .thumb_func
    .global spin_a
spin_a:
    subs    r0, r0, #1
    beq     spin_done
    b       spin_b

    .thumb_func
spin_b:
    adds    r2, r2, #1
    mov     pc, r7              @ r7 holds spin_a

    .thumb_func
spin_done:
    b       spin_done
    .ltorg

@ Code the game would run from IWRAM at a fixed address (copied there from its load address
@ after the cartridge code): two functions, the branch between them goes through dispatch.
    .section .iwram, "ax"
    .thumb
    .thumb_func
iw_a:
    adds    r0, r0, #1
    b       iw_b

    .thumb_func
iw_b:
    adds    r0, r0, #2
    bx      lr

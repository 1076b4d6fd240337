@ Straight-line runs that the clock's edges fall into, in ARM and in Thumb. Each takes its
@ arguments in r0 (a work-RAM scratch block) and r1 (a seed) and returns a checksum in r0.
    .syntax unified
    .section .text

@ ARM: twenty data-processing and load/store instructions without a branch, a store that
@ enables timer 1's interrupt with its request already raised (taken right after the store),
@ then a store of IME 0 and of IME 1 one instruction apart, and a timer read after each.
    .arm
    .global edges_arm
    .type   edges_arm, %function
edges_arm:
    push    {r4-r7, lr}
    mov     r2, r1
    add     r3, r2, r2, lsl #3
    eor     r4, r3, r2, ror #7
    str     r4, [r0]
    ldr     r5, [r0]
    add     r5, r5, r3
    sub     r6, r5, r4, lsr #2
    orr     r6, r6, #0x100
    str     r6, [r0, #4]
    mul     r7, r6, r2
    add     r7, r7, r5
    str     r7, [r0, #8]
    ldrh    r2, [r0, #4]
    add     r2, r2, r7
    eor     r3, r2, r6
    strb    r3, [r0, #12]
    ldrb    r4, [r0, #12]
    add     r4, r4, r3
    str     r4, [r0, #16]
    ldr     r5, [r0, #16]
    mov     r12, #0x04000000
    add     r12, r12, #0x200
    ldrh    r6, [r12]               @ IE
    orr     r6, r6, #0x10           @ timer 1
    strh    r6, [r12]               @ the request waits in IF: taken after this store
    ldr     r7, =0x04000104
    ldrh    r7, [r7]                @ timer 1's count right after
    add     r0, r5, r7
    mov     r6, #0
    str     r6, [r12, #8]           @ IME off
    mov     r6, #1
    str     r6, [r12, #8]           @ IME on again
    ldr     r6, =0x04000100
    ldrh    r6, [r6]
    add     r0, r0, r6
    ldr     r6, =0x04000006
    ldrh    r6, [r6]                @ VCOUNT
    add     r0, r0, r6
    pop     {r4-r7, lr}
    bx      lr                      @ the caller is Thumb: a load of the PC would not switch
    .ltorg

@ Thumb: the same shape, then DMA 3 started by a store in the middle of the run, copying
@ 64 words inside EWRAM, with the timer read right after the enabling store.
    .thumb
    .global edges_thumb
    .type   edges_thumb, %function
    .thumb_func
edges_thumb:
    push    {r4-r7, lr}
    adds    r2, r1, #7
    lsls    r3, r2, #3
    eors    r3, r2
    str     r3, [r0]
    ldr     r4, [r0]
    adds    r4, r4, r3
    lsrs    r5, r4, #2
    subs    r5, r4, r5
    str     r5, [r0, #4]
    muls    r5, r2
    adds    r5, r5, r4
    strh    r5, [r0, #8]
    ldrh    r6, [r0, #8]
    adds    r6, r6, r5
    ldr     r7, =0x040000D4         @ DMA 3
    str     r0, [r7]                @ source: the scratch block
    adds    r4, r0, #0
    adds    r4, #128
    str     r4, [r7, #4]            @ destination: 128 bytes on
    ldr     r4, =0x84000040         @ enable, 32-bit, 64 units, at once
    str     r4, [r7, #8]
    ldr     r4, =0x04000100
    ldrh    r4, [r4]                @ timer 0 right after the start
    adds    r6, r6, r4
    adds    r4, r0, #0
    adds    r4, #128
    ldr     r4, [r4]
    adds    r0, r6, r4
    pop     {r4-r7}
    pop     {r1}
    bx      r1
    .ltorg

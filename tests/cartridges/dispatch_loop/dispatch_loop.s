@ Loops whose every iteration ends in branches the runtime dispatches, at fixed addresses for
@ the dispatch benchmark (bench/dispatch_bench.cpp), which starts each one itself with the
@ registers the loop branches through. main calls each once so that the module generator
@ finds them; nothing runs it.
    .syntax unified
    .section .text.loops, "ax"
    .balign 4096

    .arm
    .global arm_indirect
arm_indirect:                   @ 0x08001000: a register branch back to itself (r1)
    add     r0, r0, #1
    bx      r1

    .balign 256
    .thumb
    .global thumb_indirect
    .thumb_func
thumb_indirect:                 @ 0x08001100: the same in Thumb (r1 = 0x08001101)
    adds    r0, r0, #1
    bx      r1

    .balign 256
    .arm
    .global arm_to_thumb
arm_to_thumb:                   @ 0x08001200: to Thumb and back, two exchanges an iteration
    add     r0, r0, #1
    bx      r1                  @ r1 = 0x08001301

    .balign 256
    .thumb
    .global thumb_to_arm
    .thumb_func
thumb_to_arm:                   @ 0x08001300
    bx      r2                  @ r2 = 0x08001200

    .balign 256
    .global thumb_branch
    .thumb_func
thumb_branch:                   @ 0x08001400: a direct branch back, for comparison
    adds    r0, r0, #1
    b       thumb_branch

    .balign 256
    .arm
    .global arm_self
arm_self:                       @ 0x08001500: a branch to itself, the whole function
    b       arm_self

    .balign 256
    .thumb
    .global thumb_poll_vcount
    .thumb_func
thumb_poll_vcount:              @ 0x08001600: polls VCOUNT (r1) for a line it never shows
    adds    r0, r0, #1
    ldrh    r2, [r1]
    cmp     r2, #255
    bne     thumb_poll_vcount

    .balign 256
    .arm
    .global main
main:
    mov     r0, #0
    ldr     r1, =arm_indirect
    bl      arm_indirect
    bl      arm_to_thumb
    ldr     r1, =thumb_indirect + 1
    mov     lr, pc
    bx      r1
    ldr     r1, =thumb_to_arm + 1
    mov     lr, pc
    bx      r1
    ldr     r1, =thumb_branch + 1
    mov     lr, pc
    bx      r1
    ldr     r1, =thumb_poll_vcount + 1
    mov     lr, pc
    bx      r1
    bl      arm_self
    .ltorg

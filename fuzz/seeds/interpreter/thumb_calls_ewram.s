@ flags: 0x03 (the target's first input byte: bit 0 Thumb, bits 1-2 where the code runs, bit 3 interrupts armed)
    .thumb
    mov r0, #200
    lsl r0, r0, #8
    swi 0x08              @ Sqrt
    mov r0, #1
    mov r1, #3
    swi 0x0A              @ ArcTan2
    ldr r0, params
    ldr r1, dest
    mov r2, #4
    swi 0x0E              @ BgAffineSet
    ldr r0, params
    ldr r1, oam
    mov r2, #2
    mov r3, #8
    swi 0x0F              @ ObjAffineSet
    push {r0-r7, lr}
    pop {r0-r7}
    bl 1f
1:  b 1b
    .align 2
params: .word 0x02000100
dest:   .word 0x02000200
oam:    .word 0x07000006

@ flags: 0x0c (the target's first input byte: bit 0 Thumb, bits 1-2 where the code runs, bit 3 interrupts armed)
    .arm
    @ The handler is the code itself: acknowledge every source and return.
    ldr r0, =0x04000200
    ldrh r1, [r0, #2]
    cmp r1, #0
    strneh r1, [r0, #2]
    bxne lr
    ldr r1, =0x4000
    str r1, [r0, #-0x100 + 0x0]     @ timer 0 reload at 0x04000100
    mov r2, #0x00C0
    strh r2, [r0, #-0x100 + 0x2]
    swi 0x020000          @ Halt
    swi 0x050000          @ VBlankIntrWait
    mov r0, #1
    mov r1, #1
    swi 0x040000          @ IntrWait
    b .
    .ltorg

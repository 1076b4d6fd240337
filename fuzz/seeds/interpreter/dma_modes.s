@ flags: 0x00 (the target's first input byte: bit 0 Thumb, bits 1-2 where the code runs, bit 3 interrupts armed)
    .arm
    ldr r0, =0x040000D4   @ DMA3
    mov r1, #0x08000000
    str r1, [r0]
    mov r1, #0x06000000
    str r1, [r0, #4]
    ldr r1, =0x84000100
    str r1, [r0, #8]
    ldr r0, =0x0E000000   @ save area
    mov r1, #0xAA
    strb r1, [r0, #0x555]
    ldr r2, =0x0D000000   @ EEPROM window
    ldrh r3, [r2]
    mov r0, #0x1B
    msr cpsr_c, r0        @ undefined-instruction mode
    mov r0, #0x11
    msr cpsr_c, r0        @ FIQ mode, own r8-r12
    mov r8, #5
    mov r0, #0x1F
    msr cpsr_c, r0
    adr r0, 1f + 1
    bx r0
    .thumb
1:  mov r0, #0
    ldr r1, =0x04000060
    strh r0, [r1]
    b 1b
    .ltorg

@ flags: 0x00 (the target's first input byte: bit 0 Thumb, bits 1-2 where the code runs, bit 3 interrupts armed)
    .arm
    mov r0, #100
    mov r1, #7
    swi 0x060000          @ Div
    mov r0, #0x02000000
    add r1, r0, #0x1000
    mov r2, #0x10
    swi 0x0B0000          @ CpuSet
    ldr r0, =0x04000000
    ldr r1, =0x0403
    strh r1, [r0]
    mov r0, #0x08000000
    add r0, r0, #0x80
    mov r1, #0x06000000
    swi 0x120000          @ LZ77 to video RAM
    mrs r3, cpsr
    bic r3, r3, #0x1F
    orr r3, r3, #0x12
    msr cpsr_c, r3
    mov sp, #0x03000000
    stmfd sp!, {r0-r3, lr}
    ldmfd sp!, {r0-r3, lr}
    swi 0x010000          @ RegisterRamReset
1:  subs r4, r4, #1
    bne 1b
    b .
    .ltorg
    .align 4
    .word 0x00002010, 0x41414100, 0x10424242, 0x43F00010

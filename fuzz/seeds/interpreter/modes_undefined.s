@ flags: 0x08 (the target's first input byte: bit 0 Thumb, bits 1-2 where the code runs, bit 3 interrupts armed)
    .arm
    @ The paths a guest can stay in outside user and system mode: an undefined instruction
    @ (the exception to 0x04), BIOS calls that run the BIOS code, a call whose work has no
    @ bound, and a handler that never returns.
    .word 0xE7F000F0      @ undefined
    mov r0, #0x08000000
    add r0, r0, #0x100
    mov r1, #0x02000000
    swi 0x130000          @ Huffman over a tree with no reachable leaf
    swi 0x000000          @ SoftReset: the BIOS code
    mrs r3, cpsr
    bic r3, r3, #0x1F
    orr r3, r3, #0x12     @ IRQ mode, interrupts enabled
    msr cpsr_c, r3
1:  b 1b
    .ltorg
    .org 0x100
    .word 0xFFFFFF28      @ 8-bit Huffman, a 16 MiB output
    .word 0x00000000      @ tree: no node has a leaf

@ flags: 0x0c (interpreted from internal RAM, interrupts armed; the handler is the code itself)
    .arm
    @ Found by the fuzzer: this code ends up at the top of the address space and falls through
    @ 0xFFFFFFFC to 0, where a batched run must check each instruction again.
    .word 0xFF9F0034, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF
    .word 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x50FFFFFF, 0xFFFFFFFF
    .word 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF
    .word 0xFFFFFFFF, 0xFFFFFFFF, 0xB2E5FFFF, 0x00E1D010, 0xB2E35100, 0x1E11C010
    .word 0x01112FFF, 0x08080808, 0x08080808, 0x08080808, 0x08080808, 0xEAFF2E08
    .word 0x04000200

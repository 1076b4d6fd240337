@ flags: 0x0c (interpreted from internal RAM, interrupts armed; the handler is the code itself)
    .arm
    @ A mangled interrupt acknowledge whose Halt, VBlankIntrWait and IntrWait calls take the
    @ interrupt whose handler makes them again: the calls never return to their callers, and
    @ the host must not nest one level deeper for each of them.
    .word 0xE59F0034, 0xE1D010B2, 0xE3510000, 0x11C010B2, 0x112FFFDF, 0xE3A01901
    .word 0x00FFFE00, 0, 0, 0, 0, 0, 0xFF000000, 0xFFFFFFFF, 0xE1402FFF
    swi 0x020000          @ Halt
    swi 0x050000          @ VBlankIntrWait
    mov r0, #1
    mov r1, #1
    swi 0x040000          @ IntrWait
    b .
    .word 0x04000200

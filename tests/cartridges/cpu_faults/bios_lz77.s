@ LZ77 decode of 16 MiB - 1 bytes into work RAM: half a minute of console time in one call.
    .arm
    .syntax unified
    .section .text
    .global main
main:
    adr     r0, stream
    ldr     r1, =0x02000000
    swi     0x110000
1:  b       1b
    .align  2
stream:
    .word   0xFFFFFF10              @ LZ77, 16 MiB - 1 bytes
    .byte   0x00                    @ eight literals, then the cartridge's own bytes follow
    .ltorg

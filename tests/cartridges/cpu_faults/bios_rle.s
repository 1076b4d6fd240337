@ Run-length decode of 16 MiB - 1 bytes into video RAM: millions of writes in one call.
    .arm
    .syntax unified
    .section .text
    .global main
main:
    adr     r0, stream
    ldr     r1, =0x06000000
    swi     0x150000
1:  b       1b
    .align  2
stream:
    .word   0xFFFFFF30              @ run-length, 16 MiB - 1 bytes
    .byte   0xFF, 0x5A              @ a run of 130, then the cartridge's own bytes follow
    .ltorg

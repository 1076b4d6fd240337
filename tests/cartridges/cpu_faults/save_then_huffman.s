@ Writes "HUFF" to its save memory, then makes the Huffman call whose tree has no reachable
@ leaf, which never ends (as on the console).
    .arm
    .syntax unified
    .section .text
    .global main
main:
    ldr     r0, =0x0E000000
    mov     r1, #'H'
    strb    r1, [r0]
    mov     r1, #'U'
    strb    r1, [r0, #1]
    mov     r1, #'F'
    strb    r1, [r0, #2]
    strb    r1, [r0, #3]
    ldr     r0, =0x02000000
    ldr     r1, =0x00010028         @ 8-bit data, 256 bytes out
    str     r1, [r0]
    mov     r1, #1                  @ tree size; the nodes themselves are the zeroes after it
    strb    r1, [r0, #4]
    ldr     r1, =0x02020000
    swi     0x130000
1:  b       1b
    .ltorg

@ Runs an undefined instruction from user code; the console enters its undefined-instruction
@ vector (the project's BIOS waits there forever).
    .arm
    .syntax unified
    .section .text
    .global main
main:
    mov     r0, #1
    .word   0xE7F000F0              @ undefined
    mov     r0, #2
1:  b       1b

@ Cartridge start-up: the header (filled in by the header fixer), stacks, .data/.iwram
@ copies, .bss clear, then main() in Thumb state.
    .arm
    .syntax unified
    .section .text.start, "ax"
    .global _start
_start:
    b       rom_start
    .fill   188, 1, 0               @ header, filled in after linking

rom_start:
    mov     r0, #0x12               @ IRQ mode
    msr     cpsr_fc, r0
    ldr     sp, =0x03007FA0
    mov     r0, #0x1F               @ system mode
    msr     cpsr_fc, r0
    ldr     sp, =0x03007F00

    ldr     r0, =__iwram_lma
    ldr     r1, =__iwram_start
    ldr     r2, =__iwram_end
    bl      copy_words
    ldr     r0, =__data_lma
    ldr     r1, =__data_start
    ldr     r2, =__data_end
    bl      copy_words

    ldr     r1, =__bss_start
    ldr     r2, =__bss_end
    mov     r0, #0
1:  cmp     r1, r2
    strlo   r0, [r1], #4
    blo     1b

    ldr     r0, =main
    mov     lr, pc
    bx      r0
2:  b       2b

copy_words:
    cmp     r1, r2
    ldrlo   r3, [r0], #4
    strlo   r3, [r1], #4
    blo     copy_words
    bx      lr
    .ltorg

@ The project's own 16 KiB console BIOS: boot to the cartridge, the IRQ trampoline to the
@ handler the game stores at 0x03007FFC, and the SWI calls that the high-level BIOS mode
@ leaves to BIOS code. Everything else returns at once.
    .arm
    .syntax unified
    .section .text
    .global _start
_start:
    b       reset               @ 0x00 reset
    b       hang                @ 0x04 undefined instruction
    b       swi_entry           @ 0x08 software interrupt
    b       hang                @ 0x0C prefetch abort
    b       hang                @ 0x10 data abort
    b       hang                @ 0x14 reserved
    b       irq_entry           @ 0x18 IRQ
    b       hang                @ 0x1C FIQ

hang:
    b       hang

@ ---- reset: stacks as the console leaves them, then the cartridge in ARM system mode ----
reset:
    bl      set_stacks
    mov     r0, #0x04000000         @ affine backgrounds at the identity scale
    mov     r1, #0x100
    strh    r1, [r0, #0x20]
    strh    r1, [r0, #0x26]
    strh    r1, [r0, #0x30]
    strh    r1, [r0, #0x36]
    mov     lr, #0x08000000
    bx      lr

@ lr is banked, so the return address travels in r1 across the mode switches.
set_stacks:
    mov     r1, lr
    mov     r0, #0xD2               @ IRQ mode, IRQ/FIQ masked
    msr     cpsr_fc, r0
    ldr     sp, =0x03007FA0
    mov     r0, #0xD3               @ supervisor
    msr     cpsr_fc, r0
    ldr     sp, =0x03007FE0
    mov     r0, #0x1F               @ system, interrupts on
    msr     cpsr_fc, r0
    ldr     sp, =0x03007F00
    mov     r0, #0
    bx      r1

@ ---- IRQ: save the scratch registers, call the user handler, return to the interrupted code
irq_entry:
    stmfd   sp!, {r0-r3, r12, lr}
    mov     r0, #0x04000000
    add     lr, pc, #0              @ return to the ldmfd below
    ldr     pc, [r0, #-4]           @ 0x03FFFFFC mirrors 0x03007FFC
    ldmfd   sp!, {r0-r3, r12, lr}
    subs    pc, lr, #4

@ ---- SWI: decode the comment field, run the call in system mode with the caller's I bit ----
swi_entry:
    stmfd   sp!, {r11, r12, lr}
    mrs     r11, spsr
    stmfd   sp!, {r11}
    tst     r11, #0x20
    ldrhne  r12, [lr, #-2]
    andne   r12, r12, #0xFF
    ldreq   r12, [lr, #-4]
    andeq   r12, r12, #0x00FF0000
    lsreq   r12, r12, #16
    cmp     r12, #SWI_COUNT
    movhs   r12, #SWI_COUNT
    adr     lr, swi_table
    ldr     r12, [lr, r12, lsl #2]
    and     r11, r11, #0x80
    orr     r11, r11, #0x1F
    msr     cpsr_fc, r11
    stmfd   sp!, {r2, lr}
    mov     lr, pc
    bx      r12
    ldmfd   sp!, {r2, lr}
    mov     r12, #0xD3
    msr     cpsr_fc, r12
    ldmfd   sp!, {r11}
    msr     spsr_fc, r11
    ldmfd   sp!, {r11, r12, lr}
    movs    pc, lr

    .equ SWI_COUNT, 0x2B
swi_table:
    .word   soft_reset              @ 0x00 SoftReset
    .word   register_ram_reset      @ 0x01 RegisterRamReset
    .word   halt                    @ 0x02 Halt
    .word   stop                    @ 0x03 Stop
    .word   intr_wait               @ 0x04 IntrWait
    .word   vblank_intr_wait        @ 0x05 VBlankIntrWait
    .rept   SWI_COUNT - 6
    .word   stub
    .endr
    .word   stub                    @ anything past the table

stub:
    bx      lr

halt:
    mov     r12, #0x04000000
    mov     r0, #0
    strb    r0, [r12, #0x301]
    bx      lr

stop:
    mov     r12, #0x04000000
    mov     r0, #0x80
    strb    r0, [r12, #0x301]
    bx      lr

@ r0 = 1 discards flags already raised, r1 = the interrupt flags to wait for. The game's
@ handler reports serviced interrupts by or-ing them into the halfword at 0x03007FF8.
vblank_intr_wait:
    mov     r0, #1
    mov     r1, #1
intr_wait:
    stmfd   sp!, {r4, lr}
    mov     r12, #0x04000000
    mov     r4, #1
    strb    r4, [r12, #0x208]       @ IME on
    ldr     r3, =0x03007FF8
    cmp     r0, #0
    beq     1f
    ldrh    r2, [r3]
    bic     r2, r2, r1
    strh    r2, [r3]
1:
    ldrh    r2, [r3]
    ands    r0, r2, r1
    bne     2f
    mov     r0, #0
    strb    r0, [r12, #0x301]       @ halt until an enabled interrupt is requested
    b       1b
2:
    bic     r2, r2, r0
    strh    r2, [r3]
    ldmfd   sp!, {r4, lr}
    bx      lr

@ r0 bit 0 clears EWRAM, 1 IWRAM (not the top 0x200 bytes), 2 palette, 3 VRAM, 4 OAM,
@ 5 the serial registers, 6 the sound registers, 7 the other I/O registers.
register_ram_reset:
    stmfd   sp!, {r4-r6, lr}
    mov     r4, r0
    mov     r5, #0
    tst     r4, #0x01
    movne   r0, #0x02000000
    movne   r1, #0x40000
    blne    fill_zero
    tst     r4, #0x02
    movne   r0, #0x03000000
    ldrne   r1, =0x7E00
    blne    fill_zero
    tst     r4, #0x04
    movne   r0, #0x05000000
    movne   r1, #0x400
    blne    fill_zero
    tst     r4, #0x08
    movne   r0, #0x06000000
    movne   r1, #0x18000
    blne    fill_zero
    tst     r4, #0x10
    movne   r0, #0x07000000
    movne   r1, #0x400
    blne    fill_zero
    tst     r4, #0x20
    ldrne   r0, =0x04000120
    movne   r1, #0x10
    blne    fill_zero
    tst     r4, #0x40
    ldrne   r0, =0x04000060
    movne   r1, #0x48
    blne    fill_zero
    tst     r4, #0x80
    movne   r0, #0x04000000
    movne   r1, #0x60
    blne    fill_zero
    ldmfd   sp!, {r4-r6, lr}
    bx      lr

@ r0 = start (word aligned), r1 = bytes (multiple of 4)
fill_zero:
    mov     r2, #0
3:
    subs    r1, r1, #4
    strge   r2, [r0], #4
    bgt     3b
    bx      lr

@ Clear the top of IWRAM, reset the stacks and enter the cartridge (or EWRAM when the
@ byte at 0x03007FFA is not zero).
soft_reset:
    ldr     r3, =0x03007FFA
    ldrb    r4, [r3]
    ldr     r0, =0x03007E00
    mov     r1, #0x200
    bl      fill_zero
    mov     r0, #0xD3
    msr     cpsr_fc, r0
    bl      set_stacks
    cmp     r4, #0
    moveq   lr, #0x08000000
    movne   lr, #0x02000000
    mov     r1, #0
    mov     r2, #0
    mov     r3, #0
    mov     r4, #0
    bx      lr

    .ltorg

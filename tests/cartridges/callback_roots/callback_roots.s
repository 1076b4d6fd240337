@ The comparator reaches the sort only in a register: its address is made with ADR (no
@ literal word names it) in a callee-saved register, kept across a call and moved to r2 just
@ before the call of the sort, which calls it through a BX veneer. A walk forgets r4 at the
@ first call, so only the analysis of sort_numbers from its entry finds compare_descending.
@ The code sits at fixed addresses (0x08001000 on) so the tests can name them.
    .syntax unified
    .section .text.roots, "ax"
    .balign 4096

    .thumb
    .global main
    .thumb_func
main:                           @ 0x08001000
    bl      sort_numbers
1:  b       1b

    .balign 4
    .thumb_func
sort_numbers:                   @ fills eight numbers, then sorts them with the comparator
    push    {r4, lr}
    adr     r4, compare_descending
    adds    r4, r4, #1          @ Thumb
    bl      fill_numbers        @ preserves r4
    movs    r2, r4
    ldr     r0, =numbers
    movs    r1, #8
    bl      sort
    pop     {r4}
    pop     {r0}
    bx      r0

    .thumb_func
fill_numbers:                   @ numbers[i] = 3 * i + 1
    ldr     r0, =numbers
    movs    r1, #0
1:  lsls    r2, r1, #1
    adds    r2, r2, r1
    adds    r2, r2, #1
    lsls    r3, r1, #2
    str     r2, [r0, r3]
    adds    r1, r1, #1
    cmp     r1, #8
    blt     1b
    bx      lr

    .thumb_func
sort:                           @ r0 = words, r1 = count, r2 = comparator(a, b) > 0: swap
    push    {r4-r7, lr}
    movs    r4, r0
    movs    r5, r1
    movs    r7, r2
2:  subs    r5, r5, #1
    ble     4f
    movs    r6, #0
3:  lsls    r3, r6, #2
    ldr     r0, [r4, r3]
    adds    r3, r3, #4
    ldr     r1, [r4, r3]
    bl      call_via_r7
    cmp     r0, #0
    ble     5f
    lsls    r3, r6, #2
    ldr     r0, [r4, r3]
    adds    r3, r3, #4
    ldr     r1, [r4, r3]
    str     r0, [r4, r3]
    subs    r3, r3, #4
    str     r1, [r4, r3]
5:  adds    r6, r6, #1
    cmp     r6, r5
    blt     3b
    b       2b
4:  pop     {r4-r7}
    pop     {r0}
    bx      r0

    .thumb_func
call_via_r7:
    bx      r7
    .ltorg

    .balign 4
    .thumb_func
compare_descending:             @ r0 = a, r1 = b: b - a (positive when a < b)
    subs    r0, r1, r0
    bx      lr

    .bss
    .balign 4
numbers:
    .space  32

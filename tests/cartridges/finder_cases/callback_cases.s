@ Routines and tables for the function finder's callback, call-effect and contextual tests.
@ The tests set the code window to [image start, window_end); the tables after window_end lie
@ outside it. Groups use functions of their own so that one test's finds do not hide another's.
    .syntax unified
    .text
    .thumb

    .macro thumb_function name, value
    .balign 4
    .global \name
    .thumb_func
\name:
    push    {r4, lr}
    movs    r0, #\value
    adds    r0, r0, #1
    pop     {r4, pc}
    .endm

    .macro ram_leaf name, target
    .balign 4
    .global \name
    .thumb_func
\name:
    ldr     r0, =\target
    str     r1, [r0]
    bx      lr
    .ltorg
    .endm

@ ---- functions the pointer tables name -------------------------------------------------------
    thumb_function cb_b, 2
    thumb_function cb_c, 3
    thumb_function cb_d, 4
    thumb_function cb_e, 5
    thumb_function cb_f, 6
    thumb_function cb_g, 7
    thumb_function cb_h, 8
    thumb_function cb_i, 9
    thumb_function cb_j, 10
    thumb_function cb_n, 11
    thumb_function cb_q1, 12
    thumb_function cb_q2, 13
    thumb_function cb_s1, 14
    thumb_function cb_s2, 15
    thumb_function cb_s3, 16
    thumb_function cb_r1, 17
    thumb_function cb_r2, 18
    ram_leaf leaf_k, 0x03001000
    ram_leaf leaf_l, 0x03001100
    ram_leaf leaf_m, 0x03001200
    ram_leaf leaf_p1, 0x03001300
    ram_leaf leaf_p2, 0x03001400

@ cb_a stores through a work-RAM base; cb_z stores through the same base and behaves as a
@ callback, so the scan defers it once cb_a is queued from a table.
    .balign 4
    .global cb_a
    .thumb_func
cb_a:
    push    {r4, lr}
    ldr     r3, =0x03002000
    str     r0, [r3]
    pop     {r4, pc}
    .ltorg
    .balign 4
    .global cb_z
    .thumb_func
cb_z:
    push    {r4, lr}
    ldr     r3, =0x03002000
    str     r0, [r3, #4]
    pop     {r4, pc}
    .ltorg

    .arm
    .balign 4
    .global arm_fn1
arm_fn1:
    push    {r4, lr}
    mov     r0, #1
    pop     {r4, pc}
    .global arm_fn2
arm_fn2:
    push    {r4, lr}
    mov     r0, #2
    pop     {r4, pc}
    .thumb

@ ---- in-window tables ------------------------------------------------------------------------
    .balign 4
    .global table4
table4:
    .word   cb_a, cb_b, cb_c, cb_d
    .global table4_repeated
table4_repeated:
    .word   cb_e, cb_f, cb_e, cb_g
    .word   0
@ Pairs {RAM leaf, function}, two of them and two empty entries.
    .global pair_table
pair_table:
    .word   leaf_p1, cb_q1, leaf_p2, cb_q2, 0, 0, 0, 0
    .word   0

@ ---- contextual callbacks --------------------------------------------------------------------
    .balign 4
    .global ctx_caller
    .thumb_func
ctx_caller:
    push    {lr}
    ldr     r0, =ctx_callback
    bl      ctx_dispatch
    pop     {pc}
    .ltorg
    .balign 4
    .global ctx_dispatch
    .thumb_func
ctx_dispatch:
    push    {r4, lr}
    bl      veneer_r0
    pop     {r4, pc}
    .global veneer_r0
    .thumb_func
veneer_r0:
    bx      r0
    .global ctx_callback
    .thumb_func
ctx_callback:
    movs    r0, #20
    bx      lr

@ The callee loads the function pointer itself; the word stored before it in the pool is a
@ stored callback.
    .balign 4
    .global ctx_caller2
    .thumb_func
ctx_caller2:
    push    {lr}
    movs    r2, #7
    bl      ctx_loader
    pop     {pc}
    .balign 4
    .global ctx_loader
    .thumb_func
ctx_loader:
    push    {r4, lr}
    ldr     r1, =ctx_stored
    ldr     r0, =ctx_callback2
    bl      veneer_r0
    pop     {r4, pc}
    .ltorg
    thumb_function ctx_stored, 21
    .global ctx_callback2
    .thumb_func
ctx_callback2:
    movs    r0, #22
    bx      lr

@ A compare of a known value decides which veneer is called.
    .balign 4
    .global ctx_compare
    .thumb_func
ctx_compare:
    push    {r4, lr}
    cmp     r0, #3
    beq     ctx_compare_equal
    bl      veneer_r1
    pop     {r4, pc}
ctx_compare_equal:
    bl      veneer_r2
    pop     {r4, pc}
    .global veneer_r1
    .thumb_func
veneer_r1:
    bx      r1
    .global veneer_r2
    .thumb_func
veneer_r2:
    bx      r2
    thumb_function cb_x, 23
    thumb_function cb_y, 24

@ An index masked with a known constant selects one of four callbacks.
    .balign 4
    .global ctx_and
    .thumb_func
ctx_and:
    push    {r4, lr}
    ands    r0, r1
    adr     r3, ctx_and_table
    ldr     r2, [r3, r0]
    bl      veneer_r2
    pop     {r4, pc}
    .balign 4
ctx_and_table:
    .word   cb_t0, cb_t1, cb_t2, cb_t3
    thumb_function cb_t0, 25
    thumb_function cb_t1, 26
    thumb_function cb_t2, 27
    thumb_function cb_t3, 28

@ ---- base-relative callback tables -----------------------------------------------------------
    .balign 4
    .global rel_caller
    .thumb_func
rel_caller:
    push    {r4, lr}
    ldr     r3, [r0, #4]
    adds    r3, r3, r0
    bl      veneer_r3
    pop     {r4, pc}
    .global veneer_r3
    .thumb_func
veneer_r3:
    bx      r3
    .balign 4
    .global rel_table
rel_table:
    .word   cb_r1 + 1 - rel_table, cb_r2 + 1 - rel_table

@ ---- a loop that copies code pointers into IWRAM ---------------------------------------------
    thumb_function fl_a, 30
    thumb_function fl_b, 31
    thumb_function fl_c, 32
    thumb_function fl_d, 33
    .balign 4
    .global fill_loop
    .thumb_func
fill_loop:
    adr     r0, fill_source
    ldr     r1, =0x03000100
    ldr     r2, =0x03000110
fill_head:
    ldr     r3, [r0, #0]
    str     r3, [r1, #0]
    adds    r0, #4
    adds    r1, #4
    cmp     r1, r2
    bcc     fill_head
    bx      lr
    .ltorg
    .balign 4
    .global fill_source
fill_source:
    .word   fl_a, fl_b, fl_c, fl_d

@ ---- call effects ----------------------------------------------------------------------------
    .balign 4
    .global eff_leaf
    .thumb_func
eff_leaf:
    bx      lr
    .global eff_clobber
    .thumb_func
eff_clobber:
    movs    r0, #0
    movs    r1, #0
    movs    r2, #0
    movs    r3, #0
    bx      lr
    .global eff_push_call
    .thumb_func
eff_push_call:
    push    {r4, lr}
    bl      eff_clobber
    pop     {r4, pc}
    .global eff_self
    .thumb_func
eff_self:
    push    {lr}
    bl      eff_self
    pop     {pc}
    .global eff_loop
    .thumb_func
eff_loop:
    movs    r1, #3
eff_loop_head:
    subs    r1, #1
    bne     eff_loop_head
    bx      lr
    .global eff_caller_stack
    .thumb_func
eff_caller_stack:
    str     r0, [sp, #0]
    bx      lr
    .global eff_own_stack
    .thumb_func
eff_own_stack:
    sub     sp, #8
    str     r0, [sp, #0]
    add     sp, #8
    bx      lr
eff_below_target:
    bx      lr
    .global eff_branch_below
    .thumb_func
eff_branch_below:
    b       eff_below_target

@ Thirteen functions, each calling the next.
    .macro chain_link name, next
    .global \name
    .thumb_func
\name:
    push    {lr}
    bl      \next
    pop     {pc}
    .endm
    chain_link eff_chain0, eff_chain1
    chain_link eff_chain1, eff_chain2
    chain_link eff_chain2, eff_chain3
    chain_link eff_chain3, eff_chain4
    chain_link eff_chain4, eff_chain5
    chain_link eff_chain5, eff_chain6
    chain_link eff_chain6, eff_chain7
    chain_link eff_chain7, eff_chain8
    chain_link eff_chain8, eff_chain9
    chain_link eff_chain9, eff_chain10
    chain_link eff_chain10, eff_chain11
    chain_link eff_chain11, eff_chain12
    .global eff_chain12
    .thumb_func
eff_chain12:
    bx      lr

@ 2047 and 2048 steps: the second is one step too many.
    .balign 4
    .global eff_steps_2047
    .thumb_func
eff_steps_2047:
    .rept 2046
    movs    r0, #0
    .endr
    bx      lr
    .balign 4
    .global eff_steps_2048
    .thumb_func
eff_steps_2048:
    .rept 2047
    movs    r0, #0
    .endr
    bx      lr

@ Three forward branches that end more than 4096 bytes above the entry.
    .balign 4
    .global eff_far
    .thumb_func
eff_far:
    b       eff_far1
    .space  2040
eff_far1:
    b       eff_far2
    .space  2040
eff_far2:
    b       eff_far3
    .space  20
eff_far3:
    bx      lr

    .arm
    .balign 4
    .global eff_arm_conditional
eff_arm_conditional:
    cmp     r0, #0
    bxeq    lr
    mov     r0, #1
    bx      lr
    .thumb

@ ---- store roots and RAM leaves ---------------------------------------------------------------
    .balign 4
    .global roots_stub
    .thumb_func
roots_stub:
    ldr     r0, =0x03001000
    adds    r0, #8
    str     r1, [r0, #4]
    bx      lr
    .ltorg
    .balign 4
    .global roots_misaligned
    .thumb_func
roots_misaligned:
    ldr     r0, =0x03001000
    adds    r0, #1
    str     r1, [r0, #4]
    bx      lr
    .ltorg
    .balign 4
    .global roots_rom
    .thumb_func
roots_rom:
    ldr     r0, =0x08000000
    str     r1, [r0, #4]
    bx      lr
    .ltorg

@ ---- callback leaves --------------------------------------------------------------------------
    .balign 4
    .global leaf_bx_lr
leaf_bx_lr:
    bx      lr
    .global leaf_push
leaf_push:
    push    {lr}
    pop     {pc}
    .global leaf_pop
leaf_pop:
    pop     {r0}
    bx      lr
    .global leaf_backward
leaf_backward:
    movs    r0, #1
    b       leaf_backward
    .global leaf_store_sp
leaf_store_sp:
    str     r0, [sp, #4]
    bx      lr
    .global leaf_mov_r4
leaf_mov_r4:
    movs    r4, #1
    bx      lr
    .global leaf_cmp_r4_r12
leaf_cmp_r4_r12:
    cmp     r4, #1
    mov     r12, r0
    bx      lr
    .global leaf_two_paths
leaf_two_paths:
    cmp     r0, #0
    beq     leaf_two_paths_b
    movs    r0, #1
    bx      lr
leaf_two_paths_b:
    movs    r0, #2
    bx      lr
    .global leaf_long
leaf_long:
    .rept 33
    adds    r0, #1
    .endr
    bx      lr

    .balign 4
    .global window_end
window_end:

@ ---- tables outside the window ----------------------------------------------------------------
    .word   0
    .global table2_functions
table2_functions:
    .word   cb_h, cb_i
    .word   0
    .global table2_function_leaf
table2_function_leaf:
    .word   cb_j, leaf_k
    .word   0
    .global table2_leaves
table2_leaves:
    .word   leaf_l, leaf_m
    .word   0
    .global table2_equal
table2_equal:
    .word   cb_n, cb_n
    .word   0
@ Pointer tables for the literal-pool harvester.
    .global pointers_thumb
pointers_thumb:
    .word   cb_s1, cb_s2, cb_s3, 0
    .global pointers_short
pointers_short:
    .word   cb_s1, 0x00000101
    .global pointers_mixed
pointers_mixed:
    .word   cb_s1, arm_fn1, arm_fn2, 0
    .global pointers_interworking
pointers_interworking:
    .word   cb_s1, cb_s2, arm_fn1, 0
@ Pointers that make the word survey look at the tables above, and at cb_z.
    .global table_references
table_references:
    .word   table4, table4_repeated, pair_table, table2_functions, table2_function_leaf
    .word   table2_leaves, table2_equal, cb_z

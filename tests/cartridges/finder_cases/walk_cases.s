@ Routines for the function finder's walk, jump-table and worklist tests. Each global label is
@ a seed of its own test; none of them branches into another unless its test says so.
    .syntax unified
    .text

@ ---- Thumb word table behind a bounded compare, dispatched by MOV pc -------------------------
    .thumb
    .balign 4
    .global thumb_word_table
    .thumb_func
thumb_word_table:
    cmp     r0, #3
    bhi     twt_out
    lsls    r0, r0, #2
    ldr     r1, =twt_table
    adds    r0, r0, r1
    ldr     r0, [r0, #0]
    mov     pc, r0
twt_out:
    bx      lr
    .ltorg
    .balign 4
    .global twt_table
twt_table:
    .word   twt_case0, twt_case1, twt_case2, twt_case3
twt_case0:
    movs    r0, #10
    bx      lr
twt_case1:
    movs    r0, #11
    bx      lr
twt_case2:
    movs    r0, #12
    bx      lr
twt_case3:
    movs    r0, #13
    bx      lr

@ The same dispatch, but the loaded register is overwritten before the MOV pc.
    .balign 4
    .global thumb_word_table_clobbered
    .thumb_func
thumb_word_table_clobbered:
    cmp     r0, #3
    bhi     twc_out
    lsls    r0, r0, #2
    ldr     r1, =twt_table
    adds    r0, r0, r1
    ldr     r0, [r0, #0]
    movs    r0, #0
    mov     pc, r0
twc_out:
    bx      lr
    .ltorg

@ ---- ARM tables loaded with a register offset and dispatched by BX --------------------------
    .arm
    .balign 4
    .global arm_table_bounded
arm_table_bounded:
    cmp     r0, #5
    bhi     atb_out
    adr     r1, atb_table
    ldr     r0, [r1, r0, lsl #2]
    bx      r0
atb_out:
    bx      lr
    .global atb_table
atb_table:
    .word   atb0, atb1, atb2, atb3, atb4, atb5
atb0: mov r0, #0
    bx      lr
atb1: mov r0, #1
    bx      lr
atb2: mov r0, #2
    bx      lr
atb3: mov r0, #3
    bx      lr
atb4: mov r0, #4
    bx      lr
atb5: mov r0, #5
    bx      lr

@ The same table reached from a second dispatch site.
    .global arm_table_second_site
arm_table_second_site:
    cmp     r0, #5
    bhi     ats_out
    adr     r1, atb_table
    ldr     r0, [r1, r0, lsl #2]
    bx      r0
ats_out:
    bx      lr

@ No index scaling: no bound reaches the load, so the table's length comes from its entries;
@ the zero word ends it.
    .global arm_table_unbounded
arm_table_unbounded:
    adr     r1, atu_table
    ldr     r0, [r1, r0]
    bx      r0
    .global atu_table
atu_table:
    .word   atu0, atu1, atu2, 0
atu0: mov r0, #0
    bx      lr
atu1: mov r0, #1
    bx      lr
atu2: mov r0, #2
    bx      lr

@ The load addresses the table through the PC itself: LDR r0, [pc, r0, LSL #2].
    .global arm_pc_table_bounded
arm_pc_table_bounded:
    cmp     r0, #2
    bhi     apt_out
    ldr     r0, [pc, r0, lsl #2]
    bx      r0
    .global apt_table
apt_table:
    .word   apt0, apt1, apt2
apt0: mov r0, #0
    bx      lr
apt1: mov r0, #1
    bx      lr
apt2: mov r0, #2
apt_out:
    bx      lr
    .global arm_pc_table_unbounded
arm_pc_table_unbounded:
    ldr     r0, [pc, r0, lsl #2]
    bx      r0
    .global apu_table
apu_table:
    .word   apu0, apu1, 0
apu0: mov r0, #0
    bx      lr
apu1: mov r0, #1
    bx      lr

@ The compiler's switch in ARM code: CMP rI, #n; LDRLS pc, [pc, rI, LSL #2]; B default, with
@ the table right after the branch.
    .global arm_ldrls_table
arm_ldrls_table:
    cmp     r0, #2
    ldrls   pc, [pc, r0, lsl #2]
    .global alt_default
alt_default:
    b       alt_out
    .global alt_table
alt_table:
    .word   alt0, alt1, alt2
alt0: mov r0, #0
    bx      lr
alt1: mov r0, #1
    bx      lr
alt2: mov r0, #2
alt_out:
    bx      lr

@ LDRCC behind CMP #3, the base 4 below the table loaded before a call into r5, which the
@ callee keeps, and added to after it.
    .global arm_ldrcc_kept_base
arm_ldrcc_kept_base:
    push    {r5, lr}
    ldr     r5, =alk_table - 4
    bl      alk_helper
    add     r1, r5, #4
    cmp     r0, #3
    ldrcc   pc, [r1, r0, lsl #2]
    .global alk_after
alk_after:
    pop     {r5, pc}
alk0: mov r0, #0
    pop     {r5, pc}
alk1: mov r0, #1
    pop     {r5, pc}
alk2: mov r0, #2
    pop     {r5, pc}
alk_helper:
    bx      lr
    .ltorg
    .global alk_table
alk_table:
    .word   alk0, alk1, alk2

@ The position-independent switch: ADDLS pc, pc, rI, LSL #2 lands in a run of branches after
@ the default's.
    .global arm_addls_slots
arm_addls_slots:
    cmp     r0, #2
    addls   pc, pc, r0, lsl #2
    b       aas_out
    .global aas_slot0, aas_slot1, aas_slot2
aas_slot0: b aas0
aas_slot1: b aas1
aas_slot2: b aas2
aas0: mov r0, #0
    bx      lr
aas1: mov r0, #1
    bx      lr
aas2: mov r0, #2
aas_out:
    bx      lr

@ Shapes that are no table: each would read or land somewhere its own checks cannot vouch for.
@ No compare bounds the index.
    .global arm_ldr_pc_no_bound
arm_ldr_pc_no_bound:
    ldr     pc, [pc, r0, lsl #2]
    b       anb_out
    .word   anb0, anb0, anb0
anb0: mov r0, #0
anb_out:
    bx      lr
@ The compare bounds another register than the index.
    .global arm_ldrls_other_index
arm_ldrls_other_index:
    cmp     r1, #2
    ldrls   pc, [pc, r0, lsl #2]
    b       aoi_out
    .word   aoi0, aoi0, aoi0
aoi0: mov r0, #0
aoi_out:
    bx      lr
@ HI leaves the index unbounded where the load runs.
    .global arm_ldrhi_table
arm_ldrhi_table:
    cmp     r0, #2
    ldrhi   pc, [pc, r0, lsl #2]
    b       ahi_out
    .word   ahi0, ahi0, ahi0
ahi0: mov r0, #0
ahi_out:
    bx      lr
@ The base lies past the end of the image.
    .global arm_ldrls_base_outside
arm_ldrls_base_outside:
    ldr     r1, =0x08F00000
    cmp     r0, #2
    ldrls   pc, [r1, r0, lsl #2]
    bx      lr
    .ltorg
@ The second entry points past the image and the third at an undefined instruction.
    .global arm_ldrls_not_code
arm_ldrls_not_code:
    cmp     r0, #2
    ldrls   pc, [pc, r0, lsl #2]
    b       anc_out
    .word   anc0, 0x08F00000, anc_bad
anc0: mov r0, #0
anc_out:
    bx      lr
    .global anc_bad
anc_bad:
    .word   0xE7F000F0
@ The last slot is an undefined instruction.
    .global arm_addls_not_code
arm_addls_not_code:
    cmp     r0, #2
    addls   pc, pc, r0, lsl #2
    b       aan_out
    .global aan_slot0, aan_slot1
aan_slot0: b aan_out
aan_slot1: b aan_out
    .word   0xE7F000F0
aan_out:
    bx      lr
@ The kept base is loaded anew from memory after the call.
    .global arm_kept_base_reloaded
arm_kept_base_reloaded:
    push    {r5, lr}
    ldr     r5, =alk_table
    bl      alk_helper
    ldr     r5, [r2]
    cmp     r0, #2
    ldrls   pc, [r5, r0, lsl #2]
    pop     {r5, pc}
    .ltorg

@ A table just below a function that starts with a prologue: its length is the gap, and its
@ zero word is an empty slot.
    .global aet_table
aet_table:
    .word   aet0, 0, aet1, aet2
    .global arm_exact_table
arm_exact_table:
    push    {r4, lr}
    adr     r1, aet_table
    ldr     r0, [r1, r0, lsl #2]
    bx      r0
aet0: mov r0, #0
    pop     {r4, pc}
aet1: mov r0, #1
    pop     {r4, pc}
aet2: mov r0, #2
    pop     {r4, pc}

@ A table of 8-byte records indexed by a loaded byte; BX of the record's second word only
@ scans the records for callbacks, MOV pc emits nothing.
    .global arm_record_table_bx
arm_record_table_bx:
    ldrb    r0, [r2]
    mov     r0, r0, lsl #3
    adr     r1, art_records
    add     r0, r1, r0
    ldr     r3, [r0, #4]
    bx      r3
    .global arm_record_table_movpc
arm_record_table_movpc:
    ldrb    r0, [r2]
    mov     r0, r0, lsl #3
    adr     r1, art_records
    add     r0, r1, r0
    ldr     r3, [r0, #4]
    mov     pc, r3
    .balign 4
art_records:
    .word   0, art_handler_a
    .word   0, art_handler_b + 1
    .word   0, 0
    .global art_handler_a
art_handler_a:
    push    {r4, lr}
    mov     r0, #1
    add     r0, r0, #1
    add     r0, r0, #1
    add     r0, r0, #1
    pop     {r4, pc}
    .thumb
    .global art_handler_b
art_handler_b:
    push    {r4, lr}
    movs    r0, #2
    pop     {r4, pc}

@ ---- Thumb tables of byte offsets added to the PC ---------------------------------------------
    .balign 4
    .global thumb_relative_table
    .thumb_func
thumb_relative_table:
    cmp     r0, #2
    bhi     trt_out
    adr     r1, trt_table
    ldrb    r0, [r1, r0]
    lsls    r0, r0, #1
    .global trt_site
trt_site:
    add     pc, r0
trt_out:
    bx      lr
    .balign 4
    .global trt_table
trt_table:
    .byte   (trt0 - trt_site - 4) / 2, (trt1 - trt_site - 4) / 2, (trt2 - trt_site - 4) / 2
    .balign 2
    .global trt0, trt1, trt2
trt0:
    movs    r0, #20
    bx      lr
trt1:
    movs    r0, #21
    bx      lr
trt2:
    movs    r0, #22
    bx      lr

@ Its second entry points back into the table itself: the table is ignored.
    .balign 4
    .global thumb_relative_self
    .thumb_func
thumb_relative_self:
    cmp     r0, #1
    bhi     trs_out
    adr     r1, trs_table
    ldrb    r0, [r1, r0]
    lsls    r0, r0, #1
trs_site:
    add     pc, r0
trs_out:
    bx      lr
    nop
    .balign 4
    .global trs_table
trs_table:
    .byte   (trs0 - trs_site - 4) / 2, (trs_table - trs_site - 4) / 2
    .balign 2
trs0:
    movs    r0, #30
    bx      lr

@ ---- calls, returns and computed targets ----------------------------------------------------
    .balign 4
    .global thumb_calls
    .thumb_func
thumb_calls:
    push    {lr}
    bl      thumb_leaf
    .global thumb_calls_return1
thumb_calls_return1:
    movs    r1, #1
    bl      thumb_leaf
    .global thumb_calls_return2
thumb_calls_return2:
    pop     {pc}
    .global thumb_leaf
    .thumb_func
thumb_leaf:
    bx      lr

@ LDR pc with an odd literal: a Thumb entry reached from ARM.
    .arm
    .balign 4
    .global arm_ldr_pc
arm_ldr_pc:
    ldr     pc, alp_literal
alp_literal:
    .word   alp_thumb + 1
    .thumb
    .global alp_thumb
alp_thumb:
    movs    r0, #40
    bx      lr

@ A constant pushed and popped into the PC.
    .balign 4
    .global thumb_push_pop
    .thumb_func
thumb_push_pop:
    ldr     r0, =tpp_target + 1
    push    {r0}
    pop     {pc}
    .ltorg
    .global tpp_target
tpp_target:
    movs    r0, #41
    bx      lr

    .arm
    .balign 4
    .global arm_push_pop
arm_push_pop:
    ldr     r0, =app_target
    stmdb   sp!, {r0}
    ldmia   sp!, {pc}
    .ltorg
    .global app_target
app_target:
    mov     r0, #42
    bx      lr

@ A handler stored to the interrupt vector word.
    .thumb
    .balign 4
    .global install_irq
    .thumb_func
install_irq:
    ldr     r0, =0x03007FFC
    ldr     r1, =irq_handler
    str     r1, [r0]
    bx      lr
    .ltorg
    .arm
    .global irq_handler
irq_handler:
    mov     r0, #1
    bx      lr

@ BEQ over BX LR, and BXNE LR followed by more code.
    .global arm_beq_over_return
arm_beq_over_return:
    cmp     r0, #0
    beq     abr_target
    bx      lr
    .global abr_target
abr_target:
    mov     r0, #1
    bx      lr
    .global arm_bxne
arm_bxne:
    cmp     r0, #0
    bxne    lr
    .global arm_bxne_next
arm_bxne_next:
    mov     r0, #2
    bx      lr

@ Bounds from compares: BHI bounds the fall-through, BCC the target.
    .thumb
    .global thumb_bound_cc
    .thumb_func
thumb_bound_cc:
    cmp     r0, #5
    bcc     tbc_target
    bx      lr
    .global tbc_target
tbc_target:
    bx      lr

@ An undefined instruction at the entry.
    .arm
    .global arm_undefined
arm_undefined:
    .word   0xE7F000F0
    bx      lr

@ ---- absorption of explicit entries ----------------------------------------------------------
    .thumb
    .global absorb_outer
    .thumb_func
absorb_outer:
    movs    r0, #1
    .global absorb_mid
absorb_mid:
    adds    r0, #2
    adds    r0, #3
    bx      lr

    .global absorb_branch
    .thumb_func
absorb_branch:
    cmp     r0, #0
    beq     absorb_tail
    bx      lr
    .global absorb_tail
absorb_tail:
    movs    r0, #5
    bx      lr

@ ---- a switch whose table base is loaded before the bounds check ------------------------------
@ The in-range branch (BLS) jumps over the far jump to the default; the dispatch lies in the
@ branch's target, where the table base is no longer loaded.
    .thumb
    .balign 4
    .global thumb_table_before_check
    .thumb_func
thumb_table_before_check:
    ldr     r7, =ttb_table
    ldrb    r2, [r6, r4]
    cmp     r2, #3
    bls     ttb_dispatch
    b       ttb_out
    .global ttb_dispatch
ttb_dispatch:
    lsls    r2, r2, #2
    ldr     r2, [r7, r2]
    mov     pc, r2
    .global ttb_out
ttb_out:
    bx      lr
    .ltorg
    .balign 4
    .global ttb_table
ttb_table:
    .word   ttb_case0, ttb_case1, ttb_case2, ttb_case3
ttb_case0:
    movs    r0, #20
    bx      lr
ttb_case1:
    movs    r0, #21
    bx      lr
ttb_case2:
    movs    r0, #22
    bx      lr
ttb_case3:
    movs    r0, #23
    bx      lr

@ The same check and branch with another table base, and with none known.
    .global ttb_other_base
    .thumb_func
ttb_other_base:
    ldr     r7, =twt_table
    cmp     r2, #3
    bls     ttb_dispatch
    bx      lr
    .ltorg
    .global ttb_no_base
    .thumb_func
ttb_no_base:
    cmp     r2, #3
    bls     ttb_dispatch
    bx      lr

@ ---- calls through a BX veneer -----------------------------------------------------------------
@ A table of two short functions, Thumb and ARM, called through a BX r3 veneer. The ARM one is
@ followed by Thumb code whose second word is undefined as ARM.
    .thumb
    .balign 4
    .global tct_thumb
    .thumb_func
tct_thumb:
    lsls    r3, r1, #1
    adds    r3, r3, r1
    adds    r0, r3, r0
    bx      lr
    .arm
    .global tct_arm
tct_arm:
    and     r3, r1, #31
    rsb     r3, r3, #32
    eor     r0, r1, r0, ror r3
    bx      lr
    .thumb
    .global thumb_call_table
    .thumb_func
thumb_call_table:
    push    {r3, r4, r5, r6, r7, lr}
    movs    r3, #128
    lsls    r3, r3, #3
    movs    r4, r0
    ldr     r6, =tct_table
    lsrs    r3, r1, #7
    lsls    r3, r3, #2
    ldr     r3, [r6, r3]
    bl      tct_veneer
    .global tct_after_call
tct_after_call:
    pop     {r3, r4, r5, r6, r7}
    pop     {r1}
    bx      r1
    .global tct_veneer
    .thumb_func
tct_veneer:
    bx      r3
    .ltorg
    .balign 4
    .global tct_table
tct_table:
    .word   tct_thumb, tct_arm, 0

@ Code in IWRAM and in the other instruction set, called through the same veneer.
    .global call_via_veneer
    .thumb_func
call_via_veneer:
    push    {lr}
    ldr     r3, =iwram_helper
    bl      tct_veneer
    .global cvv_return1
cvv_return1:
    ldr     r3, =irq_handler
    bl      tct_veneer
    .global cvv_return2
cvv_return2:
    pop     {pc}
    .ltorg

@ An ARM interrupt handler that runs from IWRAM.
    .global install_iwram_irq
    .thumb_func
install_iwram_irq:
    ldr     r0, =0x03007FFC
    ldr     r1, =iwram_irq
    str     r1, [r0]
    bx      lr
    .ltorg

@ ---- code copied to IWRAM --------------------------------------------------------------------
    .global copy_to_iwram
    .thumb_func
copy_to_iwram:
    ldr     r0, =iwram_entry + 1
    bx      r0
    .ltorg

@ ---- switches reached through kept registers and case helpers -------------------------------
    .thumb
    .balign 4
@ The table base loaded into r3, moved to r8 and kept there across a call, moved back for the
@ dispatch: the loop of the compiler's state machines.
    .global thumb_kept_base
    .thumb_func
thumb_kept_base:
    push    {r4, lr}
    ldr     r3, =tkb_table
    mov     r8, r3
    bl      tkb_helper
    cmp     r0, #2
    bls     tkb_dispatch
    b       tkb_out
tkb_dispatch:
    mov     r3, r8
    lsls    r0, r0, #2
    ldr     r3, [r3, r0]
    mov     pc, r3
    .global tkb_out
tkb_out:
    pop     {r4, pc}
    .thumb_func
tkb_helper:
    bx      lr
    .ltorg
    .balign 4
    .global tkb_table
tkb_table:
    .word   tkb_case0, tkb_case1, tkb_case2
    .global tkb_case0, tkb_case1, tkb_case2
tkb_case0:
    movs    r0, #30
    pop     {r4, pc}
tkb_case1:
    movs    r0, #31
    pop     {r4, pc}
tkb_case2:
    movs    r0, #32
    pop     {r4, pc}

@ The same with the base in r3, which the callee need not keep: no table.
    .global thumb_base_across_call
    .thumb_func
thumb_base_across_call:
    push    {r4, lr}
    ldr     r3, =tkb_table
    bl      tkb_helper
    cmp     r0, #2
    bls     tbc_dispatch
    b       tbc_out
tbc_dispatch:
    lsls    r0, r0, #2
    ldr     r3, [r3, r0]
    mov     pc, r3
tbc_out:
    pop     {r4, pc}
    .ltorg

@ The compiler's switch when it optimises for size: CMP r0, #n; BHI; BL a case helper, which
@ reads the entry of the table right after the call and returns into the case. Bytes of
@ halfword offsets from the table here, the index bounded in r3 and copied to r0; words of
@ offsets from the word-aligned table below.
    .balign 4
    .global thumb_case_bytes
    .thumb_func
thumb_case_bytes:
    push    {lr}
    movs    r3, r0
    cmp     r3, #2
    bhi     tcb_out
    movs    r0, r3
    bl      tcb_helper
    .global tcb_table
tcb_table:
    .byte   (tcb0 - tcb_table) / 2, (tcb1 - tcb_table) / 2, (tcb2 - tcb_table) / 2
    .balign 2
    .global tcb0, tcb1, tcb2
tcb0:
    movs    r0, #40
    pop     {pc}
tcb1:
    movs    r0, #41
    pop     {pc}
tcb2:
    movs    r0, #42
tcb_out:
    pop     {pc}
    .thumb_func
tcb_helper:
    push    {r1}
    mov     r1, lr
    lsrs    r1, r1, #1
    lsls    r1, r1, #1
    ldrb    r1, [r1, r0]
    lsls    r1, r1, #1
    add     lr, r1
    pop     {r1}
    bx      lr

    .global thumb_case_words
    .thumb_func
thumb_case_words:
    push    {lr}
    cmp     r0, #1
    bhi     tcw_out
    bl      tcw_helper
    .balign 4
    .global tcw_table
tcw_table:
    .word   tcw0 - tcw_table, tcw1 - tcw_table
    .global tcw0, tcw1
tcw0:
    movs    r0, #50
    pop     {pc}
tcw1:
    movs    r0, #51
tcw_out:
    pop     {pc}
    .thumb_func
tcw_helper:
    push    {r0, r1}
    mov     r1, lr
    adds    r1, #2
    lsrs    r1, r1, #2
    lsls    r0, r0, #2
    lsls    r1, r1, #2
    ldr     r0, [r1, r0]
    adds    r0, r0, r1
    mov     lr, r0
    pop     {r0, r1}
    mov     pc, lr

@ No bound on r0 before the call: the helper could read past any table.
    .global thumb_case_unbounded
    .thumb_func
thumb_case_unbounded:
    push    {lr}
    bl      tcb_helper
tcu_table:
    .byte   (tcu0 - tcu_table) / 2, (tcu0 - tcu_table) / 2
tcu0:
    pop     {pc}
@ The second entry lands inside the table.
    .global thumb_case_into_table
    .thumb_func
thumb_case_into_table:
    push    {lr}
    cmp     r0, #1
    bhi     tci_out
    bl      tcb_helper
tci_table:
    .byte   (tci_out - tci_table) / 2, 0
tci_out:
    pop     {pc}
@ A plain call after the bounds check reads no table: what follows it is its return.
    .global thumb_call_after_check
    .thumb_func
thumb_call_after_check:
    push    {lr}
    cmp     r0, #1
    bhi     tca_out
    bl      tca_helper
    .global tca_return
tca_return:
    movs    r0, #1
tca_out:
    pop     {pc}
    .thumb_func
tca_helper:
    movs    r1, #0
    bx      lr

    .section .iwram_copy, "ax"
    .thumb
    .global iwram_entry
    .thumb_func
iwram_entry:
    push    {r4, lr}
    bl      iwram_helper
    pop     {r4, pc}
    .global iwram_helper
    .thumb_func
iwram_helper:
    push    {lr}
    movs    r0, #3
    pop     {pc}
    .global iwram_unreached
    .thumb_func
iwram_unreached:
    push    {r4, lr}
    movs    r0, #4
    pop     {r4, pc}
    .arm
    .balign 4
    .global iwram_irq
iwram_irq:
    mov     r0, #1
    bx      lr

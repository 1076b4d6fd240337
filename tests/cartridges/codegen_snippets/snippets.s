@ Short code sequences for the code generator's differential test. Each runs as one
@ function at cartridge, IWRAM and EWRAM addresses: its code is position independent, its
@ literals lie after its end. The table at the start names them: its size in bytes, then per
@ snippet .word offset, length, thumb; .asciz name; aligned to 4.
    .syntax unified
    .text

    .macro snippet name, start, end, thumb
    .word \start - table, \end - \start, \thumb
    .asciz "\name"
    .balign 4
    .endm

table:
    .word table_end - table_first
table_first:
    snippet "carry_chain", carry_chain, carry_chain_end, 0
    snippet "shift_by_register", shift_reg, shift_reg_end, 0
    snippet "shift_by_immediate", shift_imm, shift_imm_end, 0
    snippet "misaligned_loads", mis_loads, mis_loads_end, 0
    snippet "misaligned_stores", mis_stores, mis_stores_end, 0
    snippet "swap_rd_rm", swaps, swaps_end, 0
    snippet "ldm_stm_user_bank", user_bank, user_bank_end, 0
    snippet "ldm_exception_return", ldm_ret, ldm_ret_end, 0
    snippet "msr_mode_switch", msr_modes, msr_modes_end, 0
    snippet "multiplies", mults, mults_end, 0
    snippet "all_conditions", conds, conds_end, 0
    snippet "counted_loop", loop, loop_end, 0
    snippet "halving_loop", halving, halving_end, 0
    snippet "bl_next_instruction", getpc, getpc_end, 0
    snippet "bl_call", call_out, call_out_end, 0
    snippet "alu_exception_return", alu_ret, alu_ret_end, 0
    snippet "mov_pc_lr", mov_pc_lr, mov_pc_lr_end, 0
    snippet "add_pc_pc_r0", add_pc, add_pc_end, 0
    snippet "ldr_pc", ldr_pc, ldr_pc_end, 0
    snippet "pc_relative_loads", pc_loads, pc_loads_end, 0
    snippet "store_pc", store_pc, store_pc_end, 0
    snippet "ldm_empty_list", ldm_empty, ldm_empty_end, 0
    snippet "waitcnt_store", wait_store, wait_store_end, 0
    snippet "waitcnt_block_store", wait_stm, wait_stm_end, 0
    snippet "dma_in_block", dma_block, dma_block_end, 0
    snippet "timer_in_block", timer_block, timer_block_end, 0
    snippet "irq_in_block", irq_block, irq_block_end, 0
    snippet "dma_in_loop", dma_loop, dma_loop_end, 0
    snippet "waitcnt_in_loop", wait_loop, wait_loop_end, 0
    snippet "video_memory_loop", video_loop, video_loop_end, 0
    snippet "save_memory_lanes", save_lanes, save_lanes_end, 0
    snippet "blocks_off_work_ram", blocks_off, blocks_off_end, 0
    snippet "thumb_alu", t_alu, t_alu_end, 1
    snippet "thumb_pc_relative", t_pcrel, t_pcrel_end, 1
    snippet "thumb_block_base_in_list", t_blocks, t_blocks_end, 1
    snippet "thumb_push_pop_pc", t_pushpop, t_pushpop_end, 1
    snippet "thumb_bl_pair", t_bl, t_bl_end, 1
    snippet "thumb_bl_next", t_blnext, t_blnext_end, 1
    snippet "thumb_pop_bx", t_popbx, t_popbx_end, 1
    snippet "thumb_branches", t_branches, t_branches_end, 1
    snippet "thumb_hi_registers", t_hireg, t_hireg_end, 1
    snippet "thumb_work_ram_run", t_ramrun, t_ramrun_end, 1
    snippet "thumb_blocks_off_work_ram", t_blocks_off, t_blocks_off_end, 1
    snippet "flags_partly_set", part_flags, part_flags_end, 0
    snippet "thumb_table_switch", t_switch, t_switch_end, 1
table_end:

@ ---- ARM ---------------------------------------------------------------------------------
    .arm
    .balign 4
carry_chain:
    adds r0, r0, r2
    adcs r1, r1, r3
    sbcs r4, r4, r5
    rscs r6, r6, r7
    adc r8, r8, #0
    sbcs r9, r9, #1
    adcs r10, r10, r10, lsl #31
carry_chain_end:

shift_reg:
    movs r1, r0, lsl r2
    movs r3, r0, lsr r2
    movs r4, r0, asr r2
    movs r5, r0, ror r2
    add r6, r0, r0, lsl r2
    rsbs r7, r2, r0, ror r2
    adcs r8, r0, r0, lsr r2
    .word 0xE1A0921F            @ mov r9, pc, lsl r2
    .word 0xE08FA250            @ add r10, pc, r0, asr r2
shift_reg_end:

shift_imm:
    movs r1, r0, lsl #0
    movs r2, r0, lsr #32
    movs r3, r0, asr #32
    movs r4, r0, ror #1
    movs r5, r0, rrx
    adcs r6, r0, r0, rrx
    movs r7, r0, lsl #31
    eors r8, r0, r0, asr #1
    bics r9, r0, #0xF000000F
shift_imm_end:

mis_loads:
    ldr r1, [r0]
    ldr r2, [r0, #1]
    ldrh r3, [r0, #1]
    ldrsh r4, [r0, #3]
    ldrsb r5, [r0, #2]
    ldrh r6, [r0, #2]
    ldr r7, [r0, #3]!
    ldr r8, [r0], #-2
    ldr r9, [r9]
    ldr r10, [r0, r11, lsl #2]
    ldr r12, [r0, -r11, asr #32]
mis_loads_end:

mis_stores:
    str r1, [r0, #1]
    strh r1, [r0, #3]
    strb r1, [r0, #5]
    str r1, [r0, #4]!
    .word 0xE5A00004            @ str r0, [r0, #4]!
    strh r2, [r0], #2
    str r3, [r0, -r4, ror #8]
mis_stores_end:

@ The save memory's bus is 8 bits wide: an unaligned halfword or word lands as one byte.
save_lanes:
    strh r1, [r0, #1]
    str r1, [r0, #6]
    str r1, [r0, #9]
    strh r1, [r0, #12]
    str r1, [r0, #19]
    ldrb r2, [r0, #1]
    ldrb r3, [r0, #6]
    ldrb r4, [r0, #9]
    ldrb r5, [r0, #12]
    ldrb r6, [r0, #19]
save_lanes_end:

swaps:
    swp r1, r1, [r0]
    swpb r2, r2, [r3]
    swp r4, r5, [r0]
    swpb r6, r7, [r3]
swaps_end:

user_bank:
    ldmia r0, {r8-r14}^
    stmdb r1, {r8-r14}^
    mov r2, sp
    mov r3, lr
    mov r4, r8
user_bank_end:

ldm_ret:
    ldmfd sp!, {r0, r1, pc}^
ldm_ret_end:

msr_modes:
    mrs r0, cpsr
    bic r1, r0, #0x1F
    orr r1, r1, #0x12
    msr cpsr_c, r1
    mov r2, sp
    mov r3, lr
    mrs r4, spsr
    orr r1, r1, #0x01
    msr cpsr_c, r1
    mov r5, sp
    msr spsr_fsxc, r0
    mrs r6, spsr
    msr cpsr_fc, r0
    mov r7, sp
    msr spsr_f, #0xF0000000
    mrs r8, spsr
    bic r1, r1, #0x02
    msr cpsr_c, r1
    mov r9, r8
    mov r10, r12
    msr cpsr_c, r0
    mov r11, r8
msr_modes_end:

mults:
    umull r0, r1, r2, r3
    .word 0xE0A44392            @ umlal r4, r4, r2, r3
    smull r5, r6, r2, r3
    smlals r7, r8, r2, r3
    muls r9, r2, r3
    mla r10, r2, r3, r9
    umlals r11, r12, r3, r2
mults_end:

conds:
    cmp r0, r1
    addeq r2, r2, #1
    addne r2, r2, #2
    addcs r3, r3, #1
    addcc r3, r3, #2
    addmi r4, r4, #1
    addpl r4, r4, #2
    addvs r5, r5, #1
    addvc r5, r5, #2
    addhi r6, r6, #1
    addls r6, r6, #2
    addge r7, r7, #1
    addlt r7, r7, #2
    addgt r8, r8, #1
    addle r8, r8, #2
    cmnne r0, r1
    movsgt r9, r0
    ldrcs r10, [r11]
    strmi r10, [r11, #4]
    mullt r12, r0, r1
conds_end:

loop:
    mov r0, #5
1:  add r1, r1, r0
    subs r0, r0, #1
    bne 1b
    mov r2, #1
loop_end:

@ No register steps by a constant: the back-edge keeps its idle test, which the ninth pass
@ at least reaches.
halving:
    orr r0, r0, #0x100
1:  movs r0, r0, lsr #1
    add r1, r1, r0
    bne 1b
halving_end:

getpc:
    bl 1f
1:  mov r0, lr
    add r1, pc, #8
    sub r2, pc, #4
getpc_end:

call_out:
    mov r0, #1
    bl . + 0x400
    mov r1, #2
call_out_end:

alu_ret:
    movs pc, lr
alu_ret_end:

mov_pc_lr:
    mov pc, lr
mov_pc_lr_end:

add_pc:
    add pc, pc, r0
add_pc_end:

ldr_pc:
    ldr pc, [r0, #4]
ldr_pc_end:

@ Loads at addresses known from the code's own, of every width and sign, aligned or not, each
@ from the snippet's own words; a multiply and a work RAM store (r7) between them move the
@ prefetch buffer in the cartridge.
pc_loads:
    ldr r0, [pc, #4]
    ldrh r1, [pc, #-6]
    ldrsb r2, [pc, #-1]
    ldrb r3, [pc, #-9]
    ldrsh r4, [pc, #-6]
    ldrsh r8, [pc, #-5]
    ldr r5, [pc, #-13]
    mul r6, r5, r4
    str r6, [r7]
    ldr r9, [pc, #-12]
    ldrh r10, [pc, #-10]
pc_loads_end:

store_pc:
    str pc, [r0]
    stmia r0, {r1, pc}
    .word 0xE9200000            @ stmdb r0!, {}
    .word 0xE8A10003            @ stmia r1!, {r0, r1}
    .word 0xE8A00003            @ stmia r0!, {r0, r1}
store_pc_end:

ldm_empty:
    .word 0xE8B00000            @ ldmia r0!, {}
ldm_empty_end:

wait_store:
    strh r1, [r0]
    add r2, r2, #1
    ldr r3, [r4]
    stm r4, {r2, r3}
wait_store_end:

wait_stm:
    stmia r0, {r1, r2, r3}
    add r4, r4, #1
    ldr r5, [r6]
wait_stm_end:

@ A transfer started by a store in the middle of straight-line code: the code after it reads
@ what it copied and pays for the cycles it took.
dma_block:
    mov r5, #3
    str r0, [r4]
    str r1, [r4, #4]
    str r2, [r4, #8]
    add r5, r5, #1
    ldr r6, [r1]
    ldr r7, [r1, #4]
    adds r8, r6, r7
    subs r5, r5, #1
    str r8, [r1, #0x40]
dma_block_end:

@ A timer started by stores and read back in a loop's body, between ALU, multiply and work-RAM
@ work: each read sees the counter as many cycles on as the code before it took.
timer_block:
    strh r12, [r0, #2]
    strh r11, [r0]
    strh r1, [r0, #2]
    mov r6, #3
1:  add r2, r2, r3
    eor r3, r3, r2, ror #3
    ldrh r5, [r0]
    add r7, r7, r5
    ldrh r8, [r0]
    ldr r9, [r4]
    mul r10, r8, r9
    subs r6, r6, #1
    bne 1b
    strh r12, [r0, #2]
timer_block_end:

@ An interrupt request that arrives in a loop's body, opened by stores there (the CPU's I bit
@ keeps it from being taken): the requests read back show when it came.
irq_block:
    strh r12, [r0, #2]
    strh r11, [r0]
    strh r1, [r0, #2]
    mov r10, #3
1:  add r2, r2, #1
    strh r3, [r4]
    strh r5, [r4, #8]
    add r2, r2, r2, lsl #2
    ldrh r6, [r4, #2]
    adds r7, r2, r6
    sub r8, r7, #3
    ldrh r9, [r4, #2]
    subs r10, r10, #1
    bne 1b
    strh r12, [r0, #2]
    strh r12, [r4, #8]
irq_block_end:

@ A transfer started by a store in a loop's body: the code after it reads what it copied and
@ pays for the cycles it took, pass after pass.
dma_loop:
    mov r5, #2
1:  str r0, [r4]
    str r1, [r4, #4]
    str r2, [r4, #8]
    ldr r6, [r1]
    ldr r7, [r1, #4]
    adds r8, r6, r7
    str r8, [r1, #0x40]
    add r0, r0, #4
    subs r5, r5, #1
    bne 1b
dma_loop_end:

@ The wait states changed in a loop's body, every pass: the next pass's bound and costs are
@ those of the new setting.
wait_loop:
    mov r5, #4
1:  strh r1, [r0]
    add r2, r2, #1
    ldr r3, [r4]
    ldm r4, {r7, r8}
    eor r1, r1, r6
    subs r5, r5, #1
    bne 1b
wait_loop_end:

@ Palette (r0), VRAM (r2) and OAM (r3) in every width, from a loop: byte stores to VRAM land
@ on both halves, to OAM nowhere; then work RAM (r4).
video_loop:
    mov r5, #3
1:  str r1, [r0], #4
    strh r1, [r2], #2
    strb r1, [r2, #0x41]
    strb r1, [r3, #1]
    ldr r6, [r0, #8]
    ldrh r7, [r2, #6]
    ldrsb r8, [r3, #3]
    add r6, r6, r7
    str r6, [r3], #4
    stm r2, {r6, r7}
    ldm r0, {r9, r10}
    eor r1, r1, r8, ror #3
    subs r5, r5, #1
    bne 1b
    ldr r9, [r4]
    str r9, [r4, #4]
video_loop_end:

@ Block transfers whose span no work RAM holds (video memory, the save memory's 8-bit bus, the
@ cartridge, across its 128 KiB blocks): word by word through the bus, a written-back base
@ stored as its new value where it is not the list's first, a loaded base kept.
blocks_off:
    .word 0xE8A2000E            @ stmia r2!, {r1, r2, r3}
    ldmia r6!, {r7, r8}
    .word 0xE9160640            @ ldmdb r6, {r6, r9, r10}
    stmdb r2, {r0, r4, r5}
    ldmia r2, {r11, r12}
    add r0, r0, #1
blocks_off_end:

@ From the function's start, instructions that set some of the flags only: the others leave
@ as they came in (a plain move's carry out goes nowhere, ANDS passes the carry on).
    .balign 4
part_flags:
    mov r4, r5
    movs r0, r1
    ands r2, r2, r3
    movs r6, r7, lsl #1
part_flags_end:

@ ---- Thumb -------------------------------------------------------------------------------
    .thumb
    .balign 4
t_alu:
    adds r0, r1, r2
    adcs r0, r3
    sbcs r4, r5
    negs r6, r7
    mvns r1, r1
    lsls r1, r2
    lsrs r3, r2
    asrs r4, r2
    rors r5, r2
    tst r0, r1
    cmn r0, r3
    muls r6, r0
    lsls r7, r0, #0
    lsrs r7, r0, #32
    asrs r7, r0, #32
    subs r1, r1, #7
    adds r2, #200
t_alu_end:

    .balign 4
    nop
t_pcrel:
    ldr r0, [pc, #4]
    add r1, pc, #8
    add r2, sp, #4
    add sp, #16
    sub sp, #8
    ldr r3, [sp, #8]
    str r3, [sp, #12]
t_pcrel_end:

t_blocks:
    .hword 0xC803               @ ldmia r0!, {r0, r1}
    .hword 0xC206               @ stmia r2!, {r1, r2}
    .hword 0xC318               @ stmia r3!, {r3, r4}
    ldmia r5!, {r6, r7}
    ldr r1, [r5, r4]
    strh r1, [r5, r4]
    ldrsh r2, [r5, r4]
    ldrsb r6, [r5, r4]
t_blocks_end:

t_pushpop:
    push {r4, r5, lr}
    pop {r0, r1}
    pop {r4, pc}
t_pushpop_end:

t_bl:
    movs r0, #1
    bl . + 0x800
    movs r1, #2
t_bl_end:

t_blnext:
    bl 1f
1:  mov r0, lr
t_blnext_end:

t_popbx:
    pop {r4, r5}
    bx r5
t_popbx_end:

t_branches:
    cmp r0, r1
1:  adds r2, #1
    cmp r2, #4
    blt 1b
    beq 2f
    adds r3, #1
2:  bne 3f
    adds r4, #1
3:  b 4f
    adds r5, #1
4:  subs r6, #1
t_branches_end:

t_hireg:
    mov r8, r0
    add r9, r8
    cmp r9, r0
    mov r10, pc
    add r11, pc
    mov pc, r1
t_hireg_end:

t_blocks_off:
    push {r0, r1, lr}
    pop {r2, r3, r4}
    ldmia r5!, {r0, r1}
    .hword 0xC660               @ stmia r6!, {r5, r6}
    adds r7, r0, r1
t_blocks_off_end:
    .balign 4
    .ltorg

@ A byte-code loop's switch through a word table (of offsets from the table, to stay position
@ independent) between the default path and the cases: a code past the table takes the default
@ path, which goes on into a case; the last word names code that starts no case.
    .balign 4
t_switch:
    movs r4, #6
    adr r3, t_switch_table
t_switch_head:
    ldrb r2, [r0]
    adds r0, #1
    cmp r2, #3
    bhi t_switch_default
    lsls r2, r2, #2
    ldr r2, [r3, r2]
    adds r2, r2, r3
    mov pc, r2
t_switch_default:
    adds r1, #7
    b t_switch_case1
    .balign 4
t_switch_table:
    .word t_switch_case0 - t_switch_table, t_switch_case1 - t_switch_table
    .word t_switch_case2 - t_switch_table, t_switch_tail - t_switch_table
t_switch_case0:
    lsls r1, r1, #1
    b t_switch_next
t_switch_case1:
    adds r1, #3
    b t_switch_next
t_switch_case2:
    eors r1, r4
t_switch_next:
    subs r4, #1
    bne t_switch_head
t_switch_tail:
    movs r5, r1
t_switch_end:

@ Loads and stores of every width to both work RAMs and video memory, with a multiply among
@ them, in a loop: the cartridge's prefetch buffer moves at each one.
    .balign 4
t_ramrun:
    movs r5, #3
1:  ldr r2, [r0]
    ldrh r3, [r1, #2]
    strb r2, [r0, #5]
    str r3, [r1, #8]
    movs r6, #6
    ldrsh r6, [r0, r6]
    muls r6, r2
    strh r6, [r4]
    ldrb r7, [r1, #1]
    str r7, [r4, #4]
    adds r0, #4
    adds r1, #4
    subs r5, #1
    bne 1b
t_ramrun_end:

# quarn_master_misses.toml.frag — AUTO-GENERATED proposal.
# These guest PCs were reached by runtime_dispatch with no generated
# function and were bridged through the interpreter this session.
# A HUMAN reviews these and merges the genuine ones into the binary's
# config; this file is NEVER auto-merged (the rule is "Never
# auto-write game.toml").
#
# Proposal shapes:
#   [[extra_func]]  — a standalone missed function entry.
#   [[jump_table]]  — flagged in a comment when a tight run of
#       consecutive same-mode misses looks like a computed-jump
#       switch's case targets. Sizing the table covers the whole
#       switch in ONE entry; prefer it over the per-case [[extra_func]].
# BIOS PCs (< 0x4000) belong in bios/gba_bios.toml; cart PCs in the
# game's game.toml.
#
# game:  TITLE "Q"?
# code:  AB\C
# sha1:  0123456789abcdef0123456789abcdef01234567

[[extra_func]]
addr = 0x00000128
mode = "arm"
note = "proposed from self-heal miss-log; bridged x1"

[[extra_func]]
addr = 0x03001000
mode = "arm"
note = "proposed from self-heal miss-log; bridged x1"

# ── JUMP-TABLE CANDIDATE: 3 consecutive thumb misses in [0x08000100, 0x08000200] ──
# Likely the case targets of a computed-jump switch the finder
# could not size. PREFER one sized [[jump_table]] over the 3
# [[extra_func]] below: find the abs32 table base (the
# `ldr rT,[pc,#..]; add rT,index<<2; ldr/mov pc` dispatcher) and
# add `[[jump_table]] addr=<base> stride=4 count=<CMP bound> format="abs32" entries_mode="auto"`.
[[extra_func]]
addr = 0x08000100
mode = "thumb"
note = "proposed from self-heal miss-log; bridged x3; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])"

[[extra_func]]
addr = 0x08000180
mode = "thumb"
note = "proposed from self-heal miss-log; bridged x1; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])"

[[extra_func]]
addr = 0x08000200
mode = "thumb"
note = "proposed from self-heal miss-log; bridged x1; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])"


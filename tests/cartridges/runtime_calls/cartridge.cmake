# The guest runtime's test cartridge: BL chains, a switch jump table, IWRAM code, BIOS calls,
# timer and VBlank interrupts. Its results land in EWRAM for the tests to compare.
tolvane_cartridge(runtime_calls TITLE "RUNTIMECALLS" CODE "TRTC"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/runtime_calls.c ${CMAKE_CURRENT_LIST_DIR}/runtime_irq.s)

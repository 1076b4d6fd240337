# The console-behaviour cartridge: save area, VRAM, DMA, timers, interrupts, halt, keypad and
# the picture unit as the hardware behaves, measured by the guest (tests/gba/runs).
tolvane_cartridge(console_cases TITLE "CONSOLECASES" CODE "TCCS"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_cases.c ${CMAKE_CURRENT_LIST_DIR}/console_timing.s)

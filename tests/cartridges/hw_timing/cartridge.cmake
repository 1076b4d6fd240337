# The console-timing cartridge: interrupts, system control, the cartridge bus, DMA, the
# picture unit's line events, timer reloads and the BIOS calls' cycles, each measured by the
# guest and compared with the console's figure (tests/game/hw_timing_program_test.cpp).
tolvane_cartridge(hw_timing TITLE "HWTIMING" CODE "THWT"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hw_timing.c ${CMAKE_CURRENT_LIST_DIR}/hw_timing.s)

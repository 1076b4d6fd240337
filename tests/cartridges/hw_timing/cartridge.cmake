# The console-timing cartridge: interrupts, system control, the cartridge bus, DMA, the
# picture unit's line events and timer reloads, each measured by the guest and compared with
# the console's figure (tests/gba/runs).
tolvane_cartridge(hw_timing TITLE "HWTIMING" CODE "THWT"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hw_timing.c ${CMAKE_CURRENT_LIST_DIR}/hw_timing.s)

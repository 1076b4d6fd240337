# Code whose blocks meet the clock's edges: interrupts that arrive inside a run of straight-line
# code, stores that open interrupts, start transfers or change the wait states, timer and VCOUNT
# reads right after, and halts. Its translated program is held to forced interpretation cycle
# for cycle (tests/programs).
tolvane_cartridge(clock_edges TITLE "CLOCKEDGES" CODE "TCLE"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/clock_edges.c ${CMAKE_CURRENT_LIST_DIR}/edges.s)

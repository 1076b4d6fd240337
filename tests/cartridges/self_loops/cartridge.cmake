# Wait loops that the clock's edges fall into: a polling loop on a counter the interrupt
# handler moves, one on VCOUNT, a branch to itself in IWRAM that the handler turns into a
# return, and a branch to itself the cartridge ends in, all with a timer interrupt every 211
# cycles. Its translated program is held to forced interpretation cycle for cycle, with the
# branches to themselves run in place (tests/programs).
tolvane_cartridge(self_loops TITLE "SELFLOOPS" CODE "TSLP"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/self_loops.c ${CMAKE_CURRENT_LIST_DIR}/loops.s)

# Loops of dispatched branches for the dispatch benchmark (bench/dispatch_bench.cpp).
tolvane_cartridge(dispatch_loop TITLE "DISPATCHLOOP" CODE "TDSP"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dispatch_loop.s)

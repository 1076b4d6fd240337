# A sort that takes its comparator in a register, called with a comparator the caller made
# before an unrelated call: only the analysis of the caller from its entry sees the pointer.
tolvane_cartridge(callback_roots TITLE "CALLBACKROOT" CODE "TCBR"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/callback_roots.s)

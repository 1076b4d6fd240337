# The speed benchmark's cartridge: rounds of CPU work back to back, never waiting, over a busy
# picture; its result block lets every CPU path be held to the same checksum.
tolvane_cartridge(never_idle TITLE "NEVERIDLE" CODE "TNVI"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/never_idle.c ${CMAKE_CURRENT_LIST_DIR}/work.c)

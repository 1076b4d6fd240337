# The window-latch cartridge: a window whose top edge is written after its line has passed
# stays shut for the rest of the frame; the picture shows it, EWRAM keeps what the code saw.
tolvane_cartridge(window_latch TITLE "WINDOWLATCH" CODE "TWLT"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_latch.c)

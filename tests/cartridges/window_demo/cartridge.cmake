# The window session's cartridge: a checkered background, a sprite that follows the D-pad and a
# 440 Hz tone on channel 1 for the first 30 frames. Its VBlank handler is ARM code, as the
# BIOS's IRQ trampoline enters it in ARM state.
tolvane_cartridge(window_demo TITLE "WINDOWDEMO" CODE "TWND"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_demo.c)

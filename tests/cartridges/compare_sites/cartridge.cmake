# Two compares at the game's first pair of configured compare sites (0x080010D6 and
# 0x080010DA), run every frame over five X positions; what passed the bounds goes to SRAM.
tolvane_cartridge(compare_sites TITLE "COMPARESITES" CODE "TCMP" SAVE sram
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/compare_sites.s)

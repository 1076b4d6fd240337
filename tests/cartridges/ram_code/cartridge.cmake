# Code that runs from work RAM: every frame the cartridge counts through a function the
# start-up copied to IWRAM and keeps the count in SRAM byte 0.
tolvane_cartridge(ram_code TITLE "RAMCODE" CODE "TRAM" SAVE sram
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ram_code.s)

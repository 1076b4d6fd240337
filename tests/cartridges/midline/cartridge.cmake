# The mid-line cartridge: palette, BG2X, OAM and DISPCNT written while a line is put out; the
# picture shows each from the column the write reached.
tolvane_cartridge(midline TITLE "MIDLINE" CODE "TMDL"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/midline.c)

# The object-timing cartridge: objects switched on mid-frame, forced blank left mid-frame and
# an object with mosaic starting inside a block; the picture shows each.
tolvane_cartridge(object_timing TITLE "OBJTIMING" CODE "TOBT"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_timing.c)

# A field screen laid out the way the game layer reads the game's: a field map in EWRAM with
# its metatile table, the descriptor and camera in IWRAM, BG0 showing the map around the
# camera, and two HUD panels on BG2 against the native left and right edges.
tolvane_cartridge(field_view TITLE "FIELDVIEW" CODE "TFLD"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/field_view.c)

# The game's four capturable screens in turn, with the registers the UI capture recognises
# them by: title, file select, pause menu and menu page.
tolvane_cartridge(ui_screens TITLE "UISCREENS" CODE "TUIS"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_screens.c)

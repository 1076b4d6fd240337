# The session's probe cartridge: once per frame it calls one function, reads the light
# sensor and the keys, and keeps what it saw in SRAM and EWRAM for the session's tests.
tolvane_cartridge(session_probe TITLE "SESSIONPROBE" CODE "TSPR" SAVE sram
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_probe.c)

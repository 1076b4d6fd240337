# Shows its own timing: the cartridge sets slow cartridge wait states once, then every frame
# times a loop in ROM with a timer and paints the backdrop with the count.
tolvane_cartridge(wait_probe TITLE "WAITPROBE" CODE "TWPR"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wait_probe.s)

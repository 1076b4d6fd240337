# Code in work RAM that stores over its own next instructions: the console has fetched the next
# two already, so the old ones run and only the third on runs as stored. Its translated program
# is held to forced interpretation cycle for cycle (tests/programs).
tolvane_cartridge(fetched_code TITLE "FETCHEDCODE" CODE "TFCD"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fetched_code.c ${CMAKE_CURRENT_LIST_DIR}/fetched_code.s)

# The benchmark suite: cartridges that never idle, each a different mix of CPU work over a
# picture and interrupts of its own, sharing one frame (frame.c) and picture helpers. Each gets
# a translated program (tests/programs); the speed and callgrind scripts run them.
foreach(kind thumb arm memory branchy iwram)
  string(TOUPPER "${kind}" upper)
  string(SUBSTRING "${upper}" 0 2 code)
  tolvane_cartridge(bench_${kind} TITLE "BENCH${upper}" CODE "TB${code}"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame.c ${CMAKE_CURRENT_LIST_DIR}/picture.c
            ${CMAKE_CURRENT_LIST_DIR}/${kind}_cart.c ${CMAKE_CURRENT_LIST_DIR}/${kind}_work.c)
endforeach()

# A small program whose every function has a hand-written native twin in the generated
# module's form (tests/generated/modules/module_basic.cpp).
tolvane_cartridge(module_basic TITLE "MODULEBASIC" CODE "TMB0"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_basic.s)

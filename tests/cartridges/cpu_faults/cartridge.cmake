# Guests that fault the host unless the CPU paths hold: a guest that never halts, guests stuck
# outside user mode, an undefined instruction, BIOS calls with unbounded work, a polling loop,
# calls nested deeper than the runtime keeps host frames for, nesting interrupt handlers and a
# loop through a computed jump.
foreach(c spin_forever idle_wait stuck_irq stuck_svc undefined bios_huffman bios_affine bios_lz77 bios_rle bios_diff
          deep_calls nested_irq computed_jump)
  string(TOUPPER "${c}" title)
  string(SUBSTRING "${title}" 0 12 title)
  tolvane_cartridge(fault_${c} TITLE "${title}" CODE "TFLT" SOURCES ${CMAKE_CURRENT_LIST_DIR}/${c}.s)
endforeach()

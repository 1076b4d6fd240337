# Guests that fault the host unless the CPU paths hold: a guest that never halts, guests stuck
# outside user mode, an undefined instruction, BIOS calls with unbounded work, a polling loop,
# calls nested deeper than the runtime keeps host frames for, nesting interrupt handlers, an
# interrupt pending as its handler returns, a loop through a computed jump and a stack pointer
# that points at nothing.
foreach(c spin_forever idle_wait stuck_irq stuck_svc undefined bios_huffman bios_affine bios_lz77 bios_rle bios_diff
          deep_calls nested_irq irq_at_return computed_jump wild_stack)
  string(TOUPPER "${c}" title)
  string(SUBSTRING "${title}" 0 12 title)
  tolvane_cartridge(fault_${c} TITLE "${title}" CODE "TFLT" SOURCES ${CMAKE_CURRENT_LIST_DIR}/${c}.s)
endforeach()
# Never halts and writes its save memory all the time.
tolvane_cartridge(fault_sram_spin TITLE "SRAMSPIN" CODE "TFLT" SAVE sram
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sram_spin.s)
# Writes its save memory, then stays in a BIOS call that never ends.
tolvane_cartridge(fault_save_then_huffman TITLE "SAVEHUFFMAN" CODE "TFLT" SAVE sram
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_then_huffman.s)

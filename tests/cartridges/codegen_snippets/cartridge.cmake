# Assembled code sequences for the code generator's differential test (not a cartridge: a
# flat image of position-independent snippets with a table of names, offsets and lengths).
set(snippets_dir "${CART_OUT}/codegen_snippets")
set(snippets_bin "${snippets_dir}/codegen_snippets.bin")
add_custom_command(OUTPUT ${snippets_bin}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${snippets_dir}
  COMMAND ${ARM_AS} -mcpu=arm7tdmi ${CMAKE_CURRENT_LIST_DIR}/snippets.s -o ${snippets_dir}/snippets.o
  COMMAND ${ARM_OBJCOPY} -O binary ${snippets_dir}/snippets.o ${snippets_bin}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/snippets.s
  COMMENT "Assembling the code generator's snippets")
add_custom_target(cart_codegen_snippets ALL DEPENDS ${snippets_bin})

# Small assembly programs for the function finder's tests, each linked at the cartridge base
# with a section that runs from IWRAM. The tests read symbols and data mapping symbols from
# the ELF with arm-none-eabi-objdump.
set(FINDER_CASES_LD ${CMAKE_CURRENT_LIST_DIR}/finder_cases.ld)
function(finder_fixture name)
  set(dir "${CART_OUT}/finder_cases")
  set(src "${CMAKE_CURRENT_LIST_DIR}/${name}.s")
  add_custom_command(OUTPUT ${dir}/${name}.bin ${dir}/${name}.elf
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${ARM_AS} -mcpu=arm7tdmi -o ${dir}/${name}.o ${src}
    COMMAND ${ARM_GCC} -nostdlib -nostartfiles -Wl,--build-id=none -T ${FINDER_CASES_LD}
            ${dir}/${name}.o -o ${dir}/${name}.elf
    COMMAND ${ARM_OBJCOPY} -O binary ${dir}/${name}.elf ${dir}/${name}.bin
    DEPENDS ${src} ${FINDER_CASES_LD}
    COMMENT "Finder fixture ${name}")
  add_custom_target(finder_fixture_${name} ALL DEPENDS ${dir}/${name}.bin)
endfunction()
finder_fixture(walk_cases)
finder_fixture(callback_cases)

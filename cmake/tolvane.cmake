find_package(Python3 REQUIRED COMPONENTS Interpreter)

# One include folder per module (scripts/include_views.py): links to the headers the module's
# code may include, its own and those the modules below it publish. A module compiles against
# its folder alone, so an include of another module's private header fails the build. The
# folders are written at configure time and brought up to date before every build.
set(TOLVANE_INCLUDE_VIEWS "${CMAKE_BINARY_DIR}/include_views")
execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/include_views.py
                        ${CMAKE_SOURCE_DIR}/src ${TOLVANE_INCLUDE_VIEWS}
                RESULT_VARIABLE views_result)
if(views_result)
  message(FATAL_ERROR "scripts/include_views.py failed (${views_result})")
endif()
add_custom_target(tolvane_include_views
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/include_views.py ${CMAKE_SOURCE_DIR}/src ${TOLVANE_INCLUDE_VIEWS}
  VERBATIM)

# tolvane_module_view(<target> <module> [PUBLIC]): the target compiles against the module's
# include folder ("runtime/guest"); PUBLIC hands the folder to what links the target too.
function(tolvane_module_view target module)
  string(REPLACE "/" "_" folder "${module}")
  set(scope PRIVATE)
  if(ARGN STREQUAL "PUBLIC")
    set(scope PUBLIC)
  endif()
  target_include_directories(${target} ${scope} "${TOLVANE_INCLUDE_VIEWS}/${folder}")
  add_dependencies(${target} tolvane_include_views)
endfunction()

# One static library per source folder: every .cpp/.c in the folder (recursively) is a member.
# A folder without sources yet becomes an interface library. The folder below src/ names the
# module whose include folder the library compiles against.
function(tolvane_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  file(RELATIVE_PATH module "${CMAKE_SOURCE_DIR}/src" "${dir}")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    tolvane_module_view(${name} "${module}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Every <name>_test.cpp in a tests folder is its own GoogleTest executable, so one
# subsystem's tests build and run alone. Extra sources shared by a folder's tests go in
# files not ending in _test.cpp and are linked into each.
function(tolvane_tests dir)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  file(GLOB helpers CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER helpers EXCLUDE REGEX "_test\\.cpp$")
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    # tests/runtime/guest -> runtime_guest: the folder's path below tests/ names its tests.
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/tests" "${dir}")
    string(REPLACE "/" "_" folder "${rel}")
    set(exe "${folder}_${base}")
    add_executable(${exe} ${t} ${helpers})
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} tolvane_test_main GTest::gtest GTest::gmock)
    # Programs the tests start run without overlays unless a test asks for them: a test's
    # outcome must not depend on what a compile beside it does. Each test process has its own
    # home, cache and temporary folders (tests/support/test_main.cpp).
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${folder};${ARG_LABELS}" ENVIRONMENT TOLVANE_SELFHEAL_RECOMPILE=0)
    # Tests that open real windows (<name>_x11_test.cpp) also carry the label "display" and run
    # in three lanes, one test a lane at a time: each has its own Xvfb server, but they wait on
    # frames of a real window, which a machine loaded with windows delays. A test's lane comes
    # from its name. The discovery passes only one label value through, so the labels are set
    # again once the discovered tests are known.
    # A long test (<name>_long_x11_test.cpp, minutes of wall time) also carries "long".
    # They are long chains, so they start first (a high COST) rather than after everything else.
    if(base MATCHES "_x11_test$")
      set(display_labels "${folder};display")
      set(display_cost 100)
      if(base MATCHES "_long_x11_test$")
        set(display_labels "${display_labels};long")
        set(display_cost 1000)
      endif()
      set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake")
      file(WRITE "${labels_file}"
        "foreach(t IN LISTS ${exe}_TESTS)\n"
        "  string(MD5 h \"\${t}\")\n  string(SUBSTRING \"\${h}\" 0 2 h)\n  math(EXPR lane \"0x\${h} % 3\")\n"
        "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${display_labels}\" RESOURCE_LOCK display_\${lane} COST ${display_cost})\n"
        "endforeach()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
    endif()
  endforeach()
endfunction()

# tolvane_generated_module(<target> ROM <image> [CONFIG <game.toml>] [BIOS <image>]
#                          [DEPENDS <targets...>])
# The generated module of one cartridge as the object library <target>_module: tolvane_gen
# writes its 19 units into modules/<target>, and they compile like every unit in the module
# form. Whatever links it runs the cartridge's functions in place of the empty module.
function(tolvane_generated_module target)
  cmake_parse_arguments(P "" "ROM;CONFIG;BIOS" "DEPENDS" ${ARGN})
  if(NOT P_ROM AND NOT P_CONFIG)
    message(FATAL_ERROR "tolvane_generated_module(${target}) needs ROM or CONFIG")
  endif()
  set(dir "${CMAKE_BINARY_DIR}/modules/${target}")
  set(units "")
  foreach(i RANGE 0 47)
    string(LENGTH "${i}" n)
    if(n EQUAL 1)
      set(i "00${i}")
    else()
      set(i "0${i}")
    endif()
    list(APPEND units "${dir}/recompiled_${i}.cpp")
  endforeach()
  list(APPEND units "${dir}/dispatch_table.cpp" "${dir}/symbol_map.cpp" "${dir}/bios_dispatch_stub.cpp")
  set(args --out "${dir}")
  set(inputs "")
  foreach(opt ROM CONFIG BIOS)
    if(P_${opt})
      string(TOLOWER "${opt}" flag)
      list(APPEND args "--${flag}" "${P_${opt}}")
      list(APPEND inputs "${P_${opt}}")
    endif()
  endforeach()
  add_custom_command(OUTPUT ${units}
    COMMAND tolvane_gen ${args}
    DEPENDS tolvane_gen ${inputs}
    COMMENT "Generating the game module of ${target}")
  add_library(${target}_module OBJECT ${units})
  target_link_libraries(${target}_module PRIVATE tolvane_generated_abi)
  tolvane_generated_unit(${target}_module)
  if(P_DEPENDS)
    add_dependencies(${target}_module ${P_DEPENDS})
  endif()
endfunction()

# tolvane_cartridge_program(<target> ROM <image> [CONFIG <game.toml>] [BIOS <image>]
#                           [OUTPUT_DIR <folder>] [DEPENDS <targets...>])
# The program built with a generated module for one cartridge (named GelvoBimBamQuarn, in
# OUTPUT_DIR or programs/<target>); <target>_module is the module alone, for tests that link it.
function(tolvane_cartridge_program target)
  cmake_parse_arguments(P "" "ROM;CONFIG;BIOS;OUTPUT_DIR" "DEPENDS" ${ARGN})
  set(module_args "")
  foreach(opt ROM CONFIG BIOS)
    if(P_${opt})
      list(APPEND module_args ${opt} "${P_${opt}}")
    endif()
  endforeach()
  if(P_DEPENDS)
    list(APPEND module_args DEPENDS ${P_DEPENDS})
  endif()
  tolvane_generated_module(${target} ${module_args})
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR "${CMAKE_BINARY_DIR}/programs/${target}")
  endif()
  add_executable(${target} ${CMAKE_SOURCE_DIR}/src/game/main.cpp)
  target_link_libraries(${target} PRIVATE ${target}_module tolvane_game tolvane_generated)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME GelvoBimBamQuarn RUNTIME_OUTPUT_DIRECTORY "${P_OUTPUT_DIR}")
endfunction()

# tolvane_fuzz_target(<name> DEPS <libraries>): the libFuzzer target fuzz_<name> from
# fuzz/<name>_fuzz.cpp and the folder's shared helpers; its seed corpus is fuzz/corpus/<name> and what fuzz/seeds makes.
function(tolvane_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp ${CMAKE_SOURCE_DIR}/fuzz/fuzz_support.cpp)
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(fuzz_${name} PRIVATE
    TOLVANE_FUZZ_BIOS="${TOLVANE_TESTDATA_DIR}/bios/replacement-bios.bin")
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
endfunction()

# tolvane_tests_alone(<test executable> <regex>)
# The discovered tests of <exe> whose names match run with no other test beside them: they
# wait on a compile running beside the guest, which a machine busy with other tests delays
# past the frames the test looks at.
function(tolvane_tests_alone exe regex)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_alone.cmake")
  file(WRITE "${file}"
    "foreach(t IN LISTS ${exe}_TESTS)\n  if(t MATCHES \"${regex}\")\n    set_tests_properties(\"\${t}\" PROPERTIES RUN_SERIAL TRUE)\n  endif()\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# One static library per source folder: every .cpp/.c in the folder (recursively) is a member.
# A folder without sources yet becomes an interface library carrying its include path.
function(tolvane_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}/src")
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
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} tolvane_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${folder};${ARG_LABELS}")
    # Tests that open real windows (<name>_x11_test.cpp) also carry the label "display" and run
    # one at a time: they wait on frames of a real window, which a loaded machine delays. The
    # discovery passes only one label value through, so the labels are set again once the
    # discovered tests are known.
    if(base MATCHES "_x11_test$")
      set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake")
      file(WRITE "${labels_file}"
        "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${folder};display\" RESOURCE_LOCK display)\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
    endif()
  endforeach()
endfunction()

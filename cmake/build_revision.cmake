# Writes the build revision header: the first 12 hex digits of the source tree's commit, with
# "-dirty" when tracked files differ from it. Run at every build; the header is rewritten only
# when the text changes, so an unchanged tree recompiles nothing.
# Inputs: SOURCE_DIR, OUTPUT.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
  OUTPUT_VARIABLE head RESULT_VARIABLE head_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(head_rc EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
  string(SUBSTRING "${head}" 0 12 revision)
  execute_process(COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes RESULT_VARIABLE status_rc ERROR_QUIET)
  if(NOT status_rc EQUAL 0 OR NOT changes STREQUAL "")
    string(APPEND revision "-dirty")
  endif()
else()
  set(revision "000000000000-dirty")
endif()
set(text "#pragma once\n#define TOLVANE_BUILD_REVISION \"${revision}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()

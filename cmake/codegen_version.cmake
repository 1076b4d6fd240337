# Writes OUT with TOLVANE_CODEGEN_VERSION: a digest over the sources that decide the text an
# overlay or a module unit gets (decoders, code generator, finder, emitters, the unit headers).
# The file is rewritten only when the digest changes, so an unchanged generator rebuilds nothing.
file(GLOB_RECURSE inputs
  "${SRC}/src/armv4t/*.cpp" "${SRC}/src/armv4t/*.h"
  "${SRC}/src/recompiler/*.cpp" "${SRC}/src/recompiler/*.h")
list(APPEND inputs "${SRC}/src/generated/overlay_runtime_arm.h" "${SRC}/src/generated/generated_spellings.h"
  "${SRC}/src/generated/generated_interface.h"
  "${SRC}/src/generated/overlay_request.h" "${SRC}/src/common/compare_sites.h" "${SRC}/src/common/compare_sites.cpp")
list(SORT inputs)
set(all "")
foreach(f ${inputs})
  file(SHA256 "${f}" h)
  file(RELATIVE_PATH rel "${SRC}" "${f}")
  string(APPEND all "${rel}:${h}\n")
endforeach()
string(SHA256 digest "${all}")
string(SUBSTRING "${digest}" 0 16 digest)
set(text "#pragma once\n#define TOLVANE_CODEGEN_VERSION \"${digest}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE "${OUT}" "${text}")
endif()

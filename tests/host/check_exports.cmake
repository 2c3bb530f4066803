# Fails unless the dynamic symbol table of LIBRARY defines exactly one symbol, EffectMain.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P check_exports.cmake
if(NOT NM OR NOT LIBRARY)
  message(FATAL_ERROR "NM and LIBRARY must be given")
endif()
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${errors}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; the name is the last field.
  string(REGEX MATCH "[^ ]+$" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "EffectMain")
  message(FATAL_ERROR "exported symbols of ${LIBRARY} are [${names}], expected [EffectMain]")
endif()
message(STATUS "${LIBRARY} exports exactly EffectMain")

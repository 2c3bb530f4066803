# Fails when LIBRARY needs a library it must load without: one of its dynamic dependencies
# matches NEEDED, or it imports a symbol matching SYMBOLS. WHAT names the library in messages.
# The plug-in opens OpenCL itself at run time, so it loads where OpenCL is not installed, and it
# runs on the threads its host lends, so it brings no thread library (oneTBB) of its own.
# Usage: cmake -DREADELF=<readelf> -DLIBRARY=<path> -DWHAT=<name> -DNEEDED=<regex> -DSYMBOLS=<regex>
#        -P check_not_linked.cmake
if(NOT READELF OR NOT LIBRARY OR NOT WHAT OR NOT NEEDED OR NOT SYMBOLS)
  message(FATAL_ERROR "READELF, LIBRARY, WHAT, NEEDED and SYMBOLS must be given")
endif()
execute_process(COMMAND ${READELF} --dynamic --dyn-syms --wide ${LIBRARY}
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}: ${errors}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${listing}")
if(needed MATCHES "${NEEDED}")
  message(FATAL_ERROR "${LIBRARY} links ${WHAT}: ${needed}")
endif()
if(listing MATCHES "${SYMBOLS}")
  string(REGEX MATCH "${SYMBOLS}" symbol "${listing}")
  message(FATAL_ERROR "${LIBRARY} imports a ${WHAT} function:${symbol}")
endif()
message(STATUS "${LIBRARY} loads without ${WHAT} (needs: ${needed})")

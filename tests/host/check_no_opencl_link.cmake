# Fails when LIBRARY needs OpenCL to load: the compute layer opens it at run time, so the
# plug-in must not list it (or any library that brings it) among its dynamic dependencies, nor
# import an OpenCL function by name.
# Usage: cmake -DREADELF=<readelf> -DLIBRARY=<path> -P check_no_opencl_link.cmake
if(NOT READELF OR NOT LIBRARY)
  message(FATAL_ERROR "READELF and LIBRARY must be given")
endif()
execute_process(COMMAND ${READELF} --dynamic --dyn-syms --wide ${LIBRARY}
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}: ${errors}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${listing}")
if(needed MATCHES "OpenCL")
  message(FATAL_ERROR "${LIBRARY} links OpenCL: ${needed}")
endif()
if(listing MATCHES "[ \t]cl[A-Z][A-Za-z]+")
  string(REGEX MATCH "[ \t]cl[A-Z][A-Za-z]+" symbol "${listing}")
  message(FATAL_ERROR "${LIBRARY} imports an OpenCL function:${symbol}")
endif()
message(STATUS "${LIBRARY} loads without OpenCL (needs: ${needed})")

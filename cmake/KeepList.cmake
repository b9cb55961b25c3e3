# Writes the names that the shared library exports, one a line: the only
# global symbols that the static library's object keeps.
#   cmake -DNM=... -DSHARED=libOmCgi.so -DOUT=keep.txt -P KeepList.cmake
execute_process(COMMAND ${NM} -D --defined-only ${SHARED} OUTPUT_VARIABLE _syms RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D ${SHARED} failed")
endif()
string(REGEX MATCHALL "[^\n]+" _lines "${_syms}")
set(_keep "")
foreach(_l IN LISTS _lines)
  if(_l MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    string(APPEND _keep "${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(_keep STREQUAL "")
  message(FATAL_ERROR "${SHARED} exports nothing")
endif()
file(WRITE ${OUT} "${_keep}")

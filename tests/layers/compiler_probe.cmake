# Compiles the probes with the include roots a target gets from its links: allowed.cpp
# must compile, forbidden.cpp must fail for want of its header.
#   cmake -DCOMPILER=<c++> -DINCLUDES=<dir|dir|...> -DPROBES=<folder> -P compiler_probe.cmake
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags -std=c++20 -fPIC -fsyntax-only)
foreach(dir IN LISTS dirs)
  list(APPEND flags "-I${dir}")
endforeach()
execute_process(COMMAND ${COMPILER} ${flags} ${PROBES}/allowed.cpp
                RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "allowed.cpp does not compile:\n${out}${err}")
endif()
execute_process(COMMAND ${COMPILER} ${flags} ${PROBES}/forbidden.cpp
                RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "forbidden.cpp compiles: an include root reaches a folder it may not use")
endif()
if(NOT err MATCHES "panels/number_text\\.h[^\n]*(No such file|not found)")
  message(FATAL_ERROR "forbidden.cpp fails for another reason:\n${out}${err}")
endif()
message(STATUS "the compiler refuses the include the layers forbid")

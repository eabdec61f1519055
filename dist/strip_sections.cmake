# Run by CPack after it has installed (and stripped) the package's files: removes the
# sections a Debian package leaves out of its programs (.comment, .note), as dh_strip
# does. CPACK_TEMPORARY_INSTALL_DIRECTORY is the package's tree.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program ${programs})
  execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note ${program}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy could not strip ${program}")
  endif()
endforeach()

# Run by CPack on the staged package, after stripping (CPACK_PRE_BUILD_SCRIPTS): removes from
# every program and library the sections Debian's own packages drop as well, .comment (the
# names of the compilers and linkers) and .note.
message(STATUS "staging: ${CPACK_TEMPORARY_INSTALL_DIRECTORY} | ${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB elfs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/velmora/nucleo/*")
foreach(f IN LISTS elfs)
  execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note ${f}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy falhou em ${f}")
  endif()
endforeach()

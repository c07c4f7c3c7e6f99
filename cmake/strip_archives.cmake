# Run by cpack on the staged packages before they are made: the kit's archive goes out
# without its debug sections, as static libraries in Debian's -dev packages do.
file(GLOB_RECURSE zuro_archives "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a")
foreach(archive ${zuro_archives})
  execute_process(COMMAND strip --strip-debug "${archive}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip --strip-debug ${archive} failed")
  endif()
endforeach()

# cmake --install into a fresh prefix: the program, the manual page and the sysop's
# guide land where the manual page says, and the manual page names the guide.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file bin/brimvale share/man/man1/brimvale.1 share/doc/brimvale/SYSOP.md)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "${file} is not installed")
  endif()
endforeach()
file(READ ${PREFIX}/share/man/man1/brimvale.1 manual)
string(FIND "${manual}" "share/doc/brimvale/SYSOP.md" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the manual page does not name the installed guide")
endif()
file(REMOVE_RECURSE ${PREFIX})

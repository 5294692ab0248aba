# Installs the build into a scratch prefix: povfs in the bin folder, its man page as it is
# in the sources under man1, and the installed program runs and shows its help.
#   cmake -DBUILD=<build folder> -DCMAKE_INSTALL_BINDIR=<bin> -DCMAKE_INSTALL_MANDIR=<man>
#         -DMAN_PAGE=<povfs.1> -DWORK=<folder> -P this
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
set(program ${WORK}/prefix/${CMAKE_INSTALL_BINDIR}/povfs)
set(page ${WORK}/prefix/${CMAKE_INSTALL_MANDIR}/man1/povfs.1)
foreach(file ${program} ${page})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ ${MAN_PAGE} source_page)
file(READ ${page} installed_page)
if(NOT installed_page STREQUAL source_page)
  message(SEND_ERROR "the installed man page differs from the source")
endif()

execute_process(COMMAND env -u LD_LIBRARY_PATH ${program} --help WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${out}" "povfs rebuild FILE [--output NEW | --in-place]" at_usage)
if(NOT status EQUAL 0 OR at_usage EQUAL -1 OR NOT err STREQUAL "")
  message(SEND_ERROR "installed povfs --help exited with ${status}:\n${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK})

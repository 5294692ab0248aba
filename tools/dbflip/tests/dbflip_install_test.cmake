# Installs the build into a scratch prefix and runs the installed dbflip there, from a
# folder without a dbflip.readme and with QELDIR and ZUNDIR unset: it switches the modules
# of the installation's library folder and shows the help file installed with it.
#   cmake -DBUILD=<build folder> -DREADME=<dbflip.readme> -DCMAKE_INSTALL_BINDIR=<bin>
#         -DCMAKE_INSTALL_LIBDIR=<lib> -DCMAKE_INSTALL_DATADIR=<share> -DWORK=<folder> -P this
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
set(program ${WORK}/prefix/${CMAKE_INSTALL_BINDIR}/dbflip)
set(library ${WORK}/prefix/${CMAKE_INSTALL_LIBDIR})
set(help ${WORK}/prefix/${CMAKE_INSTALL_DATADIR}/qel/dbflip.readme)
foreach(file ${program} ${help})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

foreach(base qelora zunorcl)
  foreach(version 8i 8 7)
    file(WRITE ${library}/lib${base}${version}.so "${base} ${version}\n")
  endforeach()
endforeach()
file(MAKE_DIRECTORY ${WORK}/home)
set(environment env -u QELDIR -u ZUNDIR -u XDG_CONFIG_HOME HOME=${WORK}/home)

execute_process(COMMAND ${environment} ${program} -i 7 WORKING_DIRECTORY ${WORK}/home
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(SEND_ERROR "installed dbflip exited with ${status}:\n${out}${err}")
endif()
string(FIND "${out}" ">>> Tessaly Quillet Directory: ${library}\n" at_directory)
file(READ ${library}/libqelora.so qel_active)
file(READ ${library}/libzunorcl.so zun_active)
file(READ ${WORK}/home/.config/environment.d/qel.conf recorded)
if(at_directory EQUAL -1 OR NOT qel_active STREQUAL "qelora 7\n" OR
   NOT zun_active STREQUAL "zunorcl 7\n" OR NOT recorded STREQUAL "ZUNDBVERSION=7\n")
  message(SEND_ERROR "the installation's modules were not switched:\n${out}${err}")
endif()

execute_process(COMMAND ${environment} ${program} -h WORKING_DIRECTORY ${WORK}/home
                RESULT_VARIABLE status OUTPUT_VARIABLE out)
file(READ ${README} readme)
string(FIND "${out}" "${readme}" at_help)
if(NOT status EQUAL 0 OR at_help EQUAL -1)
  message(SEND_ERROR "the installed help file was not shown (exit ${status}):\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})

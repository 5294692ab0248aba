# Installs the build into a scratch prefix and runs the installed zuncheck there without
# LD_LIBRARY_PATH: a module in the installation's library folder is found and asked.
#   cmake -DBUILD=<build folder> -DFIXTURES=<folder of libzuncheck_*.so>
#         -DCMAKE_INSTALL_BINDIR=<bin> -DCMAKE_INSTALL_LIBDIR=<lib> -DWORK=<folder> -P this
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
set(program ${WORK}/prefix/${CMAKE_INSTALL_BINDIR}/zuncheck)
set(library ${WORK}/prefix/${CMAKE_INSTALL_LIBDIR})
if(NOT EXISTS ${program})
  message(FATAL_ERROR "zuncheck is not installed in ${CMAKE_INSTALL_BINDIR}")
endif()
file(GLOB stray ${library}/libzuncheck_*)
if(stray)
  message(SEND_ERROR "stand-in modules installed: ${stray}")
endif()
file(COPY_FILE ${FIXTURES}/libzuncheck_first.so ${library}/libzun.so)
execute_process(COMMAND env -u LD_LIBRARY_PATH ${program}
                RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0)
  message(SEND_ERROR "installed zuncheck exited with ${status}")
endif()
string(FIND "${out}" "     * libzun.so           found in ${library}/libzun.so" at_path)
string(FIND "${out}" "                           Tessaly run time 4.0 (first)\n" at_version)
if(at_path EQUAL -1 OR at_version EQUAL -1)
  message(SEND_ERROR "libzun.so of the installation not reported:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})

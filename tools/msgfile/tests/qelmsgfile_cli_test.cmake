# Runs qelmsgfile as a user would and checks its exit status and what it says.
#   cmake -DQELMSGFILE=<program> -DSOURCE=<QELENU.txt> -DWORK=<folder> -DVERSION=<x.y.z> -P this
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/bad.txt "7000 fine\n70x1 not a number\n")
file(MAKE_DIRECTORY ${WORK}/folder)
file(MAKE_DIRECTORY ${WORK}/locked)
file(CHMOD ${WORK}/locked PERMISSIONS OWNER_READ OWNER_EXECUTE)

set(failures 0)
# case NAME EXIT-STATUS REGEX ARGS...: the regex is matched against stdout and stderr.
function(case name status regex)
  execute_process(COMMAND ${QELMSGFILE} ${ARGN} RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result STREQUAL "${status}" OR NOT "${out}${err}" MATCHES "${regex}")
    message(SEND_ERROR "${name}: exit ${result} (wanted ${status}), output:\n${out}${err}")
  endif()
endfunction()

case(help 0 "^Usage: qelmsgfile SOURCE OUTPUT\n.*%1 to %9.*XRARNLS.*--version" --help)
case(version 0 "^qelmsgfile ${VERSION}\n$" --version)
case(no_arguments 2 "usage: qelmsgfile SOURCE OUTPUT \\(--help tells more\\)")
case(unknown_option 2 "usage: qelmsgfile" --verbose)
case(missing_source 1 "cannot read ${WORK}/none.txt: No such file or directory"
     ${WORK}/none.txt ${WORK}/out.TAB)
case(source_is_folder 1 "cannot read ${WORK}/folder: Is a directory"
     ${WORK}/folder ${WORK}/out.TAB)
case(source_errors 1 "bad.txt:2: " ${WORK}/bad.txt ${WORK}/out.TAB)
case(output_folder_missing 1 "cannot write ${WORK}/none/out.TAB: No such file or directory"
     ${SOURCE} ${WORK}/none/out.TAB)
case(built 0 "^$" ${SOURCE} ${WORK}/out.TAB)
if(NOT EXISTS ${WORK}/out.TAB)
  message(SEND_ERROR "built: no output file")
endif()

# Root may write anywhere: the permission case means something only for other users.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  case(output_not_allowed 1 "cannot write ${WORK}/locked/out.TAB: Permission denied"
       ${SOURCE} ${WORK}/locked/out.TAB)
endif()
file(CHMOD ${WORK}/locked PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

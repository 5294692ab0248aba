# Helpers shared by every subsystem's CMakeLists.txt.

# qel_shared_library(NAME SOURCES...): a deliverable or module. Only symbols marked
# QEL_EXPORT are visible; RUNPATH $ORIGIN finds sibling modules loaded by name.
function(qel_shared_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN"
    SKIP_BUILD_RPATH OFF)
endfunction()

# qel_module(NAME SOURCES...): a module that is only loaded at run time (fixtures,
# stand-ins); linked with no undefined-symbol check relaxation.
function(qel_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "lib" SUFFIX ".so"
    BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
endfunction()

# qel_test(NAME SOURCES... [LIBS libs...]): a GoogleTest executable registered with CTest.
# Tests run with the build's lib/ folder first on LD_LIBRARY_PATH, so that modules
# loaded by name resolve to the ones just built.
function(qel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/lib" ${T_PROPERTIES})
endfunction()

# qel_add_subfolders(): adds every sub-folder of the current folder that has a
# CMakeLists.txt, in name order; the pieces of such a folder are independent.
function(qel_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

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

# qel_module(NAME SOURCES...): a module that is only loaded at run time by its
# unversioned name lib<name>.so (drivers, table modules, samples).
function(qel_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "lib" SUFFIX ".so"
    BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
endfunction()

# qel_test_module(NAME SOURCES...): a module only the tests load. It is built into
# QEL_TEST_MODULE_DIR, which only the tests put on their search path, so that a fixture
# named like a real driver never sits beside the libraries. Never installed.
function(qel_test_module name)
  qel_module(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${QEL_TEST_MODULE_DIR})
endfunction()

# qel_link_library(NAME DESCRIPTION) for a shared library that users link: a versioned
# SONAME (lib<name>.so.MAJOR with the development link lib<name>.so), installed with the
# exported CMake target qel::<name> and a pkg-config file <name>.pc.
function(qel_link_library name description)
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME ${name})
  qel_install_library(${name} "${description}")
endfunction()

# qel_install_library(NAME DESCRIPTION): installs a library into the library folder with
# the exported CMake target qel::<name> and a pkg-config file <name>.pc whose Libs carry
# the library folder as RUNPATH, so a program built with them runs as it is.
function(qel_install_library name description)
  install(TARGETS ${name} EXPORT qelTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  set(QEL_PC_NAME ${name})
  set(QEL_PC_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/qel_library.pc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# qel_test(NAME SOURCES... [LIBS libs...]): a GoogleTest executable registered with CTest.
# Tests run with the test modules and the build's lib/ folder on LD_LIBRARY_PATH, so that
# modules loaded by name resolve to the fixtures and to the ones just built.
function(qel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${QEL_TEST_LIBRARY_PATH}" ${T_PROPERTIES})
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

# qel_generate_grpc(PROTO OUTDIR SOURCES_VAR): the C++ messages and gRPC service code of one
# .proto file, generated at build time into OUTDIR with protoc and the gRPC plugin (found
# by the top-level CMakeLists.txt); SOURCES_VAR receives the generated files.
function(qel_generate_grpc proto outdir sources_var)
  get_filename_component(name ${proto} NAME_WE)
  get_filename_component(proto_dir ${proto} DIRECTORY)
  file(MAKE_DIRECTORY ${outdir})
  set(sources ${outdir}/${name}.pb.cc ${outdir}/${name}.pb.h
              ${outdir}/${name}.grpc.pb.cc ${outdir}/${name}.grpc.pb.h)
  add_custom_command(
    OUTPUT ${sources}
    COMMAND ${QEL_PROTOC} --proto_path=${proto_dir} --cpp_out=${outdir} --grpc_out=${outdir}
            --plugin=protoc-gen-grpc=${QEL_GRPC_CPP_PLUGIN} ${proto}
    DEPENDS ${proto}
    COMMENT "Generating the C++ code of ${name}.proto")
  # Generated code is not ours to keep warning-free.
  set_source_files_properties(${outdir}/${name}.pb.cc ${outdir}/${name}.grpc.pb.cc
    PROPERTIES COMPILE_OPTIONS "-w")
  set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()

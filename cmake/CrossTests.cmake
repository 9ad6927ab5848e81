# The tests of a build for another Linux machine (cmake/linux-cross.cmake):
# GoogleTest from its sources with the cross compiler, the unit tests run
# under qemu-user (CMAKE_CROSSCOMPILING_EMULATOR), and the end-to-end and
# datfile suites built for this machine, driving the programs of the cross
# build through qemu: each program is started by a script of its name that
# runs it in the emulator, so the suites see programs of this machine's kind.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "no qemu-${CMAKE_SYSTEM_PROCESSOR} to run the tests (package qemu-user)")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/GoogleTestFromSource.cmake)

function(add_cross_e2e_suites)
  include(ExternalProject)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "' '" emulator)
  set(wrapped "${CMAKE_BINARY_DIR}/emulated")
  set(wrapper_args "")
  foreach(program leveledit riddleedit datfile)
    file(GENERATE OUTPUT "${wrapped}/${program}" CONTENT
      "#!/bin/sh\n# ${program} of the ${CMAKE_SYSTEM_PROCESSOR} build, run under qemu.\nexec '${emulator}' '$<TARGET_FILE:${program}>' \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    string(TOUPPER "${program}" name)
    list(APPEND wrapper_args "-DE2E_${name}=${wrapped}/${program}")
  endforeach()
  set(native "${CMAKE_BINARY_DIR}/e2e-native")
  # The native suites are built with the build machine's own compiler.
  ExternalProject_Add(e2e_native
    SOURCE_DIR "${PROJECT_SOURCE_DIR}/tests/e2e/native"
    BINARY_DIR "${native}"
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DWARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS}
      ${wrapper_args}
      -DE2E_VERSION=${PROJECT_VERSION}
    CMAKE_CACHE_ARGS -DCMAKE_CXX_COMPILER:FILEPATH=c++
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS leveledit riddleedit datfile)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/e2e-native-tests.cmake")
  file(WRITE "${include_file}"
    "include(\"${native}/e2e/leveledit_e2e_test[1]_include.cmake\")\n"
    "include(\"${native}/e2e/riddleedit_e2e_test[1]_include.cmake\")\n"
    "include(\"${native}/datfile/datfile_tests[1]_include.cmake\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

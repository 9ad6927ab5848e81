# Cross-building for another Linux machine with Debian's cross compilers
# (g++-aarch64-linux-gnu, g++-s390x-linux-gnu), CROSS_TRIPLET naming the
# target (aarch64-linux-gnu by default). Tests run under qemu-user, given the
# target's libraries in /usr/TRIPLET.
if(NOT CROSS_TRIPLET)
  set(CROSS_TRIPLET aarch64-linux-gnu)
endif()
set(CROSS_TRIPLET "${CROSS_TRIPLET}" CACHE STRING "the target of the cross build")
string(REGEX MATCH "^[^-]+" cross_processor "${CROSS_TRIPLET}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_processor})

set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The build machine's header-only nlohmann_json, as for the Windows build.
set(nlohmann_json_DIR "${CMAKE_CURRENT_LIST_DIR}/mingw-w64/nlohmann_json" CACHE PATH "nlohmann_json for the cross build")

find_program(CROSS_QEMU qemu-${cross_processor})
if(CROSS_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU} -L /usr/${CROSS_TRIPLET})
endif()

# Tests of the Windows build, on the Linux machine that cross-builds it.
#
# - GoogleTest is built from Debian's sources (package googletest) with the
#   cross compiler.
# - Every Windows program runs through `wine-run` in the build directory: wine
#   with this build's own prefix (WINEPREFIX at configure time, else
#   wineprefix/ in the build directory), made on first use, quiet.
# - add_wine_e2e_suites() builds the pseudo-terminal suites and datfile's
#   tests natively, in a second project, to drive the .exe files through
#   wine-run; their tests join this build's.

find_program(WINE_PROGRAM NAMES wine wine64 REQUIRED)
find_program(WINESERVER_PROGRAM NAMES wineserver HINTS /usr/lib/wine REQUIRED)
find_program(FLOCK_PROGRAM flock REQUIRED)

if(DEFINED ENV{WINEPREFIX} AND NOT "$ENV{WINEPREFIX}" STREQUAL "")
  set(wine_prefix_default "$ENV{WINEPREFIX}")
else()
  set(wine_prefix_default "${CMAKE_BINARY_DIR}/wineprefix")
endif()
set(WINE_TEST_PREFIX "${wine_prefix_default}" CACHE PATH "wine prefix the tests run in (made on first use)")

set(wine_run "${CMAKE_BINARY_DIR}/wine-run")
file(CONFIGURE OUTPUT "${wine_run}" @ONLY CONTENT [[#!/bin/sh
# Runs a Windows program of this build under wine, in the tests' own prefix;
# the first use makes the prefix (its messages go to made.log in it). With
# no program it only makes the prefix, and when run by root also the one
# for the user nobody, whom tests of file permissions run as.
# wine takes a prefix only from the user who owns it: any other user gets a
# prefix of their own beside it.
WINEPREFIX='@WINE_TEST_PREFIX@'
uid=$(id -u)
if [ -d "$WINEPREFIX" ] && [ "$(stat -c %u "$WINEPREFIX")" != "$uid" ]; then
  WINEPREFIX="$WINEPREFIX-user$uid"
fi
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
if [ ! -f "$WINEPREFIX/.made" ]; then
  mkdir -p "$WINEPREFIX" || exit 125
  exec 9>"$WINEPREFIX/.lock" || exit 125
  '@FLOCK_PROGRAM@' 9
  if [ ! -f "$WINEPREFIX/.made" ]; then
    if '@WINE_PROGRAM@' wineboot -i >"$WINEPREFIX/made.log" 2>&1 && '@WINESERVER_PROGRAM@' -w; then
      touch "$WINEPREFIX/.made"
    else
      echo "wine-run: could not make the wine prefix $WINEPREFIX (see $WINEPREFIX/made.log)" >&2
      exit 125
    fi
  fi
  exec 9>&-
fi
if [ $# -eq 0 ]; then
  if [ "$uid" = 0 ] && nobody=$(id -u nobody 2>/dev/null); then
    other="$WINEPREFIX-user$nobody"
    mkdir -p "$other" && chown nobody "$other" || exit 125
    HOME="$other" setpriv --reuid="$nobody" --regid="$(id -g nobody)" --clear-groups "$0" || exit 125
  fi
  exit 0
fi
exec '@WINE_PROGRAM@' "$@"
]])
file(CHMOD "${wine_run}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Test programs made from here on run through it, their discovery too; the
# prefix is made before any of them is built, as that takes a while.
set(CMAKE_CROSSCOMPILING_EMULATOR "${wine_run}")
add_custom_target(wine_prefix COMMAND "${wine_run}" COMMENT "Making the wine prefix ${WINE_TEST_PREFIX} if need be")

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()

function(add_wine_e2e_suites)
  include(ExternalProject)
  set(native "${CMAKE_BINARY_DIR}/e2e-native")
  ExternalProject_Add(e2e_native
    SOURCE_DIR "${PROJECT_SOURCE_DIR}/tests/e2e/native"
    BINARY_DIR "${native}"
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DWARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS}
      -DE2E_LEVELEDIT=$<TARGET_FILE:leveledit>
      -DE2E_RIDDLEEDIT=$<TARGET_FILE:riddleedit>
      -DE2E_DATFILE=$<TARGET_FILE:datfile>
      -DE2E_VERSION=${PROJECT_VERSION}
      -DE2E_LAUNCHER=${wine_run}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS leveledit riddleedit datfile)
  # CTest reads the suites' tests from the native build.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/e2e-native-tests.cmake")
  file(WRITE "${include_file}"
    "include(\"${native}/e2e/leveledit_e2e_test[1]_include.cmake\")\n"
    "include(\"${native}/e2e/riddleedit_e2e_test[1]_include.cmake\")\n"
    "include(\"${native}/datfile/datfile_tests[1]_include.cmake\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# The Windows zip: made by cpack from this build into a scratch directory,
# then its files, the DLLs its programs need and the programs run unpacked.
# Alone, as cpack's install step goes through the build.
add_test(NAME windows_zip
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/windows_zip_test.sh
          ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ${CMAKE_CPACK_COMMAND} ${CMAKE_OBJDUMP} ${wine_run})
set_tests_properties(windows_zip PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)

# Tests of the Windows build, on the Linux machine that cross-builds it.
#
# - GoogleTest is built from Debian's sources (package googletest) with the
#   cross compiler.
# - Every Windows program runs through `wine-run` in the build directory: wine
#   in the tests' prefix (WINEPREFIX when set as it runs, else wineprefix/ in
#   the build directory), made on first use, quiet, in the C.UTF-8 locale.
# - One wine server per prefix is kept for the whole test run (the test
#   fixture wine_server), so that no program starts while a server ends.
# - add_wine_e2e_suites() builds the pseudo-terminal suites and datfile's
#   tests natively, in a second project, to drive the .exe files through
#   wine-run; their tests join this build's.

find_program(WINE_PROGRAM NAMES wine wine64 REQUIRED)
find_program(WINESERVER_PROGRAM NAMES wineserver HINTS /usr/lib/wine REQUIRED)
find_program(FLOCK_PROGRAM flock REQUIRED)
find_program(SETPRIV_PROGRAM setpriv REQUIRED)
find_program(SETARCH_PROGRAM setarch REQUIRED)

set(wine_run "${CMAKE_BINARY_DIR}/wine-run")
set(wine_build_prefix "${CMAKE_BINARY_DIR}/wineprefix")
file(CONFIGURE OUTPUT "${wine_run}" @ONLY CONTENT [[#!/bin/sh
# Runs a Windows program of this build under wine, in the tests' prefix:
# $WINEPREFIX when set, else wineprefix/ in the build directory. The first
# use makes the prefix (its messages go to made.log in it).
#   wine-run PROGRAM [ARGUMENT...]
#   wine-run                  only makes the prefix (as root also the one
#                             for the user nobody, whom tests of file
#                             permissions run as)
#   wine-run --start-server   starts the prefix's wine server, to stay until
#   wine-run --stop-server    stops it and every program in the prefix
# wine takes a prefix only from the user who owns it: any other user gets one
# of their own, beside it when they can reach that, else in a directory of
# their own under /tmp (a build in root's home is out of nobody's reach).
# wine runs in the C.UTF-8 locale whatever the caller's: without a UTF-8
# locale it shows every character beyond ASCII as '?'.
base=${WINEPREFIX:-'@wine_build_prefix@'}
uid=$(id -u)
WINEPREFIX=$base
if [ ! -O "$base" ] && { [ -e "$base" ] || ! mkdir -p "$base" 2>/dev/null; }; then
  if [ -d "$base-user$uid" ] && [ -O "$base-user$uid" ]; then
    WINEPREFIX=$base-user$uid
  else
    own=/tmp/wine-run-user$uid
    mkdir -p -m 700 "$own" 2>/dev/null
    if [ "$(stat -c %u:%a "$own" 2>/dev/null)" != "$uid:700" ]; then
      echo "wine-run: $own is not a directory of this user's alone" >&2
      exit 125
    fi
    WINEPREFIX=$own/$(printf '%s' "$base" | cksum | cut -d ' ' -f 1)
  fi
fi
WINEDEBUG=-all
LANG=C.UTF-8
LC_ALL=C.UTF-8
unset LANGUAGE
# No menu entries or file associations in the home folder; and with no
# runtime folder of the user's, one in the prefix, so that wine's display
# driver does not print, onto the programs' screen, that there is none.
WINEDLLOVERRIDES='winemenubuilder.exe=d'
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -O "$XDG_RUNTIME_DIR" ]; then
  XDG_RUNTIME_DIR=$WINEPREFIX
fi
export WINEPREFIX WINEDEBUG LANG LC_ALL WINEDLLOVERRIDES XDG_RUNTIME_DIR

# wine without its preloader (as Debian builds wine 8) cannot keep the
# addresses a Windows process needs free before its loader's heap is placed:
# with the heap placed at random, now and then it covers the shared user data
# (0x7ffe0000), and that wine process ends at once with status 1 ("failed to
# map the shared user data"), a program or, on a terminal, the console host
# it starts, which leaves the program without standard handles. Wine runs
# with the addresses not randomised where the kernel allows it (a
# container's filter may not); $norandom is the command put before wine's.
norandom=
if '@SETARCH_PROGRAM@' -R true 2>/dev/null; then
  norandom='@SETARCH_PROGRAM@ -R'
fi

if [ "$*" != --stop-server ] && [ ! -f "$WINEPREFIX/.made" ]; then
  mkdir -p "$WINEPREFIX" || exit 125
  exec 9>"$WINEPREFIX/.lock" || exit 125
  '@FLOCK_PROGRAM@' 9
  if [ ! -f "$WINEPREFIX/.made" ]; then
    if $norandom '@WINE_PROGRAM@' wineboot -i >"$WINEPREFIX/made.log" 2>&1 && '@WINESERVER_PROGRAM@' -w; then
      touch "$WINEPREFIX/.made"
    else
      echo "wine-run: could not make the wine prefix $WINEPREFIX (see $WINEPREFIX/made.log)" >&2
      exit 125
    fi
  fi
  exec 9>&-
fi

# As root, runs this script again as nobody: AsNobody STEP ARGUMENT...
# (making the prefix, the step make, also makes nobody's beside it when
# nobody can reach it).
AsNobody() {
  nobody=$(id -u nobody 2>/dev/null) || return 0
  script=$(cat "$0") || return 1
  if [ "$1" = make ] && [ ! -d "$base-user$nobody" ] &&
     '@SETPRIV_PROGRAM@' --reuid="$nobody" --regid="$(id -g nobody)" --clear-groups test -x "${base%/*}"; then
    mkdir "$base-user$nobody" && chown nobody "$base-user$nobody" || return 1
  fi
  shift
  (cd / && HOME=/ '@SETPRIV_PROGRAM@' --reuid="$nobody" --regid="$(id -g nobody)" --clear-groups \
    sh -c "$script" "$0" "$@")
}
case "$# ${1-}" in
"0 ")
  [ "$uid" != 0 ] || AsNobody make || exit 125
  exit 0 ;;
"1 --start-server")
  # A server that stays (until --stop-server), started in a session of its
  # own with nothing of the tests' open; and wine's own programs (services
  # and devices), which the first program would start, already running.
  '@WINESERVER_PROGRAM@' -k >/dev/null 2>&1
  '@WINESERVER_PROGRAM@' -w
  '@WINESERVER_PROGRAM@' -p </dev/null >>"$WINEPREFIX/server.log" 2>&1 || exit 1
  setsid -w $norandom '@WINE_PROGRAM@' cmd /c exit </dev/null >/dev/null 2>&1 || exit 1
  [ "$uid" != 0 ] || AsNobody start --start-server || exit 1
  echo "wine-run: wine server of $WINEPREFIX started"
  exit 0 ;;
"1 --stop-server")
  '@WINESERVER_PROGRAM@' -k >/dev/null 2>&1
  '@WINESERVER_PROGRAM@' -w
  [ "$uid" != 0 ] || AsNobody stop --stop-server
  echo "wine-run: wine server of $WINEPREFIX stopped"
  exit 0 ;;
esac
exec $norandom '@WINE_PROGRAM@' "$@"
]])
file(CHMOD "${wine_run}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Test programs made from here on run through it, their discovery too; the
# prefix is made before any of them is built, as that takes a while.
set(CMAKE_CROSSCOMPILING_EMULATOR "${wine_run}")
add_custom_target(wine_prefix COMMAND "${wine_run}" COMMENT "Making the wine prefix if need be")

# The fixture every Windows test requires (wine_fixture_for() below): the
# tests' wine server, started before the first and stopped after the last.
add_test(NAME wine_server.start COMMAND "${wine_run}" --start-server)
add_test(NAME wine_server.stop COMMAND "${wine_run}" --stop-server)
set_tests_properties(wine_server.start PROPERTIES FIXTURES_SETUP wine_server TIMEOUT 300)
set_tests_properties(wine_server.stop PROPERTIES FIXTURES_CLEANUP wine_server TIMEOUT 60)
# Every other Windows test requires it, and runs with no locale set, as on a
# fresh machine (wine-run sets the one wine needs). CTest reads this file
# before any test of the build: add_test there also gives the test these
# properties, whichever directory or GoogleTest discovery adds it.
file(WRITE "${CMAKE_BINARY_DIR}/wine-tests.cmake" [[
function(add_test name)
  _add_test("${name}" ${ARGN})
  if(NOT name MATCHES "^wine_server[.]")
    set_tests_properties("${name}" PROPERTIES FIXTURES_REQUIRED wine_server
      ENVIRONMENT_MODIFICATION "LANG=unset:;LC_ALL=unset:;LC_CTYPE=unset:;LC_MESSAGES=unset:;LANGUAGE=unset:")
  endif()
endfunction()
]])
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_BINARY_DIR}/wine-tests.cmake")

include(${CMAKE_CURRENT_LIST_DIR}/GoogleTestFromSource.cmake)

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

# wine-run's wine, its addresses not randomised.
add_test(NAME wine_run.fixed_addresses COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/wine_run_test.sh ${wine_run})
set_tests_properties(wine_run.fixed_addresses PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

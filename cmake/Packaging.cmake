# Packages of the installed files. In the directory of a Release build:
#   cpack -G DEB        leveledit-riddleedit_<version>_<arch>.deb, files under /usr
#   cpack -G TGZ        the same files as a tarball
#   cpack -G ZIP        (Windows build) leveledit-riddleedit-<version>-win64.zip
# (";" would split a CPack text into a list: the texts here have none.)

set(PACKAGE_MAINTAINER "leveledit-riddleedit developers <developers@leveledit-riddleedit.org>"
  CACHE STRING "Name and mail address of the packages' maintainer")

set(CPACK_PACKAGE_NAME "leveledit-riddleedit")
set(CPACK_PACKAGE_VENDOR "leveledit-riddleedit developers")
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode editors for a game's level and riddle files")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "leveledit edits the programs (opponents) of the game's twelve levels in\n"
  "LEVEL1.DAT to LEVEL12.DAT, one program per screen. riddleedit steps through\n"
  "the riddles of RIDDLES.DAT and retypes their lines, answers and clues.\n"
  "Both run in any terminal and work on files in the current directory.\n"
  "datfile shows both kinds of file as text (also for git diffs), exports\n"
  "them as JSON and builds them from JSON, and writes small demo files.")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)
# Directories as a package has them (0755), whatever the umask of the user
# who makes it (002 for Debian's users with a group of their own).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A native package: its version is the project's, and the top entry of
# cmake/debian/changelog names it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# dpkg-shlibdeps works out the dependencies from the binaries when it is
# there; otherwise the C and C++ runtime libraries cover what they can need.
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_EXECUTABLE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

# Windows: cpack -G ZIP makes leveledit-riddleedit-<version>-win64.zip.
if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-win64")
endif()

set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/demo/")

include(CPack)

# nlohmann_json for the Windows cross build: the build machine's header-only
# library (Debian's nlohmann-json3-dev), offered through a directory that
# holds nothing but its headers.
set(nlohmann_json_system_include /usr/include)
if(NOT EXISTS "${nlohmann_json_system_include}/nlohmann/json.hpp")
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE "no ${nlohmann_json_system_include}/nlohmann/json.hpp (package nlohmann-json3-dev)")
  return()
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(nlohmann_json_include "${CMAKE_BINARY_DIR}/mingw-w64-headers/nlohmann_json")
  file(MAKE_DIRECTORY "${nlohmann_json_include}")
  if(NOT EXISTS "${nlohmann_json_include}/nlohmann")
    file(CREATE_LINK "${nlohmann_json_system_include}/nlohmann" "${nlohmann_json_include}/nlohmann" SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${nlohmann_json_include}")
endif()

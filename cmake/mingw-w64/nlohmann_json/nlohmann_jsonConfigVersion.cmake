# The version of the build machine's nlohmann_json, with its own rules.
set(nlohmann_json_system_version_file /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
if(EXISTS "${nlohmann_json_system_version_file}")
  include("${nlohmann_json_system_version_file}")
else()
  set(PACKAGE_VERSION "0")
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()

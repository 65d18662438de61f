# Constants that the build or its tools read besides C++ stand in data files of "name = value"
# lines, in UTF-8 ('#' starts a comment line). The build writes each file into a header of
# string_view constants, so that no one parses C++ and nothing is written twice.

# velmora_data_constants(FILE NAMES_OUT): the names FILE defines, in order; the value of each
# NAME in VELMORA_CONSTANT_<NAME>, all in the caller's scope.
function(velmora_data_constants file names_out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines ENCODING UTF-8)
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    elseif(line MATCHES "^(k[A-Za-z0-9]+) = (.+)$")
      list(APPEND names ${CMAKE_MATCH_1})
      set(VELMORA_CONSTANT_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
    else()
      message(FATAL_ERROR "${file}: not a \"name = value\" line: ${line}")
    endif()
  endforeach()
  set(${names_out} ${names} PARENT_SCOPE)
endfunction()

# velmora_data_constants_header(FILE OUT NAMESPACE): the header that gives C++ the same values.
function(velmora_data_constants_header file out namespace)
  velmora_data_constants(${file} names)
  set(constants "")
  foreach(name IN LISTS names)
    string(REPLACE "\\" "\\\\" value "${VELMORA_CONSTANT_${name}}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(APPEND constants "inline constexpr std::string_view ${name} = \"${value}\";\n")
  endforeach()
  cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE source)
  file(CONFIGURE OUTPUT ${out} CONTENT [[
// Written by the build from @source@, where these values are edited.
#pragma once

#include <string_view>

namespace @namespace@ {

@constants@
}  // namespace @namespace@
]] @ONLY)
endfunction()

# cmake -DUNICODE_DATA=UnicodeData.txt -DSPECIAL_CASING=SpecialCasing.txt -DOUTPUT=lower_case_table.hpp
#       -P lower_case_table.cmake
# Writes the full lower-case mapping of every code point that has one: the simple mapping of
# UnicodeData.txt, replaced by the unconditional mappings of SpecialCasing.txt (U+0130 becomes
# U+0069 U+0307). Context-dependent mappings are not part of it.
file(STRINGS "${UNICODE_DATA}" simple_lines REGEX
  "^[0-9A-F]+;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[0-9A-F]+;")
file(STRINGS "${SPECIAL_CASING}" special_lines REGEX "^[0-9A-F]+; [0-9A-F ]*; [0-9A-F ]*; [0-9A-F ]*; #")

# Code points as six hex digits, so that sorting the texts sorts the numbers.
function(padded code out)
  string(LENGTH "${code}" length)
  set(prefix "")
  if(length LESS 6)
    math(EXPR zeros "6 - ${length}")
    string(REPEAT "0" ${zeros} prefix)
  endif()
  set(${out} "${prefix}${code}" PARENT_SCOPE)
endfunction()

set(codes "")
foreach(line IN LISTS simple_lines)
  string(REGEX MATCH "^([0-9A-F]+);.*;([0-9A-F]+);[^;]*$" _ "${line}")
  padded(${CMAKE_MATCH_1} code)
  set(lower_${code} "${CMAKE_MATCH_2}")
  list(APPEND codes ${code})
endforeach()
foreach(line IN LISTS special_lines)
  string(REGEX MATCH "^([0-9A-F]+); ([0-9A-F ]*);" _ "${line}")
  padded(${CMAKE_MATCH_1} code)
  set(lower_${code} "${CMAKE_MATCH_2}")
  list(APPEND codes ${code})
endforeach()
list(REMOVE_DUPLICATES codes)
list(SORT codes)

set(rows "")
foreach(code IN LISTS codes)
  padded("${lower_${code}}" lower)
  if(lower STREQUAL code)
    continue()
  endif()
  math(EXPR plain "0x${code}" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE " " ", 0x" mapped "${lower_${code}}")
  string(APPEND rows "    {${plain}, {0x${mapped}}},\n")
endforeach()

file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${UNICODE_DATA} and ${SPECIAL_CASING}; do not edit.\n#pragma once\n\n"
  "namespace velkora::startup {\n\n"
  "struct LowerCaseRow {\n    char32_t code;\n    char32_t lower[3]; // unused places are 0\n};\n\n"
  "inline constexpr LowerCaseRow lower_case_table[] = {\n${rows}};\n\n"
  "} // namespace velkora::startup\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

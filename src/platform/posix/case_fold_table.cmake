# cmake -DINPUT=CaseFolding.txt -DOUTPUT=case_fold_table.hpp -P case_fold_table.cmake
# Writes the simple case folding of the Basic Multilingual Plane (statuses C and S) as a sorted
# C++ table: the simulated registry compares names unit by unit, as Windows does.
file(STRINGS "${INPUT}" lines REGEX "^[0-9A-F][0-9A-F][0-9A-F][0-9A-F]; [CS]; [0-9A-F][0-9A-F][0-9A-F][0-9A-F];")
set(rows "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9A-F]+); [CS]; ([0-9A-F]+);" _ "${line}")
  string(APPEND rows "    {0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#pragma once\n\n#include <utility>\n\n"
  "namespace velkora::platform::posix {\n\n"
  "inline constexpr std::pair<char16_t, char16_t> case_fold_table[] = {\n${rows}};\n\n"
  "} // namespace velkora::platform::posix\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

# The simulated registry compares names with a case-folding table generated from Debian's
# unicode-data at build time.
set(velkora_case_fold_dir "${CMAKE_CURRENT_BINARY_DIR}/generated")
set(velkora_case_fold_table "${velkora_case_fold_dir}/case_fold_table.hpp")
set(velkora_case_folding_txt /usr/share/unicode/CaseFolding.txt)
add_custom_command(
  OUTPUT "${velkora_case_fold_table}"
  COMMAND "${CMAKE_COMMAND}" -DINPUT=${velkora_case_folding_txt} -DOUTPUT=${velkora_case_fold_table}
          -P "${CMAKE_CURRENT_LIST_DIR}/case_fold_table.cmake"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/case_fold_table.cmake" "${velkora_case_folding_txt}"
  COMMENT "Generating the registry's case-folding table")
target_sources(velkora_platform PRIVATE "${velkora_case_fold_table}")
target_include_directories(velkora_platform PRIVATE "${velkora_case_fold_dir}")

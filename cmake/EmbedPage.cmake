# The page's three files, compressed with Brotli and compiled in as a table (shell/page_table.hpp).
#
# velkora_embed_page(TARGET lib DIR folder FUNCTION name [DEPENDS files...])
# makes a static library whose function `velkora::shell::<name>()` returns the table of the
# folder's index.html, its one assets/*.js and its one assets/*.css.
find_program(VELKORA_BROTLI brotli REQUIRED)
include("${CMAKE_CURRENT_LIST_DIR}/Node.cmake")

function(velkora_embed_page)
  cmake_parse_arguments(E "" "TARGET;DIR;FUNCTION" "DEPENDS" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DPAGE_DIR=${E_DIR} -DOUT=${out} -DFUNCTION=${E_FUNCTION}
            -DBROTLI=${VELKORA_BROTLI} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}.br
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedPageFiles.cmake"
    DEPENDS "${PROJECT_SOURCE_DIR}/cmake/EmbedPageFiles.cmake" ${E_DEPENDS}
    COMMENT "Embedding the page files of ${E_DIR}"
    VERBATIM)
  add_library(${E_TARGET} STATIC "${out}")
  target_link_libraries(${E_TARGET} PUBLIC velkora_shell_core PRIVATE velkora_warnings)
endfunction()

# The product's page: by default the page build of ui/ (npm ci when its packages are missing, then
# npm run build into ui/dist); without ui/, a bare entry page that proves the bridge.
set(VELKORA_PAGE_DIR "" CACHE PATH "Folder of the built page to embed (empty: build ui/, or the bare page without ui/)")

function(velkora_product_page target)
  set(ui "${PROJECT_SOURCE_DIR}/ui")
  if(VELKORA_PAGE_DIR)
    file(GLOB_RECURSE page_files CONFIGURE_DEPENDS "${VELKORA_PAGE_DIR}/*")
    velkora_embed_page(TARGET ${target} DIR "${VELKORA_PAGE_DIR}" FUNCTION embedded_page_files DEPENDS ${page_files})
    set(page_dir "${VELKORA_PAGE_DIR}")
  elseif(EXISTS "${ui}/package.json")
    file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS "${ui}/src/*" "${ui}/public/*")
    file(GLOB ui_top CONFIGURE_DEPENDS "${ui}/*.html" "${ui}/*.json" "${ui}/*.ts" "${ui}/*.js" "${ui}/*.mjs")
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/ui-build.stamp")
    add_custom_command(
      OUTPUT "${stamp}"
      COMMAND "${CMAKE_COMMAND}" -E env --modify "PATH=path_list_prepend:${VELKORA_NODE_BIN}"
              sh -c "[ -d node_modules ] || \"$0\" ci --no-audit --no-fund" "${VELKORA_NPM}"
      COMMAND "${CMAKE_COMMAND}" -E env --modify "PATH=path_list_prepend:${VELKORA_NODE_BIN}"
              "${VELKORA_NPM}" run build
      COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
      WORKING_DIRECTORY "${ui}"
      DEPENDS ${ui_sources} ${ui_top}
      COMMENT "Building the page (ui/)"
      VERBATIM)
    velkora_embed_page(TARGET ${target} DIR "${ui}/dist" FUNCTION embedded_page_files DEPENDS "${stamp}")
    set(page_dir "${ui}/dist")
  else()
    set(bare "${PROJECT_SOURCE_DIR}/src/shell/bare_page")
    file(GLOB_RECURSE page_files CONFIGURE_DEPENDS "${bare}/*")
    velkora_embed_page(TARGET ${target} DIR "${bare}" FUNCTION embedded_page_files DEPENDS ${page_files})
    set(page_dir "${bare}")
  endif()
  set_property(GLOBAL PROPERTY VELKORA_EMBEDDED_PAGE_DIR "${page_dir}")
endfunction()

# velkora_brotli_decoder: the Brotli decoder the page server uses.
# Linux: Debian's libbrotli-dev. Windows: Debian has no MinGW Brotli, so the decoder (c/common and
# c/dec) is compiled with the cross compiler from Debian's own source package, fetched once into the
# build folder by `apt-get source` (scripts/install-deps.sh enables the deb-src entry for it).
if(TARGET velkora_brotli_decoder)
  return()
endif()

if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  add_library(velkora_brotli_decoder INTERFACE)
  target_link_libraries(velkora_brotli_decoder INTERFACE PkgConfig::BROTLIDEC)
  return()
endif()

set(brotli_download "${CMAKE_BINARY_DIR}/_deps/brotli-source")
file(GLOB brotli_tarball "${brotli_download}/brotli_*.orig.tar.gz")
if(NOT brotli_tarball)
  file(MAKE_DIRECTORY "${brotli_download}")
  execute_process(COMMAND apt-get source --download-only brotli
                  WORKING_DIRECTORY "${brotli_download}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  file(GLOB brotli_tarball "${brotli_download}/brotli_*.orig.tar.gz")
  if(failed OR NOT brotli_tarball)
    message(FATAL_ERROR "apt-get source brotli failed: run scripts/install-deps.sh (it enables Debian's source entries)")
  endif()
endif()
file(GLOB brotli_root "${brotli_download}/brotli-*/c")
if(NOT brotli_root)
  file(ARCHIVE_EXTRACT INPUT "${brotli_tarball}" DESTINATION "${brotli_download}")
  file(GLOB brotli_root "${brotli_download}/brotli-*/c")
endif()

file(GLOB brotli_sources "${brotli_root}/common/*.c" "${brotli_root}/dec/*.c")
add_library(velkora_brotli_decoder STATIC ${brotli_sources})
target_include_directories(velkora_brotli_decoder SYSTEM PUBLIC "${brotli_root}/include")

# GoogleTest is built from Debian's sources for both builds, so the Windows tests link a
# GoogleTest compiled by the same cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

# velkora_isolate_test(NAME test)
# Gives one test process folders of its own inside the build tree for every variable through which
# the program or a library under it finds the user's files (HOME, the XDG folders, the backup file,
# the cleanup folders, the temporary folder), so that no test reads or changes those of whoever runs
# it, and nothing a test starts (WebKit, GTK, Chromium, Wine, fontconfig) writes into their home. Set
# as environment modifications, which survive a test's own ENVIRONMENT property. A test isolated
# once is left as it is.
function(velkora_isolate_test)
  cmake_parse_arguments(T "" "NAME" "" ${ARGN})
  get_property(isolated TEST ${T_NAME} PROPERTY VELKORA_ISOLATED)
  if(isolated)
    return()
  endif()
  set(root "${CMAKE_BINARY_DIR}/test-env/${T_NAME}")
  set(folders
    HOME home APPDATA appdata LOCALAPPDATA localappdata PROGRAMDATA programdata
    TEMP temp TMP temp TMPDIR temp
    XDG_CONFIG_HOME xdg-config XDG_DATA_HOME xdg-data XDG_CACHE_HOME xdg-cache XDG_STATE_HOME xdg-state
    XDG_RUNTIME_DIR xdg-runtime)
  set(changes)
  while(folders)
    list(POP_FRONT folders variable folder)
    file(MAKE_DIRECTORY "${root}/${folder}")
    if(WIN32 AND variable MATCHES "^(APPDATA|LOCALAPPDATA|PROGRAMDATA|TEMP|TMP)$")
      # Wine sets these from its own registry over whatever the Unix environment holds, so the test
      # program sets them itself at start (tests/helpers/test_environment_win.cpp), as Windows paths.
      list(APPEND changes "VELKORA_TEST_SET_${variable}=set:Z:${root}/${folder}")
    elseif(NOT (WIN32 AND variable STREQUAL "TMPDIR"))
      # Under Wine, HOME and the XDG folders steer Wine itself (its fontconfig cache, its menu
      # builder); the temporary folder is the Windows one.
      list(APPEND changes "${variable}=set:${root}/${folder}")
    endif()
  endwhile()
  # GLib and WebKit want the runtime folder private to the user.
  file(CHMOD "${root}/xdg-runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${changes})
  set_property(TEST ${T_NAME} PROPERTY VELKORA_ISOLATED TRUE)
endfunction()

# velkora_isolate_directory()
# Isolates every test of the calling folder, those added with a bare add_test too, once the folder's
# CMakeLists.txt has been read. velkora_add_test calls it, so a folder with one such test needs
# nothing more.
function(_velkora_isolate_directory_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    velkora_isolate_test(NAME ${test})
  endforeach()
endfunction()
function(velkora_isolate_directory)
  get_property(scheduled DIRECTORY PROPERTY VELKORA_ISOLATION_SCHEDULED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY VELKORA_ISOLATION_SCHEDULED TRUE)
    cmake_language(DEFER CALL _velkora_isolate_directory_tests)
  endif()
endfunction()

# velkora_add_test(NAME name SOURCES ... LIBS ... [TIMEOUT seconds])
# One test binary per subsystem, one CTest entry per binary; under the Windows build CTest
# runs it through the Wine wrapper set as the cross-compiling emulator.
function(velkora_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(WIN32)
    target_sources(${T_NAME} PRIVATE "${PROJECT_SOURCE_DIR}/tests/helpers/test_environment_win.cpp")
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main velkora_warnings)
  target_include_directories(${T_NAME} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  velkora_isolate_test(NAME ${T_NAME})
  velkora_isolate_directory()
endfunction()

# GoogleTest is built from Debian's sources for both builds, so the Windows tests link a
# GoogleTest compiled by the same cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

# velkora_isolate_test(NAME test)
# Gives one test process folders of its own inside the build tree for every variable through which
# the program finds the user's files (the backup file, the cleanup folders, the temporary folder), so
# that no test reads or changes those of whoever runs it. Set as environment modifications, which
# survive a test's own ENVIRONMENT property.
function(velkora_isolate_test)
  cmake_parse_arguments(T "" "NAME" "" ${ARGN})
  set(root "${CMAKE_BINARY_DIR}/test-env/${T_NAME}")
  set(folders
    APPDATA appdata LOCALAPPDATA localappdata PROGRAMDATA programdata TEMP temp TMP temp TMPDIR temp
    XDG_CONFIG_HOME xdg-config XDG_DATA_HOME xdg-data XDG_CACHE_HOME xdg-cache XDG_RUNTIME_DIR xdg-runtime)
  set(changes)
  while(folders)
    list(POP_FRONT folders variable folder)
    file(MAKE_DIRECTORY "${root}/${folder}")
    if(WIN32)
      # Wine sets these from its own registry over whatever the Unix environment holds, so the test
      # program sets them itself at start (tests/helpers/test_environment_win.cpp), as Windows paths.
      if(NOT variable MATCHES "^(TMPDIR|XDG_.*)$")
        list(APPEND changes "VELKORA_TEST_SET_${variable}=set:Z:${root}/${folder}")
      endif()
    else()
      list(APPEND changes "${variable}=set:${root}/${folder}")
    endif()
  endwhile()
  # GLib and WebKit want the runtime folder private to the user.
  file(CHMOD "${root}/xdg-runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${changes})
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
  # The simulated registry lives in the user's state folder: tests keep theirs in the build tree.
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state")
  velkora_isolate_test(NAME ${T_NAME})
endfunction()

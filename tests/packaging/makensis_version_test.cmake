# Which makensis may build the setup program: cmake -DVERDICT=<makensis_version.cmake> -P this file.
cmake_minimum_required(VERSION 3.25)
include("${VERDICT}")
# makensis -VERSION | dpkg-query's version of nsis | allowed
set(cases
  "v3.09|" TRUE
  "v3.10|" TRUE
  "v3.11|3.11-1" TRUE
  "v4.00|" TRUE
  "v3.08-3+deb12u1|3.08-3+deb12u1" TRUE # Debian 12's security update, as this machine has it
  "v3.08|3.08-3+deb12u1" TRUE
  "v3.08|3.08-3+deb12u2" TRUE
  "v3.08|3.08-4" TRUE
  "v3.08|3.08-3+deb13u1" TRUE
  "v3.08|3.08-3" FALSE # Debian 12 before the update
  "v3.08|3.08-2" FALSE
  "v3.08|3.08-3+deb11u9" FALSE
  "v3.08|" FALSE # not Debian's: nothing tells a patched build
  "v3.08|3.08-3+deb12u1~bpo1" FALSE
  "v3.07|3.07-1" FALSE
  "v3.06.1|" FALSE
  "v2.51|" FALSE
  "|" FALSE
  "makensis|" FALSE)
while(cases)
  list(POP_FRONT cases versions allowed)
  string(REGEX MATCH "^([^|]*)\\|(.*)$" ignored "${versions}")
  set(makensis_says "${CMAKE_MATCH_1}")
  set(debian_nsis "${CMAKE_MATCH_2}")
  velkora_makensis_verdict(problem "${makensis_says}" "${debian_nsis}")
  if(allowed AND NOT problem STREQUAL "")
    message(SEND_ERROR "makensis \"${makensis_says}\", package \"${debian_nsis}\": refused: ${problem}")
  elseif(NOT allowed AND problem STREQUAL "")
    message(SEND_ERROR "makensis \"${makensis_says}\", package \"${debian_nsis}\": allowed")
  endif()
endwhile()

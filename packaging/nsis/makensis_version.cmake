# velkora_makensis_verdict(<out> <makensis -VERSION text> <dpkg-query version of nsis, or "">)
# Sets <out> to why this makensis may not build the setup program, or to "" when it may: 3.09 or
# later, or 3.08 as Debian's package 3.08-3+deb12u1 or a later revision of it, which carries the fix
# for the uninstaller's temporary folder. makensis's own text does not tell Debian's patched build
# from another 3.08, so the package's version decides that.

# <out>: whether a Debian version of nsis 3.08 is 3.08-3+deb12u1 or later.
function(_velkora_debian_nsis_fixed out debian_nsis)
  set(fixed FALSE)
  if(debian_nsis MATCHES "^3\\.08-([0-9]+)(\\+deb([0-9]+)u([0-9]+))?$")
    set(revision "${CMAKE_MATCH_1}")
    set(release "${CMAKE_MATCH_3}")
    set(update "${CMAKE_MATCH_4}")
    if(revision GREATER 3)
      set(fixed TRUE)
    elseif(revision EQUAL 3 AND NOT release STREQUAL "")
      if(release GREATER 12 OR (release EQUAL 12 AND update GREATER_EQUAL 1))
        set(fixed TRUE)
      endif()
    endif()
  endif()
  set(${out} ${fixed} PARENT_SCOPE)
endfunction()

function(velkora_makensis_verdict out makensis_says debian_nsis)
  set(advice "NSIS 3.09 or later, or Debian's nsis 3.08-3+deb12u1, is needed (the uninstaller's temporary folder)")
  set(verdict "")
  # NSIS numbers its minor versions 08, 09, 10: compared as 8, 9, 10.
  if(NOT makensis_says MATCHES "^v?([0-9]+)\\.([0-9]+)")
    set(verdict "cannot read its version from \"${makensis_says}\"; ${advice}")
  else()
    set(version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
    _velkora_debian_nsis_fixed(debian_fixed "${debian_nsis}")
    if(version VERSION_LESS 3.8)
      set(verdict "version ${version} is too old; ${advice}")
    elseif(version VERSION_EQUAL 3.8 AND NOT debian_fixed)
      set(verdict "version 3.08 without the fix (Debian package \"${debian_nsis}\"); ${advice}")
    endif()
  endif()
  set(${out} "${verdict}" PARENT_SCOPE)
endfunction()

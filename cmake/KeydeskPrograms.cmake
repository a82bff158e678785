# The suite's programs, named once. Each is a target whose file has that name
# and is started through the launcher keydesk-<module>, the module being the
# program's name in lower case. The launcher, the packages, the training
# launcher and the packaging scripts (through programs.txt in the build
# folder) all take them from here.
set(KEYDESK_PROGRAMS lock read quorel Torvane)

set(KEYDESK_MODULES)
set(KEYDESK_LAUNCHERS)
foreach(program IN LISTS KEYDESK_PROGRAMS)
  string(TOLOWER ${program} module)
  list(APPEND KEYDESK_MODULES ${module})
  list(APPEND KEYDESK_LAUNCHERS keydesk-${module})
endforeach()

# "a, b, c or d": the lists as the launchers' messages name them.
function(keydesk_spoken_list out)
  set(items ${ARGN})
  list(POP_BACK items last)
  list(JOIN items ", " text)
  if(text)
    set(text "${text} or ${last}")
  else()
    set(text "${last}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# For scripts that cannot ask CMake: one line a program, "<program> <launcher>".
set(_lines "# program launcher (cmake/KeydeskPrograms.cmake)\n")
foreach(program launcher IN ZIP_LISTS KEYDESK_PROGRAMS KEYDESK_LAUNCHERS)
  string(APPEND _lines "${program} ${launcher}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/programs.txt CONTENT "${_lines}" @ONLY)
unset(_lines)

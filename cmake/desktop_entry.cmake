# Install-time: writes the menu entry with Exec set to DRIFTELLE_EXEC, the
# absolute path of the installed game, quoted as the desktop entry format's
# rules of the Exec key want for a path with a space or another reserved character.
set(_exec "${DRIFTELLE_EXEC}")
if(_exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  foreach(_c "\\" "\"" "`" "$")
    string(REPLACE "${_c}" "\\${_c}" _exec "${_exec}")
  endforeach()
  set(_exec "\"${_exec}\"")
endif()
# The value is a string of the desktop file too: its backslashes are doubled
# once more, and a percent sign would start a field code.
string(REPLACE "\\" "\\\\" _exec "${_exec}")
string(REPLACE "%" "%%" _exec "${_exec}")

file(READ "${DRIFTELLE_DESKTOP_TEMPLATE}" _entry)
# Every Exec, the main entry's and each action's, starts the game by this
# path: an action's "driftelle --fullscreen" would need PATH as much.
string(REGEX MATCHALL "\nExec=" _execs "${_entry}")
string(REGEX MATCHALL "\nExec=driftelle[ \n]" _ours "${_entry}")
list(LENGTH _execs _count)
list(LENGTH _ours _ours_count)
if(_count EQUAL 0 OR NOT _count EQUAL _ours_count)
  message(FATAL_ERROR "${DRIFTELLE_DESKTOP_TEMPLATE}: every Exec line must be "
                      "\"driftelle\" and its options, to be filled in")
endif()
# A backslash in the replacement would start a group reference.
string(REPLACE "\\" "\\\\" _exec_replacement "${_exec}")
string(REGEX REPLACE "\nExec=driftelle([ \n])" "\nExec=${_exec_replacement}\\1" _entry
       "${_entry}")
get_filename_component(_name "${DRIFTELLE_DESKTOP_TEMPLATE}" NAME)
file(MAKE_DIRECTORY "${DRIFTELLE_DESKTOP_STAGE}")
file(WRITE "${DRIFTELLE_DESKTOP_STAGE}/${_name}" "${_entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${DRIFTELLE_DESKTOP_STAGE}/${_name}")

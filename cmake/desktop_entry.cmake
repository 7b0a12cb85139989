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
string(FIND "${_entry}" "\nExec=driftelle\n" _at)
if(_at LESS 0)
  message(FATAL_ERROR "${DRIFTELLE_DESKTOP_TEMPLATE}: no line Exec=driftelle to fill in")
endif()
string(REPLACE "\nExec=driftelle\n" "\nExec=${_exec}\n" _entry "${_entry}")
get_filename_component(_name "${DRIFTELLE_DESKTOP_TEMPLATE}" NAME)
file(MAKE_DIRECTORY "${DRIFTELLE_DESKTOP_STAGE}")
file(WRITE "${DRIFTELLE_DESKTOP_STAGE}/${_name}" "${_entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${DRIFTELLE_DESKTOP_STAGE}/${_name}")

# Writes the two programs' menu entries into <dir>, their Exec lines naming
# the programs in <programs>. Used by the install step (under the prefix) and
# by the Debian package (the system-wide launchers).
#   nupia_write_desktop_entries(<templates> <dir> <programs> <nupia name> <report name>)

# An Exec argument: quoted when it holds anything but plain path characters,
# with the escapes the desktop entry format asks for inside the quotes.
function(nupia_exec_argument path out)
  if(path MATCHES "^[A-Za-z0-9/._+-]+$")
    set(${out} "${path}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "\\" "\\\\\\\\" q "${path}")
  string(REPLACE "\"" "\\\\\"" q "${q}")
  string(REPLACE "`" "\\\\`" q "${q}")
  string(REPLACE "$" "\\\\$" q "${q}")
  string(REPLACE "%" "%%" q "${q}")
  set(${out} "\"${q}\"" PARENT_SCOPE)
endfunction()

function(nupia_write_desktop_entries templates dir programs nupia report)
  foreach(pair "nupia;${nupia}" "zurazado;${report}")
    list(GET pair 0 entry)
    list(GET pair 1 program)
    nupia_exec_argument("${programs}/${program}" EXEC)
    file(READ "${templates}/${entry}.desktop.in" text)
    string(CONFIGURE "${text}" text @ONLY)
    file(WRITE "${dir}/${entry}.desktop" "${text}")
  endforeach()
endfunction()

# The listener's autostart entry, starting <program>.
function(nupia_write_autostart_entry templates dir program)
  nupia_exec_argument("${program}" EXEC)
  file(READ "${templates}/nupia-listen.desktop.in" text)
  string(CONFIGURE "${text}" text @ONLY)
  file(WRITE "${dir}/nupia-listen.desktop" "${text}")
endfunction()

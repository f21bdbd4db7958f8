# Run by cpack on the staged program folder before it is packed. A program
# folder installed system-wide is read-only for its users, yet the program
# keeps its database, backups and run lock beside itself. So the package
# holds the folder without a database, plus an empty one to start from, and a
# launcher per program that lays out the user's own program folder
# ($NUPIA_HOME, else ~/nupia, as scripts/setup does) and starts the copy there.
# The menu entries start the launchers.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(folder "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${folder}/nupia")
  message(FATAL_ERROR "No program folder staged at ${folder}")
endif()

file(MAKE_DIRECTORY "${folder}/empty")
file(RENAME "${folder}/NUDATA.mdb" "${folder}/empty/NUDATA.mdb")

file(MAKE_DIRECTORY "${root}/usr/share/icons/hicolor" "${root}/usr/share/applications" "${root}/usr/bin")
file(RENAME "${folder}/share/icons/hicolor/scalable" "${root}/usr/share/icons/hicolor/scalable")
file(REMOVE_RECURSE "${folder}/share")

set(NUPIA_SYSTEM_FOLDER "${CPACK_PACKAGING_INSTALL_PREFIX}")
foreach(pair "nupia;nupia" "zurazado;ZURAZADO" "nupia-listen;nupia-listen")
  list(GET pair 0 NUPIA_LAUNCHER)
  list(GET pair 1 NUPIA_PROGRAM)
  configure_file("${CPACK_NUPIA_SOURCE_DIR}/resources/desktop/launcher.in" "${root}/usr/bin/${NUPIA_LAUNCHER}" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

include("${CPACK_NUPIA_SOURCE_DIR}/cmake/DesktopEntries.cmake")
nupia_write_desktop_entries("${CPACK_NUPIA_SOURCE_DIR}/resources/desktop" "${root}/usr/share/applications" /usr/bin
                            nupia zurazado)
# The listener's autostart entry's template; the window 再生の記録 writes the
# user's own entry, starting the listener of the user's program folder.
file(MAKE_DIRECTORY "${root}/usr/share/nupia/autostart")
nupia_write_autostart_entry("${CPACK_NUPIA_SOURCE_DIR}/resources/desktop" "${root}/usr/share/nupia/autostart"
                            /usr/bin/nupia-listen)

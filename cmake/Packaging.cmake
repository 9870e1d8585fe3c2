# What `cmake --install` puts where, and the Windows ZIP.
#
# Linux: bin/lumaglide with the module Lumaglide.so beside it, where the
# program looks for it, and the frei0r plug-in in lib/frei0r-1.
# Windows: lumaglide.exe and Lumaglide.vdf side by side, with a short text on
# where the DLL goes; the `package` target zips them.
if(WIN32)
  install(TARGETS lumaglide RUNTIME DESTINATION .)
  install(TARGETS lumaglide_module LIBRARY DESTINATION .)
  set(LUMAGLIDE_INSTALL_TEXT ${CMAKE_BINARY_DIR}/INSTALL.txt)
  file(CONFIGURE OUTPUT ${LUMAGLIDE_INSTALL_TEXT} NEWLINE_STYLE CRLF CONTENT [[
Lumaglide @PROJECT_VERSION@ for the 64-bit VirtualDub

Lumaglide.vdf is the filter. Copy it into the "plugins64" folder inside
VirtualDub's program folder (make the folder if it is not there) and restart
VirtualDub: Lumaglide then appears in the list of video filters.

lumaglide.exe runs the same filter on a video stream from the command line.
It looks for Lumaglide.vdf in its own folder, so keep the two together;
"lumaglide --help" tells the rest.
]])
  install(FILES ${LUMAGLIDE_INSTALL_TEXT} DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME Lumaglide)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME Lumaglide-${PROJECT_VERSION}-win64)
  set(CPACK_STRIP_FILES TRUE)
  include(CPack)
else()
  install(TARGETS lumaglide RUNTIME DESTINATION bin)
  install(TARGETS lumaglide_module LIBRARY DESTINATION bin)
  install(TARGETS lumaglide_frei0r LIBRARY DESTINATION lib/frei0r-1)

  # The editors' files for the frei0r plug-in: Kdenlive's effect description
  # and Shotcut's filter panel, where each editor looks under its prefix.
  install(FILES ${PROJECT_SOURCE_DIR}/editors/kdenlive/frei0r_lumaglide.xml DESTINATION share/kdenlive/effects)
  install(FILES ${PROJECT_SOURCE_DIR}/editors/shotcut/lumaglide/meta_lumaglide.qml
    ${PROJECT_SOURCE_DIR}/editors/shotcut/lumaglide/ui.qml DESTINATION share/shotcut/qml/filters/lumaglide)
endif()

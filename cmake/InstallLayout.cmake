# Where `cmake --install` and the packages put each file, relative to the
# prefix; the same layout under any prefix, /usr for the Debian package.
#
# The module lives in a folder of its own under the multiarch library folder
# (it is loaded by the command line, not linked); the command line looks for
# it beside itself first, as in the build tree, then there, reached from its
# own folder. The frei0r plug-in goes where frei0r hosts look for plug-ins,
# the GStreamer plug-in where GStreamer looks for its own (its pluginsdir),
# the OBS module and its data where Debian's OBS Studio looks for them.
if(WIN32)
  set(LUMAGLIDE_INSTALL_BIN_DIR .)
  set(LUMAGLIDE_INSTALL_MODULE_DIR .)
else()
  set(LUMAGLIDE_INSTALL_BIN_DIR bin)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(LUMAGLIDE_INSTALL_MODULE_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/lumaglide)
    set(LUMAGLIDE_INSTALL_GSTREAMER_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/gstreamer-1.0)
  else()
    set(LUMAGLIDE_INSTALL_MODULE_DIR lib/lumaglide)
    set(LUMAGLIDE_INSTALL_GSTREAMER_DIR lib/gstreamer-1.0)
  endif()
  set(LUMAGLIDE_INSTALL_FREI0R_DIR lib/frei0r-1)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(LUMAGLIDE_INSTALL_OBS_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/obs-plugins)
  else()
    set(LUMAGLIDE_INSTALL_OBS_DIR lib/obs-plugins)
  endif()
  set(LUMAGLIDE_INSTALL_OBS_DATA_DIR share/obs/obs-plugins/lumaglide)
  set(LUMAGLIDE_INSTALL_DOC_DIR share/doc/lumaglide)
  set(LUMAGLIDE_INSTALL_MAN_DIR share/man/man1)
endif()
file(RELATIVE_PATH LUMAGLIDE_MODULE_DIR_FROM_BIN /${LUMAGLIDE_INSTALL_BIN_DIR} /${LUMAGLIDE_INSTALL_MODULE_DIR})

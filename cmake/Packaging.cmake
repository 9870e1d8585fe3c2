# What `cmake --install` puts where (the layout is cmake/InstallLayout.cmake),
# and the packages CPack makes of it: `lumaglide_<version>_amd64.deb` on
# Linux, `Lumaglide-<version>-win64.zip` for Windows.
set(LUMAGLIDE_MAINTAINER "Quillfern Co. Ltd. <lumaglide@quillfern.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillfern Co. Ltd.")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "smoothly adjusts brightness and contrast to desired levels")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES TRUE)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  install(TARGETS lumaglide RUNTIME DESTINATION ${LUMAGLIDE_INSTALL_BIN_DIR})
  install(TARGETS lumaglide_module LIBRARY DESTINATION ${LUMAGLIDE_INSTALL_MODULE_DIR})
  configure_file(${packaging}/INSTALL.txt.in ${CMAKE_BINARY_DIR}/INSTALL.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/INSTALL.txt ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME Lumaglide)
  set(CPACK_PACKAGE_FILE_NAME Lumaglide-${PROJECT_VERSION}-win64)
else()
  # Files are installed readable by all; only the program is executable.
  set(readable PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(TARGETS lumaglide RUNTIME DESTINATION ${LUMAGLIDE_INSTALL_BIN_DIR})
  install(TARGETS lumaglide_module LIBRARY DESTINATION ${LUMAGLIDE_INSTALL_MODULE_DIR} ${readable})
  install(TARGETS lumaglide_frei0r LIBRARY DESTINATION ${LUMAGLIDE_INSTALL_FREI0R_DIR} ${readable})
  install(TARGETS lumaglide_gstreamer LIBRARY DESTINATION ${LUMAGLIDE_INSTALL_GSTREAMER_DIR} ${readable})
  install(TARGETS lumaglide_obs LIBRARY DESTINATION ${LUMAGLIDE_INSTALL_OBS_DIR} ${readable})
  install(DIRECTORY ${LUMAGLIDE_OBS_PLUGIN_DIR}/data/ DESTINATION ${LUMAGLIDE_INSTALL_OBS_DATA_DIR}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  # The manual page, its options and settings sections written from the
  # command line's options table and the settings table, and the Debian
  # changelog, both compressed as Debian ships them.
  set(doc ${CMAKE_BINARY_DIR}/doc)
  configure_file(${packaging}/lumaglide.1.in ${doc}/lumaglide.1.in @ONLY)
  configure_file(${packaging}/changelog.in ${doc}/changelog @ONLY)
  add_executable(lumaglide_man_page ${packaging}/man_page.cpp)
  target_link_libraries(lumaglide_man_page PRIVATE lumaglide_cli_io lumaglide_warnings)
  add_custom_command(OUTPUT ${doc}/lumaglide.1.gz ${doc}/changelog.gz
    COMMAND lumaglide_man_page ${doc}/lumaglide.1.in ${doc}/lumaglide.1
    COMMAND gzip -9nf ${doc}/lumaglide.1
    COMMAND gzip -9nfk ${doc}/changelog
    DEPENDS lumaglide_man_page ${doc}/lumaglide.1.in ${doc}/changelog
    COMMENT "Writing the manual page")
  add_custom_target(lumaglide_docs ALL DEPENDS ${doc}/lumaglide.1.gz ${doc}/changelog.gz)
  install(FILES ${doc}/lumaglide.1.gz DESTINATION ${LUMAGLIDE_INSTALL_MAN_DIR})
  install(FILES ${packaging}/copyright ${doc}/changelog.gz DESTINATION ${LUMAGLIDE_INSTALL_DOC_DIR})

  # The editors' files for the frei0r plug-in: Kdenlive's effect description
  # and Shotcut's filter panel, where each editor looks under its prefix.
  install(FILES ${PROJECT_SOURCE_DIR}/editors/kdenlive/frei0r_lumaglide.xml DESTINATION share/kdenlive/effects ${readable})
  install(FILES ${PROJECT_SOURCE_DIR}/editors/shotcut/lumaglide/meta_lumaglide.qml
    ${PROJECT_SOURCE_DIR}/editors/shotcut/lumaglide/ui.qml DESTINATION share/shotcut/qml/filters/lumaglide
    ${readable})

  # lintian warns of one thing, maintscript-calls-ldconfig: CPack adds an
  # ldconfig call to postinst and postrm for any shared object under
  # /usr/lib/*/, here the plug-ins and the OBS module. It is harmless (the
  # cache just does not change) and CPack offers no way to leave it out short
  # of shipping maintainer scripts of our own.
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME lumaglide)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LUMAGLIDE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LUMAGLIDE_HOME_SITE}/brightness/)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The one command runs ffmpeg on media files; the frei0r hosts and OBS
  # Studio are the user's choice.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gstreamer1.0-tools, gstreamer1.0-plugins-bad, melt, obs-studio")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[Lumaglide measures every frame of a video and moves its brightness and
contrast smoothly towards target levels, following the picture at once at
scene changes.

This package holds the command-line program lumaglide, which runs the
filter on YUV4MPEG2 and raw streams (with ffmpeg, for any video file), the
GStreamer element lumaglide, which corrects YUV and RGB video in place in
any GStreamer pipeline, the frei0r plug-in lumaglide.so, which ffmpeg,
GStreamer and MLT find without further setup, with the panels that show it
in Kdenlive and Shotcut, and the OBS Studio filter Lumaglide, a live
correction for cameras, capture cards and media sources.]])
endif()
include(CPack)

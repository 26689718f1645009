# `cmake --install`: the installed tree, in the standard folders under the prefix.
# The program and its resource folder (the executable's folder) live together in lib/lumaret,
# the unit that an update replaces; bin/lumaret points there. The desktop entry, the AppStream
# metadata and the icons go where desktops look for them.
set(LUMARET_APP_DIR lib/lumaret)
install(TARGETS lumaret RUNTIME DESTINATION ${LUMARET_APP_DIR})
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK ../${LUMARET_APP_DIR}/lumaret \"\${bin}/lumaret\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/lumaret -> ../${LUMARET_APP_DIR}/lumaret\")")
# The resource folder's files (the upscaling shaders) beside the program, as in the build folder.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${LUMARET_APP_DIR})
# ".lumaret-version" marks lib/lumaret as a tree that updates itself (docs/updates.md).
install(CODE "
  set(marker \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${LUMARET_APP_DIR}/.lumaret-version\")
  file(WRITE \"\${marker}\" \"${LUMARET_APP_VERSION}\\n\")
  message(STATUS \"Installing: \${marker}\")")
install(FILES ${CMAKE_SOURCE_DIR}/data/${LUMARET_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/${LUMARET_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps)
foreach(size ${ICON_SIZES})
  install(FILES ${ICON_DIR}/${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME ${LUMARET_APP_ID}.png)
endforeach()

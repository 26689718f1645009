# The application's icon, drawn in data/icons as SVG, rendered to PNG sizes (installed by
# Install.cmake) and embedded for the windows as a GResource. Defines LUMARET_ICON_SOURCE, the
# generated C file that carries the window icons.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

set(LUMARET_APP_ID tv.lumaret.desktop)
set(ICON_SVG ${CMAKE_SOURCE_DIR}/data/icons/${LUMARET_APP_ID}.svg)
set(ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(ICON_SIZES 16 24 32 48 64 128 256 512)
# The window manager gets these; larger ones only cost memory in every window's properties.
set(WINDOW_ICON_SIZES 16 24 32 48 64 128 256)

set(ICON_PNGS)
foreach(size ${ICON_SIZES})
  set(png ${ICON_DIR}/${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${ICON_SVG}
    DEPENDS ${ICON_SVG}
    VERBATIM)
  list(APPEND ICON_PNGS ${png})
endforeach()

set(ICON_GRESOURCE_XML ${ICON_DIR}/icons.gresource.xml)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/tv/lumaret/desktop/icons\">\n")
foreach(size ${WINDOW_ICON_SIZES})
  string(APPEND xml "    <file>${size}.png</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(GENERATE OUTPUT ${ICON_GRESOURCE_XML} CONTENT "${xml}")

set(LUMARET_ICON_SOURCE ${CMAKE_BINARY_DIR}/generated/window_icons.c)
add_custom_command(
  OUTPUT ${LUMARET_ICON_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --c-name lumaret_window_icons
          --sourcedir ${ICON_DIR} --target ${LUMARET_ICON_SOURCE} ${ICON_GRESOURCE_XML}
  DEPENDS ${ICON_PNGS} ${ICON_GRESOURCE_XML}
  VERBATIM)
add_custom_target(window_icons DEPENDS ${LUMARET_ICON_SOURCE})


# Builds the page with Vite into web/dist and compiles it into a brotli-compressed asset table.
find_program(NPM npm REQUIRED)

file(GLOB_RECURSE PAGE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/web/src/*
  ${CMAKE_SOURCE_DIR}/web/public/*)
set(PAGE_INPUTS ${PAGE_SOURCES}
  ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/mini.html
  ${CMAKE_SOURCE_DIR}/web/package.json ${CMAKE_SOURCE_DIR}/web/vite.config.ts)

set(PAGE_STAMP ${CMAKE_BINARY_DIR}/page.stamp)
add_custom_command(
  OUTPUT ${PAGE_STAMP}
  COMMAND ${NPM} --prefix ${CMAKE_SOURCE_DIR}/web run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${PAGE_STAMP}
  DEPENDS ${PAGE_INPUTS}
  COMMENT "Building the page with Vite"
  VERBATIM)

add_executable(embed-assets ${CMAKE_SOURCE_DIR}/tools/embed-assets/embed_assets.cpp)
target_link_libraries(embed-assets PRIVATE PkgConfig::BROTLIENC)

set(PAGE_TABLE ${CMAKE_BINARY_DIR}/generated/asset_table.cpp)
add_custom_command(
  OUTPUT ${PAGE_TABLE}
  COMMAND embed-assets ${CMAKE_SOURCE_DIR}/web/dist ${PAGE_TABLE}
  DEPENDS embed-assets ${PAGE_STAMP}
  COMMENT "Embedding the page assets"
  VERBATIM)
add_custom_target(page_assets DEPENDS ${PAGE_TABLE})

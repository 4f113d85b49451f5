# Embeds the front-end build output (apps/desktop/dist) into the executable: every file is
# brotli-compressed into one blob that a generated source serves from memory. Without a built
# front end the table is empty, so host-only builds and tests still compile.
pkg_check_modules(EMBED_DEPS REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec libcrypto)

add_executable(pelmar_embed_assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp
                                   ${CMAKE_SOURCE_DIR}/src/shell/assets.cpp)
target_include_directories(pelmar_embed_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(pelmar_embed_assets PRIVATE PkgConfig::EMBED_DEPS)

set(FRONTEND_DIST ${CMAKE_SOURCE_DIR}/apps/desktop/dist)
# Globbed even when missing, so a later front-end build re-runs the configure step.
file(GLOB_RECURSE FRONTEND_FILES CONFIGURE_DEPENDS ${FRONTEND_DIST}/*)
if(EXISTS ${FRONTEND_DIST}/index.html)
  set(FRONTEND_DIST_ARG ${FRONTEND_DIST})
else()
  set(FRONTEND_DIST_ARG -)
  set(FRONTEND_FILES)
  message(STATUS "No front-end build in apps/desktop/dist: embedding an empty asset table")
endif()

set(FRONTEND_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${FRONTEND_GEN_DIR})
add_custom_command(
  OUTPUT ${FRONTEND_GEN_DIR}/embedded_assets.cpp ${FRONTEND_GEN_DIR}/embedded_assets.bin
  COMMAND pelmar_embed_assets ${FRONTEND_DIST_ARG} ${FRONTEND_GEN_DIR}/embedded_assets.cpp
          ${FRONTEND_GEN_DIR}/embedded_assets.bin
  DEPENDS pelmar_embed_assets ${FRONTEND_FILES}
  COMMENT "Embedding the front-end build"
  VERBATIM)
set_source_files_properties(${FRONTEND_GEN_DIR}/embedded_assets.cpp PROPERTIES
  OBJECT_DEPENDS ${FRONTEND_GEN_DIR}/embedded_assets.bin)
set(FRONTEND_GENERATED_SOURCES ${FRONTEND_GEN_DIR}/embedded_assets.cpp)

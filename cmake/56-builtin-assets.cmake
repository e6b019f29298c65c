# The files the core carries for personalisation: the built-in backgrounds, painted at build time by
# assets/make_backgrounds.cpp and packed into a zip, and the default skin (the page's own copy in
# ui/src/assets). Both land in the core's read-only data (src/personal/builtin_assets.h).
add_executable(make_backgrounds assets/make_backgrounds.cpp)
target_link_libraries(make_backgrounds PRIVATE ZLIB::ZLIB)
# A build tool: the sanitizer build's flags would only slow the painting down.
set_property(TARGET make_backgrounds PROPERTY COMPILE_OPTIONS -Wall -Wextra -Werror)
set_property(TARGET make_backgrounds PROPERTY LINK_OPTIONS "")

set(VELMORAN_ASSETS_GENERATED ${CMAKE_BINARY_DIR}/generated/personal)
set(VELMORAN_BACKGROUNDS_ZIP ${VELMORAN_ASSETS_GENERATED}/builtin_backgrounds.zip)
set(VELMORAN_DEFAULT_SKIN ${CMAKE_SOURCE_DIR}/ui/src/assets/default-skin.png)
set(VELMORAN_ASSETS_SOURCE ${VELMORAN_ASSETS_GENERATED}/builtin_asset_data.cpp)

add_custom_command(
  OUTPUT ${VELMORAN_BACKGROUNDS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORAN_ASSETS_GENERATED}
  COMMAND make_backgrounds ${VELMORAN_BACKGROUNDS_ZIP}
  DEPENDS make_backgrounds
  COMMENT "Painting the built-in backgrounds"
  VERBATIM)
add_custom_command(
  OUTPUT ${VELMORAN_ASSETS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${VELMORAN_ASSETS_SOURCE} -DHEADER=personal/builtin_assets.h
    "-DBLOBS=BuiltinBackgroundsZip=${VELMORAN_BACKGROUNDS_ZIP}|DefaultSkinPng=${VELMORAN_DEFAULT_SKIN}"
    -P ${CMAKE_SOURCE_DIR}/cmake/tools/embed_binary.cmake
  DEPENDS ${VELMORAN_BACKGROUNDS_ZIP} ${VELMORAN_DEFAULT_SKIN} ${CMAKE_SOURCE_DIR}/cmake/tools/embed_binary.cmake
  VERBATIM)
target_sources(velmoran_personal PRIVATE ${VELMORAN_ASSETS_SOURCE})
# .incbin reads the files when the source is assembled: a changed picture must rebuild the object.
set_source_files_properties(${VELMORAN_ASSETS_SOURCE} PROPERTIES
  OBJECT_DEPENDS "${VELMORAN_BACKGROUNDS_ZIP};${VELMORAN_DEFAULT_SKIN}")

if(TARGET unit_tests)
  target_compile_definitions(unit_tests PRIVATE VELMORAN_DEFAULT_SKIN_FILE="${VELMORAN_DEFAULT_SKIN}")
endif()

# The default player skin stored in the core: the skin replies fall back to these bytes when no skin
# file can be read. The page carries the same picture (ui/src/assets/default-skin.png); the core takes
# it from there as a byte list generated at configure time.
set(VELMORAN_BUILTIN_SKIN ${CMAKE_SOURCE_DIR}/ui/src/assets/default-skin.png)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMORAN_BUILTIN_SKIN})
file(READ ${VELMORAN_BUILTIN_SKIN} velmoran_builtin_skin_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," velmoran_builtin_skin_bytes "${velmoran_builtin_skin_hex}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/personal/builtin_skin_png.inc
  CONTENT "${velmoran_builtin_skin_bytes}\n")

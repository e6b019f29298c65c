# GLib (not GTK): full Unicode case mapping for the core's text helpers.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
target_link_libraries(velmoran_core_objs PUBLIC PkgConfig::GLIB)

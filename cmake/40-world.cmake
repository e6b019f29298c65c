# The test world: a loopback HTTPS server with generated certificates that plays every outside party
# (tests/world/). A library for the world tests and benchmarks, and velmoran-world to run it alone.
if(NOT VELMORAN_TESTS)
  return()
endif()
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_library(velmoran_world STATIC tests/world/world.cpp tests/world/certificates.cpp
  tests/world/launcher_routes.cpp tests/world/background_routes.cpp tests/world/modpack_fixture.cpp tests/world/neoforge_fixture.cpp)
target_include_directories(velmoran_world PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
# The game's payloads are built with the fixtures' zip writer.
target_link_libraries(velmoran_world PUBLIC velmoran_core_testing velmoran_test_support PkgConfig::HTTPLIB
  OpenSSL::SSL OpenSSL::Crypto)

add_executable(velmoran-world tests/world/world_main.cpp)
target_link_libraries(velmoran-world PRIVATE velmoran_world)

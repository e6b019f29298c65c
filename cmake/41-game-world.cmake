# The game side of the test world: the game maker's and Adoptium's payloads, and the fake Java
# runtime that the runtime archive carries as its "bin/java".
if(NOT VELMORAN_TESTS)
  return()
endif()

add_executable(velmoran-fake-java tests/world/fake_java.cpp tests/world/fake_java_installer.cpp)
target_include_directories(velmoran-fake-java PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(velmoran-fake-java PRIVATE nlohmann_json::nlohmann_json)

target_sources(velmoran_world PRIVATE tests/world/game_fixture.cpp)
target_compile_definitions(velmoran_world PRIVATE VELMORAN_FAKE_JAVA="$<TARGET_FILE:velmoran-fake-java>")
add_dependencies(velmoran_world velmoran-fake-java)

# The game's side of the fake Java runtime, and what the game-process tests need of it.
if(NOT VELMORAN_TESTS)
  return()
endif()

target_sources(velmoran-fake-java PRIVATE tests/world/fake_game.cpp)
target_include_directories(velmoran-fake-java PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# The unit tests start the fake game directly (no servers).
target_compile_definitions(unit_tests PRIVATE VELMORAN_FAKE_JAVA="$<TARGET_FILE:velmoran-fake-java>")
add_dependencies(unit_tests velmoran-fake-java)

# A real JVM proves the class path and the argument file where one is installed.
find_program(VELMORAN_JAVAC javac)
find_program(VELMORAN_JAVA java)
if(VELMORAN_JAVAC AND VELMORAN_JAVA)
  target_compile_definitions(unit_tests PRIVATE VELMORAN_JAVAC="${VELMORAN_JAVAC}" VELMORAN_JAVA="${VELMORAN_JAVA}")
endif()

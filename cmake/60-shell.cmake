# The desktop shell on GTK, the page and the executables (the shell's GTK-free parts, velmoran_shell,
# and the application layer, velmoran_app, are built with the other layers in CMakeLists.txt).
#   velmoran_page_files    the page's build output, Brotli-compressed into a generated source
#   velmoran_shell_gtk     the GTK/WebKitGTK shell; velmoran_shell_gtk_test adds the test hooks
#   velmoran-launcher      the shipped executable; velmoran-launcher-test the test build
if(NOT VELMORAN_SHELL)
  return()
endif()

pkg_check_modules(SHELL_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0)

# --- the page: built with Vite at build time, every file stored Brotli-compressed
add_executable(embed_files src/shell/tools/embed_files.cpp)
target_link_libraries(embed_files PRIVATE PkgConfig::BROTLI)

find_program(VELMORAN_NPM npm REQUIRED)
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/ui/node_modules/.bin/vite)
  message(FATAL_ERROR "ui/node_modules is missing: run scripts/setup (it runs npm ci for the page)")
endif()
file(GLOB_RECURSE VELMORAN_UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/src/*)
list(FILTER VELMORAN_UI_SOURCES EXCLUDE REGEX "(\\.test\\.tsx?|/testing/.*)$")
set(VELMORAN_PAGE_DIST ${CMAKE_BINARY_DIR}/page-dist)
set(VELMORAN_GENERATED ${CMAKE_BINARY_DIR}/generated/shell)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/page-dist.stamp
  COMMAND ${VELMORAN_NPM} exec --offline -- tsc --noEmit
  COMMAND ${VELMORAN_NPM} exec --offline -- vite build --outDir ${VELMORAN_PAGE_DIST} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/page-dist.stamp
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
  DEPENDS ${VELMORAN_UI_SOURCES} ui/index.html ui/vite.config.ts ui/tsconfig.json ui/package-lock.json
  COMMENT "Building the page with Vite"
  VERBATIM)
add_custom_command(
  OUTPUT ${VELMORAN_GENERATED}/embedded_page_files.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORAN_GENERATED}
  COMMAND embed_files --brotli ${VELMORAN_GENERATED}/embedded_page_files.cpp embedded_page_files ${VELMORAN_PAGE_DIST}
  DEPENDS ${CMAKE_BINARY_DIR}/page-dist.stamp embed_files
  COMMENT "Compressing the page into the executable"
  VERBATIM)
file(GLOB VELMORAN_ICONS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/icons/*.png)
add_custom_command(
  OUTPUT ${VELMORAN_GENERATED}/embedded_icon_files.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORAN_GENERATED}
  COMMAND embed_files ${VELMORAN_GENERATED}/embedded_icon_files.cpp embedded_icon_files ${CMAKE_SOURCE_DIR}/assets/icons
  DEPENDS ${VELMORAN_ICONS} embed_files
  VERBATIM)
add_library(velmoran_page_files STATIC
  ${VELMORAN_GENERATED}/embedded_page_files.cpp ${VELMORAN_GENERATED}/embedded_icon_files.cpp)
target_include_directories(velmoran_page_files PUBLIC ${CMAKE_SOURCE_DIR}/src)

# --- the GTK shell, once as shipped and once with the test hooks
set(VELMORAN_SHELL_GTK_SOURCES
  src/shell/bridge_script.cpp src/shell/gtk_shell.cpp src/shell/native_dialogs.cpp src/shell/opener.cpp
  src/shell/page_scheme.cpp src/shell/window_icons.cpp)
foreach(flavour ship test)
  set(lib velmoran_shell_gtk_${flavour})
  add_library(${lib} STATIC ${VELMORAN_SHELL_GTK_SOURCES})
  target_link_libraries(${lib} PUBLIC velmoran_shell velmoran_page_files PkgConfig::SHELL_GTK)
  if(flavour STREQUAL "test")
    target_compile_definitions(${lib} PUBLIC VELMORAN_SHELL_TEST_HOOKS=1)
  endif()
endforeach()

# The executables: the application layer with the process entry and its start on GTK.
add_executable(velmoran-launcher src/app/main.cpp src/app/run_app.cpp)
target_link_libraries(velmoran-launcher PRIVATE velmoran_app velmoran_shell_gtk_ship velmoran_core_shipped)
add_executable(velmoran-launcher-test src/app/main.cpp src/app/run_app.cpp)
target_link_libraries(velmoran-launcher-test PRIVATE velmoran_app velmoran_shell_gtk_test velmoran_core_testing)
# Each measures background videos in the child beside it.
add_dependencies(velmoran-launcher velmoran-video-probe)
add_dependencies(velmoran-launcher-test velmoran-video-probe)
install(TARGETS velmoran-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# --- tests
if(NOT VELMORAN_TESTS)
  return()
endif()
file(GLOB VELMORAN_SHELL_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/shell/*_test.cpp)
target_sources(unit_tests PRIVATE ${VELMORAN_SHELL_UNIT_TESTS})
target_link_libraries(unit_tests PRIVATE velmoran_shell velmoran_page_files)
target_compile_definitions(unit_tests PRIVATE
  VELMORAN_PAGE_DIST="${VELMORAN_PAGE_DIST}" VELMORAN_UI_DIR="${CMAKE_SOURCE_DIR}/ui")

# The page's component tests (Vitest, jsdom), split into groups that CTest runs side by side; each
# group keeps to two workers (and tells CTest so), so the groups share the machine with the rest.
# A group takes well under a minute on an idle machine; the limit leaves room for a crowded one. The last group takes every test file
# the others leave, so a new file always runs somewhere.
set(VELMORAN_PAGE_TEST_GROUPS
  "workshop|src/dialogs/workshop/"
  "app|src/App.test.tsx|src/screens/|src/home/")
set(VELMORAN_PAGE_TEST_REST)
foreach(group IN LISTS VELMORAN_PAGE_TEST_GROUPS)
  # name|path|path...: a path ending in "/" is a folder, else one file.
  string(REPLACE "|" ";" paths "${group}")
  list(POP_FRONT paths name)
  add_test(NAME page_api_${name}
    COMMAND ${VELMORAN_NPM} test --silent -- --maxWorkers=2 --minWorkers=1 ${paths}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
  set_tests_properties(page_api_${name} PROPERTIES LABELS page TIMEOUT 240 PROCESSORS 2)
  foreach(path IN LISTS paths)
    if(path MATCHES "/$")
      string(APPEND path "**")
    endif()
    list(APPEND VELMORAN_PAGE_TEST_REST --exclude ${path})
  endforeach()
endforeach()
add_test(NAME page_api_rest
  COMMAND ${VELMORAN_NPM} test --silent -- --maxWorkers=2 --minWorkers=1 ${VELMORAN_PAGE_TEST_REST}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
set_tests_properties(page_api_rest PROPERTIES LABELS page TIMEOUT 240 PROCESSORS 2)

find_program(VELMORAN_XVFB_RUN xvfb-run)
find_program(VELMORAN_WEBDRIVER WebKitWebDriver)
find_program(VELMORAN_NODE node)
if(VELMORAN_XVFB_RUN AND VELMORAN_WEBDRIVER AND VELMORAN_NODE)
  # -noreset: by default the X server resets when its last running client leaves, and drops a client
  # that has connected but not finished its setup at that moment. A launcher that starts while the
  # previous one closes would then fail "cannot open the display".
  set(VELMORAN_XVFB_ARGS "-screen 0 1920x1080x24 -nolisten tcp -noreset")
  add_test(NAME window_shell
    COMMAND ${VELMORAN_XVFB_RUN} -a -s "${VELMORAN_XVFB_ARGS}"
      ${VELMORAN_NODE} ${CMAKE_SOURCE_DIR}/tests/e2e/window_test.mjs
      --launcher $<TARGET_FILE:velmoran-launcher-test> --webdriver ${VELMORAN_WEBDRIVER}
      --world $<TARGET_FILE:velmoran-world> --artifacts ${CMAKE_BINARY_DIR}/test-artifacts)
  # GTK and WebKit keep caches for the life of the process; LeakSanitizer would report them at exit.
  # It runs by itself: beside the browser tests and the sanitized suites, the web view's video
  # playback in the dock step has stalled past the limit, while alone the whole test takes about three
  # minutes (a good part of it the launchers that wait out a hung account server before they end, and
  # about one the background videos' launcher, which lets every video loop).
  set_tests_properties(window_shell PROPERTIES LABELS window TIMEOUT 900 RUN_SERIAL TRUE
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;NO_AT_BRIDGE=1")
  # A real-window test of tests/e2e against the test world, by itself (RUN_SERIAL) as the one above.
  function(velmoran_window_test name script timeout)
    add_test(NAME ${name}
      COMMAND ${VELMORAN_XVFB_RUN} -a -s "${VELMORAN_XVFB_ARGS}"
        ${VELMORAN_NODE} ${CMAKE_SOURCE_DIR}/tests/e2e/${script}
        --launcher $<TARGET_FILE:velmoran-launcher-test> --webdriver ${VELMORAN_WEBDRIVER}
        --world $<TARGET_FILE:velmoran-world> ${ARGN})
    set_tests_properties(${name} PROPERTIES LABELS window TIMEOUT ${timeout} RUN_SERIAL TRUE
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;NO_AT_BRIDGE=1")
  endfunction()
  # Launchers as processes side by side: one per data folder, and a game that outlives its launcher.
  velmoran_window_test(window_processes launcher_processes_test.mjs 420)
  # The web view's PNG decoder judges how the launcher counts an animation's frames.
  velmoran_window_test(window_picture_frames picture_frames_test.mjs 300)
  # The web view's word on what it plays, and the window that outlives its web process. The test
  # build's coded-size switch lets the video check pass a file that the web view shows past the bounds.
  velmoran_window_test(window_web_process web_process_test.mjs 300 --launcher-args --video-check-coded-size)
  # The web view's video decoders judge the video check: videos crafted from real encoder output
  # (velmoran-test-videos, which prints what the check measures of each) played in the page.
  if(TARGET velmoran_test_support)
    add_executable(velmoran-test-videos tests/e2e/test_videos.cpp)
    target_link_libraries(velmoran-test-videos PRIVATE velmoran_test_support)
    add_dependencies(velmoran-test-videos velmoran-video-probe)
    velmoran_window_test(window_video_decoder video_decoder_test.mjs 300 --videos $<TARGET_FILE:velmoran-test-videos>)
  endif()
  # A skin file dropped or picked: the web view is handed only what the launcher took.
  velmoran_window_test(window_skin_drop skin_drop_test.mjs 300)
else()
  message(WARNING "xvfb-run, WebKitWebDriver or node missing: the window tests are not registered")
endif()

# The built page in headless Chromium with a fake bridge (ui/browser): particle layers, videos, the
# skin preview, the accessibility check of every screen and dialog, and the layout of every screen
# and dialog at two window sizes, one CTest entry each.
# Screenshots go to test-artifacts/. Each takes about two processors (the test and the browser).
find_program(VELMORAN_CHROMIUM chromium)
if(VELMORAN_NODE AND VELMORAN_CHROMIUM)
  set(VELMORAN_BROWSER_ENV
    "VELMORAN_PAGE_DIST=${VELMORAN_PAGE_DIST}"
    "VELMORAN_CHROMIUM=${VELMORAN_CHROMIUM}"
    "VELMORAN_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
  foreach(suite effects media accessibility)
    add_test(NAME page_browser_${suite}
      COMMAND ${VELMORAN_NODE} --test ${CMAKE_SOURCE_DIR}/ui/browser/${suite}.test.mjs
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
    set_tests_properties(page_browser_${suite} PROPERTIES LABELS page TIMEOUT 300 PROCESSORS 2
      ENVIRONMENT "${VELMORAN_BROWSER_ENV}")
  endforeach()
  foreach(size 1060x600 1280x720)
    add_test(NAME page_browser_layout_${size}
      COMMAND ${VELMORAN_NODE} --test ${CMAKE_SOURCE_DIR}/ui/browser/layout.test.mjs
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
    # Every screen, dialog and state at one size: the longest of the browser suites, about four
    # minutes on a crowded machine.
    set_tests_properties(page_browser_layout_${size} PROPERTIES LABELS page TIMEOUT 420 PROCESSORS 2
      ENVIRONMENT "${VELMORAN_BROWSER_ENV};VELMORAN_LAYOUT_SIZE=${size}")
  endforeach()
else()
  message(WARNING "node or chromium missing: the page's browser tests are not registered")
endif()

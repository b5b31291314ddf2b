# The editor's screenshots: a small program that renders the editor's main states to PNG files.
# Built only on request (scripts/screenshots.sh), never by the default build.

add_executable(VAROScreenshots EXCLUDE_FROM_ALL tools/screenshots/RenderEditorScreens.cpp
    tests/Support/LoopbackHttpServer.cpp)
# Xlib reads the screen for the store's web view, another program's window inside the editor's.
pkg_check_modules(SCREENSHOT_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(VAROScreenshots PRIVATE VAROStudioUsage PkgConfig::SCREENSHOT_X11)
# The store window's web view is a helper program next to the screenshot program.
add_dependencies(VAROScreenshots VAROStoreView)
target_include_directories(VAROScreenshots PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")

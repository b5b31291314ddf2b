# The editor's screenshots: a small program that renders the editor's main states to PNG files.
# Built only on request (scripts/screenshots.sh), never by the default build.

add_executable(VAROScreenshots EXCLUDE_FROM_ALL tools/screenshots/RenderEditorScreens.cpp)
target_link_libraries(VAROScreenshots PRIVATE VAROStudioUsage)
target_include_directories(VAROScreenshots PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")

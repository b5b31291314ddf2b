# One ctest test per GoogleTest suite instead of one per test case. A test process costs about a
# second before its first test runs (the sanitizer runtime, JUCE's start-up), and the first editor
# a process opens decodes its film strips (about 180 MB of pixels); the cases of a suite share both.
# The list is read from the program when ctest starts, so a new suite needs no new CMake run.
#
#   varo_add_test_suites(<target> [EXCLUDE <suite>...] [OWN_DISPLAY <suite>...] [TIMEOUT <seconds>])
#
# EXCLUDE names suites that get a test of their own elsewhere (another screen size, labels).
# OWN_DISPLAY names suites whose verdict depends on which window has the keyboard focus: each runs on
# a display server of its own (scripts/own-display.sh), where no other process's window (other
# suites, the store's web view) can take the focus from them.
# TIMEOUT only catches a hang: a suite may hold many slow cases on a loaded two-core machine.
function(varo_add_test_suites target)
    cmake_parse_arguments(ARG "" "TIMEOUT" "EXCLUDE;OWN_DISPLAY" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 1800)
    endif()
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT "cmake_minimum_required(VERSION 3.22)
set(VARO_SUITES_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(VARO_SUITES_TARGET [==[${target}]==])
set(VARO_SUITES_EXCLUDE [==[${ARG_EXCLUDE}]==])
set(VARO_SUITES_OWN_DISPLAY [==[${ARG_OWN_DISPLAY}]==])
set(VARO_SUITES_OWN_DISPLAY_SCRIPT [==[${CMAKE_CURRENT_SOURCE_DIR}/scripts/own-display.sh]==])
set(VARO_SUITES_TIMEOUT ${ARG_TIMEOUT})
include([==[${CMAKE_CURRENT_SOURCE_DIR}/cmake/ListTestSuites.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

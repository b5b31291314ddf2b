# Tests that load the built VST3 and LV2 bundles in a host built on JUCE's own hosting classes.
# They live in the plain release tree, since an instrumented bundle cannot be loaded here.

file(GLOB_RECURSE VARO_HOST_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/Host/*.cpp")

add_executable(VAROHostTests
    tests/Support/TestMain.cpp
    tests/Support/ChildProcess.cpp
    tests/Support/TestSupport.cpp
    ${VARO_HOST_TEST_SOURCES})
target_include_directories(VAROHostTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_link_libraries(VAROHostTests PRIVATE VAROStudioUsage GTest::gtest GTest::gmock)
varo_fast_starting_test_program(VAROHostTests)
add_dependencies(VAROHostTests VAROStudio_VST3 VAROStudio_LV2)

get_target_property(VARO_VST3_BUNDLE VAROStudio_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(VARO_LV2_BUNDLE VAROStudio_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
target_compile_definitions(VAROHostTests PRIVATE
    VARO_VST3_BUNDLE="${VARO_VST3_BUNDLE}"
    VARO_LV2_BUNDLE="${VARO_LV2_BUNDLE}"
    VARO_LV2_URI="${VARO_LV2_URI}"
    VARO_BLOB_CORPUS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/BlobRestore")

gtest_discover_tests(VAROHostTests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600 LABELS host)

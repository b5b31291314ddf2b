# Unit tests (GoogleTest through ctest). The test command builds them in the sanitizer tree.

find_package(GTest REQUIRED)

include(GoogleTest)
include(TestSuites)

if(VARO_BUILD_UNIT_TESTS)
    file(GLOB_RECURSE VARO_UNIT_TEST_SOURCES CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/Common/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/IR/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/State/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/Dsp/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/Plugin/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/Library/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/UI/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/Journeys/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/modules/*.cpp")

    add_executable(VAROUnitTests
        tests/Support/TestMain.cpp
        tests/Support/ChildProcess.cpp
        tests/Support/TestSupport.cpp
        tests/Support/AllocationCounter.cpp
        tests/Support/LoopbackHttpServer.cpp
        ${VARO_UNIT_TEST_SOURCES})
    target_include_directories(VAROUnitTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_link_libraries(VAROUnitTests PRIVATE VAROStudioUsage GTest::gtest GTest::gmock)
    # The store overlay's tests start the web-view helper, which lies next to the test program.
    add_dependencies(VAROUnitTests VAROStoreView)
    varo_fast_starting_test_program(VAROUnitTests)
    varo_batch_test_sources(VAROUnitTests)
    # The convolver's tests compute their reference by direct convolution in the test itself, which
    # unoptimised takes minutes: that file keeps -O1 (and so compiles on its own).
    if(VARO_SANITIZE)
        set_source_files_properties(tests/Dsp/PartitionedConvolverTests.cpp TARGET_DIRECTORY VAROUnitTests
            PROPERTIES COMPILE_OPTIONS -O1)
    endif()
    # The store overlay's tests include Xlib, whose macros (None, Bool, Status) break the JUCE
    # headers of whatever file follows them in a batch: that file compiles on its own.
    set_source_files_properties(tests/UI/Store/StoreOverlayTests.cpp TARGET_DIRECTORY VAROUnitTests
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    # The demo IR pack's tests read the committed files, run the install script and apply the
    # generator's own checks.
    target_include_directories(VAROUnitTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tools/cabinet_ir_generator")
    target_compile_definitions(VAROUnitTests PRIVATE VARO_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")

    # A small index of its own, made by the same generator from file names that exercise its
    # naming rules (blanks, dots, dropped characters, a leading digit, one file name twice).
    varo_add_resource_index(VAROResourceNameFixture
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/Fixtures/ResourceNames" ResourceNameFixture)
    target_link_libraries(VAROUnitTests PRIVATE VAROResourceNameFixture)

    # The header's preset menu closes when another process's window takes the focus; the export
    # dialog's length field and the library settings' dialogs take the keys only while they have it.
    varo_add_test_suites(VAROUnitTests
        EXCLUDE DatabaseStressTest EditorWindowSmallScreen
        OWN_DISPLAY HeaderFixture ExportDialogTest LibrarySettingsTest)

    # Half a minute of four processes on one library database with writers killed at random: a
    # test of its own, labelled "stress", whose time-out only catches a hang.
    add_test(NAME DatabaseStressTest.EveryLoggedCommitSurvivesWritersKilledAtRandom
        COMMAND VAROUnitTests --gtest_filter=DatabaseStressTest.*)
    set_tests_properties(DatabaseStressTest.EveryLoggedCommitSurvivesWritersKilledAtRandom PROPERTIES
        LABELS "stress;database"
        TIMEOUT 180)

    # The editor window on a small screen: a display server of its own, 1280 x 700.
    add_test(NAME EditorWindowSmallScreen.OnItsOwn1280x700Screen
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/scripts/own-display.sh" -s 1280x700
                $<TARGET_FILE:VAROUnitTests> --gtest_filter=EditorWindowSmallScreen.*)
    set_tests_properties(EditorWindowSmallScreen.OnItsOwn1280x700Screen PROPERTIES
        LABELS "gui"
        TIMEOUT 300)

    include(ArtTests)
    include(IncludeRules)

    # The real-time rules of the processor: a binary of its own, because it replaces the global
    # allocator and the pthread lock entry points to count what the audio thread does. Built along
    # with the unit tests.
    add_executable(VARORealtimeTests
        tests/Support/TestMain.cpp
        tests/Support/ChildProcess.cpp
        tests/Support/TestSupport.cpp
        tests/Realtime/RealtimeProbe.cpp
        tests/Realtime/ProcessorRealtimeTests.cpp
        tests/Realtime/AudioThreadEventsTests.cpp
        tests/Realtime/SlotMixSoakTests.cpp
        tests/Realtime/MarkerDragRealtimeTests.cpp
        tests/Realtime/InspectorRealtimeTests.cpp
        tests/Realtime/HeaderRealtimeTests.cpp
        tests/Realtime/SpeakerPanelRealtimeTests.cpp
        tests/Realtime/SearchAuditionRealtimeTests.cpp
        tests/Realtime/RecorderRealtimeTests.cpp)
    target_include_directories(VARORealtimeTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_link_libraries(VARORealtimeTests PRIVATE VAROStudioUsage GTest::gtest ${CMAKE_DL_LIBS})
    varo_fast_starting_test_program(VARORealtimeTests)
    # The probe replaces the allocator and the lock entry points: a translation unit of its own.
    set_source_files_properties(tests/Realtime/RealtimeProbe.cpp TARGET_DIRECTORY VARORealtimeTests
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    varo_batch_test_sources(VARORealtimeTests)

    # The preset menu is a popup window that closes when another window takes the focus, which the
    # windows of tests running beside it on the shared test display do: a display server of its own.
    varo_add_test_suites(VARORealtimeTests OWN_DISPLAY HeaderRealtime)
endif()

if(VARO_BUILD_HOST_TESTS)
    include(HostTests)
endif()

# Included by ctest when it starts (see TestSuites.cmake): asks the test program for its suites and
# adds one test per suite that runs all of that suite's cases in one process.

if(NOT EXISTS "${VARO_SUITES_EXECUTABLE}")
    add_test("${VARO_SUITES_TARGET}_NOT_BUILT" "${VARO_SUITES_EXECUTABLE}")
    return()
endif()

execute_process(COMMAND "${VARO_SUITES_EXECUTABLE}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result
    TIMEOUT 300)
if(NOT listing_result EQUAL 0)
    # A program that cannot list its tests fails as a test of its own, printing why.
    add_test("${VARO_SUITES_TARGET}_CANNOT_LIST_ITS_TESTS" "${VARO_SUITES_EXECUTABLE}" --gtest_list_tests)
    return()
endif()

# Suite lines start in the first column ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."); case
# lines are indented.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.")
        set(suite "${CMAKE_MATCH_1}")
        if(suite IN_LIST VARO_SUITES_EXCLUDE)
            continue()
        endif()
        if(suite IN_LIST VARO_SUITES_OWN_DISPLAY)
            add_test("${suite}" "${VARO_SUITES_OWN_DISPLAY_SCRIPT}" "${VARO_SUITES_EXECUTABLE}" "--gtest_filter=${suite}.*")
            set_tests_properties("${suite}" PROPERTIES LABELS "gui")
        else()
            add_test("${suite}" "${VARO_SUITES_EXECUTABLE}" "--gtest_filter=${suite}.*")
        endif()
        set_tests_properties("${suite}" PROPERTIES TIMEOUT ${VARO_SUITES_TIMEOUT})
    endif()
endforeach()

# The direction of every include of Source/ and modules/: a small tool of its own (no JUCE), built
# with the unit tests and run as a test. Its allow-list, tools/include_rules/AllowedIncludes.txt,
# may only shrink. `VAROIncludeRules <source dir> <allow-list> --report` prints the figures.

add_executable(VAROIncludeRules tools/include_rules/IncludeRules.cpp)
target_compile_features(VAROIncludeRules PRIVATE cxx_std_20)
add_dependencies(VAROUnitTests VAROIncludeRules)

add_test(NAME IncludeRules.EveryIncludePointsDownAndClosesNoCycle
    COMMAND VAROIncludeRules "${CMAKE_CURRENT_SOURCE_DIR}"
            "${CMAKE_CURRENT_SOURCE_DIR}/tools/include_rules/AllowedIncludes.txt")
set_tests_properties(IncludeRules.EveryIncludePointsDownAndClosesNoCycle PROPERTIES TIMEOUT 120)

# The check itself, on a small tree of its own that breaks every rule once; each test looks for its
# report (the check fails on that tree, so the exit status is not what is tested).
set(VARO_INCLUDE_RULES_FIXTURE "${CMAKE_CURRENT_SOURCE_DIR}/tests/Fixtures/IncludeRules/Breaches")
set(VARO_INCLUDE_RULES_CASES
    "ReportsAnIncludeThatReachesUp|modules/kit/Tool.cpp:1: includes Source/Dsp/Filter.h \\(kit reaching up to Dsp\\)"
    "ReportsAnIncludeThatClosesACycle|Source/State/Mixer.cpp:1: includes Source/State/Actions.h \\(closes a cycle of 2 components\\)"
    "ReportsAnAllowedIncludeNoLongerNeeded|no longer needed [^\n]*: Source/State/Slots.h -> Source/State/Mixer.h"
    "ReportsAFolderWithoutALayer|Source/Gadgets/Thing.h: its folder has no layer")
foreach(case IN LISTS VARO_INCLUDE_RULES_CASES)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 expected)
    add_test(NAME IncludeRules.${name}
        COMMAND VAROIncludeRules "${VARO_INCLUDE_RULES_FIXTURE}" "${VARO_INCLUDE_RULES_FIXTURE}/AllowedIncludes.txt")
    set_tests_properties(IncludeRules.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${expected}" TIMEOUT 60)
endforeach()
add_test(NAME IncludeRules.AcceptsAListedBreach
    COMMAND VAROIncludeRules "${VARO_INCLUDE_RULES_FIXTURE}" "${VARO_INCLUDE_RULES_FIXTURE}/AllowedIncludes.txt")
set_tests_properties(IncludeRules.AcceptsAListedBreach PROPERTIES
    PASS_REGULAR_EXPRESSION "include rule breach"
    FAIL_REGULAR_EXPRESSION "Source/Dsp/Filter.cpp:1"
    TIMEOUT 60)

# The direction of every include of Source/ and modules/: a small tool of its own (no JUCE), built
# with the unit tests and run as a test. Its allow-list, tools/include_rules/AllowedIncludes.txt,
# stays empty: any entry in it fails the test. `VAROIncludeRules <source dir> <allow-list> --report`
# prints the figures.

add_executable(VAROIncludeRules tools/include_rules/IncludeRules.cpp)
target_compile_features(VAROIncludeRules PRIVATE cxx_std_20)
add_dependencies(VAROUnitTests VAROIncludeRules)

add_test(NAME IncludeRules.EveryIncludePointsDownAndClosesNoCycle
    COMMAND VAROIncludeRules "${CMAKE_CURRENT_SOURCE_DIR}"
            "${CMAKE_CURRENT_SOURCE_DIR}/tools/include_rules/AllowedIncludes.txt")
set_tests_properties(IncludeRules.EveryIncludePointsDownAndClosesNoCycle PROPERTIES TIMEOUT 120)

# The check itself, on a small tree of its own that breaks every rule once; each test looks for its
# report (the check fails on that tree, so the exit status is not what is tested). Its allow-list
# names one of its breaches, which is reported all the same, and one include that breaks nothing.
set(VARO_INCLUDE_RULES_FIXTURE "${CMAKE_CURRENT_SOURCE_DIR}/tests/Fixtures/IncludeRules/Breaches")
set(VARO_INCLUDE_RULES_CASES
    "ReportsAnIncludeThatReachesUp|modules/kit/Tool.cpp:1: includes Source/Dsp/Filter.h \\(kit reaching up to Dsp\\)"
    "ReportsAnIncludeThatClosesACycle|Source/State/Mixer.cpp:1: includes Source/State/Actions.h \\(closes a cycle of 2 components\\)"
    "ReportsDspIncludingLibrary|Source/Dsp/Window.cpp:1: includes Source/Library/Index.h \\(Dsp reaching across to its sibling Library\\)"
    "ReportsLibraryIncludingDsp|Source/Library/Index.cpp:1: includes Source/Dsp/Filter.h \\(Library reaching across to its sibling Dsp\\)"
    "ReportsAListedBreach|Source/Dsp/Filter.cpp:1: includes Source/State/Slots.h \\(Dsp reaching up to State\\)"
    "ReportsTheEntryOfAListedBreach|listed in AllowedIncludes.txt \\(the list stays empty[^\n]*: Source/Dsp/Filter.cpp -> Source/State/Slots.h"
    "ReportsAnEntryThatMatchesNoBreach|listed in AllowedIncludes.txt but no longer needed [^\n]*: Source/State/Slots.h -> Source/State/Mixer.h"
    "ReportsAFolderWithoutALayer|Source/Gadgets/Thing.h: its folder has no layer")
foreach(case IN LISTS VARO_INCLUDE_RULES_CASES)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 expected)
    add_test(NAME IncludeRules.${name}
        COMMAND VAROIncludeRules "${VARO_INCLUDE_RULES_FIXTURE}" "${VARO_INCLUDE_RULES_FIXTURE}/AllowedIncludes.txt")
    set_tests_properties(IncludeRules.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${expected}" TIMEOUT 60)
endforeach()

# A tree that follows every rule: the check passes with an empty list (exit status 0) and fails with
# a list that holds one entry, the only thing it reports (the count line is printed with exit
# status 1).
set(VARO_INCLUDE_RULES_CLEAN "${CMAKE_CURRENT_SOURCE_DIR}/tests/Fixtures/IncludeRules/Clean")
add_test(NAME IncludeRules.PassesACleanTreeWithAnEmptyList
    COMMAND VAROIncludeRules "${VARO_INCLUDE_RULES_CLEAN}" "${VARO_INCLUDE_RULES_CLEAN}/EmptyList.txt")
add_test(NAME IncludeRules.FailsOnAnyEntryInTheList
    COMMAND VAROIncludeRules "${VARO_INCLUDE_RULES_CLEAN}" "${VARO_INCLUDE_RULES_CLEAN}/OneEntry.txt")
set_tests_properties(IncludeRules.PassesACleanTreeWithAnEmptyList PROPERTIES TIMEOUT 60)
set_tests_properties(IncludeRules.FailsOnAnyEntryInTheList PROPERTIES TIMEOUT 60
    PASS_REGULAR_EXPRESSION "listed in OneEntry.txt but no longer needed [^\n]*: Source/State/Slots.h -> Source/Dsp/Filter.h\n1 include rule breach")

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

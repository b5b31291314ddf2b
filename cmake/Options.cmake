# Build switches and tool settings shared by every target.

option(VARO_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VARO_SANITIZE_THREADS "Build everything with ThreadSanitizer (a separate tree, run by hand)" OFF)
option(VARO_BUILD_TESTS "Build the tests" ON)
option(VARO_BUILD_UNIT_TESTS "Build the unit tests (the test command runs them in the sanitizer tree)" ON)
option(VARO_BUILD_HOST_TESTS "Build the tests that load the built plug-in bundles" ON)
option(VARO_BUILD_BENCHMARKS "Build the benchmarks" ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

find_program(VARO_CCACHE ccache)
if(VARO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${VARO_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${VARO_CCACHE}")
endif()

if(VARO_SANITIZE)
    # JUCE is compiled into the same static library as the product code, so it is instrumented too.
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # An instrumented bundle cannot be loaded by an uninstrumented host.
    set(VARO_BUILD_HOST_TESTS OFF CACHE BOOL "" FORCE)
    set(VARO_BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)
endif()

if(VARO_SANITIZE_THREADS)
    if(VARO_SANITIZE)
        message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer: use a tree of its own")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    set(VARO_BUILD_HOST_TESTS OFF CACHE BOOL "" FORCE)
    set(VARO_BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)
endif()

# What keeps a cold build of the test command short (it must fit a 2-core machine with an empty
# compiler cache). New code keeps it that way by following these rules:
#  - JUCE compiles once per tree, into the shared-code target; everything else links that library.
#  - The product's sources compile in batches (below): JUCE's headers, about 40 000 lines, are
#    parsed once per batch rather than once per file, which was most of each file's compile time.
#    So names at file scope must be unique across the product (see below). (A precompiled header
#    of JUCE was measured too: at 350 MB its loading cost as much CPU time as the parse it saved.)
#  - No link-time optimisation: each LTO link redid JUCE and the product whole-program, once per
#    bundle and test host. The audio paths gain nothing measurable from it (bench/ tells).
#  - Links go through lld, which links the sanitizer tree's test programs in seconds.
#  - The sanitizer tree builds at -O1 with line tables only (-g1): enough for sanitizer reports with
#    file and line, at a fraction of the compile and link time of -O2 with full debug information.
#    The tests' own sources build there at -O0 (half the compile time; the tests' running time is in
#    the library). A test file that computes a heavy reference itself (a direct convolution, say)
#    keeps -O1 by a source property in cmake/Tests.cmake, and so compiles on its own.
#  - Batches hold sixteen files: each batch parses JUCE's headers once, and sixteen still leaves
#    enough batches to keep two cores busy to the end of the build.
#  - The unit tests, the real-time tests and the benchmarks compile in batches too (below): each test file keeps everything after its
#    includes in a namespace named after the file (`namespace FooTestsFile { ... }`), so helpers and
#    using-directives of one file never meet those of another; helpers several files need live in
#    tests/Support.
#  - Prefer one more source in an existing test program to a new test program: each program links
#    the whole library. Code that several programs share compiles once, into an object library.
#  - Test programs link as plain (not position-independent) executables: ctest starts one process
#    per test, and a position-independent test program spent most of its start-up applying four
#    million relocations to its 270 MB image (twice the CPU time and memory of the plain link).

find_program(VARO_LLD ld.lld)
if(VARO_LLD)
    add_link_options(-fuse-ld=lld)
endif()

if(VARO_SANITIZE)
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
endif()

# JUCE's own module sources set switches before they include their headers: each stays a
# translation unit of its own.
function(varo_keep_juce_sources_apart target)
    get_target_property(juce_core_includes juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS juce_core_includes)
        if(EXISTS "${dir}/juce_core/juce_core.h")
            file(GLOB juce_module_sources "${dir}/*/*.cpp" "${dir}/*/*.c" "${dir}/*/*.mm")
            set_source_files_properties(${juce_module_sources} TARGET_DIRECTORY ${target}
                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()

# The product's sources compile in batches of sixteen files each (one parse of JUCE's headers per
# batch instead of per file). Names at file scope (anonymous namespaces, statics, macros) must
# therefore be unique across the product's sources: give helpers names that say what they do.
function(varo_batch_product_sources target)
    varo_keep_juce_sources_apart(${target})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 16)
endfunction()

# The unit tests compile in batches as well: their own sources parse JUCE's and GoogleTest's headers
# once per batch. A test source with compile definitions of its own stays apart (CMake leaves it out).
function(varo_batch_test_sources target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 16)
    # In the sanitizer tree the tests' own code builds without optimisation: it is mostly calls into
    # the library and GoogleTest's assertion templates, and at -O0 it compiles in about half the
    # time of -O1. The product and JUCE, where the tests spend their running time, stay at -O1.
    if(VARO_SANITIZE)
        target_compile_options(${target} PRIVATE -O0)
    endif()
    # A test fixture in a file's anonymous namespace is the base of the test classes GoogleTest
    # declares beside it. GCC accepts that silently in a file of its own, but warns once the file is
    # included into a batch, although nothing can be defined twice.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# A test program that starts once per test: linked at a fixed address, so the loader has no
# relocations to apply to its image at each start.
function(varo_fast_starting_test_program target)
    target_link_options(${target} PRIVATE -no-pie)
endfunction()

# Fuzz targets for every parser of input from outside the process. Each target is one source file
# defining LLVMFuzzerTestOneInput, built in one of two ways:
#  - VARO_FUZZ=ON (clang, a tree of its own, see scripts/fuzz.sh): linked with libFuzzer, with the
#    shared code instrumented for coverage, AddressSanitizer and UndefinedBehaviorSanitizer;
#  - otherwise, with the unit tests: linked with a main that replays folders of inputs, and run by
#    ctest over the checked-in corpus of each target (fuzz/corpus/<name>).

option(VARO_FUZZ "Build the fuzz targets with libFuzzer (clang only; a tree of its own)" OFF)

set(VARO_FUZZ_TARGETS AudioContainers BlobRestore BlobRestoreConcurrentSave DamagedLibrary EmbeddedIR FolderNames IRFile LegacyState ListInputs Metadata SearchText StorePage TakeNames VorbisHeaders)

if(VARO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "The libFuzzer build needs clang: configure with CC=clang CXX=clang++")
    endif()
    if(VARO_SANITIZE OR VARO_SANITIZE_THREADS)
        message(FATAL_ERROR "The libFuzzer build brings its own sanitizers: leave VARO_SANITIZE* off")
    endif()

    set(VARO_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    target_compile_options(VAROStudio PRIVATE ${VARO_FUZZ_FLAGS})
elseif(NOT (VARO_BUILD_TESTS AND VARO_BUILD_UNIT_TESTS))
    return()
endif()

set(VARO_FUZZ_EXECUTABLES)

# What every harness shares compiles once (it parses JUCE's headers): the process set-up and, in the
# replay build, the main that replays a corpus.
add_library(VAROFuzzSupport OBJECT fuzz/FuzzSupport.cpp)
if(NOT VARO_FUZZ)
    target_sources(VAROFuzzSupport PRIVATE fuzz/ReplayMain.cpp)
endif()
target_include_directories(VAROFuzzSupport PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/fuzz")
target_link_libraries(VAROFuzzSupport PRIVATE VAROStudioUsage)
if(VARO_FUZZ)
    target_compile_options(VAROFuzzSupport PRIVATE ${VARO_FUZZ_FLAGS})
endif()

foreach(name IN LISTS VARO_FUZZ_TARGETS)
    set(target VAROFuzz${name})
    add_executable(${target} fuzz/${name}Fuzzer.cpp $<TARGET_OBJECTS:VAROFuzzSupport>)
    # The tests' header-only helpers (a processor that does nothing) serve the harnesses too.
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/fuzz" "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_link_libraries(${target} PRIVATE VAROStudioUsage)
    list(APPEND VARO_FUZZ_EXECUTABLES ${target})

    if(VARO_FUZZ)
        target_compile_options(${target} PRIVATE ${VARO_FUZZ_FLAGS})
        target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    else()
        set(corpora "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name}")
        # The concurrent save takes the same blobs: every input that found a fault on the restore
        # road is also restored from a host thread and saved while pending.
        if(name STREQUAL "BlobRestoreConcurrentSave")
            list(APPEND corpora "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/BlobRestore")
        endif()
        add_test(NAME FuzzReplay.${name} COMMAND ${target} ${corpora})
        set_tests_properties(FuzzReplay.${name} PROPERTIES TIMEOUT 600)
    endif()
endforeach()

add_custom_target(VAROFuzzTargets DEPENDS ${VARO_FUZZ_EXECUTABLES})

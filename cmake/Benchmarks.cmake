# Speed and memory targets (Google Benchmark). Built by the test command so they keep compiling
# (not registered with ctest, so CI never runs them); run by hand: build/release/bench/VAROBenchmarks.

find_package(benchmark REQUIRED)

file(GLOB_RECURSE VARO_BENCH_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp")

add_executable(VAROBenchmarks ${VARO_BENCH_SOURCES})
set_target_properties(VAROBenchmarks PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
target_link_libraries(VAROBenchmarks PRIVATE VAROStudioUsage benchmark::benchmark)
# Batched like the tests: each benchmark file keeps everything after its includes in a namespace
# named after the file (`namespace FooBenchmarksFile { ... }`).
varo_batch_test_sources(VAROBenchmarks)

# zita-convolver, the yardstick the slot convolutions are measured against (benchmarks only).
find_path(ZITA_CONVOLVER_INCLUDE_DIR NAMES zita-convolver.h REQUIRED)
find_library(ZITA_CONVOLVER_LIBRARY NAMES zita-convolver REQUIRED)
target_include_directories(VAROBenchmarks PRIVATE "${ZITA_CONVOLVER_INCLUDE_DIR}")
target_link_libraries(VAROBenchmarks PRIVATE "${ZITA_CONVOLVER_LIBRARY}" PkgConfig::FFTW3F Threads::Threads)

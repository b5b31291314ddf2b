# Speed and memory targets (Google Benchmark). Built by the test command so they keep compiling;
# run by hand: build/release/bench/VAROBenchmarks.

find_package(benchmark REQUIRED)

file(GLOB_RECURSE VARO_BENCH_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp")

add_executable(VAROBenchmarks ${VARO_BENCH_SOURCES})
set_target_properties(VAROBenchmarks PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
target_link_libraries(VAROBenchmarks PRIVATE VAROStudioUsage benchmark::benchmark)

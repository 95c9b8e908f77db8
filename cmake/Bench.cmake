# Benchmarks: speed and memory targets live here, never in timed tests.
file(GLOB Z47_BENCH_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/bench/*.cpp")
if(Z47_BENCH_SOURCES)
    add_executable(z47_bench ${Z47_BENCH_SOURCES})
    target_link_libraries(z47_bench PRIVATE z47_shared_usage)
endif()

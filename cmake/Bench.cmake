# Benchmarks: speed and memory targets live here, never in timed tests.
file(GLOB Z47_BENCH_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/bench/*.cpp")
if(Z47_BENCH_SOURCES)
    # The benchmark runs in a temporary home like the tests, so it never reads or writes a user's
    # bank or settings and every run starts from the factory Default.
    add_executable(z47_bench ${Z47_BENCH_SOURCES} "${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp")
    target_include_directories(z47_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests")
    target_link_libraries(z47_bench PRIVATE z47_shared_usage)
endif()

# Resident memory of the panel's art with one and with four panels: build/z47_memory_bench.
add_executable(z47_memory_bench "${CMAKE_SOURCE_DIR}/bench/memory/PanelMemoryBench.cpp"
    "${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp")
target_include_directories(z47_memory_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(z47_memory_bench PRIVATE z47_shared_usage)

# The blurred picture behind the overlays at a 2304-pixel-wide editor: build/z47_blur_bench.
add_executable(z47_blur_bench "${CMAKE_SOURCE_DIR}/bench/blur/BlurBench.cpp"
    "${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp")
target_include_directories(z47_blur_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(z47_blur_bench PRIVATE z47_shared_usage)

# Time and memory of the bank index for 2,000 and 20,000 presets: build/z47_bank_bench.
add_executable(z47_bank_bench "${CMAKE_SOURCE_DIR}/bench/bank/BankIndexBench.cpp"
    "${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp")
target_include_directories(z47_bank_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(z47_bank_bench PRIVATE z47_shared_usage)

# Opening the bank browser over 2,000 presets in 200 folders: build/z47_browser_bench.
add_executable(z47_browser_bench "${CMAKE_SOURCE_DIR}/bench/browser/BrowserBench.cpp"
    "${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp")
target_include_directories(z47_browser_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(z47_browser_bench PRIVATE z47_shared_usage)

# The two transformers alone, as the chain pairs them at 48 kHz and 4x: build/z47_transformer_bench.
add_executable(z47_transformer_bench "${CMAKE_SOURCE_DIR}/bench/transformer/TransformerBench.cpp"
    "${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp")
target_include_directories(z47_transformer_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/bench")
target_link_libraries(z47_transformer_bench PRIVATE z47_shared_usage)

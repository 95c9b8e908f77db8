# libFuzzer targets over the state chunk and the preset reader. Needs clang (and its fuzzer
# runtime): configure a separate tree with CC=clang-14 CXX=clang++-14 -DZ47_FUZZ=ON and a build
# type other than Release (the release LTO flags need a linker plug-in clang's fuzzer link lacks).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "Z47_FUZZ needs clang (for example CC=clang-14 CXX=clang++-14)")
endif()

set(Z47_FUZZ_SANITIZERS "address,undefined" CACHE STRING "Sanitizers the fuzz build runs under")

# The shared code (and the framework inside it) is instrumented for coverage and the sanitizers.
target_compile_options(Z47Vorlaine PRIVATE -fsanitize=${Z47_FUZZ_SANITIZERS},fuzzer-no-link -fno-omit-frame-pointer)
target_link_options(Z47Vorlaine PUBLIC -fsanitize=${Z47_FUZZ_SANITIZERS})

foreach(_z47_fuzz_target StateChunk PresetFile)
    string(TOLOWER "${_z47_fuzz_target}" _z47_fuzz_name)
    add_executable(z47_fuzz_${_z47_fuzz_name}
        "${CMAKE_SOURCE_DIR}/fuzz/Fuzz${_z47_fuzz_target}.cpp"
        "${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp")
    target_include_directories(z47_fuzz_${_z47_fuzz_name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
    target_compile_options(z47_fuzz_${_z47_fuzz_name} PRIVATE -fsanitize=${Z47_FUZZ_SANITIZERS},fuzzer)
    target_link_options(z47_fuzz_${_z47_fuzz_name} PRIVATE -fsanitize=${Z47_FUZZ_SANITIZERS},fuzzer)
    target_link_libraries(z47_fuzz_${_z47_fuzz_name} PRIVATE z47_shared_usage)
endforeach()

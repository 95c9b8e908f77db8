# ThreadSanitizer build of the shared code (JUCE's modules included) and of z47_tests, for the
# threading stress tests. Not for CI; a separate build folder, without LTO:
#
#   cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZ47_TSAN=ON -DZ47_BUILD_BENCH=OFF
#   cmake --build build-tsan --target z47_tests -j6
#   TSAN_OPTIONS="halt_on_error=0" ./build-tsan/z47_tests --gtest_filter='EngineSwitch*'
#
# The allocation and lock counters of tests/support/RealtimeGuard.cpp replace malloc and
# pthread_mutex_lock, which ThreadSanitizer needs for itself; they count nothing in this build.
set(Z47_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer -g)

target_compile_options(Z47Vorlaine PUBLIC ${Z47_TSAN_FLAGS})
target_link_options(Z47Vorlaine PUBLIC -fsanitize=thread)
target_compile_definitions(Z47Vorlaine PUBLIC Z47_TSAN=1)

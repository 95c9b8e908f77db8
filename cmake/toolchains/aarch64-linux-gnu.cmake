# Cross build for arm64 Linux with Debian's cross compiler and the arm64 libraries of multiarch;
# programs built for arm64 (the art generator, the tests) run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

find_program(Z47_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${Z47_QEMU_AARCH64};-L;/usr/aarch64-linux-gnu")

# JUCE's CMake files and its juceaide are the build machine's; headers and libraries are arm64's.
file(GLOB Z47_JUCE_CONFIG_DIRS "/usr/lib/x86_64-linux-gnu/cmake/JUCE-*")
list(GET Z47_JUCE_CONFIG_DIRS 0 JUCE_DIR)
# Products and sums round one by one, as the x86-64 build's baseline code does, and the
# framework's filters snap to zero as they do on x86-64 (SnapToZero.h).
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off -include ${CMAKE_CURRENT_LIST_DIR}/SnapToZero.h")
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

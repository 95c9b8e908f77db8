# One unit-test program over the shared code, and one that hosts the built VST3.
find_package(GTest REQUIRED)
include(GoogleTest)

# Z47_TEST_FOLDERS (say "engine") narrows the unit tests to those folders and leaves out the host
# tests, as the arm64 cross build does.
set(Z47_TEST_FOLDERS "" CACHE STRING "Folders under tests/ to build the unit tests of (all when empty)")
if(Z47_TEST_FOLDERS)
    set(Z47_TEST_GLOBS "${CMAKE_SOURCE_DIR}/tests/TestMain.cpp" "${CMAKE_SOURCE_DIR}/tests/support/*.cpp"
                       "${CMAKE_SOURCE_DIR}/tests/support/*.h")
    foreach(folder IN LISTS Z47_TEST_FOLDERS)
        list(APPEND Z47_TEST_GLOBS "${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/tests/${folder}/*.h")
    endforeach()
else()
    set(Z47_TEST_GLOBS "${CMAKE_SOURCE_DIR}/tests/*.cpp" "${CMAKE_SOURCE_DIR}/tests/*.h")
endif()
file(GLOB_RECURSE Z47_TEST_SOURCES CONFIGURE_DEPENDS ${Z47_TEST_GLOBS})
list(FILTER Z47_TEST_SOURCES EXCLUDE REGEX "/tests/host/")

add_executable(z47_tests ${Z47_TEST_SOURCES})
target_include_directories(z47_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(z47_tests PRIVATE z47_shared_usage GTest::gtest GTest::gmock)
target_compile_definitions(z47_tests PRIVATE Z47_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# Tests named OnScreen* put windows on the desktop: they run under a virtual display (label "display"),
# one at a time (windows side by side on one display take each other's keyboard focus).
# Z47_TEST_TIMEOUT: seconds a test may take (an emulated run needs more).
set(Z47_TEST_TIMEOUT 300 CACHE STRING "Seconds each unit test may take")
gtest_discover_tests(z47_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-OnScreen*" PROPERTIES TIMEOUT ${Z47_TEST_TIMEOUT})
gtest_discover_tests(z47_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "OnScreen*" TEST_SUFFIX ".display"
                     PROPERTIES TIMEOUT ${Z47_TEST_TIMEOUT} LABELS display RUN_SERIAL TRUE)

if(Z47_TEST_FOLDERS)
    return()
endif()

# Host-level test: JUCE's own VST3 hosting loads the built bundle in a separate program.
# z47_host_gui_tests opens the plug-ins' editors and needs a display: its tests carry the CTest
# label "display", which scripts/test runs under a virtual display.
foreach(host_target z47_host_tests z47_host_gui_tests)
    juce_add_console_app(${host_target} PRODUCT_NAME "${host_target}")
    target_sources(${host_target} PRIVATE
        "${CMAKE_SOURCE_DIR}/tests/support/RealtimeGuard.cpp"
        "${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp"
        "${CMAKE_SOURCE_DIR}/tests/support/XErrors.cpp")
    target_include_directories(${host_target} PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/src")
    target_compile_definitions(${host_target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        Z47_VST3_BINARY="$<TARGET_FILE:Z47Vorlaine_VST3>"
        Z47_LV2_BUNDLE="$<TARGET_FILE_DIR:Z47Vorlaine_LV2>"
        Z47_LV2_BINARY="$<TARGET_FILE:Z47Vorlaine_LV2>"
        Z47_LV2_URI="${Z47_LV2_URI}")
    target_link_libraries(${host_target} PRIVATE
        juce::juce_audio_processors juce::juce_recommended_config_flags
        GTest::gtest PNG::PNG JPEG::JPEG ZLIB::ZLIB)
    add_dependencies(${host_target} Z47Vorlaine_VST3 Z47Vorlaine_LV2)
endforeach()
target_sources(z47_host_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/host/HostedPluginTest.cpp")
target_sources(z47_host_gui_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/host/HostedEditorTest.cpp")
gtest_discover_tests(z47_host_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
gtest_discover_tests(z47_host_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS display RUN_SERIAL TRUE)

# The snapshot tool renders every picture without a display.
add_test(NAME z47_snapshots_render COMMAND z47_snapshots "${CMAKE_BINARY_DIR}/snapshot-check")

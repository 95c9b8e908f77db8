# The shared-code target Z47Vorlaine holds every source of the system; VST3, LV2, Standalone (and AAX
# when an SDK is given) are JUCE's thin wrappers around it. Tests and benchmarks link it directly.
set(Z47_FORMATS VST3 LV2 Standalone)
if(Z47_AAX_SDK_PATH)
    juce_set_aax_sdk_path("${Z47_AAX_SDK_PATH}")
    list(APPEND Z47_FORMATS AAX)
endif()

set(Z47_LV2_URI "https://quelvar.invalid/plugins/z47-vorlaine")

juce_add_plugin(Z47Vorlaine
    PRODUCT_NAME "Z47 Vorlaine"
    COMPANY_NAME "Quelvar"
    COMPANY_WEBSITE "https://quelvar.invalid"
    # A URI, as LV2's foaf:mbox takes it (a bare address would resolve inside the bundle).
    COMPANY_EMAIL "mailto:support@quelvar.invalid"
    BUNDLE_ID "invalid.quelvar.z47vorlaine"
    PLUGIN_MANUFACTURER_CODE Qlvr
    PLUGIN_CODE Z47v
    VERSION ${PROJECT_VERSION}
    FORMATS ${Z47_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx Dynamics
    AAX_CATEGORY AAX_ePlugInCategory_Dynamics
    LV2URI "${Z47_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE)

# The processor's single program has no name; its LV2 preset would be a blank entry in hosts.
add_custom_command(TARGET Z47Vorlaine_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=$<TARGET_FILE_DIR:Z47Vorlaine_LV2>/manifest.ttl"
            -P "${CMAKE_SOURCE_DIR}/cmake/Lv2Manifest.cmake"
    VERBATIM)

file(GLOB_RECURSE Z47_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/src/*.cpp"
    "${CMAKE_SOURCE_DIR}/src/*.h")
list(FILTER Z47_SOURCES EXCLUDE REGEX "/src/processor/standalone/")
target_sources(Z47Vorlaine PRIVATE ${Z47_SOURCES})

# The Standalone gets an entry point of its own that reports a missing display.
target_sources(Z47Vorlaine_Standalone PRIVATE "${CMAKE_SOURCE_DIR}/src/processor/standalone/StandaloneMain.cpp")
target_compile_definitions(Z47Vorlaine_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1)
target_include_directories(Z47Vorlaine PUBLIC "${CMAKE_SOURCE_DIR}/src")

include(Resources)

target_compile_definitions(Z47Vorlaine
    PUBLIC
        # Debian's settings header would otherwise give LV2 the bare product name as its URI.
        JucePlugin_LV2URI="${Z47_LV2_URI}"
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_LAME_AUDIO_FORMAT=0
        JUCE_USE_WINDOWS_MEDIA_FORMAT=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_link_libraries(Z47Vorlaine
    PRIVATE
        z47_resources
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_dsp
        juce::juce_gui_basics
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_lto_flags
        juce::juce_recommended_warning_flags
        PNG::PNG JPEG::JPEG ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})

# GCC's link-time optimisation runs its partitions one after another unless told to use the
# machine's cores; the compile flags stay as they are.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(Z47Vorlaine PUBLIC $<$<CONFIG:Release>:-flto=auto>)
endif()

# Tests and benchmarks compile against the same JUCE configuration as the shared code.
add_library(z47_shared_usage INTERFACE)
target_include_directories(z47_shared_usage INTERFACE $<TARGET_PROPERTY:Z47Vorlaine,INCLUDE_DIRECTORIES>)
target_compile_definitions(z47_shared_usage INTERFACE $<TARGET_PROPERTY:Z47Vorlaine,COMPILE_DEFINITIONS>)
target_link_libraries(z47_shared_usage INTERFACE Z47Vorlaine)

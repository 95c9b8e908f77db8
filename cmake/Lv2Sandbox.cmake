# JUCE's LV2 build step loads the plug-in to write its manifest, which constructs a processor, which
# writes the Default preset. A target of our own named juce_lv2_helper (JUCE then uses it instead of
# building its own) runs the real helper with HOME and the XDG folders inside the build tree.
get_target_property(_z47_real_lv2_helper juce::juce_lv2_helper IMPORTED_LOCATION_NONE)
if(NOT _z47_real_lv2_helper)
    get_target_property(_z47_real_lv2_helper juce::juce_lv2_helper LOCATION)
endif()

add_executable(juce_lv2_helper "${CMAKE_SOURCE_DIR}/tools/lv2_manifest_sandbox.c")
target_compile_definitions(juce_lv2_helper PRIVATE
    Z47_REAL_LV2_HELPER="${_z47_real_lv2_helper}"
    Z47_SANDBOX_DIR="${CMAKE_BINARY_DIR}/lv2-manifest-home")

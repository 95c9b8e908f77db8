# Embedded resources: the generated art and the font, compiled into one binary-data library.
set(Z47_FONT_FILE "/usr/share/fonts/opentype/inter/Inter-SemiBoldItalic.otf")
if(NOT EXISTS "${Z47_FONT_FILE}")
    message(FATAL_ERROR "Inter SemiBold Italic not found; install the package fonts-inter")
endif()
file(GLOB Z47_RESOURCE_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/resources/data/*")
juce_add_binary_data(z47_resources
    HEADER_NAME Z47BinaryData.h
    NAMESPACE Z47BinaryData
    SOURCES "${Z47_FONT_FILE}" ${Z47_RESOURCE_FILES})
set_target_properties(z47_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)

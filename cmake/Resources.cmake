# Embedded resources: the generated art and the font, compiled into one binary-data library.
set(Z47_FONT_FILE "/usr/share/fonts/opentype/inter/Inter-SemiBoldItalic.otf")
if(NOT EXISTS "${Z47_FONT_FILE}")
    message(FATAL_ERROR "Inter SemiBold Italic not found; install the package fonts-inter")
endif()

include(Art)

file(GLOB Z47_RESOURCE_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/resources/data/*")
set(Z47_RESOURCE_INPUTS "${Z47_FONT_FILE}" ${Z47_RESOURCE_FILES} ${Z47_ART_FILES})

# juce_add_binary_data wants its inputs at configure time; the art exists only after the
# generator ran, so the library is set up here with the same tool and layout.
set(Z47_RESOURCE_DIR "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_z47_resources/JuceLibraryCode")
file(MAKE_DIRECTORY "${Z47_RESOURCE_DIR}")
list(LENGTH Z47_RESOURCE_INPUTS Z47_RESOURCE_COUNT)
set(Z47_RESOURCE_OUTPUTS "${Z47_RESOURCE_DIR}/Z47BinaryData.h")
foreach(index RANGE 1 ${Z47_RESOURCE_COUNT})
    list(APPEND Z47_RESOURCE_OUTPUTS "${Z47_RESOURCE_DIR}/BinaryData${index}.cpp")
endforeach()
list(JOIN Z47_RESOURCE_INPUTS "\n" Z47_RESOURCE_LIST)
file(WRITE "${Z47_RESOURCE_DIR}/input_file_list.new" "${Z47_RESOURCE_LIST}\n")
configure_file("${Z47_RESOURCE_DIR}/input_file_list.new" "${Z47_RESOURCE_DIR}/input_file_list" COPYONLY)

add_custom_command(OUTPUT ${Z47_RESOURCE_OUTPUTS}
    COMMAND juce::juceaide binarydata Z47BinaryData Z47BinaryData.h
            "${Z47_RESOURCE_DIR}" "${Z47_RESOURCE_DIR}/input_file_list"
    DEPENDS "${Z47_RESOURCE_DIR}/input_file_list" ${Z47_RESOURCE_INPUTS}
    COMMENT "Embedding the art and the font"
    VERBATIM)

add_library(z47_resources STATIC ${Z47_RESOURCE_OUTPUTS})
target_include_directories(z47_resources INTERFACE "${Z47_RESOURCE_DIR}")
target_compile_features(z47_resources PRIVATE cxx_std_17)
set_target_properties(z47_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)

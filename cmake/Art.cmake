# The film strips are drawn at build time by tools/artgen from the art table
# src/resources/ArtTable.inc; their PNG files become inputs of the binary-data library.
juce_add_console_app(z47_artgen PRODUCT_NAME "z47_artgen")
target_sources(z47_artgen PRIVATE
    "${CMAKE_SOURCE_DIR}/tools/artgen/Main.cpp"
    "${CMAKE_SOURCE_DIR}/tools/artgen/ArtPainter.cpp"
    "${CMAKE_SOURCE_DIR}/tools/artgen/BackgroundPainter.cpp")
target_include_directories(z47_artgen PRIVATE "${CMAKE_SOURCE_DIR}/src")
target_compile_definitions(z47_artgen PRIVATE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_MODAL_LOOPS_PERMITTED=0)
target_link_libraries(z47_artgen PRIVATE
    juce::juce_graphics
    juce::juce_recommended_config_flags
    PNG::PNG JPEG::JPEG ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})

set(Z47_ART_TABLE "${CMAKE_SOURCE_DIR}/src/resources/ArtTable.inc")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${Z47_ART_TABLE}")
file(STRINGS "${Z47_ART_TABLE}" Z47_ART_LINES REGEX "^Z47_ART\\(")
set(Z47_ART_DIR "${CMAKE_BINARY_DIR}/art")
set(Z47_ART_FILES)
foreach(line IN LISTS Z47_ART_LINES)
    string(REGEX REPLACE "^Z47_ART\\(([A-Za-z0-9_]+),.*$" "\\1" name "${line}")
    list(APPEND Z47_ART_FILES "${Z47_ART_DIR}/${name}.png")
endforeach()

add_custom_command(OUTPUT ${Z47_ART_FILES}
    COMMAND z47_artgen "${Z47_ART_DIR}" "${Z47_FONT_FILE}"
    DEPENDS z47_artgen "${Z47_ART_TABLE}"
    COMMENT "Drawing the film strips"
    VERBATIM)

# Contact sheets for looking at the art: build/art_sheet/sheet_<theme>.png (not part of the build).
add_custom_target(z47_art_sheet
    COMMAND z47_artgen "${CMAKE_BINARY_DIR}/art_sheet/strips" "${Z47_FONT_FILE}"
            --sheet "${CMAKE_BINARY_DIR}/art_sheet"
    DEPENDS z47_artgen
    VERBATIM)

# Run with -DMANIFEST=<bundle>/manifest.ttl after JUCE's LV2 helper: drops the presets the helper
# wrote without a label (one per program of the processor), which hosts would list as blank entries.
file(READ "${MANIFEST}" text)
string(REGEX REPLACE
    "<[^>\n]*>\n\ta pset:Preset ;\n\tlv2:appliesTo <[^>\n]*> ;\n\trdfs:label \"\" ;\n\tstate:state [^\n]*\n\n?"
    "" stripped "${text}")
if(NOT stripped STREQUAL text)
    file(WRITE "${MANIFEST}" "${stripped}")
endif()

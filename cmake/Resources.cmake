# The embedded resources: every file of Resources/ that the plug-in reads (artwork, fonts, presets,
# XML tables) in the index BinaryData, named by JUCE's own generator. The README and the font
# licence stay out of the index.
#
# The generator's build rule only depends on its list of input files, so it would not notice an
# edited resource until CMake runs again. The rule is given every resource as a dependency below,
# and the glob re-runs CMake whenever a file is added to or removed from the folder.

set(VARO_RESOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/Resources")
set(VARO_RESOURCE_PATTERNS svg png jpg jpeg ttf otf preset xml)

# Embeds every file of `folder` (and its sub-folders) whose extension is one of VARO_RESOURCE_PATTERNS
# as the index `namespace` in the static library `target`, rebuilt whenever one of the files changes.
function(varo_add_resource_index target folder namespace)
    set(globs)
    foreach(extension IN LISTS VARO_RESOURCE_PATTERNS)
        list(APPEND globs "${folder}/*.${extension}")
    endforeach()
    file(GLOB_RECURSE resource_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${globs})
    # One fixed order, so the index order (which the factory preset bank follows) is the same on
    # every machine: by path, byte for byte.
    list(SORT resource_files COMPARE STRING)

    if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        juce_add_binary_data(${target}
            HEADER_NAME "${namespace}.h"
            NAMESPACE ${namespace}
            SOURCES ${resource_files})

        # The generator's first output names its build rule.
        set(first_output "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode/BinaryData1.cpp")
        add_custom_command(OUTPUT "${first_output}" APPEND DEPENDS ${resource_files})
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        return()
    endif()

    # On Linux JUCE's generator only names the resources and writes the header; the bytes are
    # included by the assembler (cmake/EmbedResources.cmake), so no resource is compiled as C++.
    set(generated "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}")
    set(juce_folder "${generated}/JuceLibraryCode")
    file(MAKE_DIRECTORY "${juce_folder}")
    set(input_list "${generated}/input_file_list")
    list(JOIN resource_files "\n" newline_delimited)
    file(CONFIGURE OUTPUT "${input_list}" CONTENT "${newline_delimited}\n")

    set(header "${juce_folder}/${namespace}.h")
    set(blobs "${generated}/${namespace}Blobs.S")
    set(index "${generated}/${namespace}Index.cpp")
    add_custom_command(OUTPUT "${header}" "${blobs}" "${index}"
        COMMAND juce::juceaide binarydata "${namespace}" "${namespace}.h" "${juce_folder}" "${input_list}"
        COMMAND "${CMAKE_COMMAND}" -DNAMESPACE=${namespace} -DHEADER=${header} -DINPUT_LIST=${input_list}
            -DOUTPUT_DIR=${generated} -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedResources.cmake"
        DEPENDS "${input_list}" ${resource_files} "${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedResources.cmake"
        COMMENT "Embedding the resources of ${namespace}"
        VERBATIM)

    add_library(${target} STATIC "${blobs}" "${index}" "${header}")
    # The assembler file names every resource: an edited resource of the same size rebuilds it.
    set_source_files_properties("${blobs}" PROPERTIES OBJECT_DEPENDS "${resource_files}")
    target_include_directories(${target} INTERFACE "${juce_folder}")
    target_compile_features(${target} PRIVATE cxx_std_17)
    if(namespace STREQUAL "BinaryData")
        target_compile_definitions(${target} INTERFACE JUCE_TARGET_HAS_BINARY_DATA=1)
    endif()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

varo_add_resource_index(VAROResources "${VARO_RESOURCE_DIR}" BinaryData)

target_link_libraries(VAROStudio PUBLIC VAROResources)

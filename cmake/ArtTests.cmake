# Checks of the committed artwork: the images are read from the source tree's Resources folder
# (the build never runs the art generator).

target_sources(VAROUnitTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests/Art/ArtResourcesTests.cpp")
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/tests/Art/ArtResourcesTests.cpp"
    TARGET_DIRECTORY VAROUnitTests
    PROPERTIES COMPILE_DEFINITIONS "VARO_SOURCE_RESOURCES_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/Resources\"")
target_link_libraries(VAROUnitTests PRIVATE PkgConfig::RSVG)

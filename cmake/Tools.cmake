# Tools run by hand, never by the build or CI.
#
# VAROFactoryPresetAuthor writes the factory presets of Resources/Presets with the plug-in's own preset
# saving (scripts/make-factory-presets.sh builds and runs it).
add_executable(VAROFactoryPresetAuthor EXCLUDE_FROM_ALL tools/factory_presets/AuthorFactoryPresets.cpp)
target_link_libraries(VAROFactoryPresetAuthor PRIVATE VAROStudioUsage)

# Tools run by hand, never by the build or CI.
#
# VAROFactoryPresetAuthor writes the factory presets of Resources/Presets with the plug-in's own preset
# saving (scripts/make-factory-presets.sh builds and runs it).
add_executable(VAROFactoryPresetAuthor EXCLUDE_FROM_ALL tools/factory_presets/AuthorFactoryPresets.cpp)
target_link_libraries(VAROFactoryPresetAuthor PRIVATE VAROStudioUsage)

# VAROAudioOpenCount opens a list of audio files with the plug-in's reader and counts what opens and
# what is refused, so that a change to the reader's checks can be compared on real files.
add_executable(VAROAudioOpenCount EXCLUDE_FROM_ALL tools/audio_open_count/AudioOpenCount.cpp)
target_link_libraries(VAROAudioOpenCount PRIVATE VAROStudioUsage)

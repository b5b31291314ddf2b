# The plug-in: one static library of JUCE plus all product code (the shared-code target that
# juce_add_plugin makes), and the LV2, VST3 and Standalone formats around it.

set(VARO_FORMATS VST3 LV2 Standalone)
if(APPLE)
    list(APPEND VARO_FORMATS AU)
endif()

set(VARO_LV2_URI "https://tarneldigital.com/plugins/varo-studio")

juce_add_plugin(VAROStudio
    PRODUCT_NAME "VARO Studio"
    COMPANY_NAME "Tarnel Digital"
    COMPANY_WEBSITE "https://tarneldigital.com"
    BUNDLE_ID "com.tarneldigital.varostudio"
    PLUGIN_MANUFACTURER_CODE Trnl
    PLUGIN_CODE Varo
    VERSION ${PROJECT_VERSION}
    FORMATS ${VARO_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx
    AU_MAIN_TYPE kAudioUnitType_Effect
    LV2URI "${VARO_LV2_URI}")

# Debian's JUCE ignores LV2URI above and would fall back to the bare product name.
target_compile_definitions(VAROStudio PUBLIC JucePlugin_LV2URI="${VARO_LV2_URI}")

# The product reads no MIDI controllers: without this, the VST3 client would add 2 080 "MIDI CC"
# stand-in parameters (one per channel and controller) to every host's automation lists. Only the
# VST3 client compiles this switch; class and parameter IDs do not depend on it.
target_compile_definitions(VAROStudio_VST3 PRIVATE JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0)

file(GLOB_RECURSE VARO_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/Source/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/modules/*.cpp")
file(GLOB_RECURSE VARO_HEADERS CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/Source/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/modules/*.h")
target_sources(VAROStudio PRIVATE ${VARO_SOURCES} ${VARO_HEADERS})

target_include_directories(VAROStudio PUBLIC
    "${CMAKE_CURRENT_SOURCE_DIR}/Source"
    "${CMAKE_CURRENT_SOURCE_DIR}/modules"
    "${CONCURRENTQUEUE_INCLUDE_DIR}"
    "${XSIMD_INCLUDE_DIR}")

target_compile_definitions(VAROStudio PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    # JUCE's FFT on FFTW, linked at build time. (JUCE's shared-FFTW switch would load the
    # unversioned libfftw3f.so, which only the -dev package installs: users would silently get
    # JUCE's much slower fallback FFT.)
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    # Hosting, for the in-test host. Public, so the VST3 client wrapper sees it too and compiles
    # only the SDK headers, leaving the SDK sources to the hosting code in the shared library.
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1)

target_link_libraries(VAROStudio
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        PkgConfig::JUCE_CODECS
        PkgConfig::SQLITE3
        PkgConfig::TAGLIB
        PkgConfig::XXHASH
        PkgConfig::RSVG
        PkgConfig::CURL
        PkgConfig::SNDFILE
        PkgConfig::FFTW3F
        ${FFTW3F_THREADS_LIBRARY}
        nlohmann_json::nlohmann_json
        juce::juce_recommended_config_flags)

varo_batch_product_sources(VAROStudio)

# Compiling against the shared code without compiling JUCE again: the include paths and
# definitions of the shared-code target, carried by an interface target for tests and tools.
add_library(VAROStudioUsage INTERFACE)
target_include_directories(VAROStudioUsage INTERFACE $<TARGET_PROPERTY:VAROStudio,INCLUDE_DIRECTORIES>)
target_compile_definitions(VAROStudioUsage INTERFACE $<TARGET_PROPERTY:VAROStudio,COMPILE_DEFINITIONS>)
target_link_libraries(VAROStudioUsage INTERFACE VAROStudio)
